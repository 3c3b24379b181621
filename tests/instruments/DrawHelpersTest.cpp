/*
 * Checks the drawing helpers against results worked out by hand. One-row images whose red channel
 * carries the numbers go through BmpResample and are read back as plain integers. Copies and
 * colour round trips are compared with their input, and named pictures with fixed pixels.
 * JoinRects is held against a region that QRegion's own union builds one rectangle at a time. The
 * tests that touch pictures or fonts call GuiApp() first.
 */
#include <gtest/gtest.h>

#include "instruments/DrawHelpers.h"
#include "instruments/Pictures.h"
#include "support/GuiApp.h"

namespace {

// Green and blue stay 0, so a test value must lie in 0 to 255 to come back unchanged through
// reds().
QImage row(std::initializer_list<int> reds) {
  QImage img(static_cast<int>(reds.size()), 1, QImage::Format_RGB32);
  int x = 0;
  for (int r : reds) img.setPixel(x++, 0, qRgb(r, 0, 0));
  return img;
}

std::vector<int> reds(const QImage& img) {
  std::vector<int> out;
  for (int x = 0; x < img.width(); ++x) out.push_back(qRed(img.pixel(x, 0)));
  return out;
}

TEST(BmpResample, AveragesBoxesAlongRows) {
  // Shrinking averages: 0 and 100 give 50, 200 and 40 give 120. Widening from 2 to 4 repeats each
  // pixel instead of blending.
  struct Case {
    QImage in;
    int outWidth;
    std::vector<int> out;
  } cases[] = {
      {row({0, 100, 200, 40}), 2, {50, 120}},
      {row({10, 30}), 4, {10, 10, 30, 30}},
      {row({30, 60, 90}), 2, {40, 80}},  // (2*30+60)/3, (60+2*90)/3
      {row({7, 8, 9}), 3, {7, 8, 9}},
  };
  for (auto& c : cases) {
    // The scale comes only from the size of the output image, so it must be allocated before the
    // call.
    QImage out(c.outWidth, 1, QImage::Format_RGB32);
    BmpResample(c.in, out);
    EXPECT_EQ(reds(out), c.out);
  }
}

TEST(BmpResample, EqualSizesCopyAndPicturesScale) {
  GuiApp();
  const QImage picture = NamedPicture("ausgang4");
  ASSERT_EQ(picture.size(), QSize(120, 120));
  QImage copy(120, 120, QImage::Format_RGB32);
  BmpResample(picture, copy);
  // QImage equality also compares the pixel format, hence the conversion before comparing.
  EXPECT_EQ(copy, picture.convertToFormat(QImage::Format_RGB32));
  // The chevrons' points sit at row 60, columns 73 and 109.
  EXPECT_EQ(FromQColor(picture.pixel(73, 60)), 0x707070u);
  EXPECT_EQ(FromQColor(picture.pixel(74, 60)), PictureBackground);
  EXPECT_EQ(FromQColor(picture.pixel(109, 60)), 0x707070u);
  EXPECT_EQ(FromQColor(picture.pixel(28, 31)), 0x707070u);
  EXPECT_EQ(FromQColor(picture.pixel(27, 31)), PictureBackground);
  const QImage eingang = NamedPicture("eingang");
  EXPECT_EQ(FromQColor(eingang.pixel(36, 40)), 0x707070u);
  EXPECT_EQ(FromQColor(eingang.pixel(98, 80)), 0x707070u);
  EXPECT_EQ(FromQColor(eingang.pixel(60, 60)), PictureBackground);
  EXPECT_FALSE(ScaledPicture(picture, 26).isNull());
}

TEST(DrawHelpers, ColoursAndTextMeasures) {
  GuiApp();
  // Fractions are cut off, not rounded: 255 * 0.1 = 25.5 gives 25 (0x19), and below 255 * 0.5 =
  // 127.5 gives 127 (0x7F).
  EXPECT_EQ(ScaleColorBrightness(0x0000FF, 0.1), 0x000019u);
  EXPECT_EQ(ScaleColorBrightness(0x4080FF, 0.5), 0x20407Fu);
  EXPECT_EQ(FromQColor(ToQColor(0x123456)), 0x123456u);
  EXPECT_EQ(ToQColor(clDefault, Qt::red), QColor(Qt::red));
  TRealRGB acc;
  SelfAPlusBTimesC(acc, 0x0A0A0A, 0.25);  // 2.5 rounds to even
  // Reading also clears the accumulator, so the next sum starts from zero.
  EXPECT_EQ(ReadAndReset(acc), 0x020202u);
  EXPECT_EQ(acc.RD, 0.0);

  QFont font;
  font.setPointSize(16);
  EXPECT_EQ(LabelWidth("", font), 0);
  EXPECT_GT(LabelWidth("Temp=", font), LabelWidth("T=", font));
  EXPECT_GT(LabelHeight(font), 0);
}

// The joined region covers exactly the pixels of the rectangles, whether
// they lie apart, overlap, abut, nest or share bands, and comes out in a
// form the region's own operations agree with.
TEST(DrawHelpers, JoinRectsCoversExactlyTheRectangles) {
  const std::vector<std::vector<QRect>> cases = {
      {},
      {QRect(0, 0, 0, 5)},
      {QRect(3, 4, 10, 6)},
      {QRect(0, 0, 10, 10), QRect(10, 0, 10, 10)},              // side by side: one band
      {QRect(0, 0, 10, 10), QRect(0, 10, 10, 10)},              // one above the other
      {QRect(0, 0, 10, 10), QRect(5, 5, 10, 10)},               // overlapping
      {QRect(0, 0, 30, 30), QRect(10, 10, 5, 5)},               // nested
      {QRect(0, 0, 5, 20), QRect(10, 5, 5, 5), QRect(20, 2, 5, 30), QRect(-7, -3, 4, 4)},
  };
  // And a grid of instruments' changed parts of differing heights.
  std::vector<QRect> grid;
  // 25 columns by 12 rows. Offset plus width is at most 49 + 79 = 128, under the 200 pitch, so
  // columns never touch, while the uneven tops and heights within a row split it into many bands.
  for (int i = 0; i < 300; ++i)
    grid.emplace_back((i % 25) * 200 + (i * 37) % 50, (i / 25) * 50 + (i * 13) % 20, 20 + (i * 7) % 60, 5 + i % 30);
  std::vector<std::vector<QRect>> all = cases;
  all.push_back(grid);
  for (size_t c = 0; c < all.size(); ++c) {
    SCOPED_TRACE(c);
    // A copy, so the loop at the end still sees the original rectangles whatever JoinRects does
    // with its argument.
    std::vector<QRect> rects = all[c];
    QRegion expected;
    for (const QRect& r : rects) expected += r;
    const QRegion joined = JoinRects(rects);
    EXPECT_EQ(joined, expected);
    EXPECT_EQ(joined.boundingRect(), expected.boundingRect());
    EXPECT_TRUE((joined - expected).isEmpty());
    EXPECT_TRUE((expected - joined).isEmpty());
    // QRegion::contains is true for a mere overlap, so full coverage rests on the two differences
    // above. Empty rectangles are skipped because they have no pixel to find.
    for (const QRect& r : all[c]) {
      if (!r.isEmpty()) EXPECT_TRUE(joined.contains(r));
    }
  }
}

}  // namespace
