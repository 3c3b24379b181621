// The display labels lay simple texts out by table instead of by the text
// shaper: the text must land where the shaper puts it, and a new number
// must repaint whatever the old one covered.

#include <gtest/gtest.h>

#include <QPaintEvent>
#include <QPainter>

#include "instruments/TextLabel.h"
#include "support/GuiApp.h"

namespace {

// The bounding box of the dark pixels.
QRect ink(const QImage& image) {
  QRect box;
  for (int y = 0; y < image.height(); ++y)
    for (int x = 0; x < image.width(); ++x)
      if (qGray(image.pixel(x, y)) < 128) box |= QRect(x, y, 1, 1);
  return box;
}

QImage painted(const TTextLabel& label) {
  QImage image(label.size(), QImage::Format_RGB32);
  image.fill(Qt::white);
  QPainter p(&image);
  label.PaintOn(p, label.rect());
  return image;
}

QImage shaped(const TTextLabel& label) {
  QImage image(label.size(), QImage::Format_RGB32);
  image.fill(Qt::white);
  QPainter p(&image);
  p.setFont(label.font());
  p.setPen(Qt::black);
  p.drawText(label.rect(), static_cast<int>(label.alignment()), label.text());
  return image;
}

TEST(TextLabel, SimpleTextsLandWhereTheTextShaperPutsThem) {
  GuiApp();
  const Qt::Alignment alignments[] = {Qt::AlignLeft | Qt::AlignVCenter, Qt::AlignRight | Qt::AlignVCenter,
                                      Qt::AlignHCenter | Qt::AlignVCenter, Qt::AlignLeft | Qt::AlignTop};
  const char* texts[] = {"0,00", "-123,456 V", "Wert 5=", "1,5E+300 mbar", "Größe=", "µs"};
  for (const int size : {8, 16, 40}) {
    for (const bool bold : {false, true}) {
      for (const Qt::Alignment a : alignments) {
        for (const char* text : texts) {
          TTextLabel label(nullptr, a);
          QFont font = label.font();
          font.setPointSize(size);
          font.setBold(bold);
          label.setFont(font);
          label.resize(400, 90);
          QPalette pal = label.palette();
          pal.setColor(QPalette::WindowText, Qt::black);
          label.setPalette(pal);
          label.setText(QString::fromUtf8(text));
          const QRect ours = ink(painted(label)), theirs = ink(shaped(label));
          SCOPED_TRACE(testing::Message() << text << " size " << size << (bold ? " bold" : "") << " alignment "
                                          << static_cast<int>(a));
          ASSERT_FALSE(ours.isEmpty());
          // Within a pixel: the shaper may kern a pair.
          EXPECT_LE(std::abs(ours.left() - theirs.left()), 1);
          EXPECT_LE(std::abs(ours.right() - theirs.right()), 1);
          EXPECT_LE(std::abs(ours.top() - theirs.top()), 1);
          EXPECT_LE(std::abs(ours.bottom() - theirs.bottom()), 1);
        }
      }
    }
  }
}

// Records the areas a label is asked to repaint.
class WatchedLabel : public TTextLabel {
 public:
  using TTextLabel::TTextLabel;
  QRegion asked;

 protected:
  void paintEvent(QPaintEvent* event) override {
    asked += event->region();
    TTextLabel::paintEvent(event);
  }
};

TEST(TextLabel, ANewTextRepaintsWhereTheOldAndTheNewOneStand) {
  GuiApp();
  QWidget window;
  window.resize(420, 100);
  auto* label = new WatchedLabel(&window, Qt::AlignRight | Qt::AlignVCenter);
  label->setBackground(Qt::white);
  label->setGeometry(10, 10, 400, 60);
  label->setText(QStringLiteral("-12345,678 V"));
  window.show();
  for (int i = 0; i < 3; ++i) QApplication::processEvents();

  const QRect wide = ink(painted(*label));
  label->asked = QRegion();
  label->setText(QStringLiteral("1 V"));  // shorter: the old digits must go
  for (int i = 0; i < 3; ++i) QApplication::processEvents();
  EXPECT_TRUE(label->asked.boundingRect().contains(wide)) << "the old number's pixels are repainted";
  EXPECT_LT(label->asked.boundingRect().width(), label->width()) << "not the whole label";

  // A text the table cannot lay out is shaped, and repaints the label.
  label->asked = QRegion();
  label->setText(QStringLiteral("Ω 5"));
  for (int i = 0; i < 3; ++i) QApplication::processEvents();
  EXPECT_EQ(label->asked.boundingRect(), label->rect());
  EXPECT_EQ(ink(painted(*label)), ink(shaped(*label)));
}

}  // namespace
