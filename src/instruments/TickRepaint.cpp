#include "instruments/TickRepaint.h"

#include <QWidget>
#include <utility>
#include <vector>

#include "instruments/MXElement.h"

namespace {
struct TTick {
  // The instruments held back this tick, and each panel with the area they
  // cover. Kept between ticks so a tick allocates nothing.
  std::vector<TMXElement*> held;
  std::vector<std::pair<QWidget*, QRect>> areas;
  bool active = false;
};
TTick& tick() {
  static TTick t;
  return t;
}

// Setting the attribute, unlike setUpdatesEnabled, neither walks the
// children nor asks each for a repaint when it is cleared again.
void holdTree(QWidget* w, bool hold) {
  w->setAttribute(Qt::WA_UpdatesDisabled, hold);
  for (QObject* child : w->children())
    if (child->isWidgetType()) holdTree(static_cast<QWidget*>(child), hold);
}
}  // namespace

namespace TickRepaint {

void Begin() {
  TTick& t = tick();
  t.held.clear();
  t.areas.clear();
  t.active = false;
  for (TMXElementBase* base : TMXElementBase::ScreenUpdateList.Items) {
    auto* e = dynamic_cast<TMXElement*>(base);
    if (!e || !e->RepaintsWithPanel() || !e->isVisible() || !e->parentWidget() || !e->updatesEnabled()) continue;
    t.held.push_back(e);
  }
  if (t.held.size() < Threshold) {
    t.held.clear();
    return;
  }
  t.active = true;
  for (TMXElement* e : t.held) {
    holdTree(e, true);
    QWidget* panel = e->parentWidget();
    auto it = t.areas.begin();
    while (it != t.areas.end() && it->first != panel) ++it;
    if (it == t.areas.end())
      t.areas.emplace_back(panel, e->geometry());
    else
      it->second |= e->geometry();
  }
}

void End() {
  TTick& t = tick();
  if (!t.active) return;
  t.active = false;
  for (TMXElement* e : t.held) holdTree(e, false);
  t.held.clear();
  for (const auto& [panel, area] : t.areas) panel->update(area);
  t.areas.clear();
}

}  // namespace TickRepaint
