// The slider's bar put together from the pictures the style painted once:
// at every position, lying or standing, either way round, held down, with
// a coloured ground and at twice the pixel density, it shows exactly what
// Fusion paints itself, and it is put together that way, not only allowed
// to be. Any other style paints the bar itself.

#include <gtest/gtest.h>

#include <QPainter>
#include <QStyle>
#include <QStyleFactory>
#include <QStyleOptionSlider>
#include <memory>

#include "instruments/Slider.h"
#include "support/GuiApp.h"

namespace {

// The bar as its own paint event painted it before the pictures came: the
// ground, then the style's groove and handle.
QImage byStyle(const TSliderBar& bar, qreal ratio) {
  QImage image((QSizeF(bar.size()) * ratio).toSize(), QImage::Format_ARGB32_Premultiplied);
  image.setDevicePixelRatio(ratio);
  image.fill(Qt::transparent);
  QPainter p(&image);
  p.fillRect(bar.rect(), bar.Ground);
  QStyleOptionSlider option;
  option.initFrom(&bar);
  option.subControls = QStyle::SC_SliderGroove | QStyle::SC_SliderHandle;
  option.orientation = bar.orientation();
  option.minimum = bar.minimum();
  option.maximum = bar.maximum();
  option.sliderPosition = bar.sliderPosition();
  option.sliderValue = bar.value();
  option.singleStep = bar.singleStep();
  option.pageStep = bar.pageStep();
  option.tickPosition = bar.tickPosition();
  option.tickInterval = bar.tickInterval();
  option.upsideDown = bar.orientation() == Qt::Horizontal
                          ? bar.invertedAppearance() != (option.direction == Qt::RightToLeft)
                          : !bar.invertedAppearance();
  option.direction = Qt::LeftToRight;
  if (bar.isSliderDown()) {
    option.activeSubControls = QStyle::SC_SliderHandle;
    option.state |= QStyle::State_Sunken;
  }
  bar.style()->drawComplexControl(QStyle::CC_Slider, &option, &p, &bar);
  return image;
}

QImage painted(const TSliderBar& bar, qreal ratio) {
  QImage image((QSizeF(bar.size()) * ratio).toSize(), QImage::Format_ARGB32_Premultiplied);
  image.setDevicePixelRatio(ratio);
  image.fill(Qt::transparent);
  QPainter p(&image);
  bar.PaintOn(p, bar.rect());
  return image;
}

TEST(SliderBar, PutTogetherItShowsWhatTheStylePaintsAtEveryPosition) {
  GuiApp();
  QWidget parent;
  std::unique_ptr<QStyle> fusion(QStyleFactory::create(QStringLiteral("Fusion")));
  const struct {
    Qt::Orientation orientation;
    QSize size;
    bool inverted, down;
    int maximum;
    QColor ground;
    qreal ratio;
  } cases[] = {
      {Qt::Horizontal, {230, 30}, false, false, 100, Qt::white, 1},
      {Qt::Horizontal, {230, 30}, true, false, 100, Qt::white, 1},
      {Qt::Horizontal, {180, 40}, false, true, 7, QColor(0xFF, 0xE0, 0xA0), 1},
      {Qt::Vertical, {40, 160}, false, false, 50, Qt::white, 1},
      {Qt::Vertical, {40, 160}, true, false, 50, Qt::white, 1},
      {Qt::Horizontal, {230, 30}, false, false, 100, Qt::white, 2},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << "orientation " << c.orientation << ", inverted " << c.inverted << ", down "
                                    << c.down << ", ratio " << c.ratio);
    auto* bar = new TSliderBar(c.orientation, &parent);
    bar->setStyle(fusion.get());
    bar->resize(c.size);
    bar->setRange(0, c.maximum);
    bar->setInvertedAppearance(c.inverted);
    bar->setSliderDown(c.down);
    bar->Ground = c.ground;
    for (int position = 0; position <= c.maximum; ++position) {
      bar->setValue(position);
      ASSERT_EQ(painted(*bar, c.ratio), byStyle(*bar, c.ratio)) << "at " << position;
      ASSERT_TRUE(bar->PaintedFromPictures()) << "at " << position;
    }
    delete bar;
  }
}

TEST(SliderBar, IsPaintedByAnyOtherStyleItself) {
  GuiApp();
  QWidget parent;
  std::unique_ptr<QStyle> windows(QStyleFactory::create(QStringLiteral("Windows")));
  ASSERT_TRUE(windows);
  TSliderBar bar(Qt::Horizontal, &parent);
  bar.setStyle(windows.get());
  bar.resize(200, 30);
  bar.setRange(0, 100);
  for (const int position : {0, 37, 100}) {
    bar.setValue(position);
    EXPECT_EQ(painted(bar, 1), byStyle(bar, 1));
    EXPECT_FALSE(bar.PaintedFromPictures());
  }
}

}  // namespace
