// The main window's first size: room for the project's panel within the
// screen, centred, and a minimum that never exceeds the screen, at scale
// factors 1, 1.5 and 2.

#include <gtest/gtest.h>

#include <QFile>
#include <QImage>
#include <QProcess>
#include <QScreen>
#include <QTemporaryDir>

#include "shell/MainForm.h"
#include "shell/WindowSize.h"
#include "support/ShellFixture.h"

namespace {

TEST(WindowSize, FitsThePanelWithinTheScreen) {
  struct Case {
    const char* what;
    QSize panel;
    bool editor;
    QSize screen;
    QSize window;
  };
  const Case cases[] = {
      {"start-up panel", QSize(408, 168), true, QSize(1600, 900), QSize(954, 463)},
      {"demo, edit mode: the property editor beside it", QSize(938, 648), true, QSize(1600, 900), QSize(1338, 768)},
      {"demo, run mode", QSize(938, 648), false, QSize(1600, 900), QSize(954, 768)},
      {"larger than the screen", QSize(2298, 1448), true, QSize(1600, 900), QSize(1600, 900)},
      {"at scale 2 on 1600 x 900", QSize(408, 168), true, QSize(800, 450), QSize(800, 450)},
      {"a screen below the minimum", QSize(2298, 1448), true, QSize(640, 360), QSize(640, 360)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(FirstWindowSize(c.panel, c.editor, c.screen), c.window);
  }
}

TEST(WindowSize, MinimumNeverExceedsTheScreen) {
  const QSize designed(TMainForm::MinimumWidth, TMainForm::MinimumHeight);
  EXPECT_EQ(MinimumWindowSize(QSize(1600, 900)), designed);
  EXPECT_EQ(MinimumWindowSize(QSize(800, 450)), QSize(800, 400));  // 1600 x 900 at scale 2
  EXPECT_EQ(MinimumWindowSize(QSize(1066, 599)), designed);         // at scale 1.5
  EXPECT_EQ(MinimumWindowSize(QSize(640, 360)), QSize(640, 360));
}

class PlaceWindowTest : public ShellFixture {};

// The offscreen screen (800 wide) is narrower than the designed minimum:
// the window still fits, centred, and grows with a project to the screen.
TEST_F(PlaceWindowTest, WindowFitsItsScreenCentred) {
  const QRect area = form->screen()->availableGeometry();
  auto* display = FirstOf<TMXNumericDisp>();
  display->SetLeft(1500);
  display->SetTop(1200);
  EXPECT_EQ(PanelNeed(), QSize(1500 + display->width() + 8, 1200 + display->height() + 8));
  PlaceMainWindow(form, true);
  EXPECT_LE(form->minimumWidth(), area.width());
  EXPECT_LE(form->minimumHeight(), area.height());
  // The screen whole, frame included.
  EXPECT_TRUE(area.contains(form->frameGeometry()));
  EXPECT_EQ(form->frameGeometry().size(), area.size());
  // A small panel: the first size the window always had, in the middle.
  for (TMXElementBase* e : TMXElementBase::MXElementList.Items) {
    if (auto* w = dynamic_cast<TMXElement*>(e)) {
      w->SetLeft(10);
      w->SetTop(10);
    }
  }
  PlaceMainWindow(form, true);
  const QSize frame = form->frameGeometry().size() - form->size();
  const QSize expected = DefaultWindowSize.boundedTo(area.size() - frame);
  EXPECT_EQ(form->size(), expected);
  const QRect g = form->frameGeometry();
  EXPECT_LE(std::abs((g.left() - area.left()) - (area.right() - g.right())), 1);
  EXPECT_LE(std::abs((g.top() - area.top()) - (area.bottom() - g.bottom())), 1);
}

// The program itself on a 1600 x 900 screen at each scale factor: its
// window, saved by --screenshot in the screen's pixels, never exceeds the
// screen (at scale 2 the designed minimum of 820 would be 1640 pixels).
TEST(WindowSizeProgram, FirstWindowFitsTheScreenAtEveryScale) {
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  const QString screens = dir.filePath(QStringLiteral("screens.json"));
  {
    QFile f(screens);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(R"({"screens": [{"name": "A", "x": 0, "y": 0, "width": 1600, "height": 900,
                             "logicalDpi": 96, "logicalBpi": 96, "dpr": 1}]})");
  }
  const QString small = dir.filePath(QStringLiteral("klein.mrdx"));
  const QString large = dir.filePath(QStringLiteral("gross.mrdx"));
  for (const auto& [file, text] : {std::pair{small, "MXNUMERICDISP\nposition x=10 y=10\nsize x=200 y=40\n"},
                                   std::pair{large, "MXNUMERICDISP\nposition x=2000 y=1400\nsize x=290 y=40\n"}}) {
    QFile f(file);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(text);
  }
  const QString demo = QStringLiteral(MERIDAX_EXAMPLES "/demo.mrdx");
  // The window in screen pixels; 0: the screen's, less the window frame.
  struct Case {
    const char* scale;
    QString project;
    QSize picture;
  };
  const Case cases[] = {
      {"1", QString(), QSize(954, 463)},  {"1", small, QSize(954, 463)},
      {"1", demo, QSize(938 + 400, 738 + 120)}, {"1", large, QSize(0, 0)},
      {"1.5", QString(), QSize(1431, 695)}, {"1.5", large, QSize(0, 0)},
      {"2", QString(), QSize(0, 0)},      {"2", small, QSize(0, 0)},
      {"2", large, QSize(0, 0)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string("scale ") + c.scale + " " + c.project.toStdString());
    const QString png = dir.filePath(QStringLiteral("fenster.png"));
    QFile::remove(png);
    QProcess program;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen:configfile=") + screens);
    env.insert(QStringLiteral("QT_SCALE_FACTOR"), QString::fromLatin1(c.scale));
    program.setProcessEnvironment(env);
    QStringList args{QStringLiteral("--screenshot"), png};
    if (!c.project.isEmpty()) args << c.project;
    program.start(QStringLiteral(MERIDAX_APP), args);
    ASSERT_TRUE(program.waitForFinished(60000));
    ASSERT_EQ(program.exitCode(), 0) << program.readAllStandardError().toStdString();
    const QSize picture = QImage(png).size();
    EXPECT_LE(picture.width(), 1600);
    EXPECT_LE(picture.height(), 900);
    if (c.picture.width() > 0) EXPECT_EQ(picture.width(), c.picture.width());
    else EXPECT_GE(picture.width(), 1600 - 16);
    if (c.picture.height() > 0) EXPECT_EQ(picture.height(), c.picture.height());
    else EXPECT_GE(picture.height(), 900 - 16);
  }
}

}  // namespace
