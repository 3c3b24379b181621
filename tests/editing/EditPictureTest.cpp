// The edit pictures of large panels: they show exactly what the instrument
// shows, are renewed once after a burst of changes and only while the edit
// sheet shows them, and the covered live instruments cost no painting.

#include <gtest/gtest.h>

#include <QFile>
#include <QPaintEvent>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QTemporaryDir>

#include "editing/EditPanel.h"
#include "instruments/NumericDisp.h"
#include "instruments/StringSend.h"
#include "instruments/RemoteLabel.h"
#include "instruments/PushButton.h"
#include "instruments/FileRec.h"
#include "instruments/Led.h"
#include "instruments/NumberEntry.h"
#include "instruments/Slider.h"
#include "instruments/ToggleSwitch.h"
#include "instruments/AnalogDisp.h"
#include "shell/RunSheet.h"
#include "shell/TabBar.h"
#include "support/ShellFixture.h"
#include "support/UserInput.h"

namespace {

// Counts the paint events a widget receives.
struct PaintCounter : QObject {
  explicit PaintCounter(QWidget* w) { w->installEventFilter(this); }
  bool eventFilter(QObject*, QEvent* e) override {
    if (e->type() == QEvent::Paint) ++paints;
    return false;
  }
  int paints = 0;
};

class EditPictureTest : public ShellFixture {
 protected:
  void SetUp() override {
    ShellFixture::SetUp();
    form->resize(1100, 700);
    shell->FileHandling->Hooks.ShowMessage = [](const QString& m) { ADD_FAILURE() << m.toStdString(); };
    sample = OnlyTheSampleDisplay();
    settle();
  }
  static void settle() {
    for (int i = 0; i < 3; ++i) QApplication::processEvents();
  }
  // What the window shows where the instrument stands: read back from the
  // window's buffer, not painted anew.
  QImage onScreen(const TMXElement* e) const {
    const QPoint at = e->mapTo(form, QPoint(0, 0));
    return form->screen()
        ->grabWindow(form->winId(), at.x(), at.y(), e->width(), e->height())
        .toImage()
        .convertToFormat(QImage::Format_RGB32);
  }
  // What the instrument itself paints, as the run sheet would show it.
  static QImage live(TMXElement* e) { return e->grab().toImage().convertToFormat(QImage::Format_RGB32); }

  TMXNumericDisp* sample = nullptr;
};

TEST_F(EditPictureTest, ThePictureShowsExactlyWhatTheInstrumentPaints) {
  ASSERT_TRUE(shell->EditPanel->Active());
  sample->SetMultiChange(true);
  sample->SetDenom("Druck");
  sample->SetShowName(true);
  sample->SetUnit(" bar");
  sample->SetShowUnit(true);
  sample->SetColBckgrnd(0x40C0F0);
  sample->SetColFrame(0x202080);
  sample->SetWidth(260);
  sample->SetMultiChange(false);
  settle();
  EXPECT_EQ(onScreen(sample), live(sample));

  // A change shows on the picture without any further request.
  sample->SetColBckgrnd(0x80FF80);
  settle();
  const QImage after = onScreen(sample);
  EXPECT_EQ(after, live(sample));
  EXPECT_EQ(after.pixel(sample->width() - 8, 8) & 0xFFFFFF, 0x80FF80u);
}

// Every kind paints its own picture, and it is the instrument as the run
// sheet shows it: titles, scale labels and the sender's strip included.
TEST_F(EditPictureTest, EveryKindsPictureShowsWhatItPaints) {
  auto* gauge = TMXAnalogDisp::ElemCreate();
  gauge->setGeometry(20, 100, 260, 90);
  gauge->SetDenom("Druck");
  gauge->SetShowName(true);
  gauge->SetShowMarks(true);
  gauge->ResultUpdate(42);
  gauge->ScreenUpdate();
  auto* sender = TMXStringSend::ElemCreate();
  sender->setGeometry(300, 100, 240, 70);
  sender->SetDenom("Pumpe");
  sender->SetShowName(true);
  auto* label = TMXRemoteLabel::ElemCreate();
  label->setGeometry(20, 220, 200, 50);
  auto* led = TMXled::ElemCreate();
  led->setGeometry(240, 220, 50, 50);
  auto* button = TMXButton::ElemCreate();
  button->setGeometry(300, 220, 120, 50);
  button->SetDenom("Los");
  button->SetShowName(true);
  auto* recorder = TMXFileRec::ElemCreate();
  recorder->setGeometry(440, 220, 120, 40);
  recorder->SetSource("#5");
  recorder->SetFileName("/daten/messung-lang.csv");  // its end shows
  auto* slider = TMXSlider::ElemCreate();
  slider->setGeometry(20, 300, 250, 70);
  slider->SetDenom("Sollwert");
  slider->SetShowName(true);
  slider->SetMaximum(10);
  slider->Bar->setValue(7);
  auto* vertical = TMXSlider::ElemCreate();
  vertical->setGeometry(600, 100, 80, 200);
  vertical->SetVertical(true);
  auto* entry = TMXNumberEntry::ElemCreate();
  entry->setGeometry(290, 300, 220, 50);
  entry->SetUnit("V");
  auto* toggle = TMXSwitch::ElemCreate();
  toggle->setGeometry(530, 300, 140, 50);
  shell->EditPanel->RefreshPanel();
  settle();
  for (TMXElement* e : std::initializer_list<TMXElement*>{gauge, sender, label, led, button, recorder, slider, vertical,
                                                           entry, toggle, sample}) {
    SCOPED_TRACE(e->Description);
    EXPECT_EQ(onScreen(e), live(e));
  }
}

TEST_F(EditPictureTest, ABurstOfChangesRenewsThePictureOnceAndOnlyWhileTheEditSheetShows) {
  PaintCounter picture(sample->EditOwner), instrument(sample);
  for (int i = 0; i < 50; ++i) {
    sample->SetColBckgrnd(i % 2 ? 0xFFFFFF : 0xF0F0F0);
    sample->SetDecimal(i % 5);
    sample->SetDenom("Wert " + std::to_string(i));
  }
  settle();
  EXPECT_EQ(picture.paints, 1);
  EXPECT_EQ(instrument.paints, 0) << "covered by the edit surface, the live instrument paints nothing";
  EXPECT_TRUE(sample->EditOwner->HoldsPicture());

  // The run sheet shows the instruments and pays nothing for their pictures.
  UserClick(form->MenuBar->TabElement[0]);
  settle();
  EXPECT_FALSE(sample->EditOwner->HoldsPicture());
  picture.paints = 0;
  instrument.paints = 0;
  for (int i = 0; i < 50; ++i) sample->SetColBckgrnd(i % 2 ? 0xFFFFFF : 0xF0F0F0);
  settle();
  EXPECT_EQ(picture.paints, 0);
  EXPECT_GE(instrument.paints, 1);

  // Back in edit mode the picture shows the instrument as it is now.
  UserClick(form->MenuBar->TabElement[1]);
  settle();
  EXPECT_EQ(onScreen(sample), live(sample));
}

TEST_F(EditPictureTest, ThePanelGrowsAtOnceAndShrinksBackAfterTheMove) {
  TRunPanel* runPanel = shell->RunSheet->ScrollBox1;
  const QSize viewport = shell->RunSheet->ScrollArea->viewport()->size();
  sample->SetLeft(3000);
  sample->SetTop(2000);
  EXPECT_GE(runPanel->width(), 3000 + sample->width());
  EXPECT_GE(runPanel->height(), 2000 + sample->height());
  EXPECT_EQ(shell->EditPanel->size(), runPanel->size());
  sample->SetLeft(10);
  sample->SetTop(10);
  settle();
  EXPECT_EQ(runPanel->size(), viewport);
}

// Opening fills the hidden panel and shows it in one go; every picture in
// view is painted, none is missed.
TEST_F(EditPictureTest, AnOpenedPanelShowsEveryPictureInView) {
  QTemporaryDir dir;
  const QString file = dir.filePath(QStringLiteral("grid.mrdx"));
  QFile out(file);
  ASSERT_TRUE(out.open(QIODevice::WriteOnly));
  for (int i = 0; i < 300; ++i) {
    out.write(QStringLiteral("MXNUMERICDISP\r\ndenom \"W%1\"\r\nshowName true\r\nbckGndColor $00%2\r\n"
                             "position x=%3 y=%4\r\nsize x=100 y=30\r\n")
                  .arg(i)
                  .arg(0x808080 + 0x050505 * (i % 15), 6, 16, QLatin1Char('0'))
                  .arg((i % 15) * 110)
                  .arg((i / 15) * 40)
                  .toUtf8());
  }
  out.close();
  // Twice: the second replaces a panel that has the focus, and the view
  // must not scroll to wherever the focus goes meanwhile.
  for (int i = 0; i < 2; ++i) {
    ASSERT_TRUE(shell->FileHandling->OpenFile(file.toStdString()));
    settle();
  }
  EXPECT_EQ(shell->RunSheet->ScrollArea->horizontalScrollBar()->value(), 0);
  EXPECT_EQ(shell->RunSheet->ScrollArea->verticalScrollBar()->value(), 0);
  ASSERT_EQ(TMXElementBase::MXElementList.Count(), 300);
  const QRect view(QPoint(0, 0), shell->RunSheet->ScrollArea->viewport()->size());
  int checked = 0;
  for (int i = 0; i < 300; ++i) {
    auto* d = dynamic_cast<TMXNumericDisp*>(TMXElementBase::MXElementList[i]);
    if (!view.contains(d->geometry())) continue;
    ASSERT_EQ(onScreen(d), live(d)) << "display " << i;
    ++checked;
  }
  EXPECT_GT(checked, 50);
}

}  // namespace
