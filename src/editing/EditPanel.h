#pragma once
// Edit mode: an opaque surface over the run panel on which every instrument
// is represented by a picture that the instrument paints into. The user clicks, Ctrl+clicks, drags and
// moves the pictures with the arrow keys; the instruments follow when a move
// ends. Marked pictures are outlined by a 2-pixel ring that leaves their
// inside clickable. The live instruments never receive the mouse here.

#include <QImage>
#include <QPixmap>
#include <QWidget>
#include <array>
#include <functional>
#include <vector>

class TMXElement;
class TEditPanel;

// The picture that stands for one instrument on the edit surface. It is
// renewed lazily: a change of the instrument only marks it stale and asks
// for a repaint, which Qt coalesces and runs only while the picture shows;
// the instrument is painted into it then, once per burst of changes. The
// copy is kept only while the edit sheet shows, and never for an
// instrument so large that its copy would cost more than painting it anew.
class TEditComp : public QWidget {
  Q_OBJECT
 public:
  TEditComp(TEditPanel* panel, TMXElement* instrument);
  ~TEditComp() override;

  // Takes the instrument's position and size and marks the look stale.
  void BmpUpdate();
  // Lets the kept copy go (leaving edit mode).
  void DropPicture();
  bool HoldsPicture() const { return !cache_.isNull(); }
  // What the picture shows now (for checks and screen shots).
  QImage Picture() const;

  TMXElement* AttachedControl;

 protected:
  void paintEvent(QPaintEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;

 private:
  friend class TEditPanel;
  TEditPanel* panel_;
  QPixmap cache_;
  bool stale_ = true;
};

// The 2-pixel ring around a marked picture.
class TMarkFrame : public QWidget {
  Q_OBJECT
 public:
  explicit TMarkFrame(QWidget* parent);
  void placeAround(const QRect& picture);

 protected:
  void paintEvent(QPaintEvent* event) override;
};

class TEditPanel : public QWidget {
  Q_OBJECT
 public:
  static constexpr int cMouseMoveThreshold = 5;
  static constexpr int MaxMarked = 100;

  // surface: the run panel the edit mode covers.
  explicit TEditPanel(QWidget* surface);
  ~TEditPanel() override;

  // Puts the panel on the surface and starts watching keys for it.
  void EditModeInit(QWidget* keySheet);
  void SetActive(bool on);
  bool Active() const { return FActive; }
  void RefreshPanel();
  // Brings the surface (and the rings of the marked pictures) in front of
  // every instrument.
  void RaiseSurface();

  void AddMarked(TEditComp* picture);
  void ResetMarked();
  void UpdateMarkRect();
  void DeleteMarked();
  void PositionCopy(TEditComp* picture);

  void BkgroundMouseDown(QMouseEvent* event);
  void EditMouseDown(TEditComp* sender, QMouseEvent* event);
  void EditMouseMove(QMouseEvent* event);
  void EditMouseUp(QMouseEvent* event);
  // True when the key was consumed.
  bool EditKeyDown(int key);

  int QtyOfMarked() const { return static_cast<int>(Marked.size()); }
  const std::vector<TEditComp*>& MarkedPictures() const { return Marked; }
  const std::vector<TMarkFrame*>& MarkingRects() const { return MarkingRect; }

  // The property editor: open for one instrument, hide.
  std::function<void(TMXElement*)> ShowProperties;
  std::function<void()> HideProperties;
  // The colour of the run panel beneath (default: its palette's).
  std::function<QColor()> Ground;

  // Every picture in creation order.
  std::vector<TEditComp*> EditComponentsList;

 protected:
  void paintEvent(QPaintEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  friend class TEditComp;
  void forget(TEditComp* picture);
  void restoreStacking();
  QPoint surfacePos(const QMouseEvent* event) const;
  void hideProperties();

  QWidget* FSurface;
  QWidget* keySheet_ = nullptr;
  bool FActive = false;
  bool ButtonPressed = false;
  int MouseBeforeMoveX = 0;
  int MouseBeforeMoveY = 0;
  bool MoveThresholdPassed = false;
  int DeltaX = 0;
  int DeltaY = 0;
  std::vector<TEditComp*> Marked;
  std::vector<TMarkFrame*> MarkingRect;
};

// The one edit surface; null where no shell runs (engine tests).
extern TEditPanel* EditPanel;
