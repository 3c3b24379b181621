// The string sender's layout: strip, field, picture button and label for
// the default size, a wide frame and each choice of label.

#include <gtest/gtest.h>

#include "instruments/DrawHelpers.h"
#include "instruments/Shape.h"
#include "instruments/StringSend.h"
#include "support/InstrumentFixture.h"

namespace {

class StringSendTest : public InstrumentFixture<TMXStringSend> {
 protected:
  TMXStringSend*& sender = element;
};

TEST_F(StringSendTest, DefaultsAndWideFrameLayout) {
  EXPECT_EQ(sender->MXControlType, 6);
  EXPECT_EQ(sender->Description, "MXStringSend");
  EXPECT_EQ(sender->SourceType, stOutputChannel);
  EXPECT_FALSE(sender->HasScreenUpdate);
  EXPECT_EQ(sender->size(), QSize(200, 50));
  EXPECT_EQ(sender->EditFrame->geometry(), QRect(6, 6, 188, 38));
  EXPECT_EQ(sender->EditFrame->brushColor(), 0x707070u);
  EXPECT_EQ(sender->Edit1->geometry(), QRect(7, 7, 149, 36));
  EXPECT_EQ(sender->Button1->geometry(), QRect(155, 5, 40, 40));
  EXPECT_EQ(sender->Button1->iconSize(), QSize(36, 36));
  EXPECT_FALSE(sender->Edit1->hasFrame());
  EXPECT_TRUE(sender->Edit1->text().isEmpty());
  EXPECT_TRUE(sender->Label1->isHidden());

  sender->SetFrameWidth(10);
  EXPECT_EQ(sender->EditFrame->geometry(), QRect(10, 10, 180, 30));
  EXPECT_EQ(sender->Edit1->geometry(), QRect(11, 11, 149, 28));
  EXPECT_EQ(sender->Button1->geometry(), QRect(159, 9, 32, 32));
  EXPECT_EQ(sender->Button1->iconSize(), QSize(28, 28));
}

TEST_F(StringSendTest, LabelShowsNameAndOutputAndMovesTheStrip) {
  sender->SetDenom("Pumpe");
  sender->SetSource("#5");
  const int lh = LabelHeight(sender->Label1->font());
  const struct {
    bool name, source;
    const char* text;
  } cases[] = {{true, true, "Pumpe => #5"}, {true, false, "Pumpe "}, {false, true, "=> #5"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    sender->SetShowName(c.name);
    sender->SetShowSource(c.source);
    EXPECT_EQ(sender->Label1->text(), QString::fromUtf8(c.text));
    EXPECT_TRUE(sender->Label1->isVisibleTo(sender));
    EXPECT_EQ(sender->Label1->geometry(), QRect(12, 9, 182, lh));
    EXPECT_EQ(sender->EditFrame->geometry(), QRect(6, 6 + lh + 5, 188, 50 - (6 + lh + 5) - 6));
  }
  sender->SetShowName(false);
  sender->SetShowSource(false);
  EXPECT_TRUE(sender->Label1->isHidden());
  EXPECT_EQ(sender->EditFrame->geometry(), QRect(6, 6, 188, 38));

  // A name asked for but empty: nothing to read, the room stays.
  sender->SetDenom("");
  sender->SetShowName(true);
  EXPECT_TRUE(sender->Label1->text().isEmpty());
  EXPECT_EQ(sender->EditFrame->y(), 6 + lh + 5);
}

// The field's colour and font are the user's; "Werte löschen" leaves the
// typed text.
TEST_F(StringSendTest, ColoursFontAndReset) {
  sender->SetColEditBckgrnd(0x00FFFF);
  EXPECT_EQ(FromQColor(sender->Edit1->palette().color(QPalette::Base)), 0x00FFFFu);
  TMXFont f;
  f.Size = 14;
  f.Color = 0x0000FF;
  f.Bold = true;
  sender->SetFont(f);
  EXPECT_EQ(sender->Edit1->font().pointSize(), 14);
  EXPECT_TRUE(sender->Edit1->font().bold());
  EXPECT_EQ(FromQColor(sender->Edit1->palette().color(QPalette::Text)), 0x0000FFu);
  sender->Edit1->setText("Hallo");
  sender->ValueReset();
  EXPECT_EQ(sender->Edit1->text(), "Hallo");
}

// The largest sender a file may ask for: laid out at once, its picture kept
// at a size worth resampling rather than a hundred million pixels.
TEST_F(StringSendTest, AHugeSenderKeepsItsPictureAtAUsefulSize) {
  sender->SetWidth(10000);
  sender->SetHeight(10000);
  EXPECT_EQ(sender->Button1->width(), 10000 - 12 + 2);
  const QSize picture = sender->Button1->icon().actualSize(sender->Button1->iconSize());
  EXPECT_LE(picture.width(), 480);
  EXPECT_GE(picture.width(), 120);
}

}  // namespace
