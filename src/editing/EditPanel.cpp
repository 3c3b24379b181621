#include "editing/EditPanel.h"

#include <QAction>
#include <QApplication>
#include <QKeyEvent>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QRubberBand>
#include <QUndoStack>
#include <algorithm>
#include <cmath>
#include <new>
#include <unordered_map>

#include "editing/Clipboard.h"
#include "editing/EditPanelParts.h"
#include "editing/PropertyEditor.h"
#include "editing/UndoCommands.h"
#include "instruments/DrawHelpers.h"
#include "instruments/FileRec.h"
#include "instruments/Limits.h"
#include "instruments/MXElement.h"
#include "project/FileLoad.h"
#include "project/ProjectState.h"
#include "base/DebugTrace.h"

TEditPanel* EditPanel = nullptr;

namespace {
constexpr TColor kMarkColour = 0x00CFC45A;
constexpr int kRing = 2;

// Larger pictures (1 MB and up) are painted straight from the instrument.
constexpr qint64 kMaxKeptPixels = 256 * 1024;
}  // namespace
using namespace editpanel;

// ---- TEditComp ----

TEditComp::TEditComp(TEditPanel* panel, TMXElement* instrument)
    : QWidget(panel), AttachedControl(instrument), panel_(panel) {
  // The right button opens the edit mode's menu on release, like the left
  // button's click: the platform's context menu event would come on press.
  setContextMenuPolicy(Qt::PreventContextMenu);
  panel->EditComponentsList.push_back(this);
  BmpUpdate();
  show();
  // The instrument was made just before its picture, on top of the surface:
  // bring the surface to the front again, or the live instrument would take
  // the user's clicks.
  panel->RaiseSurface();
}

TEditComp::~TEditComp() {
  if (panel_) panel_->forget(this);
  CmdLn("TEditComp.Destroy");
  CmdLn("EditComponentsList.Count:", static_cast<int64_t>(panel_ ? panel_->EditComponentsList.size() : 0));
}

void TEditComp::BmpUpdate() {
  if (!AttachedControl) return;
  const QRect g = AttachedControl->geometry();
  CmdLn("L/T/W/H:", g.x(), "/", g.y(), "/", g.width(), "/", g.height());
  setGeometry(g);
  stale_ = true;
  update();
}

void TEditComp::DropPicture() {
  cache_ = QPixmap();
  stale_ = true;
}

void TEditComp::paintEvent(QPaintEvent* event) {
  if (!AttachedControl) return;
  QPainter p(this);
  if (static_cast<qint64>(width()) * height() > kMaxKeptPixels) {
    DropPicture();
    PaintWidgetTree(AttachedControl, p, event->rect());
    return;
  }
  if (stale_ || cache_.size() != size()) {
    if (cache_.size() != size()) cache_ = QPixmap(size());
    cache_.fill(Qt::transparent);
    QPainter into(&cache_);
    PaintWidgetTree(AttachedControl, into, rect());
    stale_ = false;
  }
  p.drawPixmap(event->rect(), cache_, event->rect());
}

QImage TEditComp::Picture() const {
  QImage image(size(), QImage::Format_ARGB32_Premultiplied);
  image.fill(Qt::transparent);
  if (AttachedControl && !image.isNull()) {
    QPainter p(&image);
    PaintWidgetTree(AttachedControl, p, rect());
  }
  return image;
}

void TEditComp::mousePressEvent(QMouseEvent* event) { panel_->EditMouseDown(this, event); }
void TEditComp::mouseMoveEvent(QMouseEvent* event) { panel_->EditMouseMove(event); }
void TEditComp::mouseReleaseEvent(QMouseEvent* event) { panel_->EditMouseUp(event); }

// ---- TMarkFrame ----

TMarkFrame::TMarkFrame(QWidget* parent) : QWidget(parent) {}

void TMarkFrame::placeAround(const QRect& picture) {
  const QRect ring = picture.adjusted(-kRing, -kRing, kRing, kRing);
  // Every move of a marked instrument renews all rings: most stand still.
  if (ring == geometry() && isVisible()) return;
  setGeometry(ring);
  // Only the ring belongs to the frame: the picture inside stays visible
  // and takes the clicks.
  const QRegion outer(rect());
  const QRegion inner(rect().adjusted(kRing, kRing, -kRing, -kRing));
  setMask(outer.subtracted(inner));
  show();
  raise();
}

void TMarkFrame::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.fillRect(rect(), ToQColor(kMarkColour));
}

// ---- TResizeHandle ----

TResizeHandle::TResizeHandle(TEditPanel* panel, QWidget* parent, int edges)
    : QWidget(parent), Edges(edges), panel_(panel) {
  resize(Size, Size);
  const bool h = edges & (Left | Right), v = edges & (Top | Bottom);
  if (h && v)
    setCursor((edges == (Left | Top) || edges == (Right | Bottom)) ? Qt::SizeFDiagCursor : Qt::SizeBDiagCursor);
  else
    setCursor(h ? Qt::SizeHorCursor : Qt::SizeVerCursor);
  setContextMenuPolicy(Qt::PreventContextMenu);
  hide();
}

void TResizeHandle::placeOn(const QRect& picture) {
  // On the middle of the 2-pixel ring.
  const int x = (Edges & Left) ? picture.left() - 1 : (Edges & Right) ? picture.right() + 1 : picture.center().x();
  const int y = (Edges & Top) ? picture.top() - 1 : (Edges & Bottom) ? picture.bottom() + 1 : picture.center().y();
  setGeometry(x - Size / 2, y - Size / 2, Size, Size);
}

void TResizeHandle::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.fillRect(rect(), Qt::white);
  p.setPen(ToQColor(0x00806020));
  p.drawRect(rect().adjusted(0, 0, -1, -1));
}

void TResizeHandle::mousePressEvent(QMouseEvent* event) { panel_->handlePress(this, event); }
void TResizeHandle::mouseMoveEvent(QMouseEvent* event) { panel_->handleMove(event); }
void TResizeHandle::mouseReleaseEvent(QMouseEvent* event) { panel_->handleRelease(event); }

// ---- TEditPanel ----

TEditPanel::TEditPanel(QWidget* surface)
    : QWidget(surface), FSurface(surface), history_(std::make_unique<QUndoStack>()) {
  if (!EditPanel) EditPanel = this;
  // Opaque in the run panel's colour: the live instruments beneath are
  // neither seen nor painted while it covers them.
  setAttribute(Qt::WA_OpaquePaintEvent);
  setContextMenuPolicy(Qt::PreventContextMenu);
  hide();
  setMouseTracking(false);
  band_ = new QRubberBand(QRubberBand::Rectangle, this);
  const int edges[8] = {TResizeHandle::Left | TResizeHandle::Top,    TResizeHandle::Top,
                        TResizeHandle::Right | TResizeHandle::Top,   TResizeHandle::Right,
                        TResizeHandle::Right | TResizeHandle::Bottom, TResizeHandle::Bottom,
                        TResizeHandle::Left | TResizeHandle::Bottom, TResizeHandle::Left};
  for (size_t i = 0; i < handles_.size(); ++i) handles_[i] = new TResizeHandle(this, FSurface, edges[i]);

  // Every step changes the project; the editor's copy of its instrument's
  // settings follows, so the next field edit is measured from there.
  connect(history_.get(), &QUndoStack::indexChanged, this, [this] {
    if (editorElement_) editorBefore_ = TakeSettings(editorElement_.data());
    TProjectState::Touched();
  });
  connect(history_.get(), &QUndoStack::cleanChanged, this, [] { TProjectState::Touched(); });
  if (EditPanel == this) {
    TProjectState::HistoryClean = [this] { return history_->isClean(); };
    TProjectState::OnMarkSaved = [this] { history_->setClean(); };
    TEEEintrag::OnWritten = [this](TMXElementBase* e) { PropertyWritten(e); };
  }
}

TEditPanel::~TEditPanel() {
  if (EditPanel == this) {
    TProjectState::HistoryClean = nullptr;
    TProjectState::OnMarkSaved = nullptr;
    TEEEintrag::OnWritten = nullptr;
  }
  // The instruments only the history keeps go while their pictures can
  // still leave this panel.
  QObject::disconnect(history_.get(), nullptr, this, nullptr);
  history_->clear();
  if (keySheet_) qApp->removeEventFilter(this);
  for (TEditComp* c : EditComponentsList) c->panel_ = nullptr;
  if (EditPanel == this) EditPanel = nullptr;
}

void TEditPanel::EditModeInit(QWidget* keySheet) {
  setParent(FSurface);
  setGeometry(FSurface->rect());
  FSurface->installEventFilter(this);  // follow the surface's size
  keySheet_ = keySheet;
  qApp->installEventFilter(this);  // key preview for the run sheet
}

void TEditPanel::InstallActions(QWidget* window) {
  auto make = [&](const QList<QKeySequence>& shortcuts, void (TEditPanel::*command)()) {
    auto* action = new QAction(window);
    action->setShortcuts(shortcuts);
    action->setShortcutContext(Qt::WindowShortcut);
    action->setEnabled(FActive);  // outside edit mode the keys stay the focused field's
    connect(action, &QAction::triggered, this, [this, command] { (this->*command)(); });
    window->addAction(action);
    windowActions_.push_back(action);
    return action;
  };
  actUndo_ = make({keys(Qt::CTRL | Qt::Key_Z)}, &TEditPanel::Undo);
  actRedo_ = make({keys(Qt::CTRL | Qt::SHIFT | Qt::Key_Z), keys(Qt::CTRL | Qt::Key_Y)}, &TEditPanel::Redo);
  make({keys(Qt::CTRL | Qt::Key_X)}, &TEditPanel::CutMarked);
  make({keys(Qt::CTRL | Qt::Key_C)}, &TEditPanel::CopyMarked);
  auto* paste = new QAction(window);
  paste->setShortcut(keys(Qt::CTRL | Qt::Key_V));
  paste->setShortcutContext(Qt::WindowShortcut);
  paste->setEnabled(FActive);
  connect(paste, &QAction::triggered, this, [this] { Paste(); });
  window->addAction(paste);
  windowActions_.push_back(paste);
  make({keys(Qt::CTRL | Qt::Key_D)}, &TEditPanel::DuplicateMarked);
  make({keys(Qt::CTRL | Qt::Key_A)}, &TEditPanel::SelectAll);
}

void TEditPanel::SetActive(bool on) {
  if (on == FActive) return;
  FActive = on;
  for (QAction* a : windowActions_) a->setEnabled(on);
  if (on) {
    setGeometry(FSurface->rect());
    SetVisibleInOne(this, true);
    RaiseSurface();
  } else {
    if (menu_) menu_->close();
    band_->hide();
    banding_ = false;
    resizing_ = nullptr;
    ButtonPressed = false;
    hide();
    ResetMarked();
    for (TEditComp* c : EditComponentsList) c->DropPicture();
  }
}

void TEditPanel::RaiseSurface() {
  raise();
  for (TMarkFrame* f : MarkingRect) f->raise();  // the rings lie above the surface
  for (TResizeHandle* h : handles_)
    if (h->isVisible()) h->raise();
}

void TEditPanel::RefreshPanel() {
  // One repaint of the whole surface, not one per picture: Qt weighs every
  // picture marked for repaint against all its siblings.
  const bool shown = isVisible();
  if (shown) hide();
  for (TEditComp* c : EditComponentsList) c->BmpUpdate();
  if (shown) SetVisibleInOne(this, true);
}

// ---- marks ----

void TEditPanel::AddMarked(TEditComp* picture) {
  if (QtyOfMarked() >= MaxMarked) return;
  if (std::find(Marked.begin(), Marked.end(), picture) != Marked.end()) return;
  ++arrowRun_;
  Marked.push_back(picture);
  auto* frame = new TMarkFrame(FSurface);
  frame->placeAround(picture->geometry());
  MarkingRect.push_back(frame);
  placeHandles();
}

void TEditPanel::ResetMarked() {
  ++arrowRun_;
  for (TMarkFrame* f : MarkingRect) delete f;
  MarkingRect.clear();
  Marked.clear();
  placeHandles();
}

void TEditPanel::UpdateMarkRect() {
  for (size_t i = 0; i < Marked.size(); ++i) MarkingRect[i]->placeAround(Marked[i]->geometry());
  placeHandles();
}

// Handles on a single marked picture, while it stands still.
void TEditPanel::placeHandles() {
  const bool show = FActive && Marked.size() == 1 && !(ButtonPressed && MoveThresholdPassed);
  for (TResizeHandle* h : handles_) {
    if (!show) {
      h->hide();
      continue;
    }
    h->placeOn(Marked.front()->geometry());
    h->show();
    h->raise();
  }
}

std::vector<TMXElement*> TEditPanel::markedElements() const {
  std::vector<TMXElement*> v;
  for (TEditComp* c : Marked)
    if (c->AttachedControl) v.push_back(c->AttachedControl);
  return v;
}

void TEditPanel::markOnly(const std::vector<TMXElement*>& elements) {
  ResetMarked();
  for (TMXElement* e : elements)
    if (e && e->EditOwner && !e->Detached()) AddMarked(e->EditOwner);
}

void TEditPanel::PositionCopy(TEditComp* picture) {
  // Directly on the control: the picture is already where it should be.
  picture->AttachedControl->move(picture->pos());
  TProjectState::Touched();
}

// Dropped pictures go back to where their instruments lie on the run
// sheet: list order, the latest on top. From the latest down, each goes
// just beneath its successor, which is in place already.
void TEditPanel::restoreStacking() {
  std::vector<size_t> indices;
  for (TEditComp* c : Marked) {
    const auto it = std::find(EditComponentsList.begin(), EditComponentsList.end(), c);
    if (it != EditComponentsList.end()) indices.push_back(static_cast<size_t>(it - EditComponentsList.begin()));
  }
  std::sort(indices.rbegin(), indices.rend());
  for (const size_t i : indices) {
    if (i + 1 < EditComponentsList.size())
      EditComponentsList[i]->stackUnder(EditComponentsList[i + 1]);
    else
      EditComponentsList[i]->raise();
  }
  band_->raise();
}

void TEditPanel::forget(TEditComp* picture) {
  EditComponentsList.erase(std::remove(EditComponentsList.begin(), EditComponentsList.end(), picture),
                           EditComponentsList.end());
  if (pressed_ == picture) {
    pressed_ = nullptr;
    ButtonPressed = false;
  }
  for (size_t i = 0; i < Marked.size(); ++i) {
    if (Marked[i] != picture) continue;
    delete MarkingRect[i];
    MarkingRect.erase(MarkingRect.begin() + static_cast<std::ptrdiff_t>(i));
    Marked.erase(Marked.begin() + static_cast<std::ptrdiff_t>(i));
    if (i < dragStart_.size()) dragStart_.erase(dragStart_.begin() + static_cast<std::ptrdiff_t>(i));
    if (i < dragBefore_.size()) dragBefore_.erase(dragBefore_.begin() + static_cast<std::ptrdiff_t>(i));
    break;
  }
  if (resizing_ && (Marked.size() != 1)) resizing_ = nullptr;
  placeHandles();
}

void TEditPanel::sortPictures() {
  std::unordered_map<const TMXElementBase*, size_t> at;
  const auto& items = TMXElementBase::MXElementList.Items;
  for (size_t i = 0; i < items.size(); ++i) at[items[i]] = i;
  auto key = [&at](const TEditComp* c) {
    const auto it = at.find(c->AttachedControl);
    return it == at.end() ? SIZE_MAX : it->second;
  };
  std::stable_sort(EditComponentsList.begin(), EditComponentsList.end(),
                   [&](const TEditComp* a, const TEditComp* b) { return key(a) < key(b); });
}

QPoint TEditPanel::surfacePos(const QMouseEvent* event) const {
  // From the global position: the picture moving under the pointer does not
  // disturb the coordinates.
  return FSurface->mapFromGlobal(event->globalPosition().toPoint());
}

void TEditPanel::hideProperties() {
  editorElement_ = nullptr;
  if (HideProperties) HideProperties();
}

void TEditPanel::showProperties(TMXElement* element) {
  editorElement_ = element;
  editorBefore_ = TakeSettings(element);
  if (ShowProperties) ShowProperties(element);
}

void TEditPanel::finishFieldEdit() {
  QWidget* focus = QApplication::focusWidget();
  if (focus && focus != FSurface && !FSurface->isAncestorOf(focus)) FSurface->setFocus();
}

bool TEditPanel::snapping(Qt::KeyboardModifiers mods) const { return gridOn_ && !(mods & Qt::AltModifier); }

int TEditPanel::snap(int v) const {
  return static_cast<int>(std::floor((v + gridStep_ / 2.0) / gridStep_)) * gridStep_;
}

void TEditPanel::SetGridOn(bool on) {
  gridOn_ = on;
  update();
}

// ---- painting and keys ----

void TEditPanel::paintEvent(QPaintEvent* event) {
  QPainter p(this);
  const QColor ground = Ground ? Ground() : FSurface->palette().color(QPalette::Window);
  p.fillRect(event->rect(), ground);
  if (!gridOn_ || gridStep_ < 2) return;
  // A dot on every grid point of what is painted.
  const QRect r = event->rect();
  std::vector<QPoint> dots;
  for (int y = gridCeil(r.top(), gridStep_); y <= r.bottom(); y += gridStep_)
    for (int x = gridCeil(r.left(), gridStep_); x <= r.right(); x += gridStep_) dots.emplace_back(x, y);
  p.setPen(ground.darker(140));
  p.drawPoints(dots.data(), static_cast<int>(dots.size()));
}

bool TEditPanel::eventFilter(QObject* watched, QEvent* event) {
  if (watched == FSurface && event->type() == QEvent::Resize) {
    setGeometry(FSurface->rect());
    return false;
  }
  if (event->type() == QEvent::KeyPress && FActive && keySheet_) {
    auto* w = qobject_cast<QWidget*>(watched);
    // Key preview: keys meant for the run sheet reach the edit mode first.
    if (w && (w == keySheet_ || keySheet_->isAncestorOf(w))) {
      const auto* key = static_cast<QKeyEvent*>(event);
      if (EditKeyDown(key->key(), key->modifiers())) return true;
    }
  }
  return QWidget::eventFilter(watched, event);
}
