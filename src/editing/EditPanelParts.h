#pragma once
// What the edit panel's files share: the grid's arithmetic, shortcuts as
// the context menu shows them, and a flag held for the span of a step.
// Internal to src/editing/EditPanel*.cpp.

#include <QKeySequence>
#include <QString>
#include <cmath>

namespace editpanel {

// Integer division truncating toward zero: the next lower or higher line of
// the grid, as the arrow keys step.
inline int gridDown(int v, int step) { return ((v - 1) / step) * step; }
inline int gridUp(int v, int step) { return (v / step) * step + step; }
// The grid line at or after v.
inline int gridCeil(int v, int step) { return static_cast<int>(std::ceil(static_cast<double>(v) / step)) * step; }

// Shown as the editor's context menu shows them.
inline QKeySequence keys(QKeyCombination k) { return QKeySequence(k); }

inline QString instruments(int n) {
  return n == 1 ? QStringLiteral("1 Instrument") : QStringLiteral("%1 Instrumente").arg(n);
}

// Sets a flag for the span of a step, also when it is left early.
class FlagScope {
 public:
  explicit FlagScope(bool& flag) : flag_(flag), old_(flag) { flag_ = true; }
  ~FlagScope() { flag_ = old_; }
  FlagScope(const FlagScope&) = delete;
  FlagScope& operator=(const FlagScope&) = delete;

 private:
  bool& flag_;
  bool old_;
};

}  // namespace editpanel
