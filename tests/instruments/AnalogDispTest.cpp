// The analog display: where the needle and the ticks stand on the scale,
// how degenerate ranges are drawn, the scale labels' overlap rule, and the
// title and layout.

#include <gtest/gtest.h>

#include <QPainter>
#include <cmath>
#include <limits>

#include "instruments/AnalogDisp.h"
#include "instruments/DrawHelpers.h"
#include "support/InstrumentFixture.h"

namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

class AnalogDispTest : public InstrumentFixture<TMXAnalogDisp> {
 protected:
  void show(double value) {
    gauge->ResultUpdate(value);
    gauge->ScreenUpdate();
  }
  // The scale as painted.
  QImage scale() const {
    QImage image(gauge->Graph->size(), QImage::Format_RGB32);
    image.fill(Qt::green);  // anything left unpainted shows
    QPainter p(&image);
    gauge->Graph->PaintOn(p, gauge->Graph->rect());
    p.end();
    return image;
  }
  // The columns of row y painted in colour c.
  static std::vector<int> columns(const QImage& image, int y, TColor c) {
    std::vector<int> out;
    for (int x = 0; x < image.width(); ++x)
      if (FromQColor(image.pixelColor(x, y)) == c) out.push_back(x);
    return out;
  }
  std::vector<TTextLabel*> visibleMarks() const {
    std::vector<TTextLabel*> out;
    for (TTextLabel* l : gauge->MarkLbl)
      if (l->isVisibleTo(gauge)) out.push_back(l);
    return out;
  }

  TMXAnalogDisp*& gauge = element;
};

TEST_F(AnalogDispTest, DefaultsPutTicksAndNeedleWhereTheyBelong) {
  EXPECT_EQ(gauge->MXControlType, 1);
  EXPECT_EQ(gauge->Description, "MXAnalogDisp");
  EXPECT_EQ(gauge->SourceType, stFormula);
  EXPECT_TRUE(gauge->HasScreenUpdate);
  EXPECT_EQ(gauge->size(), QSize(200, 40));
  EXPECT_EQ(gauge->Graph->geometry(), QRect(6, 6, 188, 28));
  EXPECT_EQ(gauge->MarkQty, 5);
  EXPECT_TRUE(visibleMarks().empty());
  for (int i = 0; i <= 4; ++i) EXPECT_EQ(gauge->Graph->MainTickX(i), (std::array{23, 58, 93, 128, 164})[i]);

  const struct {
    double value;
    int x;
  } cases[] = {{0, 23}, {100, 164}, {50, 93}, {150, 164}, {-20, 23}, {25, 58}, {kInf, 164}, {-kInf, 23}};
  for (const auto& c : cases) {
    show(c.value);
    EXPECT_EQ(gauge->Graph->NeedleX(), c.x) << c.value;
  }

  // A value that is not a number goes to the left end, and is kept so.
  show(kNaN);
  EXPECT_EQ(gauge->Graph->NeedleX(), 23);
  EXPECT_EQ(gauge->Graph->ShowValue, 0.0);
}

// Value 42 of 0 .. 100: the needle (5 pixels, red) stands clear of the
// ticks; main ticks are 3 pixels wide, fine ticks 2, 7 pixels apart.
TEST_F(AnalogDispTest, PaintedPixels) {
  show(42);
  const int x = gauge->Graph->NeedleX();
  EXPECT_EQ(x, 82);
  const QImage image = scale();
  const int mid = image.height() / 2;
  EXPECT_EQ(columns(image, mid, 0x0000FF), (std::vector<int>{80, 81, 82, 83, 84})) << "needle";
  EXPECT_EQ(columns(image, 0, 0x0000FF), (std::vector<int>{80, 81, 82, 83, 84})) << "over the full height";
  const std::vector<int> black = columns(image, mid, 0x000000);
  for (int tick : {23, 58, 93, 128, 164})
    for (int dx : {-1, 0, 1}) EXPECT_NE(std::find(black.begin(), black.end(), tick + dx), black.end()) << tick;
  for (int fine : {30, 37, 44, 51}) EXPECT_NE(std::find(black.begin(), black.end(), fine), black.end()) << fine;
  EXPECT_EQ(FromQColor(image.pixelColor(30, 2)), 0xFFFFFFu) << "fine ticks are shorter";
  EXPECT_EQ(FromQColor(image.pixelColor(0, mid)), 0xFFFFFFu) << "background";
  EXPECT_TRUE(columns(image, mid, FromQColor(Qt::green)).empty()) << "every pixel painted";

  // Thickness 2.5 rounds to 2 (half to even): ticks 2 wide, needle 4.
  gauge->SetThickness(2.5);
  gauge->SetSubSpacing(1);  // no fine ticks
  const QImage thin = scale();
  EXPECT_EQ(columns(thin, mid, 0x0000FF).size(), 4u);
  std::vector<int> ticks = columns(thin, mid, 0x000000);
  EXPECT_EQ(ticks.size(), 10u) << "5 main ticks of 2 pixels, no fine ticks";
}

// Degenerate settings never divide by zero nor leave the scale: an empty
// range puts the needle at the end the value lies beyond; a backwards range
// runs right to left; fewer than one division is one.
TEST_F(AnalogDispTest, DegenerateRangesAndDivisions) {
  const struct {
    double min, max, value;
    int x;
  } cases[] = {
      {50, 50, 60, 164},    {50, 50, 40, 23},       {50, 50, 50, 23},      {50, 50, kNaN, 23},
      {100, 0, 25, 129},    {100, 0, 100, 23},      {100, 0, -5, 164},     {100, 0, 150, 23},
      {-kInf, kInf, 0, 23}, {0, kInf, 5, 23},       {kNaN, 100, 50, 23},   {0, 1e308, 1e308, 164},
      {-1e308, 1e308, 0, 93},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.min << " .. " << c.max << ": " << c.value);
    gauge->SetMinValue(c.min);
    gauge->SetMaxValue(c.max);
    show(c.value);
    EXPECT_EQ(gauge->Graph->NeedleX(), c.x);
    scale();  // paints without trouble
  }

  for (int spacing : {0, -5, std::numeric_limits<int32_t>::min()}) {
    gauge->SetSpacing(spacing);
    EXPECT_EQ(gauge->Graph->Spacing, 1) << spacing;
    EXPECT_EQ(gauge->MarkQty, 2);
    EXPECT_EQ(gauge->Graph->MainTickX(1), 164);
  }
  gauge->SetSpacing(std::numeric_limits<int32_t>::max());
  EXPECT_EQ(gauge->MarkQty, gauge->Graph->Spacing + 1);
  EXPECT_LE(gauge->Graph->Spacing, 1000) << "no million labels";
  gauge->SetSubSpacing(std::numeric_limits<int32_t>::max());
  gauge->SetThickness(kNaN);
  gauge->SetSubThickness(1e300);
  gauge->SetShowMarks(true);
  scale();
}

TEST_F(AnalogDispTest, LabelsAreCutNotRounded) {
  DecimalScope german(',');
  gauge->SetMaxValue(1);
  gauge->SetSpacing(3);
  gauge->SetShowMarks(true);
  std::vector<QString> texts;
  for (TTextLabel* l : visibleMarks()) texts.push_back(l->text());
  EXPECT_EQ(texts, (std::vector<QString>{"0", "0,33", "0,66", "1"}));
  // Centred under their ticks, directly under the scale.
  const int posL = 29, posR = 170;
  EXPECT_EQ(gauge->MarkLbl[0]->x() + gauge->MarkLbl[0]->width() / 2, posL);
  EXPECT_EQ(gauge->MarkLbl[3]->x() + gauge->MarkLbl[3]->width() / 2, posR);
  EXPECT_EQ(gauge->MarkLbl[0]->y(), gauge->Graph->geometry().bottom() + 1);
  EXPECT_EQ(gauge->Graph->height() + gauge->MarkHeight, 28);

  // A backwards range labels from the left end.
  gauge->SetMinValue(100);
  gauge->SetMaxValue(0);
  EXPECT_EQ(visibleMarks().front()->text(), "100");
  EXPECT_EQ(visibleMarks().back()->text(), "0");
  // Steps that do not add up exactly read as the values they stand for.
  gauge->SetMinValue(-0.3);
  gauge->SetMaxValue(0.3);
  gauge->SetSpacing(6);
  gauge->SetWidth(600);
  texts.clear();
  for (TTextLabel* l : visibleMarks()) texts.push_back(l->text());
  EXPECT_EQ(texts, (std::vector<QString>{"-0,3", "-0,2", "-0,1", "0", "0,1", "0,2", "0,3"}));
}

// Over every width from tiny to wide: the left-end label always shows; a
// label after it shows only with more than 5 pixels to the last one shown;
// and whenever any label after the first shows, the right end is labelled.
TEST_F(AnalogDispTest, OverlappingLabelsGiveWayAndTheRightEndIsKept) {
  gauge->SetShowMarks(true);
  gauge->SetSpacing(10);
  gauge->SetMaxValue(1000);
  bool sawOnlyFirst = false, sawRightEndSubstituted = false;
  for (int w = 20; w <= 600; ++w) {
    gauge->SetWidth(w);
    const std::vector<TTextLabel*> shown = visibleMarks();
    ASSERT_FALSE(shown.empty());
    ASSERT_EQ(shown.front(), gauge->MarkLbl[0]) << w;
    if (shown.size() == 1) {
      sawOnlyFirst = true;
      continue;
    }
    ASSERT_EQ(shown.back(), gauge->MarkLbl.back()) << w;
    for (size_t i = 1; i + 1 < shown.size(); ++i) {
      const int centre = shown[i]->x() + shown[i]->width() / 2;
      const int before = shown[i - 1]->x() + shown[i - 1]->width() / 2;
      ASSERT_GT(centre - before, (shown[i]->width() + shown[i - 1]->width() + 10) / 2) << w;
    }
    const int last = shown.back()->x() + shown.back()->width() / 2;
    const int prev = shown[shown.size() - 2]->x() + shown[shown.size() - 2]->width() / 2;
    if (last - prev <= (shown.back()->width() + shown[shown.size() - 2]->width() + 10) / 2)
      sawRightEndSubstituted = true;
  }
  EXPECT_TRUE(sawOnlyFirst);
  EXPECT_TRUE(sawRightEndSubstituted);
}

TEST_F(AnalogDispTest, TitleAndLayout) {
  gauge->SetDenom("Druck");
  gauge->SetSource("#5");
  gauge->SetUnit("bar und mehr");  // the first 10 bytes are kept
  gauge->SetHeight(80);
  const struct {
    bool name, unit, source;
    const char* title;
  } cases[] = {{true, true, true, "Druck in bar und me =#5"},
               {true, false, false, "Druck"},
               {false, true, false, " in bar und me"},
               {false, false, true, " =#5"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.title);
    gauge->SetShowName(c.name);
    gauge->SetShowUnit(c.unit);
    gauge->SetShowSource(c.source);
    EXPECT_EQ(gauge->LblName->text(), QString::fromUtf8(c.title));
    const int th = LabelHeight(gauge->LblName->font());
    EXPECT_EQ(gauge->LblNameHeight, th);
    EXPECT_EQ(gauge->LblName->geometry(), QRect(12, 9, 182, th));
    EXPECT_EQ(gauge->Graph->geometry(), QRect(6, 6 + th + 5, 188, 80 - 12 - th - 5));
  }
  gauge->SetShowName(false);
  gauge->SetShowUnit(false);
  gauge->SetShowSource(false);
  EXPECT_TRUE(gauge->LblName->isHidden());
  EXPECT_EQ(gauge->Graph->geometry(), QRect(6, 6, 188, 68));
  gauge->SetFrameWidth(10);
  EXPECT_EQ(gauge->Graph->geometry(), QRect(10, 10, 180, 60));
}

// A text on the channel moves nothing, and value reset after it neither.
TEST_F(AnalogDispTest, TextResultsLeaveTheNeedle) {
  show(50);
  gauge->ResultStringUpdate("Hallo");
  gauge->ScreenUpdate();
  EXPECT_EQ(gauge->Graph->NeedleX(), 93);
  gauge->ValueReset();
  EXPECT_EQ(gauge->Graph->NeedleX(), 93);
  show(0);
  EXPECT_EQ(gauge->Graph->NeedleX(), 23);
  show(70);
  gauge->ValueReset();
  EXPECT_EQ(gauge->Graph->NeedleX(), 23);
}

}  // namespace
