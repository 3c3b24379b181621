#pragma once
// The LED: a square lamp that lights in its colour when the result of its
// formula is 0.5 or more and is dark (a tenth of that colour) otherwise.
// It has no screen tick: every result decides the lamp at once. Results
// arrive on the decoding thread, which never touches a widget: it leaves
// the lamp state in atomics, and the UI thread's 10 ms receive turn shows
// it (ShowPending). A burst of results so repaints the lamp at most once
// per turn, and nothing but atomics crosses the threads.

#include <atomic>

#include "instruments/FramedElement.h"
#include "instruments/TextLabel.h"

class TFLSet;

class TMXled : public TMXFramedElement {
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

  void GetOnColor(TColor& c) const { c = OnColor; }
  void SetOnColor(TColor c);
  void GetFont(TMXFont& f) const { f = Font; }
  void SetFont(const TMXFont& f);
  void GetShowSource(bool& v) const { v = ShowSource; }
  void SetShowSource(bool v);
  void GetShowName(bool& v) const { v = ShowName; }
  void SetShowName(bool v);

  // The lamp as the screen shows it (UI thread).
  bool Lit() const { return shownLit_; }

  TTextLabel* Label1;  // on the lamp; Background's fill is the lamp colour
  TColor OnColor = DefaultOnColor;
  TColor OffColor;
  bool ShowSource = false;
  bool ShowName = false;
  TMXFont Font;

 private:
  // UI thread: shows the lamp state of the latest result.
  void showLamp();

  static std::atomic<bool> anyPending_;  // some LED has a state to show
  std::atomic<bool> lit_{false};         // the latest result's state, any thread
  std::atomic<bool> pending_{false};     // a state waits for the UI thread
  bool shownLit_ = false;
};
