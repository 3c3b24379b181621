// Limits on the numeric and the analog display: the colour shown at, below
// and above each limit and in the warning band, one console line per
// crossing (not per value), hostile limit values, and old project blocks
// that know no limits.

#include <gtest/gtest.h>

#include <QImage>
#include <QWidget>
#include <cmath>
#include <limits>

#include "instruments/AnalogDisp.h"
#include "instruments/DrawHelpers.h"
#include "instruments/NumericDisp.h"
#include "link/TermCons.h"
#include "support/GuiApp.h"
#include "support/InstrumentFixture.h"

namespace {

constexpr TColor kWarn = 0x0040D0FF, kAlarm = 0x006060FF, kGround = 0x00FFFFFF;

// The colour a user sees on a display's ground, beside the number.
TColor groundOf(TMXNumericDisp* d) { return FromQColor(QColor(d->grab().toImage().pixel(8, 8))); }

class NumericLimitsTest : public InstrumentFixture<TMXNumericDisp> {
 protected:
  void show(double v) {
    element->ResultUpdate(v);
    element->ScreenUpdate();
  }
  DecimalScope german{','};
};

// Lower 10, upper 90, warning band 5: a value equal to a limit is still
// inside (in the band); only passing it is an alarm.
TEST_F(NumericLimitsTest, TheGroundShowsWhereTheValueStands) {
  element->SetLowerOn(true);
  element->SetLower(10);
  element->SetUpperOn(true);
  element->SetUpper(90);
  element->SetWarnBand(5);
  const struct {
    double value;
    TColor ground;
  } cases[] = {{9.99, kAlarm}, {10, kWarn},  {12, kWarn},     {15, kWarn},   {15.01, kGround}, {50, kGround},
               {85, kWarn},    {90, kWarn},  {90.01, kAlarm}, {-1e9, kAlarm}, {1e9, kAlarm}};
  for (const auto& c : cases) {
    show(c.value);
    EXPECT_EQ(groundOf(element), c.ground) << c.value;
  }
  // Without a band the warning colour never shows; with one limit only,
  // the other side is open.
  element->SetWarnBand(0);
  element->SetUpperOn(false);
  for (const auto& [value, ground] : {std::pair{10.0, kGround}, {9.0, kAlarm}, {1e12, kGround}}) {
    show(value);
    EXPECT_EQ(groundOf(element), ground) << value;
  }
  // Back to no limits: the display's own colour, whatever the value.
  element->SetLowerOn(false);
  show(-1e12);
  EXPECT_EQ(groundOf(element), kGround);
}

// Limits from anywhere: given the wrong way round they count the right way
// round; a limit that is no number changes nothing; huge ones are held.
TEST_F(NumericLimitsTest, HostileLimitsAreTamed) {
  element->SetLowerOn(true);
  element->SetUpperOn(true);
  element->SetLower(90);
  element->SetUpper(10);
  for (const auto& [value, ground] : {std::pair{5.0, kAlarm}, {50.0, kGround}, {95.0, kAlarm}}) {
    show(value);
    EXPECT_EQ(groundOf(element), ground) << value;
  }
  const double nan = std::numeric_limits<double>::quiet_NaN();
  element->SetLower(nan);
  element->SetWarnBand(nan);
  EXPECT_EQ(element->Lower, 90);
  EXPECT_EQ(element->WarnBand, 0);
  element->SetUpper(1e300);
  element->SetWarnBand(-3);
  EXPECT_EQ(element->Upper, TMXLimitedElement::MaxLimit);
  EXPECT_EQ(element->WarnBand, 0);
  show(nan);  // no judgement: the last zone stays
  EXPECT_EQ(element->Zone(), TMXLimitedElement::TZone::Inside);
}

// One line per crossing, with the time, the instrument and the value:
// staying beyond writes nothing more; coming back inside writes one line.
TEST_F(NumericLimitsTest, EachCrossingWritesOneConsoleLine) {
  TCons console;
  ASSERT_EQ(Cons, &console);
  element->SetDenom("Kessel");
  element->SetUpperOn(true);
  element->SetUpper(90);
  element->SetLowerOn(true);
  element->SetLower(10);
  element->SetWarnBand(5);
  for (double v : {50.0, 88.0, 95.5, 96.0, 97.0, 60.0, 5.0, 4.0, 100.0, 50.0}) show(v);
  std::vector<std::string> lines;
  for (const std::string& l : console.Lines())
    if (!l.empty()) lines.push_back(l);
  const char* expected[] = {"Grenzwert Kessel: 95,5 über Obergrenze 90", "Grenzwert Kessel: 60 wieder im Bereich",
                            "Grenzwert Kessel: 5 unter Untergrenze 10", "Grenzwert Kessel: 100 über Obergrenze 90",
                            "Grenzwert Kessel: 50 wieder im Bereich"};
  ASSERT_EQ(lines.size(), std::size(expected));
  for (size_t i = 0; i < lines.size(); ++i) {
    // "HH:mm:ss " in front.
    ASSERT_GT(lines[i].size(), 9u);
    EXPECT_EQ(lines[i][2], ':');
    EXPECT_EQ(lines[i][5], ':');
    EXPECT_EQ(lines[i].substr(9), expected[i]);
  }
  // "Werte löschen" goes back inside without a line; a display without a
  // name is named by its formula.
  show(200);
  const size_t before = console.Lines().size();
  element->ValueReset();
  EXPECT_EQ(console.Lines().size(), before);
  element->SetDenom("");
  element->SetSource("#5*2");
  show(300);
  std::string last;
  for (const std::string& l : console.Lines())
    if (!l.empty()) last = l;
  EXPECT_EQ(last.substr(std::min<size_t>(9, last.size())), "Grenzwert #5*2: 300 über Obergrenze 90");
}

class AnalogLimitsTest : public InstrumentFixture<TMXAnalogDisp> {
 protected:
  // The colour at a value's column of the scale, at its top and at its foot.
  TColor at(double value, bool top) {
    TAnalogDisp* g = element->Graph;
    const QImage image = g->grab().toImage();
    const int x = g->XOf(value) + 1;
    return FromQColor(QColor(image.pixel(x, top ? 1 : g->height() - 2)));
  }
  void show(double v) {
    element->ResultUpdate(v);
    element->ScreenUpdate();
  }
};

// The scale marks the ranges with bands along its foot; the band the value
// is in fills the scale's whole height.
TEST_F(AnalogLimitsTest, BandsMarkTheRangesAndLightUpWhereTheValueIs) {
  element->SetWarnBand(10);
  element->SetLowerOn(true);
  element->SetLower(20);
  element->SetUpperOn(true);
  element->SetUpper(80);
  element->Graph->SubSpacing = 0;  // no fine ticks over the probes
  const double below = 12, lowWarn = 27, inside = 55, highWarn = 73, above = 90;  // off the main ticks
  show(45);
  EXPECT_EQ(at(below, false), kAlarm);
  EXPECT_EQ(at(lowWarn, false), kWarn);
  EXPECT_EQ(at(inside, false), kGround);
  EXPECT_EQ(at(highWarn, false), kWarn);
  EXPECT_EQ(at(above, false), kAlarm);
  EXPECT_EQ(at(above, true), kGround) << "only a strip while the value is inside";
  show(95);
  EXPECT_EQ(at(above, true), kAlarm);
  EXPECT_EQ(at(below, true), kGround);
  show(78);
  EXPECT_EQ(at(above, true), kGround);
  EXPECT_EQ(at(highWarn, true), kWarn);
  show(15);
  EXPECT_EQ(at(below, true), kAlarm);
  // No limits: no bands at all.
  element->SetLowerOn(false);
  element->SetUpperOn(false);
  EXPECT_EQ(at(below, false), kGround);
  EXPECT_EQ(at(above, false), kGround);
}

}  // namespace
