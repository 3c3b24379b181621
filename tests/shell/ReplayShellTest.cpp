// The replay in the whole application: the demo's capture played "so
// schnell wie möglich" into the demo panel leaves every channel, display
// and recorder line as the capture has them; the page sets a replay up.
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QStackedWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>
#include <map>

#include "instruments/FileRec.h"
#include "instruments/NumericDisp.h"
#include "link/CaptureReader.h"
#include "link/ReplayPort.h"
#include "link/Terminal.h"
#include "shell/InterfaceSheet.h"
#include "shell/PortBoxes.h"
#include "shell/ReplayPage.h"
#include "shell/TabBar.h"
#include "support/EngineFixture.h"
#include "support/ShellFixture.h"
#include "support/UserInput.h"

namespace {

class ReplayShellTest : public ShellFixture {
 protected:
  bool waitFor(const std::function<bool()>& done, int ms = 20000) {
    QElapsedTimer clock;
    clock.start();
    while (!done() && clock.elapsed() < ms) QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    return done();
  }
  TReplayPort* replay() const {
    for (TMXPort* p : TMXPort::PortList)
      if (auto* r = dynamic_cast<TReplayPort*>(p)) return r;
    return nullptr;
  }
  TPortBox* boxOf(TMXPort* port) const { return dynamic_cast<TPortBox*>(port->OwnedPortBox.get()); }
  // The sheet by its tab: 0 run, 4 interface.
  void showSheet(int tab) { UserClick(form->MenuBar->TabElement[tab]); }
  static void typeAndEnter(QLineEdit* edit, const QString& text) {
    edit->selectAll();
    QTest::keyClick(edit, Qt::Key_Backspace);
    QTest::keyClicks(edit, text);
    QTest::keyClick(edit, Qt::Key_Return);
  }
  TMXNumericDisp* display(const std::string& name) {
    for (TMXElementBase* e : TMXElementBase::MXElementList.Items)
      if (auto* d = dynamic_cast<TMXNumericDisp*>(e); d && d->MXCDenom == name) return d;
    return nullptr;
  }
  QTemporaryDir dir;
};

// What the capture leaves in the channels, read on its own: the last number
// and text of each channel, and every value of the counter on channel 5.
struct Expected {
  std::map<int, double> values;
  std::map<int, std::string> texts;
  std::vector<double> counter;
};

Expected expectedFrom(const QString& path) {
  Expected e;
  TCaptureReader reader;
  std::string why;
  if (!reader.Open(path.toStdString(), why)) return e;
  TCaptureEntry entry;
  while (reader.Next(entry)) {
    const std::string& p = entry.Payload;
    if (entry.Tag != 'E' || p.size() < 4 || p[0] != '#' || p.back() != ';') continue;
    const size_t type = p.find_first_of("FS");
    const int channel = std::stoi(p.substr(1, type - 1));
    const std::string payload = p.substr(type + 1, p.size() - type - 2);
    if (channel == 0) continue;
    if (p[type] == 'S') {
      e.texts[channel] = payload;
    } else {
      bool ok = false;
      const double v = GetDouble(payload, ok);
      if (!ok) continue;
      e.values[channel] = v;
      if (channel == 5) e.counter.push_back(v);
    }
  }
  return e;
}

// The demo's capture into the demo panel at full speed, loop off, set on
// the replay's page as a user sets it: every channel ends as captured, the
// displays show it, the recorder wrote each counter value once, in order;
// the port says "Ende der Wiedergabe" and the link stays up.
TEST_F(ReplayShellTest, DemoCaptureAtFullSpeedEndsAsCaptured) {
  const QString project = dir.filePath("demo-replay.mrdx");
  const QString capture = dir.filePath("demo.mxcap");
  ASSERT_TRUE(QFile::copy(MERIDAX_EXAMPLES "/demo-replay.mrdx", project));
  ASSERT_TRUE(QFile::copy(MERIDAX_EXAMPLES "/demo.mxcap", capture));
  ASSERT_TRUE(shell->FileHandling->OpenFile(project.toStdString()));
  TReplayPort* port = replay();
  ASSERT_NE(port, nullptr);
  ASSERT_EQ(TMXPort::PortList.size(), 1u);
  EXPECT_EQ(port->File, "demo.mxcap");  // in the project's folder

  showSheet(4);
  TReplayPage* page = shell->InterfaceSheet->PageReplay;
  UserClick(boxOf(port), QPoint(300, 10));
  ASSERT_EQ(shell->InterfaceSheet->Notebook1->currentWidget(), page);
  EXPECT_EQ(page->EditFile->text(), "demo.mxcap");
  EXPECT_TRUE(page->CheckLoop->isChecked());
  UserClick(page->CheckLoop, QPoint(8, page->CheckLoop->height() / 2));
  page->ComboSpeed->setFocus();
  QTest::keyClick(page->ComboSpeed, Qt::Key_End);
  EXPECT_EQ(page->ComboSpeed->currentText(), "so schnell wie möglich");
  EXPECT_EQ(port->Speed, replay::Fastest);
  EXPECT_FALSE(port->Loop);
  EXPECT_EQ(boxOf(port)->LblSettings->text(), "demo.mxcap | so schnell wie möglich |");

  showSheet(0);
  UserClick(form->ButtonConnect);
  ASSERT_EQ(form->StatusLabel->text(), "Verbunden");
  ASSERT_TRUE(waitFor([&] { return port->Finished() && boxOf(port)->LblNote->text() == "Ende der Wiedergabe"; }))
      << boxOf(port)->LblNote->text().toStdString();
  EXPECT_EQ(form->StatusLabel->text(), "Verbunden");

  const Expected expected = expectedFrom(capture);
  ASSERT_GT(expected.counter.size(), 100u);
  for (const auto& [channel, value] : expected.values) EXPECT_EQ(ChannelValue(*Terminal, channel), value) << channel;
  for (const auto& [channel, text] : expected.texts) EXPECT_EQ(ChannelText(*Terminal, channel), text) << channel;
  UserClick(form->ButtonDisconnect);  // the displays' last screen update, the recorder's file closed
  EXPECT_EQ(QString(display("Zähler")->LblNumber->text()).replace(',', '.').toDouble(), expected.counter.back());

  QFile f(dir.filePath("zaehler.csv"));
  ASSERT_TRUE(f.open(QIODevice::ReadOnly));
  std::vector<double> recorded;
  int number = 0;
  for (const QByteArray& line : f.readAll().split('\n')) {
    if (line.isEmpty() || line == "sep=;" || line.startsWith("--- ")) continue;
    const QList<QByteArray> cells = line.split(';');
    ASSERT_EQ(cells.size(), 4) << line.toStdString();
    EXPECT_EQ(cells[0].toInt(), ++number);
    recorded.push_back(QString::fromUtf8(cells[2]).replace(',', '.').toDouble());
  }
  EXPECT_EQ(recorded, expected.counter);
}

// A replay added on the interface page and set up there: the box tells its
// settings, a start that is no number is refused in its field.
TEST_F(ReplayShellTest, PageSetsUpANewReplay) {
  showSheet(4);
  UserClick(form->ButtonAddReplay);
  TReplayPort* port = replay();
  ASSERT_NE(port, nullptr);
  TPortBox* box = boxOf(port);
  EXPECT_EQ(box->LblTitel->text(), "Wiedergabe");
  EXPECT_EQ(box->LblSettings->text(), "keine Datei | 1× |");
  UserClick(box, QPoint(300, 10));
  TReplayPage* page = shell->InterfaceSheet->PageReplay;
  ASSERT_TRUE(page->isVisible());

  typeAndEnter(page->EditFile, "mitschnitte/lauf 3.mxcap.gz");
  EXPECT_EQ(port->File, "mitschnitte/lauf 3.mxcap.gz");
  typeAndEnter(page->EditOffset, "zwoelf");
  EXPECT_EQ(port->OffsetSeconds, 0.0);
  EXPECT_EQ(page->LblMessage->text(), "Der Start muss eine Zahl von Sekunden ab 0 sein (z. B. 12,5).");
  typeAndEnter(page->EditOffset, "12,5");
  EXPECT_EQ(port->OffsetSeconds, 12.5);
  EXPECT_EQ(page->LblMessage->text(), "");
  UserClick(page->CheckLoop, QPoint(8, page->CheckLoop->height() / 2));
  EXPECT_TRUE(port->Loop);
  EXPECT_EQ(box->LblSettings->text(), "lauf 3.mxcap.gz | 1× | Schleife |");

  // The chooser names a capture in the project's folder by its own name.
  page->ProjectFolder = [this] { return dir.path() + "/"; };
  page->ChooseFile = [this](const QString& folder) {
    EXPECT_EQ(folder, dir.path() + "/");
    return dir.filePath("gewählt.mxcap");
  };
  UserClick(page->ButtonChoose);
  EXPECT_EQ(port->File, "gewählt.mxcap");
}

// A project may come from anyone: a capture it names outside its folder
// (a fixed path, or a name leading out with "..") is read only after a yes
// at "Verbinden"; "Nein" leaves the replay unconnected and reads nothing. A
// name the user typed on the page is the user's own choice: no question.
TEST_F(ReplayShellTest, ACaptureOutsideTheProjectsFolderIsReadOnlyAfterAYes) {
  ASSERT_TRUE(QDir(dir.path()).mkpath("projekt"));
  ASSERT_TRUE(QDir(dir.path()).mkpath("anderswo"));
  const QString capture = dir.filePath("anderswo/fremd.mxcap");
  ASSERT_TRUE(QFile::copy(MERIDAX_EXAMPLES "/demo.mxcap", capture));
  QStringList questions;
  bool answer = false;
  TMXFileRec::Ask = [&](const QString& question) {
    questions << question;
    return answer;
  };
  for (const QString& name : {capture, QStringLiteral("../anderswo/fremd.mxcap")}) {
    SCOPED_TRACE(name.toStdString());
    questions.clear();
    const QString project = dir.filePath("projekt/p.mrdx");
    QFile::remove(project);
    QFile f(project);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("MXREPLAY\nfile \"" + name.toUtf8() + "\"\nspeed 3\nloop false\noffset 0\n");
    f.close();
    ASSERT_TRUE(shell->FileHandling->OpenFile(project.toStdString()));
    TReplayPort* port = replay();
    ASSERT_NE(port, nullptr);

    showSheet(0);
    answer = false;
    UserClick(form->ButtonConnect);
    ASSERT_EQ(questions.size(), 1);
    EXPECT_TRUE(questions[0].contains("außerhalb des Projektordners")) << questions[0].toStdString();
    // Named as it is found, without the way out of the folder.
    EXPECT_TRUE(questions[0].contains(QDir::toNativeSeparators(capture))) << questions[0].toStdString();
    EXPECT_FALSE(port->Connected);
    EXPECT_EQ(port->Fed(), 0u);
    EXPECT_NE(port->LastError.find("ohne Zustimmung nicht gelesen"), std::string::npos) << port->LastError;
    UserClick(form->ButtonDisconnect);

    answer = true;
    UserClick(form->ButtonConnect);
    EXPECT_EQ(questions.size(), 2);
    ASSERT_TRUE(port->Connected);
    ASSERT_TRUE(waitFor([&] { return port->Finished(); }));
    EXPECT_GT(port->Fed(), 100u);
    UserClick(form->ButtonDisconnect);
    UserClick(form->ButtonConnect);  // a yes holds while the project is open
    EXPECT_EQ(questions.size(), 2);
    EXPECT_TRUE(port->Connected);
    UserClick(form->ButtonDisconnect);
  }

  // Typed on the page by the user: read without a question.
  questions.clear();
  shell->FileHandling->DateiReset();
  showSheet(4);
  UserClick(form->ButtonAddReplay);
  TReplayPort* port = replay();
  ASSERT_NE(port, nullptr);
  UserClick(boxOf(port), QPoint(300, 10));
  typeAndEnter(shell->InterfaceSheet->PageReplay->EditFile, capture);
  showSheet(0);
  UserClick(form->ButtonConnect);
  EXPECT_TRUE(questions.isEmpty());
  EXPECT_TRUE(port->Connected);
  UserClick(form->ButtonDisconnect);
}

}  // namespace
