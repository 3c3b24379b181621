// Tiny hostile project files opened in the real application: every number
// that reaches a setter is held to its limit before it can size a text, a
// picture or a loop, so none of them stalls or exhausts the program.
#include <gtest/gtest.h>

#include <QFile>
#include <QLineEdit>
#include <QTemporaryDir>
#include <QTest>

#include "editing/EditPanel.h"
#include "editing/PropertyEditor.h"
#include "instruments/Limits.h"
#include "instruments/NumericDisp.h"
#include "project/FileHandling.h"
#include "support/ShellFixture.h"

namespace {

class HostileProjectTest : public ShellFixture {
 protected:
  void SetUp() override {
    ShellFixture::SetUp();
    shell->FileHandling->Hooks.ShowMessage = [this](const QString& text) { messages.push_back(text); };
  }
  // Opens a project with the given text; returns its only numeric display.
  TMXNumericDisp* open(const std::string& text) {
    const QString name = dir.filePath(QStringLiteral("p.mrdx"));
    QFile f(name);
    EXPECT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(text.data(), static_cast<qint64>(text.size()));
    f.close();
    EXPECT_TRUE(shell->FileHandling->OpenFile(name.toStdString()));
    EXPECT_TRUE(messages.empty());
    if (TMXElementBase::MXElementList.Count() != 1) return nullptr;
    return dynamic_cast<TMXNumericDisp*>(TMXElementBase::MXElementList[0]);
  }

  QTemporaryDir dir;
  std::vector<QString> messages;
};

TEST_F(HostileProjectTest, NumbersAreHeldToTheirLimits) {
  struct Case {
    const char* what;
    std::string text;
    std::function<void(TMXNumericDisp*)> check;
  } cases[] = {
      {"200 million fixed decimals (the 47-byte crash)", "MXNUMERICDISP\r\ndecimal 200000000\r\nfixedDecimal true\r\n",
       [](TMXNumericDisp* d) {
         EXPECT_EQ(d->Decimal, MaxDecimals);
         EXPECT_EQ(d->LblNumber->text(), "0," + QString(MaxDecimals, '0'));
       }},
      {"40000 x 40000 pixels (the 57-byte 12.5 GB picture)", "MXNUMERICDISP\r\nsize x=40000 y=40000\r\n",
       [](TMXNumericDisp* d) {
         EXPECT_EQ(d->size(), QSize(MaxInstrumentSize, MaxInstrumentSize));
         // The edit picture holds no copy of the instrument: painting a
         // corner of it costs a corner, not 12.5 GB.
         EXPECT_EQ(d->EditOwner->size(), d->size());
         const QImage corner = d->EditOwner->grab(QRect(0, 0, 40, 30)).toImage();
         EXPECT_EQ(corner.size(), QSize(40, 30));
         EXPECT_FALSE(d->EditOwner->HoldsPicture());
       }},
      {"frame and font beyond reason",
       "MXNUMERICDISP\r\nframewidth 2000000000\r\nfont name=\"Arial\" size=2000000000\r\n",
       [](TMXNumericDisp* d) {
         EXPECT_EQ(d->FrameWidth, MaxFrameWidth);
         EXPECT_EQ(d->Font.Size, MaxFontSize);
         EXPECT_EQ(d->LblNumber->font().pointSize(), MaxFontSize);
       }},
      {"negative font size", "MXNUMERICDISP\r\nfont size=-40\r\n",
       [](TMXNumericDisp* d) { EXPECT_EQ(d->Font.Size, MinFontSize); }},
      {"positions at the ends of the integer range",
       "MXNUMERICDISP\r\nposition x=2147483647 y=-2147483648\r\nsize x=2147483647 y=5\r\n",
       [](TMXNumericDisp* d) {
         EXPECT_EQ(d->pos(), QPoint(MaxPosition, -MaxPosition));
         EXPECT_EQ(d->width(), MaxInstrumentSize);
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    TMXNumericDisp* d = open(c.text);
    ASSERT_NE(d, nullptr);
    c.check(d);
    d->ResultUpdate(1.0 / 3.0);
    d->ScreenUpdate();
    EXPECT_LE(d->LblNumber->text().size(), 2 + MaxDecimals);
  }
}

// The property editor goes through the same setters and shows what they
// took.
TEST_F(HostileProjectTest, PropertyEditorShowsTheLimitedValue) {
  auto* d = FirstOf<TMXNumericDisp>();
  ASSERT_NE(d, nullptr);
  TEEListing::Show(d);
  auto& rows = TEEListing::EETable[2]->EEZeilenListe;
  auto type = [](QLineEdit* e, const QString& text) {
    e->setFocus();
    e->selectAll();
    QTest::keyClicks(e, text);
    QTest::keyClick(e, Qt::Key_Return);
  };
  auto* size = dynamic_cast<TEEEIntPaar*>(rows[7]);
  auto* decimals = dynamic_cast<TEEEIntFeld*>(rows[9]);
  ASSERT_TRUE(size && decimals);
  type(size->Input1Edit, "99999");
  EXPECT_EQ(d->width(), MaxInstrumentSize);
  EXPECT_EQ(size->Input1Edit->text(), QString::number(MaxInstrumentSize));
  type(decimals->Input1Edit, "200000000");
  EXPECT_EQ(d->Decimal, MaxDecimals);
  EXPECT_EQ(decimals->Input1Edit->text(), QString::number(MaxDecimals));
}

}  // namespace
