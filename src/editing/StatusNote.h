#pragma once
// The status line of the edit mode: a short note at the foot of the panel
// (what was copied, why nothing was pasted), gone after a few seconds or
// with the next note. Plain text, wrapped to the panel's width.

#include <QLabel>

class QTimer;

class TStatusNote : public QLabel {
  Q_OBJECT
 public:
  static constexpr int ShownMs = 6000;
  explicit TStatusNote(QWidget* parent);
  void ShowNote(const QString& text);

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void place();
  QTimer* timer_;
};
