#pragma once
// Edit mode: an opaque surface over the run panel on which every instrument
// is represented by a picture that the instrument paints into. The user
// clicks, Ctrl+clicks or draws a rubber band to mark pictures, drags them
// (all marked ones move together), resizes a single marked one by its eight
// handles, moves them with the arrow keys, and works on the marked ones
// through the keyboard and a context menu: undo and redo, cut, copy, paste,
// duplicate, delete, front and back, align and same size. Moves and resizes
// snap to a grid (Alt held: not). The instruments follow when a move ends.
// Marked pictures are outlined by a 2-pixel ring that leaves their inside
// clickable. The live instruments never receive the mouse here.
//
// Every change made here is a step of the edit history (QUndoStack), which
// lives for the session; "Neu" and "Öffnen" start a new one.

#include <QImage>
#include <QMenu>
#include <QPixmap>
#include <QPointer>
#include <QWidget>
#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "editing/InstrumentText.h"
#include "instruments/Limits.h"

class QAction;
class QRubberBand;
class QUndoStack;
class TMXElement;
class TMXElementBase;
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

// One of the eight handles on the ring of a single marked picture; dragging
// it moves the edges it stands on.
class TResizeHandle : public QWidget {
  Q_OBJECT
 public:
  enum Edge { Left = 1, Top = 2, Right = 4, Bottom = 8 };
  static constexpr int Size = 7;
  TResizeHandle(TEditPanel* panel, QWidget* parent, int edges);
  // Centred on the ring where its edges meet.
  void placeOn(const QRect& picture);
  const int Edges;

 protected:
  void paintEvent(QPaintEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;

 private:
  TEditPanel* panel_;
};

class TEditPanel : public QWidget {
  Q_OBJECT
 public:
  static constexpr int cMouseMoveThreshold = 5;
  static constexpr int MaxMarked = 100;
  // Handles never make an instrument smaller than the property editor allows.
  static constexpr int MinResize = MinInstrumentSize;

  // surface: the run panel the edit mode covers.
  explicit TEditPanel(QWidget* surface);
  ~TEditPanel() override;

  // Puts the panel on the surface and starts watching keys for it.
  void EditModeInit(QWidget* keySheet);
  // The window's shortcuts of the edit mode (undo, redo, cut, copy, paste,
  // duplicate, select all); they act only while edit mode is on.
  void InstallActions(QWidget* window);
  void SetActive(bool on);
  bool Active() const { return FActive; }
  void RefreshPanel();
  // Brings the surface (and the rings and handles of the marked pictures)
  // in front of every instrument.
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
  bool EditKeyDown(int key, Qt::KeyboardModifiers mods = Qt::NoModifier);

  // ---- the commands (each one step of the history) ----
  void Undo();
  void Redo();
  void CopyMarked();
  void CutMarked();
  // Pastes what the clipboard holds, one grid step beside the instruments
  // it was copied from (each further paste of the same one step further),
  // or with its top left at `at` (panel coordinates).
  void Paste(std::optional<QPoint> at = std::nullopt);
  void DuplicateMarked();
  void SelectAll();
  void BringToFront();
  void SendToBack();
  enum class TAlign { Left, Right, Top, Bottom };
  void AlignMarked(TAlign side);
  // The width or height of the instrument marked first, for every other
  // marked one.
  void SameWidth();
  void SameHeight();
  // An instrument just made by an add button: placed at the first free
  // spot of the visible part of the panel, marked, shown in the editor.
  void AddNew(TMXElement* element);
  // Where an instrument of this size finds room in the visible part of the
  // panel, one grid step clear of every other; the visible part's top left
  // when there is no such place.
  QPoint FreeSpot(QSize size, const TMXElement* except = nullptr) const;
  // Forgets the history (with the instruments only it kept alive).
  void ClearHistory();
  QUndoStack* History() const { return history_.get(); }

  // ---- the grid ----
  bool GridOn() const { return gridOn_; }
  void SetGridOn(bool on);
  int GridStep() const { return gridStep_; }

  int QtyOfMarked() const { return static_cast<int>(Marked.size()); }
  const std::vector<TEditComp*>& MarkedPictures() const { return Marked; }
  const std::vector<TMarkFrame*>& MarkingRects() const { return MarkingRect; }
  const std::array<TResizeHandle*, 8>& Handles() const { return handles_; }
  QRubberBand* RubberBand() const { return band_; }
  // The context menu while it is open.
  QMenu* ContextMenu() const { return menu_; }

  // The property editor: open for one instrument, hide.
  std::function<void(TMXElement*)> ShowProperties;
  std::function<void()> HideProperties;
  // The colour of the run panel beneath (default: its palette's).
  std::function<QColor()> Ground;
  // The part of the panel the user sees, in panel coordinates (default:
  // the whole panel).
  std::function<QRect()> VisibleArea;
  // A short message in the status line.
  std::function<void(const QString&)> ShowStatus;

  // Every picture in MXElementList order (creation order, then front and
  // back).
  std::vector<TEditComp*> EditComponentsList;

  // ---- for the history's steps ----
  // Off the panel, kept alive: hidden, unmarked, out of the editor.
  void Withdraw(TMXElement* element);
  // Back on the panel after its elements were put back into MXElementList.
  void Restore(const std::vector<TMXElement*>& elements);
  // Widgets and pictures stacked as MXElementList orders them.
  void Restack(const std::vector<TMXElement*>& moved);
  // After a step was undone or done again: its instruments marked.
  void ShowStep(const std::vector<TMXElement*>& touched);
  // After an instrument's settings were put back.
  void SettingsApplied(TMXElement* element);
  // The editor's instrument changed through one of its rows.
  void PropertyWritten(TMXElementBase* element);

  // The hidden elements an instrument owns (a chart's extra curves).
  static std::vector<TMXElement*> AttachedTo(const TMXElement* element);

 protected:
  void paintEvent(QPaintEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  friend class TEditComp;
  friend class TResizeHandle;
  void forget(TEditComp* picture);
  void restoreStacking();
  void sortPictures();
  QPoint surfacePos(const QMouseEvent* event) const;
  void hideProperties();
  void showProperties(TMXElement* element);
  void placeHandles();
  // Field edits still open in the property editor are finished first (they
  // belong to the instrument shown, before a command changes what it is).
  void finishFieldEdit();
  // Undo (back) or redo (forward) one step, unless the mouse is at work.
  void stepHistory(bool forward);
  std::vector<TMXElement*> markedElements() const;
  void markOnly(const std::vector<TMXElement*>& elements);
  // Runs `change` on every given instrument as one step named `text`.
  void changeSettings(const std::vector<TMXElement*>& elements, const QString& text,
                      const std::function<void(TMXElement*, size_t)>& change, int mergeId = -1, uint64_t run = 0);
  void pasteBlocks(const std::vector<std::string>& blocks, QPoint offset, std::optional<QPoint> at,
                   const QString& text);
  void moveInOrder(bool toFront);
  // A press, drag, band or resize is under way: keys and commands wait
  // for its end (they would change what it moves).
  bool mouseBusy() const { return ButtonPressed || resizing_ || banding_; }
  bool snapping(Qt::KeyboardModifiers mods) const;
  int snap(int v) const;
  void openMenu(const QPoint& globalPos, const QPoint& surfacePos, bool onInstrument);

  // Resizing by a handle.
  void handlePress(TResizeHandle* handle, QMouseEvent* event);
  void handleMove(QMouseEvent* event);
  void handleRelease(QMouseEvent* event);

  QWidget* FSurface;
  QWidget* keySheet_ = nullptr;
  bool FActive = false;
  bool ButtonPressed = false;
  int MouseBeforeMoveX = 0;  // where the press was, in the run panel's coordinates
  int MouseBeforeMoveY = 0;
  bool MoveThresholdPassed = false;
  int DeltaX = 0;
  int DeltaY = 0;
  std::vector<TEditComp*> Marked;
  std::vector<TMarkFrame*> MarkingRect;

  // The drag: the picture pressed, where the marked pictures stood, their
  // settings before.
  TEditComp* pressed_ = nullptr;
  bool pressedWasMarked_ = false;
  std::vector<QPoint> dragStart_;
  std::vector<TSettings> dragBefore_;

  // The rubber band: where it started, whether the press added (Ctrl).
  QRubberBand* band_ = nullptr;
  bool banding_ = false;
  QPoint bandOrigin_;

  std::array<TResizeHandle*, 8> handles_{};
  TResizeHandle* resizing_ = nullptr;
  QRect resizeStart_;
  QPoint resizePress_;
  TSettings resizeBefore_;

  bool gridOn_ = true;
  int gridStep_ = 10;

  std::unique_ptr<QUndoStack> history_;
  bool inStep_ = false;  // a step is being done or undone: rows' writes are its own
  uint64_t arrowRun_ = 1;  // a new run of arrow presses starts with every other action
  QPointer<TMXElement> editorElement_;
  TSettings editorBefore_;

  std::string lastPasted_;  // the clipboard text pasted last, and how often
  int pasteCount_ = 0;

  QPointer<QMenu> menu_;
  QAction* actUndo_ = nullptr;
  QAction* actRedo_ = nullptr;
  std::vector<QAction*> windowActions_;
};

// The one edit surface; null where no shell runs (engine tests).
extern TEditPanel* EditPanel;
