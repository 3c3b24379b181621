#include "instruments/TickRepaint.h"

#include <QPainter>
#include <QWidget>
#include <algorithm>
#include <utility>
#include <vector>

#include "instruments/DrawHelpers.h"
#include "instruments/MXElement.h"

namespace {
// Marks a panel that paints the tick's instruments left to it.
constexpr char kPaintsInstruments[] = "mxPaintsInstruments";

struct TTick {
  // The instruments held back this tick, and each panel with the area they
  // cover. Kept between ticks so a tick allocates nothing.
  std::vector<TMXElement*> held;
  std::vector<std::pair<QWidget*, QRect>> areas;
  bool active = false;
  // During a panel's repaint at the end of the tick: that panel and the
  // instruments it paints itself.
  QWidget* painting = nullptr;
  std::vector<TMXElement*> painted;
  // The panel's shown widgets, and those that overlap another one (sorted).
  struct TPlace {
    QRect rect;
    const QWidget* widget;
    bool overlaps;
  };
  std::vector<TPlace> places;
  std::vector<const QWidget*> overlapping;
  std::vector<const QWidget*> heldHere;
  std::vector<QRect> rest;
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

bool shown(const QWidget* w) { return !w->isHidden() && !w->isWindow(); }

// Whether the widget and every shown widget in it paint as shown, with
// nothing Qt adds (a filled background, a mask, an effect).
bool paintsAsShown(const QWidget* w) {
  const auto* self = dynamic_cast<const TSelfPainting*>(w);
  if (!self || !self->PaintsAsShown() || w->autoFillBackground() || w->graphicsEffect() || !w->mask().isEmpty())
    return false;
  for (const QObject* child : w->children())
    if (child->isWidgetType() && shown(static_cast<const QWidget*>(child)) &&
        !paintsAsShown(static_cast<const QWidget*>(child)))
      return false;
  return true;
}

// The panel's shown widgets that overlap another shown widget of it, found
// row by row from the top: instruments laid out side by side meet few
// others on the way.
void findOverlapping(TTick& t, const QWidget* panel) {
  t.places.clear();
  t.overlapping.clear();
  for (const QObject* child : panel->children()) {
    if (!child->isWidgetType()) continue;
    const auto* w = static_cast<const QWidget*>(child);
    if (shown(w) && !w->geometry().isEmpty()) t.places.push_back({w->geometry(), w, false});
  }
  std::sort(t.places.begin(), t.places.end(),
            [](const TTick::TPlace& a, const TTick::TPlace& b) { return a.rect.top() < b.rect.top(); });
  for (size_t i = 0; i < t.places.size(); ++i)
    for (size_t j = i + 1; j < t.places.size() && t.places[j].rect.top() <= t.places[i].rect.bottom(); ++j)
      if (t.places[i].rect.intersects(t.places[j].rect)) t.places[i].overlaps = t.places[j].overlaps = true;
  for (const TTick::TPlace& place : t.places)
    if (place.overlaps) t.overlapping.push_back(place.widget);
  std::sort(t.overlapping.begin(), t.overlapping.end());
}

// The shown widgets of the panel within `area` that the tick holds no
// instrument of (t.heldHere) and that overlap no other widget: nothing of
// theirs needs repainting.
QRegion restOf(TTick& t, const QRect& area) {
  std::sort(t.heldHere.begin(), t.heldHere.end());
  t.rest.clear();
  for (const TTick::TPlace& place : t.places)
    if (!place.overlaps && place.rect.intersects(area) &&
        !std::binary_search(t.heldHere.begin(), t.heldHere.end(), place.widget))
      t.rest.push_back(place.rect);
  return JoinRects(t.rest);
}

// Paints `area` of the widget and of its shown children as Qt would, with
// the painter's origin at `origin` (the widget's top left on the panel):
// begun with the widget's pen, background and font, and clipped to `area`
// unless the widget keeps within it (a clip doubles what drawing a text
// costs).
void paintTree(QWidget* w, QPainter& p, const QRect& area, const QPoint& origin) {
  const auto* self = dynamic_cast<const TSelfPainting*>(w);
  p.save();
  p.setTransform(QTransform::fromTranslate(origin.x(), origin.y()));
  if (!self->PaintsWithin(area)) p.setClipRect(area);
  const QPalette& palette = w->palette();
  p.setPen(QPen(palette.brush(w->foregroundRole()), 1));
  p.setBackground(palette.brush(w->backgroundRole()));
  p.setFont(w->font());
  self->PaintOn(p, area);
  p.restore();
  for (QObject* o : w->children()) {  // in stacking order, bottom first
    if (!o->isWidgetType()) continue;
    auto* child = static_cast<QWidget*>(o);
    if (!shown(child)) continue;
    const QRect part = area.intersected(child->geometry()).translated(-child->pos());
    if (!part.isEmpty()) paintTree(child, p, part, origin + child->pos());
  }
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
  for (const auto& [panel, area] : t.areas) {
    t.painted.clear();
    t.heldHere.clear();
    const bool paints = panel->property(kPaintsInstruments).toBool();
    if (paints) findOverlapping(t, panel);
    for (TMXElement* e : t.held) {
      if (e->parentWidget() != panel) continue;
      t.heldHere.push_back(e);
      // Qt passes over a widget whose updates are off: the instruments the
      // panel paints stay held through its repaint.
      if (paints && !std::binary_search(t.overlapping.begin(), t.overlapping.end(), e) && paintsAsShown(e))
        t.painted.push_back(e);
      else
        holdTree(e, false);
    }
    if (t.painted.empty()) {
      panel->update(area);
      continue;
    }
    // Now rather than later: until it is done, the instruments the panel
    // paints ignore every request to repaint. Widgets on the panel that the
    // tick did not change and that lie apart from the others (a number
    // entry) are left as they are.
    t.painting = panel;
    panel->repaint(QRegion(area) - restOf(t, area));
    t.painting = nullptr;
    for (TMXElement* e : t.painted) holdTree(e, false);
    t.painted.clear();
  }
  t.held.clear();
  t.areas.clear();
}

void PaintsInstruments(QWidget* panel) { panel->setProperty(kPaintsInstruments, true); }

void PaintInstruments(QWidget* panel, QPainter& p, const QRegion& region) {
  TTick& t = tick();
  if (t.painting != panel) return;
  // Each instrument whole: a repaint must paint every pixel of its region
  // (the window system's copy of a scrolled window is not kept in the
  // program's buffer).
  const QRect bounds = region.boundingRect();
  for (TMXElement* e : t.painted) {
    const QRect part = bounds.intersected(e->geometry());
    if (!part.isEmpty()) paintTree(e, p, part.translated(-e->pos()), e->pos());
  }
}

}  // namespace TickRepaint
