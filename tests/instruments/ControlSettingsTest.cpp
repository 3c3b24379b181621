// The setting controls' numbers: what goes to the device is written with
// "." whatever the locale, and settings from anyone (a project file, the
// property editor) cannot make a slider or an entry misbehave: NaN, a step
// of 0 or below, a minimum above the maximum, a step so fine that the
// positions would run into billions.

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "instruments/NumberEntry.h"
#include "instruments/Slider.h"
#include "instruments/ToggleSwitch.h"
#include "link/Convert.h"
#include "support/InstrumentFixture.h"

namespace {

TEST(ControlNumbers, AreWrittenWithADecimalPointAndNoTrailingZeros) {
  const DecimalScope german{','};
  const struct {
    double value;
    int decimals;
    const char* text;
  } cases[] = {{12.5, 2, "12.5"},   {12.0, 2, "12"},     {-0.25, 2, "-0.25"}, {0.1 + 0.2, 3, "0.3"},
               {2.675, 1, "2.7"},   {-0.0001, 2, "0"},   {1e12, 0, "1000000000000"},
               {0.123456789, 15, "0.123456789"},         {7, 0, "7"},         {-3.5, 0, "-4"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(FormatSendNumber(c.value, c.decimals), c.text);
  }
  EXPECT_EQ(FormatSendNumber(std::nan(""), 2), "");
  EXPECT_EQ(FormatSendNumber(std::numeric_limits<double>::infinity(), 2), "");
}

class SliderSettingsTest : public InstrumentFixture<TMXSlider> {
 protected:
  TMXSlider*& slider = element;
};

TEST_F(SliderSettingsTest, BadRangesAndStepsAreHeldOrRefused) {
  EXPECT_EQ(slider->MXControlType, 11);
  EXPECT_EQ(slider->SourceType, stOutputChannel);
  EXPECT_TRUE(slider->HasScreenUpdate);
  EXPECT_EQ(slider->Bar->maximum(), 100);

  const double nan = std::nan(""), inf = std::numeric_limits<double>::infinity();
  slider->SetMinimum(nan);
  slider->SetMaximum(inf);
  slider->SetStep(0);
  slider->SetStep(-1);
  slider->SetStep(nan);
  EXPECT_EQ(slider->Minimum, 0);
  EXPECT_EQ(slider->Maximum, 100);
  EXPECT_EQ(slider->Step, 1);

  // A minimum above the maximum: the same range, the ends swapped.
  slider->SetMinimum(50);
  slider->SetMaximum(-50);
  EXPECT_EQ(slider->Bar->maximum(), 100);
  slider->Bar->setSliderPosition(0);
  EXPECT_EQ(slider->Value(), -50);
  slider->Bar->setSliderPosition(100);
  EXPECT_EQ(slider->Value(), 50);

  // A step finer than a million positions is widened; a step wider than
  // the range leaves its two ends.
  slider->SetMinimum(-1e300);
  slider->SetMaximum(1e300);
  slider->SetStep(1e-300);
  EXPECT_EQ(slider->Minimum, -MaxControlMagnitude);
  EXPECT_LE(slider->Bar->maximum(), MaxSliderPositions);
  slider->Bar->setSliderPosition(slider->Bar->maximum());
  EXPECT_EQ(slider->Value(), MaxControlMagnitude);
  slider->SetMinimum(0);
  slider->SetMaximum(1);
  slider->SetStep(5);
  EXPECT_EQ(slider->Bar->maximum(), 1);
  slider->Bar->setSliderPosition(1);
  EXPECT_EQ(slider->Value(), 1) << "the last step ends at the maximum";
  slider->SetMaximum(0);
  EXPECT_EQ(slider->Bar->maximum(), 0) << "a range of one value";
  EXPECT_EQ(slider->Value(), 0);
}

TEST_F(SliderSettingsTest, ValuesLandOnTheStepsWithoutBinaryNoise) {
  slider->SetMinimum(0.1);
  slider->SetMaximum(1.0);
  slider->SetStep(0.1);
  EXPECT_EQ(slider->Decimals(), 1);
  EXPECT_EQ(slider->Bar->maximum(), 9);
  slider->Bar->setSliderPosition(2);
  EXPECT_EQ(FormatSendNumber(slider->Value(), slider->Decimals()), "0.3");
  slider->Bar->setSliderPosition(9);
  EXPECT_EQ(slider->Value(), 1.0);
}

class NumberEntrySettingsTest : public InstrumentFixture<TMXNumberEntry> {
 protected:
  TMXNumberEntry*& entry = element;
};

TEST_F(NumberEntrySettingsTest, RangeAndDecimalsFromAnyoneAreHeld) {
  const DecimalScope german{','};
  EXPECT_EQ(entry->MXControlType, 12);
  EXPECT_EQ(entry->Feedback, nullptr);
  EXPECT_FALSE(entry->HasScreenUpdate);
  entry->SetMinimum(std::nan(""));
  entry->SetDecimal(-3);
  EXPECT_EQ(entry->Minimum, 0);
  EXPECT_EQ(entry->Decimal, 0);
  entry->SetDecimal(1000);
  EXPECT_EQ(entry->Decimal, 10);
  entry->SetUnit("Kilowattstunden");
  EXPECT_EQ(entry->Einheit, "Kilowattst");
  // The ends swapped: still the range between them.
  entry->SetMinimum(10);
  entry->SetMaximum(-10);
  double v = 0;
  EXPECT_TRUE(entry->Check(QStringLiteral("-2,5"), v).isEmpty());
  EXPECT_EQ(v, -2.5);
  EXPECT_EQ(entry->Check(QStringLiteral("11"), v),
            QStringLiteral("Nicht gesendet: 11 liegt außerhalb des Bereichs -10 bis 10."));
}

class SwitchSettingsTest : public InstrumentFixture<TMXSwitch> {
 protected:
  TMXSwitch*& sw = element;
};

TEST_F(SwitchSettingsTest, CaptionsAreCutAndShown) {
  EXPECT_EQ(sw->MXControlType, 13);
  EXPECT_EQ(sw->Face->caption(), "Aus");
  sw->SetOffCaption("Ruhezustand mit ganz besonders langem Namen");
  EXPECT_EQ(sw->OffCaption.size(), 32u);
  EXPECT_EQ(sw->Face->caption(), QString::fromStdString(sw->OffCaption));
  sw->SetOffCaption("Zu");
  EXPECT_EQ(sw->Face->caption(), "Zu");
}

}  // namespace
