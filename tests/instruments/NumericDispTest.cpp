/*
 * Drives the numeric display through its setters and reads back the text and geometry of its two
 * labels, LblName in front and LblNumber behind it. A value reaches the screen in two steps:
 * ResultUpdate hands it over, then ScreenUpdate puts it into the label. Changes to decimals, name,
 * source, font or size are checked without another ScreenUpdate, so the setters have to refresh
 * the labels themselves. Text widths are measured with the label's own font instead of being
 * written down as pixels, which keeps the tests independent of the installed fonts.
 */
#include <gtest/gtest.h>

#include <QLabel>

#include "instruments/DrawHelpers.h"
#include "instruments/NumericDisp.h"
#include "link/Terminal.h"
#include "support/InstrumentFixture.h"

namespace {

class NumericDispTest : public InstrumentFixture<TMXNumericDisp> {
 protected:
  // The label's whole text, even where the painted one is shortened; ShownText() gives the painted
  // one.
  QString shown() { return display->LblNumber->text(); }
  void showValue(double v) {
    display->ResultUpdate(v);
    display->ScreenUpdate();
  }

  // The expected texts carry a decimal comma; as a member this holds for the whole of each test.
  DecimalScope german{','};
  // A reference to the base's pointer, not a copy, so it follows whatever element holds.
  TMXNumericDisp*& display = element;
};

TEST_F(NumericDispTest, NewDisplayHasItsDefaults) {
  EXPECT_EQ(display->MXControlType, 2);
  EXPECT_EQ(display->Description, "MXNumericDisp");
  EXPECT_EQ(display->SourceType, stFormula);
  EXPECT_TRUE(display->HasScreenUpdate);
  EXPECT_EQ(display->size(), QSize(200, 50));
  EXPECT_EQ(display->Decimal, 2);
  EXPECT_EQ(display->Background.Brush, 0xFFFFFFu);
  EXPECT_EQ(display->Background.Pen, 0xC0C0C0u);
  EXPECT_EQ(display->FrameWidth, 6);
  EXPECT_EQ(shown(), "0");
  EXPECT_EQ(display->parentWidget(), parent.get());
}

// Rounding would turn 12.345 into 12,35 and 12.999 into 13. Unfixed decimals drop trailing zeros
// (7 gives "7"), cutting -0.5 keeps its sign, and 1e20 switches to exponent form.
TEST_F(NumericDispTest, ShowsDecimalsCutNotRounded) {
  struct Case {
    double value;
    int decimals;
    bool fixed;
    const char* unit;
    const char* text;
  } cases[] = {
      {13.3, 2, false, nullptr, "13,3"}, {13.3, 2, true, nullptr, "13,30"}, {12.345, 2, false, nullptr, "12,34"},
      {12.999, 0, false, nullptr, "12"}, {7, 2, true, "V", "7,00V"},       {7, 2, false, nullptr, "7"},
      {-0.5, 0, false, nullptr, "-0"},   {1e20, 2, false, nullptr, "1E20"},
  };
  for (const auto& c : cases) {
    display->SetDecimal(c.decimals);
    display->SetFixedDecimal(c.fixed);
    // One display serves all cases, so each sets every option again; otherwise the "V" would stick
    // to the cases after it.
    display->SetShowUnit(c.unit != nullptr);
    display->SetUnit(c.unit ? c.unit : "");
    showValue(c.value);
    EXPECT_EQ(shown(), c.text) << c.value;
  }
}

TEST_F(NumericDispTest, ChangingDecimalsReshowsAtOnce) {
  showValue(13.3);
  // No new value and no ScreenUpdate from here on: the setter formats the value already held.
  display->SetFixedDecimal(true);
  EXPECT_EQ(shown(), "13,30");
  display->SetDecimal(3);
  EXPECT_EQ(shown(), "13,300");
}

TEST_F(NumericDispTest, NameAndSourceStandInFrontOfTheNumber) {
  display->SetDenom("Temp");
  display->SetSource("#5+1");
  EXPECT_EQ(display->LblName->text(), "");
  EXPECT_EQ(display->LblName->width(), 0);
  EXPECT_EQ(display->LblNumber->geometry(), QRect(6, 6, 188, 38));  // the whole inner area
  display->SetShowName(true);
  display->SetShowSource(true);
  EXPECT_EQ(display->LblName->text(), "Temp=#5+1=");
  const int nameWidth = display->LblName->width();
  EXPECT_GT(nameWidth, 0);
  EXPECT_EQ(display->LblNumber->x(), 6 + nameWidth);
  // 200 wide less a frame of 6 on both sides leaves 188, which the two labels share without a gap.
  EXPECT_EQ(display->LblNumber->width(), 200 - 12 - nameWidth);

  display->SetShowSource(false);
  // ShowName is still on, but an empty name must not leave a lone "=" in front of the number.
  display->SetDenom("");
  EXPECT_EQ(display->LblName->text(), "");
  display->SetDenom("T");
  EXPECT_EQ(display->LblName->text(), "T=");
}

// However narrow the display, the number and its unit stay whole as long as
// they fit the inner width: the formula gives way first, then the name,
// each shortened with "…".
TEST_F(NumericDispTest, NameAndFormulaGiveWayToTheNumber) {
  // Neither text may contain "=", because the label is split at that sign further down.
  const QString name = "Temperatur Kessel", source = "#5*0.1+273";
  display->SetDenom(name.toStdString());
  display->SetSource(source.toStdString());
  display->SetShowName(true);
  display->SetShowSource(true);
  display->SetUnit("°C");
  display->SetShowUnit(true);
  display->SetDecimal(1);
  showValue(12.3);
  const QString number = "12,3°C";
  const int numberWidth = LabelWidth(number, display->LblNumber->font());
  bool sawFormulaShortened = false, sawNameShortened = false, sawNameGone = false;
  // Starts with room to spare and stops at the last width that still holds the whole number
  // between the two frame edges of 6.
  for (int w = 500; w >= 12 + numberWidth; w -= 3) {
    SCOPED_TRACE(w);
    display->SetWidth(w);
    const QString label = display->LblName->text();
    EXPECT_EQ(display->LblNumber->ShownText(), number);
    // The name label ends where the number's room begins, and the number's
    // label holds it whole.
    EXPECT_EQ(display->LblNumber->x(), 6 + display->LblName->width());
    EXPECT_GE(display->LblNumber->width(), numberWidth);
    EXPECT_EQ(display->LblName->width(), label.isEmpty() ? 0 : LabelWidth(label, display->LblName->font()));
    if (label == name + "=" + source + "=") continue;
    if (label.isEmpty()) {
      sawNameGone = true;
      continue;
    }
    // "name=formula=" ends in the separator, so the split gives three parts, the last one empty.
    const QStringList parts = label.split('=');
    ASSERT_EQ(parts.size(), 3) << label.toStdString();
    EXPECT_TRUE(parts[1].endsWith("…")) << label.toStdString();
    // chopped(1) takes off the "…", which is one character; what is left must be the unaltered
    // beginning of the formula.
    EXPECT_TRUE(source.startsWith(parts[1].chopped(1)));
    if (parts[0] == name) {
      sawFormulaShortened = true;
    } else {
      EXPECT_EQ(parts[1], "…") << "the name shortened while the formula still shows";
      EXPECT_TRUE(parts[0].endsWith("…"));
      EXPECT_TRUE(name.startsWith(parts[0].chopped(1)));
      sawNameShortened = true;
    }
  }
  // Proves that the loop passed through every stage; without this, the checks inside the branches
  // could be skipped unnoticed.
  EXPECT_TRUE(sawFormulaShortened && sawNameShortened && sawNameGone);

  // Narrower than the number itself: only now is the number shortened, as
  // it is painted; the label keeps the whole number.
  display->SetWidth(12 + numberWidth / 2);
  EXPECT_EQ(shown(), number);
  EXPECT_TRUE(display->LblNumber->ShownText().endsWith("…"));
  EXPECT_TRUE(number.startsWith(display->LblNumber->ShownText().chopped(1)));
  EXPECT_EQ(display->LblName->text(), "");

  // A longer number takes room from the name; a shorter one gives it back.
  display->SetWidth(12 + numberWidth + LabelWidth(name + "=" + source + "=", display->LblName->font()));
  EXPECT_EQ(display->LblName->text(), name + "=" + source + "=");
  showValue(123456.7);
  EXPECT_EQ(shown(), "123456,7°C");
  EXPECT_TRUE(display->LblName->text().contains("…"));
  EXPECT_GE(display->LblNumber->width(), LabelWidth(shown(), display->LblNumber->font()));
  showValue(12.3);
  EXPECT_EQ(display->LblName->text(), name + "=" + source + "=");
}

TEST_F(NumericDispTest, TextsAreShownAsPlainText) {
  display->SetDenom("<b>x</b>");
  display->SetShowName(true);
  EXPECT_EQ(display->LblName->text(), "<b>x</b>=");
  // Drawn as the characters they are: the text's width is that of the
  // whole string with its angle brackets, not of a bold "x".
  EXPECT_EQ(display->LblName->width(), LabelWidth("<b>x</b>=", display->LblName->font()));
}

TEST_F(NumericDispTest, LayoutEdgesAndLimits) {
  display->SetFrameWidth(120);
  // 200 - 2 * 120 would be -40.
  EXPECT_EQ(display->LblNumber->width(), 0);  // clamped, never negative
  display->SetFrameWidth(6);
  display->SetUnit("Kilopascal!");
  // The unit holds ten characters, so the "!" is dropped. It does not appear in the texts below
  // because ShowUnit was not turned on.
  EXPECT_EQ(display->Einheit, "Kilopascal");
  showValue(5);
  display->ValueReset();
  // The reset shows at once, without a ScreenUpdate, and the following setter formats the same
  // zero with the default two decimals.
  EXPECT_EQ(shown(), "0");
  display->SetFixedDecimal(true);
  EXPECT_EQ(shown(), "0,00");
  showValue(5);
  display->ResultStringUpdate("text");
  display->ScreenUpdate();
  EXPECT_EQ(shown(), "5,00");  // a text result is not shown
}

TEST_F(NumericDispTest, FontGoesToBothLabels) {
  TMXFont font;
  font.Name = "Liberation Mono";
  font.Size = 20;
  // The lowest byte is red, which is why the palette check below expects QColor(255, 0, 0).
  font.Color = 0x0000FF;
  font.Bold = true;
  display->SetFont(font);
  TMXFont back;
  display->GetFont(back);
  EXPECT_EQ(back, font);
  EXPECT_EQ(display->LblNumber->font().pointSize(), 20);
  EXPECT_TRUE(display->LblName->font().bold());
  EXPECT_EQ(display->LblNumber->palette().color(QPalette::WindowText), QColor(255, 0, 0));
}

TEST_F(NumericDispTest, PositionAndSizeOperations) {
  display->SetLeft(50);
  display->SetTop(7);
  display->SetWidth(300);
  display->SetHeight(60);
  int32_t v = 0;
  display->GetLeft(v);
  EXPECT_EQ(v, 50);
  display->GetHeight(v);
  EXPECT_EQ(v, 60);
  EXPECT_EQ(display->size(), QSize(300, 60));
  // The number's label follows the new height at once, less the frame above and below.
  EXPECT_EQ(display->LblNumber->height(), 60 - 12);
}

}  // namespace
