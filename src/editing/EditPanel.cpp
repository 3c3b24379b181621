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

// Integer division truncating toward zero: the next lower or higher line of
// the grid, as the arrow keys step.
int gridDown(int v, int step) { return ((v - 1) / step) * step; }
int gridUp(int v, int step) { return (v / step) * step + step; }
// The grid line at or after v.
int gridCeil(int v, int step) { return static_cast<int>(std::ceil(static_cast<double>(v) / step)) * step; }

// Shown as the editor's context menu shows them.
QKeySequence keys(QKeyCombination k) { return QKeySequence(k); }

QString instruments(int n) {
  return n == 1 ? QStringLiteral("1 Instrument") : QStringLiteral("%1 Instrumente").arg(n);
}

// Larger pictures (1 MB and up) are painted straight from the instrument.
constexpr qint64 kMaxKeptPixels = 256 * 1024;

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
}  // namespace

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

// ---- the mouse ----

void TEditPanel::BkgroundMouseDown(QMouseEvent* event) {
  if (!FActive) return;
  CmdLn("BkgroundMouseDown", event->position().x(), " ", event->position().y());
  ++arrowRun_;
  FSurface->setFocus();
  if (event->button() == Qt::RightButton) return;  // the menu comes on release; the marks stay
  if (!(event->modifiers() & Qt::ControlModifier)) {
    ResetMarked();
    hideProperties();
  }
  if (event->button() != Qt::LeftButton) return;
  banding_ = true;
  bandOrigin_ = surfacePos(event);
}

void TEditPanel::EditMouseDown(TEditComp* sender, QMouseEvent* event) {
  if (!FActive) return;
  CmdLn("EditMouseDown", event->position().x(), " ", event->position().y());
  ++arrowRun_;
  FSurface->setFocus();
  pressed_ = sender;
  pressedWasMarked_ = std::find(Marked.begin(), Marked.end(), sender) != Marked.end();
  if (event->button() != Qt::LeftButton) {
    // The menu acts on what is marked: a picture outside the marks is
    // marked alone first, and the editor follows it as after a click.
    if (!pressedWasMarked_) {
      ResetMarked();
      AddMarked(sender);
      showProperties(sender->AttachedControl);
    }
    return;
  }
  // A marked picture keeps the others marked, so that dragging it moves
  // them all; a click without a drag then leaves it marked alone.
  if (!(event->modifiers() & Qt::ControlModifier) && !pressedWasMarked_) ResetMarked();
  AddMarked(sender);
  ButtonPressed = true;
  const QPoint p = surfacePos(event);
  MouseBeforeMoveX = p.x();
  MouseBeforeMoveY = p.y();
  MoveThresholdPassed = false;
}

void TEditPanel::EditMouseMove(QMouseEvent* event) {
  if (!FActive) return;
  if (!ButtonPressed || Marked.empty()) return;
  const QPoint p = surfacePos(event);
  DeltaX = p.x() - MouseBeforeMoveX;
  DeltaY = p.y() - MouseBeforeMoveY;
  if (!MoveThresholdPassed && (std::abs(DeltaX) >= cMouseMoveThreshold || std::abs(DeltaY) >= cMouseMoveThreshold)) {
    MoveThresholdPassed = true;
    hideProperties();
    dragStart_.clear();
    dragBefore_.clear();
    for (TEditComp* c : Marked) {
      dragStart_.push_back(c->pos());
      dragBefore_.push_back(TakeSettings(c->AttachedControl));
      // Dragged pictures travel above the others, or they would vanish
      // beneath any picture made after them.
      c->raise();
    }
    placeHandles();
  }
  if (!MoveThresholdPassed) return;
  // The pressed picture goes to the grid; the others keep their distance.
  const auto lead = std::find(Marked.begin(), Marked.end(), pressed_);
  const size_t li = lead == Marked.end() ? 0 : static_cast<size_t>(lead - Marked.begin());
  QPoint target = dragStart_[li] + QPoint(DeltaX, DeltaY);
  if (snapping(event->modifiers())) target = QPoint(snap(target.x()), snap(target.y()));
  QPoint d = target - dragStart_[li];
  // Nothing goes past the panel's left or top edge, where no scrolling
  // would reach it again.
  int minX = dragStart_[0].x(), minY = dragStart_[0].y();
  for (const QPoint& s : dragStart_) {
    minX = std::min(minX, s.x());
    minY = std::min(minY, s.y());
  }
  d.setX(std::max(d.x(), std::min(minX, 0) - minX));
  d.setY(std::max(d.y(), std::min(minY, 0) - minY));
  for (size_t i = 0; i < Marked.size(); ++i) {
    Marked[i]->move(dragStart_[i] + d);
    MarkingRect[i]->hide();
  }
}

void TEditPanel::EditMouseUp(QMouseEvent* event) {
  if (!FActive) return;
  CmdLn("EditMouseUp");
  if (event->button() == Qt::RightButton) {
    if (pressed_) openMenu(event->globalPosition().toPoint(), surfacePos(event), true);
    pressed_ = nullptr;
    return;
  }
  const bool wasPressed = ButtonPressed;
  const bool dragged = MoveThresholdPassed;
  ButtonPressed = false;
  MoveThresholdPassed = false;
  UpdateMarkRect();
  if (!wasPressed) return;
  if (dragged && dragBefore_.size() == Marked.size()) {
    // Copy first: SetLeft and SetTop refresh pictures and frames as they go.
    const std::vector<TEditComp*> moved = Marked;
    std::vector<TSettingsCommand::TItem> items;
    for (size_t i = 0; i < moved.size(); ++i) {
      TMXElement* e = moved[i]->AttachedControl;
      const QPoint target = moved[i]->pos();
      e->SetMultiChange(true);
      e->SetLeft(target.x());
      e->SetTop(target.y());
      e->SetMultiChange(false);
      TEEListing::Refresh(e);
      items.push_back({e, dragBefore_[i], TakeSettings(e)});
    }
    std::erase_if(items, [](const TSettingsCommand::TItem& item) { return item.Before == item.After; });
    if (!items.empty()) {
      FlagScope step(inStep_);
      history_->push(new TSettingsCommand(*this, std::move(items), QStringLiteral("Verschieben")));
    }
    restoreStacking();
    UpdateMarkRect();
  } else {
    if (!(event->modifiers() & Qt::ControlModifier) && pressedWasMarked_ && pressed_ && Marked.size() > 1) {
      ResetMarked();
      AddMarked(pressed_);
    }
    if (Marked.size() == 1)
      showProperties(Marked.front()->AttachedControl);
    else
      hideProperties();
  }
  dragStart_.clear();
  dragBefore_.clear();
  pressed_ = nullptr;
  placeHandles();
}

void TEditPanel::mousePressEvent(QMouseEvent* event) { BkgroundMouseDown(event); }

void TEditPanel::mouseMoveEvent(QMouseEvent* event) {
  if (!banding_) {
    EditMouseMove(event);
    return;
  }
  const QRect r = QRect(bandOrigin_, surfacePos(event)).normalized();
  if (!band_->isVisible() && r.width() < cMouseMoveThreshold && r.height() < cMouseMoveThreshold) return;
  band_->setGeometry(r);
  if (!band_->isVisible()) {
    band_->show();
    band_->raise();
  }
}

void TEditPanel::mouseReleaseEvent(QMouseEvent* event) {
  if (!FActive) return;
  if (event->button() == Qt::RightButton) {
    openMenu(event->globalPosition().toPoint(), surfacePos(event), false);
    return;
  }
  if (!banding_) return;
  banding_ = false;
  if (!band_->isVisible()) return;
  const QRect r = band_->geometry();
  band_->hide();
  // Every picture the band touches, in list order.
  for (TEditComp* c : EditComponentsList)
    if (c->isVisible() && c->geometry().intersects(r)) AddMarked(c);
  if (Marked.size() == 1)
    showProperties(Marked.front()->AttachedControl);
  else
    hideProperties();
}

// ---- resizing ----

void TEditPanel::handlePress(TResizeHandle* handle, QMouseEvent* event) {
  if (!FActive || Marked.size() != 1 || event->button() != Qt::LeftButton) return;
  ++arrowRun_;
  FSurface->setFocus();
  TMXElement* e = Marked.front()->AttachedControl;
  resizing_ = handle;
  resizeStart_ = e->geometry();
  resizePress_ = surfacePos(event);
  resizeBefore_ = TakeSettings(e);
}

void TEditPanel::handleMove(QMouseEvent* event) {
  if (!resizing_ || Marked.size() != 1) return;
  TMXElement* e = Marked.front()->AttachedControl;
  const int edges = resizing_->Edges;
  const QRect& s = resizeStart_;
  const QPoint d = surfacePos(event) - resizePress_;
  const bool snapOn = snapping(event->modifiers());
  const int lo = MinResize, hi = MaxInstrumentSize;
  // The edges that move go with the pointer (to the grid); the others stay.
  int left = s.x(), top = s.y(), right = s.x() + s.width(), bottom = s.y() + s.height();
  if (edges & TResizeHandle::Left) {
    left = snapOn ? snap(s.x() + d.x()) : s.x() + d.x();
    left = std::max(left, std::min(s.x(), 0));
    left = std::clamp(left, right - hi, right - lo);
  }
  if (edges & TResizeHandle::Right) {
    right = snapOn ? snap(right + d.x()) : right + d.x();
    right = std::clamp(right, left + lo, left + hi);
  }
  if (edges & TResizeHandle::Top) {
    top = snapOn ? snap(s.y() + d.y()) : s.y() + d.y();
    top = std::max(top, std::min(s.y(), 0));
    top = std::clamp(top, bottom - hi, bottom - lo);
  }
  if (edges & TResizeHandle::Bottom) {
    bottom = snapOn ? snap(bottom + d.y()) : bottom + d.y();
    bottom = std::clamp(bottom, top + lo, top + hi);
  }
  int w = right - left, h = bottom - top;
  if ((event->modifiers() & Qt::ShiftModifier) && s.width() > 0 && s.height() > 0) {
    // The side that changed more leads; the other follows the ratio.
    const double ratio = static_cast<double>(s.width()) / s.height();
    const bool horizontal = edges & (TResizeHandle::Left | TResizeHandle::Right);
    const bool vertical = edges & (TResizeHandle::Top | TResizeHandle::Bottom);
    bool byWidth = horizontal;
    if (horizontal && vertical)
      byWidth = std::abs(w - s.width()) / static_cast<double>(s.width()) >=
                std::abs(h - s.height()) / static_cast<double>(s.height());
    if (byWidth)
      h = std::clamp(static_cast<int>(std::lround(w / ratio)), lo, hi);
    else
      w = std::clamp(static_cast<int>(std::lround(h * ratio)), lo, hi);
    if (edges & TResizeHandle::Left) left = right - w;
    if (edges & TResizeHandle::Top) top = bottom - h;
  }
  e->SetMultiChange(true);
  if (left != e->x()) e->SetLeft(left);
  if (top != e->y()) e->SetTop(top);
  if (w != e->width()) e->SetWidth(w);
  if (h != e->height()) e->SetHeight(h);
  e->SetMultiChange(false);
}

void TEditPanel::handleRelease(QMouseEvent*) {
  if (!resizing_) return;
  resizing_ = nullptr;
  if (Marked.size() != 1) return;
  TMXElement* e = Marked.front()->AttachedControl;
  TSettings after = TakeSettings(e);
  if (after != resizeBefore_) {
    FlagScope step(inStep_);
    history_->push(new TSettingsCommand(*this, {{e, resizeBefore_, std::move(after)}}, QStringLiteral("Größe ändern")));
  }
  TEEListing::Refresh(e);
  UpdateMarkRect();
}

// ---- keys ----

bool TEditPanel::EditKeyDown(int key, Qt::KeyboardModifiers mods) {
  if (!FActive || Marked.empty()) return false;
  if (mouseBusy()) return true;
  switch (key) {
    case Qt::Key_Left:
    case Qt::Key_Right:
    case Qt::Key_Up:
    case Qt::Key_Down: {
      // To the next line of the grid; a pixel without the grid or with Alt.
      const bool grid = snapping(mods);
      const int step = gridStep_;
      auto stepped = [&](int v, bool down) {
        if (grid) return down ? gridDown(v, step) : gridUp(v, step);
        return down ? (v > 0 ? v - 1 : v) : v + 1;
      };
      changeSettings(
          markedElements(), QStringLiteral("Verschieben"),
          [&](TMXElement* e, size_t) {
            TEditComp* c = e->EditOwner;
            QPoint pos = c->pos();
            if (key == Qt::Key_Left) pos.setX(stepped(pos.x(), true));
            if (key == Qt::Key_Right) pos.setX(stepped(pos.x(), false));
            if (key == Qt::Key_Up) pos.setY(stepped(pos.y(), true));
            if (key == Qt::Key_Down) pos.setY(stepped(pos.y(), false));
            c->move(pos);
            PositionCopy(c);
          },
          kArrowMoveId, arrowRun_);
      UpdateMarkRect();
      break;
    }
    case Qt::Key_Delete:
      DeleteMarked();
      break;
    case Qt::Key_Menu:
    case Qt::Key_F10:
      if (key == Qt::Key_Menu || (mods & Qt::ShiftModifier)) {
        TEditComp* c = Marked.front();
        const QPoint at = c->geometry().center();
        openMenu(FSurface->mapToGlobal(at), at, true);
      }
      break;
    default:
      break;
  }
  return true;  // every key is consumed while something is marked
}

// ---- the steps ----

void TEditPanel::changeSettings(const std::vector<TMXElement*>& elements, const QString& text,
                                const std::function<void(TMXElement*, size_t)>& change, int mergeId, uint64_t run) {
  std::vector<TSettingsCommand::TItem> items;
  for (TMXElement* e : elements) items.push_back({e, TakeSettings(e), {}});
  for (size_t i = 0; i < elements.size(); ++i) change(elements[i], i);
  for (TSettingsCommand::TItem& item : items) {
    item.After = TakeSettings(item.Element.data());
    TEEListing::Refresh(item.Element.data());
  }
  std::erase_if(items, [](const TSettingsCommand::TItem& item) { return item.Before == item.After; });
  if (items.empty()) return;
  FlagScope step(inStep_);
  history_->push(new TSettingsCommand(*this, std::move(items), text, mergeId, run));
}

void TEditPanel::Undo() {
  if (!FActive || inStep_ || mouseBusy() || !history_->canUndo()) return;
  finishFieldEdit();
  ++arrowRun_;
  FlagScope step(inStep_);
  history_->undo();
}

void TEditPanel::Redo() {
  if (!FActive || inStep_ || mouseBusy() || !history_->canRedo()) return;
  finishFieldEdit();
  ++arrowRun_;
  FlagScope step(inStep_);
  history_->redo();
}

void TEditPanel::ClearHistory() {
  FlagScope step(inStep_);
  history_->clear();
}

void TEditPanel::DeleteMarked() {
  if (Marked.empty()) return;
  finishFieldEdit();
  hideProperties();
  CmdLn("clear marcrect");
  CmdLn("clear MXelems");
  CmdLn("QtyMarked:", QtyOfMarked());
  const std::vector<TMXElement*> doomed = markedElements();
  ResetMarked();
  FlagScope step(inStep_);
  history_->push(new TPresenceCommand(*this, doomed, false, QStringLiteral("Löschen")));
  CmdLn("clear done");
}

void TEditPanel::CopyMarked() {
  if (!FActive || Marked.empty()) return;
  finishFieldEdit();
  // In list order, so pasting keeps which lies above which.
  std::vector<TMXElement*> elements = markedElements();
  std::unordered_map<const TMXElementBase*, size_t> at;
  const auto& items = TMXElementBase::MXElementList.Items;
  for (size_t i = 0; i < items.size(); ++i) at[items[i]] = i;
  std::sort(elements.begin(), elements.end(), [&at](TMXElement* a, TMXElement* b) { return at[a] < at[b]; });
  std::string text;
  for (TMXElement* e : elements) text += BlockText(e);
  PutOnClipboard(text);
  lastPasted_ = text;
  pasteCount_ = 0;
  if (ShowStatus) ShowStatus(instruments(static_cast<int>(elements.size())) + QStringLiteral(" kopiert."));
}

void TEditPanel::CutMarked() {
  if (!FActive || Marked.empty() || mouseBusy()) return;
  CopyMarked();
  finishFieldEdit();
  hideProperties();
  const std::vector<TMXElement*> doomed = markedElements();
  ResetMarked();
  FlagScope step(inStep_);
  history_->push(new TPresenceCommand(*this, doomed, false, QStringLiteral("Ausschneiden")));
  if (ShowStatus) ShowStatus(instruments(static_cast<int>(doomed.size())) + QStringLiteral(" ausgeschnitten."));
}

void TEditPanel::Paste(std::optional<QPoint> at) {
  if (!FActive || mouseBusy()) return;
  finishFieldEdit();
  const std::string text = ClipboardText();
  const std::vector<std::string> blocks = InstrumentBlocks(text);
  if (blocks.empty()) {
    if (ShowStatus) ShowStatus(QStringLiteral("Nichts eingefügt: Die Zwischenablage enthält keine Instrumente."));
    return;
  }
  // Each paste of the same instruments lands one step further on.
  if (text != lastPasted_) {
    lastPasted_ = text;
    pasteCount_ = 0;
  }
  ++pasteCount_;
  const int shift = gridStep_ * pasteCount_;
  pasteBlocks(blocks, QPoint(shift, shift), at, QStringLiteral("Einfügen"));
}

void TEditPanel::DuplicateMarked() {
  if (!FActive || Marked.empty() || mouseBusy()) return;
  finishFieldEdit();
  std::vector<TMXElement*> elements = markedElements();
  std::unordered_map<const TMXElementBase*, size_t> at;
  const auto& items = TMXElementBase::MXElementList.Items;
  for (size_t i = 0; i < items.size(); ++i) at[items[i]] = i;
  std::sort(elements.begin(), elements.end(), [&at](TMXElement* a, TMXElement* b) { return at[a] < at[b]; });
  std::vector<std::string> blocks;
  for (TMXElement* e : elements) blocks.push_back(BlockText(e));
  pasteBlocks(blocks, QPoint(gridStep_, gridStep_), std::nullopt, QStringLiteral("Duplizieren"));
}

void TEditPanel::pasteBlocks(const std::vector<std::string>& blocks, QPoint offset, std::optional<QPoint> at,
                             const QString& text) {
  size_t have = 0;
  for (TMXElementBase* e : TMXElementBase::MXElementList.Items) have += e->IsAttached ? 0 : 1;
  if (have + blocks.size() > TFileLoad::MaxInstruments) {
    if (ShowStatus)
      ShowStatus(QStringLiteral("Nichts eingefügt: ") + FileFailureReason(TFileFailure::TooManyInstruments, {}));
    return;
  }
  const int32_t before = TMXElementBase::MXElementList.Count();
  std::vector<TMXElement*> made;
  try {
    made = MakeInstruments(blocks);
  } catch (const std::bad_alloc&) {
    // What was made of it goes again.
    std::vector<TMXElement*> partial;
    const auto& items = TMXElementBase::MXElementList.Items;
    for (size_t i = static_cast<size_t>(before); i < items.size(); ++i)
      if (auto* e = dynamic_cast<TMXElement*>(items[i]); e && !e->IsAttached) partial.push_back(e);
    for (TMXElement* e : partial) DestroyElement(e);
    if (ShowStatus) ShowStatus(QStringLiteral("Nichts eingefügt: Nicht genug Arbeitsspeicher."));
    return;
  }
  if (made.empty()) return;
  QRect box;
  for (TMXElement* e : made) box |= e->geometry();
  QPoint d = offset;
  if (at) d = (gridOn_ ? QPoint(snap(at->x()), snap(at->y())) : *at) - box.topLeft();
  for (TMXElement* e : made) {
    e->SetMultiChange(true);
    e->SetLeft(e->x() + d.x());
    e->SetTop(e->y() + d.y());
    e->SetMultiChange(false);
    // A recorder beside its original would write into the same file.
    if (auto* r = dynamic_cast<TMXFileRec*>(e)) {
      const std::string mine = r->FileName.empty() ? TMXFileRec::DefaultFileName : r->FileName;
      bool taken = false;
      for (TMXElementBase* other : TMXElementBase::MXElementList.Items)
        if (auto* o = dynamic_cast<TMXFileRec*>(other); o && o != r)
          taken = taken || (o->FileName.empty() ? TMXFileRec::DefaultFileName : o->FileName) == mine;
      if (taken) r->SetFileName(TMXFileRec::UnusedFileName());
    }
  }
  markOnly(made);
  if (Marked.size() == 1)
    showProperties(Marked.front()->AttachedControl);
  else
    hideProperties();
  FlagScope step(inStep_);
  history_->push(new TPresenceCommand(*this, made, true, text));
}

void TEditPanel::SelectAll() {
  if (!FActive || mouseBusy()) return;
  finishFieldEdit();
  ResetMarked();
  for (TEditComp* c : EditComponentsList) AddMarked(c);
  if (Marked.size() == 1)
    showProperties(Marked.front()->AttachedControl);
  else
    hideProperties();
}

void TEditPanel::BringToFront() { moveInOrder(true); }
void TEditPanel::SendToBack() { moveInOrder(false); }

// The marked instruments, with the elements they own, to the end of the
// list (drawn last: in front) or to its start, keeping their own order.
void TEditPanel::moveInOrder(bool toFront) {
  if (!FActive || Marked.empty()) return;
  finishFieldEdit();
  std::vector<TMXElement*> before;
  for (TMXElementBase* b : TMXElementBase::MXElementList.Items) {
    auto* e = dynamic_cast<TMXElement*>(b);
    if (!e) return;
    before.push_back(e);
  }
  const std::vector<TMXElement*> marked = markedElements();
  auto inGroup = [&marked](TMXElement* e) {
    for (TMXElement* m : marked)
      if (e == m || (e->IsAttached && e->parentWidget() == m)) return true;
    return false;
  };
  std::vector<TMXElement*> group, rest;
  for (TMXElement* e : before) (inGroup(e) ? group : rest).push_back(e);
  std::vector<TMXElement*> after = toFront ? rest : group;
  const std::vector<TMXElement*>& tail = toFront ? group : rest;
  after.insert(after.end(), tail.begin(), tail.end());
  if (after == before) return;
  TMXElementBase::MXElementList.Items.assign(after.begin(), after.end());
  TMXElementBase::DefineScreenUpdates();
  TProjectState::Touched();
  Restack(marked);
  FlagScope step(inStep_);
  history_->push(new TOrderCommand(*this, before, after, marked,
                                   toFront ? QStringLiteral("In den Vordergrund") : QStringLiteral("In den Hintergrund")));
}

void TEditPanel::AlignMarked(TAlign side) {
  if (!FActive || Marked.size() < 2) return;
  finishFieldEdit();
  const std::vector<TMXElement*> elements = markedElements();
  QRect box;
  for (TMXElement* e : elements) box |= e->geometry();
  changeSettings(elements, QStringLiteral("Ausrichten"), [&](TMXElement* e, size_t) {
    e->SetMultiChange(true);
    switch (side) {
      case TAlign::Left: e->SetLeft(box.left()); break;
      case TAlign::Right: e->SetLeft(box.right() + 1 - e->width()); break;
      case TAlign::Top: e->SetTop(box.top()); break;
      case TAlign::Bottom: e->SetTop(box.bottom() + 1 - e->height()); break;
    }
    e->SetMultiChange(false);
  });
}

void TEditPanel::SameWidth() {
  if (!FActive || Marked.size() < 2) return;
  finishFieldEdit();
  const int w = Marked.front()->AttachedControl->width();
  changeSettings(markedElements(), QStringLiteral("Gleiche Breite"), [w](TMXElement* e, size_t) { e->SetWidth(w); });
}

void TEditPanel::SameHeight() {
  if (!FActive || Marked.size() < 2) return;
  finishFieldEdit();
  const int h = Marked.front()->AttachedControl->height();
  changeSettings(markedElements(), QStringLiteral("Gleiche Höhe"), [h](TMXElement* e, size_t) { e->SetHeight(h); });
}

void TEditPanel::AddNew(TMXElement* element) {
  if (!element) return;
  finishFieldEdit();
  const QPoint at = FreeSpot(element->size(), element);
  element->SetMultiChange(true);
  element->SetLeft(at.x());
  element->SetTop(at.y());
  element->SetMultiChange(false);
  if (FActive && element->EditOwner) {
    markOnly({element});
    showProperties(element);
  }
  FlagScope step(inStep_);
  history_->push(new TPresenceCommand(*this, {element}, true, QStringLiteral("Hinzufügen")));
}

QPoint TEditPanel::FreeSpot(QSize size, const TMXElement* except) const {
  QRect area = VisibleArea ? VisibleArea() : FSurface->rect();
  if (area.isEmpty()) area = FSurface->rect();
  const int step = gridStep_, gap = gridStep_;
  // What is in the way: every other instrument there, with a gap around it.
  std::vector<QRect> taken;
  for (const TEditComp* c : EditComponentsList) {
    if (!c->AttachedControl || c->AttachedControl == except) continue;
    const QRect r = c->AttachedControl->geometry().adjusted(-gap, -gap, gap, gap);
    if (r.intersects(area)) taken.push_back(r);
  }
  const int x0 = gridCeil(area.left() + gap, step), y0 = gridCeil(area.top() + gap, step);
  const int w = std::max(size.width(), 1), h = std::max(size.height(), 1);
  // Row by row, left to right; past whatever is in the way at once.
  for (int y = y0; y + h <= area.bottom() + 1; y += step) {
    for (int x = x0; x + w <= area.right() + 1;) {
      const QRect spot(x, y, w, h);
      const auto hit = std::find_if(taken.begin(), taken.end(), [&spot](const QRect& r) { return r.intersects(spot); });
      if (hit == taken.end()) return spot.topLeft();
      x = std::max(gridCeil(hit->right() + 1, step), x + step);
    }
  }
  return QPoint(x0, y0);
}

// ---- what the steps ask of the panel ----

std::vector<TMXElement*> TEditPanel::AttachedTo(const TMXElement* element) {
  std::vector<TMXElement*> owned;
  for (TMXElementBase* b : TMXElementBase::MXElementList.Items)
    if (b->IsAttached)
      if (auto* e = dynamic_cast<TMXElement*>(b); e && e->parentWidget() == element) owned.push_back(e);
  return owned;
}

void TEditPanel::Withdraw(TMXElement* element) {
  // The editor lets go of it as it would of a destroyed one.
  if (TMXElement::OnDestroying) TMXElement::OnDestroying(element);
  if (editorElement_ == element) editorElement_ = nullptr;
  if (TEditComp* c = element->EditOwner) {
    forget(c);
    c->hide();
    c->DropPicture();
  }
  element->hide();
}

void TEditPanel::Restore(const std::vector<TMXElement*>& elements) {
  for (TMXElement* e : elements) {
    e->show();
    TEditComp* c = e->EditOwner;
    if (!c) continue;
    if (std::find(EditComponentsList.begin(), EditComponentsList.end(), c) == EditComponentsList.end())
      EditComponentsList.push_back(c);
    c->BmpUpdate();
    c->show();
  }
  Restack(elements);
}

void TEditPanel::Restack(const std::vector<TMXElement*>& moved) {
  sortPictures();
  std::unordered_map<const TMXElementBase*, size_t> at;
  const auto& items = TMXElementBase::MXElementList.Items;
  for (size_t i = 0; i < items.size(); ++i) at[items[i]] = i;
  std::vector<TMXElement*> order;
  for (TMXElement* e : moved)
    if (at.count(e)) order.push_back(e);
  // From the last in the list down: each goes beneath its successor, which
  // stands in its place already.
  std::sort(order.begin(), order.end(), [&at](TMXElement* a, TMXElement* b) { return at[a] > at[b]; });
  for (TMXElement* e : order) {
    TMXElement* next = nullptr;
    for (size_t i = at[e] + 1; i < items.size() && !next; ++i)
      if (auto* n = dynamic_cast<TMXElement*>(items[i]); n && !n->IsAttached && n->parentWidget() == e->parentWidget())
        next = n;
    if (next)
      e->stackUnder(next);
    else
      e->raise();
    if (TEditComp* c = e->EditOwner) {
      const auto it = std::find(EditComponentsList.begin(), EditComponentsList.end(), c);
      if (it != EditComponentsList.end() && it + 1 != EditComponentsList.end())
        c->stackUnder(*(it + 1));
      else
        c->raise();
    }
  }
  band_->raise();
  RaiseSurface();
}

void TEditPanel::ShowStep(const std::vector<TMXElement*>& touched) {
  markOnly(touched);
  if (Marked.size() == 1)
    showProperties(Marked.front()->AttachedControl);
  else
    hideProperties();
}

void TEditPanel::SettingsApplied(TMXElement* element) { TEEListing::Refresh(element); }

void TEditPanel::PropertyWritten(TMXElementBase* written) {
  if (inStep_ || !written) return;
  auto* e = dynamic_cast<TMXElement*>(written);
  if (!e || e != editorElement_) return;
  TSettings after = TakeSettings(e);
  if (after == editorBefore_) return;  // the same value again (a dialog cancelled)
  TSettings before = std::move(editorBefore_);
  editorBefore_ = after;
  FlagScope step(inStep_);
  history_->push(
      new TSettingsCommand(*this, {{e, std::move(before), std::move(after)}}, QStringLiteral("Eigenschaft ändern")));
}

// ---- the context menu ----

void TEditPanel::openMenu(const QPoint& globalPos, const QPoint& at, bool onInstrument) {
  if (menu_) menu_->close();
  auto* menu = new QMenu(this);
  menu->setAttribute(Qt::WA_DeleteOnClose);
  auto add = [&](const QString& text, QKeySequence shortcut, bool enabled, std::function<void()> command) {
    QAction* a = menu->addAction(text);
    if (!shortcut.isEmpty()) {
      a->setShortcut(shortcut);
      a->setShortcutVisibleInContextMenu(true);
    }
    a->setEnabled(enabled);
    connect(a, &QAction::triggered, this, std::move(command));
    return a;
  };
  const bool any = !Marked.empty();
  const auto paste = [this, at] { Paste(at); };
  if (onInstrument) {
    add(QStringLiteral("Ausschneiden"), keys(Qt::CTRL | Qt::Key_X), any, [this] { CutMarked(); });
    add(QStringLiteral("Kopieren"), keys(Qt::CTRL | Qt::Key_C), any, [this] { CopyMarked(); });
    add(QStringLiteral("Einfügen"), keys(Qt::CTRL | Qt::Key_V), true, paste);
    add(QStringLiteral("Duplizieren"), keys(Qt::CTRL | Qt::Key_D), any, [this] { DuplicateMarked(); });
    add(QStringLiteral("Löschen"), QKeySequence(Qt::Key_Delete), any, [this] { DeleteMarked(); });
    menu->addSeparator();
    add(QStringLiteral("In den Vordergrund"), {}, any, [this] { BringToFront(); });
    add(QStringLiteral("In den Hintergrund"), {}, any, [this] { SendToBack(); });
    if (Marked.size() >= 2) {
      menu->addSeparator();
      add(QStringLiteral("Links ausrichten"), {}, true, [this] { AlignMarked(TAlign::Left); });
      add(QStringLiteral("Rechts ausrichten"), {}, true, [this] { AlignMarked(TAlign::Right); });
      add(QStringLiteral("Oben ausrichten"), {}, true, [this] { AlignMarked(TAlign::Top); });
      add(QStringLiteral("Unten ausrichten"), {}, true, [this] { AlignMarked(TAlign::Bottom); });
      add(QStringLiteral("Gleiche Breite"), {}, true, [this] { SameWidth(); });
      add(QStringLiteral("Gleiche Höhe"), {}, true, [this] { SameHeight(); });
    }
  } else {
    add(QStringLiteral("Einfügen"), keys(Qt::CTRL | Qt::Key_V), true, paste);
    add(QStringLiteral("Alles auswählen"), keys(Qt::CTRL | Qt::Key_A), !EditComponentsList.empty(),
        [this] { SelectAll(); });
    menu->addSeparator();
    add(QStringLiteral("Rückgängig"), keys(Qt::CTRL | Qt::Key_Z), history_->canUndo(), [this] { Undo(); });
    add(QStringLiteral("Wiederholen"), keys(Qt::CTRL | Qt::SHIFT | Qt::Key_Z), history_->canRedo(),
        [this] { Redo(); });
    menu->addSeparator();
    QAction* grid = menu->addAction(QStringLiteral("Raster"));
    grid->setCheckable(true);
    grid->setChecked(gridOn_);
    connect(grid, &QAction::toggled, this, [this](bool on) { SetGridOn(on); });
  }
  menu_ = menu;
  menu->popup(globalPos);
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
