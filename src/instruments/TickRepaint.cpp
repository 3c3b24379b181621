#include "instruments/TickRepaint.h"

#include <QBackingStore>
#include <QPainter>
#include <QWidget>
#include <QWindow>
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
  // The place and visibility of every widget of the held instruments when
  // the tick began (held[i]'s from shapeStart[i] on): a kind that moves or
  // shows a part in its update is painted whole.
  struct TShape {
    const QWidget* widget;
    QRect geometry;
    bool hidden;
  };
  std::vector<TShape> shapes;
  std::vector<size_t> shapeStart;
  // The parts painted straight into the window's buffer, in its coordinates.
  std::vector<std::pair<TMXElement*, QRect>> parts;
  std::vector<QRect> partRects;
  // Where held instruments that Qt repaints stood and stand.
  std::vector<QRect> byQt;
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

void noteShape(TTick& t, const QWidget* w) {
  for (const QObject* child : w->children()) {
    if (!child->isWidgetType()) continue;
    const auto* c = static_cast<const QWidget*>(child);
    t.shapes.push_back({c, c->geometry(), c->isHidden()});
    noteShape(t, c);
  }
}

// Whether w's widgets, walked as noteShape walked them, match the notes
// from k on (k moves past them). Compared, never followed: a widget noted
// may be gone.
bool matchShape(const TTick& t, const QWidget* w, size_t& k, size_t end) {
  for (const QObject* child : w->children()) {
    if (!child->isWidgetType()) continue;
    const auto* c = static_cast<const QWidget*>(child);
    if (k == end) return false;
    const TTick::TShape& s = t.shapes[k++];
    if (s.widget != c || s.geometry != c->geometry() || s.hidden != c->isHidden()) return false;
    if (!matchShape(t, c, k, end)) return false;
  }
  return true;
}

// Whether the widgets of held[i] stand as they stood when the tick began
// (the instrument's own place is weighed by the caller).
bool sameShape(const TTick& t, size_t i) {
  const size_t end = i + 1 < t.shapeStart.size() ? t.shapeStart[i + 1] : t.shapes.size();
  size_t k = t.shapeStart[i] + 1;
  return matchShape(t, t.held[i], k, end) && k == end;
}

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
// the painter's origin at `origin` (the widget's top left on the device):
// begun with the widget's pen, background and font, and clipped to `area`
// unless the widget keeps within it (a clip doubles what drawing a text
// costs).
void paintTree(QWidget* w, QPainter& p, const QRect& area, const QPoint& origin) {
  // Nothing of the widget shows where a child covers all of the area.
  bool covered = false;
  for (QObject* o : w->children()) {
    if (!o->isWidgetType()) continue;
    const auto* child = static_cast<QWidget*>(o);
    if (shown(child) && child->geometry().contains(area) &&
        dynamic_cast<const TSelfPainting*>(child)->CoversOpaque()) {
      covered = true;
      break;
    }
  }
  if (!covered) {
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
  }
  for (QObject* o : w->children()) {  // in stacking order, bottom first
    if (!o->isWidgetType()) continue;
    auto* child = static_cast<QWidget*>(o);
    if (!shown(child)) continue;
    const QRect part = area.intersected(child->geometry()).translated(-child->pos());
    if (!part.isEmpty()) paintTree(child, p, part, origin + child->pos());
  }
}

// Where the window shows the panel (its coordinates: the panel's offset and
// the visible part of it); false when its buffer cannot be painted straight:
// the window is not shown, not a plain raster window, see-through, its
// buffer not yet of its size, or a widget of it lies over the panel (Qt
// paints in their order).
bool shownInWindow(QWidget* panel, QWidget* window, QPoint& offset, QRect& visible) {
  QWindow* handle = window->windowHandle();
  if (!handle || !handle->isExposed() || handle->surfaceType() != QSurface::RasterSurface ||
      window->testAttribute(Qt::WA_TranslucentBackground) || window->graphicsEffect())
    return false;
  const QBackingStore* store = window->backingStore();
  if (!store || store->size() != window->size()) return false;
  offset = panel->mapTo(window, QPoint(0, 0));
  visible = QRect(offset, panel->size());
  for (QWidget* w = panel; w != window; w = w->parentWidget()) {
    if (w->internalWinId() || w->graphicsEffect() || !w->mask().isEmpty()) return false;
    QWidget* parent = w->parentWidget();
    const QPoint parentAt = parent == window ? QPoint(0, 0) : parent->mapTo(window, QPoint(0, 0));
    visible &= QRect(parentAt, parent->size());
    const QObjectList& siblings = parent->children();
    for (qsizetype k = siblings.indexOf(w) + 1; k < siblings.size(); ++k) {  // stacked above w
      if (!siblings[k]->isWidgetType()) continue;
      const auto* above = static_cast<const QWidget*>(siblings[k]);
      if (shown(above) && QRect(parentAt + above->pos(), above->size()).intersects(visible)) return false;
    }
  }
  return true;
}

// The changed part of each painted instrument, straight into the window's
// buffer, and exactly those parts shown. False when the window does not
// allow it (shownInWindow) or its buffer has nothing to paint on; nothing
// is shown then.
bool paintStraight(TTick& t, QWidget* panel) {
  QWidget* window = panel->window();
  QPoint offset;
  QRect visible;
  if (!shownInWindow(panel, window, offset, visible)) return false;
  t.parts.clear();
  t.partRects.clear();
  for (TMXElement* e : t.painted) {
    for (int k = 0; k < e->TickChange.Count; ++k) {
      const QRect onWindow = (e->TickChange.Rects[k] & e->rect()).translated(offset + e->pos()) & visible;
      if (onWindow.isEmpty()) continue;
      t.parts.emplace_back(e, onWindow);
      t.partRects.push_back(onWindow);
    }
  }
  if (t.parts.empty()) return true;
  const QRegion region = JoinRects(t.partRects);
  QBackingStore* store = window->backingStore();
  store->beginPaint(region);
  QPaintDevice* device = store->paintDevice();
  if (device) {
    QPainter p(device);
    for (const auto& [e, onWindow] : t.parts) {
      const QPoint at = offset + e->pos();
      paintTree(e, p, onWindow.translated(-at), at);
    }
  }
  store->endPaint();
  if (!device) return false;  // nothing painted, nothing shown: Qt repaints it all
  store->flush(region, window->windowHandle());
  return true;
}
}  // namespace

void TTickParts::Add(QRect part) {
  if (part.isEmpty()) return;
  for (int i = 0; i < Count;) {
    if (!Rects[i].intersects(part)) {
      ++i;
      continue;
    }
    part |= Rects[i];
    Rects[i] = Rects[--Count];
    i = 0;  // the larger part may now meet one passed before
  }
  if (Count < Max)
    Rects[Count++] = part;
  else
    Rects[Max - 1] |= part;  // overlapping parts are painted twice, never missed
}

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
  t.shapes.clear();
  t.shapeStart.clear();
  for (TMXElement* e : t.held) {
    holdTree(e, true);
    e->TickHeld = true;
    e->TickChange.Clear();
    t.shapeStart.push_back(t.shapes.size());
    t.shapes.push_back({e, e->geometry(), e->isHidden()});
    noteShape(t, e);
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
  for (TMXElement* e : t.held) e->TickHeld = false;
  for (const auto& [panel, area] : t.areas) {
    t.painted.clear();
    t.heldHere.clear();
    t.byQt.clear();
    const bool paints = panel->property(kPaintsInstruments).toBool();
    if (paints) findOverlapping(t, panel);
    for (size_t i = 0; i < t.held.size(); ++i) {
      TMXElement* e = t.held[i];
      if (e->parentWidget() != panel) continue;
      t.heldHere.push_back(e);
      // Qt passes over a widget whose updates are off: the instruments the
      // panel paints stay held through its repaint.
      // One that moved or was hidden in its update is Qt's to repaint.
      if (paints && !std::binary_search(t.overlapping.begin(), t.overlapping.end(), e) && paintsAsShown(e) &&
          t.shapes[t.shapeStart[i]].geometry == e->geometry() && !e->isHidden()) {
        if (!e->ReportsTickChange() || !sameShape(t, i)) e->TickChange.All(e->rect());
        t.painted.push_back(e);
      } else {
        holdTree(e, false);
        t.byQt.push_back(e->geometry());  // Qt repaints it whole, where it stood and stands
        t.byQt.push_back(t.shapes[t.shapeStart[i]].geometry);
      }
    }
    if (t.painted.empty()) {
      panel->update(area);
      continue;
    }
    if (paintStraight(t, panel)) {
      for (TMXElement* e : t.painted) holdTree(e, false);
      t.painted.clear();
      if (!t.byQt.empty()) panel->update(JoinRects(t.byQt));
      continue;
    }
    // Through Qt: every held instrument whole.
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

bool Note(QWidget* w, const QRect& part) {
  if (!tick().active || !w->testAttribute(Qt::WA_UpdatesDisabled)) return false;
  const QRect asked = part & w->rect();
  QPoint at(0, 0);
  for (QWidget* x = w; x && !x->isWindow(); x = x->parentWidget()) {
    if (auto* e = qobject_cast<TMXElement*>(x); e && e->TickHeld) {
      e->TickChange.Add(asked.translated(at));
      return true;
    }
    at += x->pos();
  }
  return false;
}

void Update(QWidget* w, const QRect& part) {
  if (!Note(w, part)) w->update(part);
}

void Update(QWidget* w) {
  if (!Note(w, w->rect())) w->update();
}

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
