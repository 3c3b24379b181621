#include "editing/EditPanel.h"

#include <QApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <algorithm>

#include "editing/PropertyEditor.h"
#include "instruments/DrawHelpers.h"
#include "instruments/MXElement.h"
#include "project/ProjectState.h"
#include "base/DebugTrace.h"

TEditPanel* EditPanel = nullptr;

namespace {
constexpr TColor kMarkColour = 0x00CFC45A;
constexpr int kRing = 2;

// Integer division truncating toward zero, as the grid steps are defined.
int gridDown(int v) { return ((v - 1) / 10) * 10; }
int gridUp(int v) { return (v / 10) * 10 + 10; }
}  // namespace

// ---- TEditComp ----

namespace {
// Larger pictures (1 MB and up) are painted straight from the instrument.
constexpr qint64 kMaxKeptPixels = 256 * 1024;

}  // namespace

TEditComp::TEditComp(TEditPanel* panel, TMXElement* instrument)
    : QWidget(panel), AttachedControl(instrument), panel_(panel) {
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

// ---- TEditPanel ----

TEditPanel::TEditPanel(QWidget* surface) : QWidget(surface), FSurface(surface) {
  if (!EditPanel) EditPanel = this;
  // Opaque in the run panel's colour: the live instruments beneath are
  // neither seen nor painted while it covers them.
  setAttribute(Qt::WA_OpaquePaintEvent);
  hide();
  setMouseTracking(false);
}

TEditPanel::~TEditPanel() {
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

void TEditPanel::SetActive(bool on) {
  if (on == FActive) return;
  FActive = on;
  if (on) {
    setGeometry(FSurface->rect());
    SetVisibleInOne(this, true);
    RaiseSurface();
  } else {
    hide();
    ResetMarked();
    for (TEditComp* c : EditComponentsList) c->DropPicture();
  }
}

void TEditPanel::RaiseSurface() {
  raise();
  for (TMarkFrame* f : MarkingRect) f->raise();  // the rings lie above the surface
}

void TEditPanel::RefreshPanel() {
  // One repaint of the whole surface, not one per picture: Qt weighs every
  // picture marked for repaint against all its siblings.
  const bool shown = isVisible();
  if (shown) hide();
  for (TEditComp* c : EditComponentsList) c->BmpUpdate();
  if (shown) SetVisibleInOne(this, true);
}

void TEditPanel::AddMarked(TEditComp* picture) {
  if (QtyOfMarked() >= MaxMarked) return;
  if (std::find(Marked.begin(), Marked.end(), picture) != Marked.end()) return;
  Marked.push_back(picture);
  auto* frame = new TMarkFrame(FSurface);
  frame->placeAround(picture->geometry());
  MarkingRect.push_back(frame);
}

void TEditPanel::ResetMarked() {
  for (TMarkFrame* f : MarkingRect) delete f;
  MarkingRect.clear();
  Marked.clear();
}

void TEditPanel::UpdateMarkRect() {
  for (size_t i = 0; i < Marked.size(); ++i) MarkingRect[i]->placeAround(Marked[i]->geometry());
}

void TEditPanel::DeleteMarked() {
  if (Marked.empty()) return;
  hideProperties();
  CmdLn("clear marcrect");
  for (TMarkFrame* f : MarkingRect) delete f;
  MarkingRect.clear();
  CmdLn("clear MXelems");
  CmdLn("QtyMarked:", QtyOfMarked());
  const std::vector<TEditComp*> doomed = Marked;
  Marked.clear();
  for (TEditComp* c : doomed) DestroyElement(c->AttachedControl);  // takes its picture along
  CmdLn("clear done");
}

void TEditPanel::PositionCopy(TEditComp* picture) {
  // Directly on the control: the picture is already where it should be.
  picture->AttachedControl->move(picture->pos());
  TProjectState::Touched();
}

// Dropped pictures go back to where their instruments lie on the run
// sheet: creation order, the latest on top. From the latest down, each goes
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
}

void TEditPanel::forget(TEditComp* picture) {
  EditComponentsList.erase(std::remove(EditComponentsList.begin(), EditComponentsList.end(), picture),
                           EditComponentsList.end());
  for (size_t i = 0; i < Marked.size(); ++i) {
    if (Marked[i] != picture) continue;
    delete MarkingRect[i];
    MarkingRect.erase(MarkingRect.begin() + static_cast<std::ptrdiff_t>(i));
    Marked.erase(Marked.begin() + static_cast<std::ptrdiff_t>(i));
    break;
  }
}

QPoint TEditPanel::surfacePos(const QMouseEvent* event) const {
  // From the global position: the picture moving under the pointer does not
  // disturb the coordinates.
  return FSurface->mapFromGlobal(event->globalPosition().toPoint());
}

void TEditPanel::hideProperties() {
  if (HideProperties) HideProperties();
}

void TEditPanel::BkgroundMouseDown(QMouseEvent* event) {
  if (!FActive) return;
  CmdLn("BkgroundMouseDown", event->position().x(), " ", event->position().y());
  ResetMarked();
  hideProperties();
}

void TEditPanel::EditMouseDown(TEditComp* sender, QMouseEvent* event) {
  if (!FActive) return;
  CmdLn("EditMouseDown", event->position().x(), " ", event->position().y());
  FSurface->setFocus();
  if (!(event->modifiers() & Qt::ControlModifier)) ResetMarked();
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
    // Dragged pictures travel above the others, or they would vanish
    // beneath any picture made after them.
    for (TEditComp* c : Marked) c->raise();
  }
  if (!MoveThresholdPassed) return;
  MouseBeforeMoveX = p.x();
  MouseBeforeMoveY = p.y();
  for (size_t i = 0; i < Marked.size(); ++i) {
    Marked[i]->move(Marked[i]->pos() + QPoint(DeltaX, DeltaY));
    MarkingRect[i]->hide();
  }
}

void TEditPanel::EditMouseUp(QMouseEvent*) {
  if (!FActive) return;
  CmdLn("EditMouseUp");
  const bool wasPressed = ButtonPressed;
  ButtonPressed = false;
  UpdateMarkRect();
  if (!wasPressed) return;
  if (MoveThresholdPassed) {
    // Copy first: SetLeft and SetTop refresh pictures and frames as they go.
    const std::vector<TEditComp*> moved = Marked;
    for (TEditComp* c : moved) {
      TMXElement* e = c->AttachedControl;
      const QPoint target = c->pos();
      e->SetMultiChange(true);
      e->SetLeft(target.x());
      e->SetTop(target.y());
      e->SetMultiChange(false);
      TEEListing::Refresh(e);
    }
    restoreStacking();
    UpdateMarkRect();
  } else if (Marked.size() == 1) {
    if (ShowProperties) ShowProperties(Marked.front()->AttachedControl);
  } else {
    hideProperties();
  }
}

bool TEditPanel::EditKeyDown(int key) {
  if (!FActive || Marked.empty()) return false;
  switch (key) {
    case Qt::Key_Left:
    case Qt::Key_Right:
    case Qt::Key_Up:
    case Qt::Key_Down:
      for (TEditComp* c : Marked) {
        QPoint pos = c->pos();
        if (key == Qt::Key_Left) pos.setX(gridDown(pos.x()));
        if (key == Qt::Key_Right) pos.setX(gridUp(pos.x()));
        if (key == Qt::Key_Up) pos.setY(gridDown(pos.y()));
        if (key == Qt::Key_Down) pos.setY(gridUp(pos.y()));
        c->move(pos);
      }
      UpdateMarkRect();
      for (TEditComp* c : Marked) {
        PositionCopy(c);
        TEEListing::Refresh(c->AttachedControl);  // the position row follows at once
      }
      break;
    case Qt::Key_Delete:
      DeleteMarked();
      break;
    default:
      break;
  }
  return true;  // every key is consumed while something is marked
}

void TEditPanel::paintEvent(QPaintEvent* event) {
  QPainter p(this);
  p.fillRect(event->rect(), Ground ? Ground() : FSurface->palette().color(QPalette::Window));
}

void TEditPanel::mousePressEvent(QMouseEvent* event) { BkgroundMouseDown(event); }
void TEditPanel::mouseMoveEvent(QMouseEvent* event) { EditMouseMove(event); }

bool TEditPanel::eventFilter(QObject* watched, QEvent* event) {
  if (watched == FSurface && event->type() == QEvent::Resize) {
    setGeometry(FSurface->rect());
    return false;
  }
  if (event->type() == QEvent::KeyPress && FActive && keySheet_) {
    auto* w = qobject_cast<QWidget*>(watched);
    // Key preview: keys meant for the run sheet reach the edit mode first.
    if (w && (w == keySheet_ || keySheet_->isAncestorOf(w)))
      if (EditKeyDown(static_cast<QKeyEvent*>(event)->key())) return true;
  }
  return QWidget::eventFilter(watched, event);
}
