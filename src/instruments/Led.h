#pragma once
// The LED: a square lamp that lights in its colour when the result of its
// formula is 0.5 or more and is dark (a tenth of that colour) otherwise.
// It has no screen tick: every result decides the lamp at once. Results
// arrive on the decoding thread, which never touches a widget: it leaves
// the lamp state in atomics, and the UI thread's 10 ms receive turn shows
// it (ShowPending). A burst of results so repaints the lamp at most once
// per turn, and nothing but atomics crosses the threads.

#include <atomic>

#include "instruments/MXElement.h"
#include "instruments/Shape.h"
#include "instruments/TextLabel.h"

class TFLSet;

class TMXled : public TMXElement, public TSelfPainting {
  Q_OBJECT
 public:
  static constexpr TColor DefaultOnColor = 0x07F113;

  explicit TMXled(QWidget* owner);

  static TMXled* ElemCreate();
  static void FLInit();
  static void EEInit();
  static TFLSet* FLSetLed;

  void ResultUpdate(double value) override;
  // UI thread: shows the lamps whose state changed since the last call.
  static void ShowPending();
  void DenomUpdate() override;
  void SourceUpdate() override { DenomUpdate(); }
  void PanelResize() override;
  void PaintOn(QPainter& p, const QRect& area) const override;

  void GetOnColor(TColor& c) const { c = OnColor; }
  void SetOnColor(TColor c);
  void GetColFrame(TColor& c) const { c = Background.Pen; }
  void SetColFrame(TColor c);
  void GetFrameWidth(int32_t& v) const { v = FrameWidth; }
  void SetFrameWidth(int32_t v);
  void GetFont(TMXFont& f) const { f = Font; }
  void SetFont(const TMXFont& f);
  void GetShowSource(bool& v) const { v = ShowSource; }
  void SetShowSource(bool v);
  void GetShowName(bool& v) const { v = ShowName; }
  void SetShowName(bool v);

  // The lamp as the screen shows it (UI thread).
  bool Lit() const { return shownLit_; }

  TShapeStyle Background;  // fill: the lamp colour; outline: the frame
  TTextLabel* Label1;
  TColor OnColor = DefaultOnColor;
  TColor OffColor;
  int32_t FrameWidth = 6;
  bool ShowSource = false;
  bool ShowName = false;
  TMXFont Font;

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  // UI thread: shows the lamp state of the latest result.
  void showLamp();

  static std::atomic<bool> anyPending_;  // some LED has a state to show
  std::atomic<bool> lit_{false};         // the latest result's state, any thread
  std::atomic<bool> pending_{false};     // a state waits for the UI thread
  bool shownLit_ = false;
};
