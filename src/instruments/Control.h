#pragma once
// What the setting controls (slider, number entry, switch) share: a framed
// panel that sends numbers on its output channel, and an optional feedback
// formula through which it shows what the device reports. The formula lives
// in a hidden element of its own, which the formula engine compiles and
// recalculates like any instrument; the control reads its result at the
// screen update.

#include <QPointer>
#include <cstdint>
#include <functional>
#include <string>

#include "instruments/FramedElement.h"
#include "instruments/TextLabel.h"

// A number as the device reads it: "." as the decimal mark whatever the
// locale (atof/strtod on a board), at most `decimals` places, trailing
// zeros dropped ("12.5", "3", "-0.25"). NaN and infinities give "".
std::string FormatSendNumber(double value, int decimals);

// Limits of the controls' ranges: far beyond any set-point, and small
// enough that min + k * step stays exact to many digits.
inline constexpr double MaxControlMagnitude = 1e12;
// A slider has at most this many positions; a finer step is widened.
inline constexpr int32_t MaxSliderPositions = 1000000;

class TMXControl : public TMXFramedElement {
  Q_OBJECT
 public:
  // withFeedback: the kind offers a feedback formula.
  TMXControl(QWidget* owner, TColor fill, bool withFeedback);
  ~TMXControl() override;

  void DenomUpdate() override;
  void SourceUpdate() override { DenomUpdate(); }
  void ShowCompileState(bool runMode) override;

  void GetFeedback(std::string& v) const;
  void SetFeedback(const std::string& v);
  void GetShowSource(bool& v) const { v = ShowSource; }
  void SetShowSource(bool v);
  void GetShowName(bool& v) const { v = ShowName; }
  void SetShowName(bool v);
  void GetColBckgrnd(TColor& c) const { c = Background.Brush; }
  void SetColBckgrnd(TColor c);
  void GetFont(TMXFont& f) const { f = Font; }
  void SetFont(const TMXFont& f);

  // A feedback formula is set.
  bool HasFeedback() const { return Feedback && !Feedback->MXCSource.empty(); }
  // The device's latest report through the feedback formula; false while
  // there is no formula, it did not compile, or nothing came yet.
  bool FeedbackValue(double& v) const;
  // The link is up and the output compiled: a gesture would be sent.
  bool CanSend() const;
  // Sends "#<ch>F<value>;"; false when nothing went out.
  bool SendNumber(double value, int decimals);

  // The milliseconds of a monotonic clock; tests put in one they move.
  static std::function<int64_t()> Clock;
  static int64_t Now() { return Clock(); }

  // The formula's element: hidden, never saved as a block of its own. Null
  // for a kind without feedback.
  TMXElement* Feedback = nullptr;
  // Name and output above the control, when shown.
  TTextLabel* Caption;
  bool ShowSource = false;
  bool ShowName = false;
  TMXFont Font;

 protected:
  // The area below the caption, inside the frame.
  QRect innerArea() const;
  // The kind applies its font to its own parts.
  virtual void applyFont() {}
  // The kind's parts that paint the background themselves take its colour
  // (opaque parts cost Qt no search for what lies beneath).
  virtual void applyGround(const QColor& ground) { (void)ground; }
};
