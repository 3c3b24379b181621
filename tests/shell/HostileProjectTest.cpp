// Tiny hostile project files opened in the real application: every number
// that reaches a setter is held to its limit before it can size a text, a
// picture or a loop, so none of them stalls or exhausts the program.
#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QMessageBox>
#include <QTemporaryDir>
#include <QTest>

#include <sys/stat.h>
#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <thread>

#include "editing/EditPanel.h"
#include "editing/PropertyEditor.h"
#include "instruments/FileRec.h"
#include "instruments/Limits.h"
#include "instruments/NumberEntry.h"
#include "instruments/Slider.h"
#include "link/Terminal.h"
#include "shell/TabBar.h"
#include "support/PeakMemory.h"
#include "support/PipeRescuer.h"
#include "support/UserInput.h"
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
      {"size 0 (a line no pointer finds): loads at the smallest size", "MXNUMERICDISP\r\nsize x=0 y=0\r\n",
       [](TMXNumericDisp* d) { EXPECT_EQ(d->size(), QSize(MinInstrumentSize, MinInstrumentSize)); }},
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

// The setting controls' ranges from anyone: no range, step or decimals
// makes a slider with billions of positions, a step of 0 or below, or an
// entry that takes what it should refuse.
TEST_F(HostileProjectTest, ControlRangesAreHeldToTheirLimits) {
  const std::string huge = "1" + std::string(30, '0');
  open("MXSLIDER\r\nminimum " + huge + "\r\nmaximum -" + huge + "\r\nstep 0,0000000000000000001\r\n");
  auto* slider = FirstOf<TMXSlider>();
  ASSERT_NE(slider, nullptr);
  EXPECT_EQ(slider->Minimum, MaxControlMagnitude);
  EXPECT_EQ(slider->Maximum, -MaxControlMagnitude);
  EXPECT_LE(slider->Bar->maximum(), MaxSliderPositions);
  EXPECT_FALSE(slider->grab().isNull());

  for (const char* step : {"0", "-5", "nan", "inf"}) {
    SCOPED_TRACE(step);
    open(std::string("MXSLIDER\r\nstep ") + step + "\r\n");
    slider = FirstOf<TMXSlider>();
    ASSERT_NE(slider, nullptr);
    EXPECT_EQ(slider->Step, 1.0) << "refused: the default stays";
    EXPECT_EQ(slider->Bar->maximum(), 100);
  }

  open("MXNUMINPUT\r\nminimum 5\r\nmaximum -5\r\ndecimal 2000000000\r\n");
  auto* entry = FirstOf<TMXNumberEntry>();
  ASSERT_NE(entry, nullptr);
  EXPECT_EQ(entry->Decimal, 10);
  double v = 0;
  EXPECT_TRUE(entry->Check(QStringLiteral("0,5"), v).isEmpty()) << "the range between the two ends";
  EXPECT_FALSE(entry->Check(QStringLiteral("6"), v).isEmpty());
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


// Recorders named by a project from elsewhere, in the real application:
// nothing outside the project's folder, no project file, no special file
// and no file holding something else is written without the user's yes, two
// recorders never share a file, and a file deleted while recording is
// noticed. The project lies in "projekt/", the user's own files in
// "anderswo/".
class HostileRecorderTest : public ShellFixture {
 protected:
  void SetUp() override {
    ShellFixture::SetUp();
    ASSERT_TRUE(QDir().mkpath(projectDir()));
    ASSERT_TRUE(QDir().mkpath(elsewhere()));
    TMXFileRec::Ask = [this](const QString& q) {
      questions << q;
      return answer;
    };
  }
  void TearDown() override {
    closeMessages();
    TMXFileRec::ForgetConsents();
    ShellFixture::TearDown();
  }
  QString projectDir() const { return dir.filePath(QStringLiteral("projekt")); }
  QString projectFile() const { return projectDir() + QStringLiteral("/p.mrdx"); }
  QString elsewhere() const { return dir.filePath(QStringLiteral("anderswo")); }
  static std::string recorder(const std::string& name, const std::string& file) {
    return "MXFILEREC\r\ndenom \"" + name + "\"\r\nsource \"#1\"\r\nfile \"" + file + "\"\r\n";
  }
  static void put(const QString& path, const QByteArray& bytes) {
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(bytes);
  }
  static QByteArray bytes(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
  }
  void open(const std::string& blocks) {
    put(projectFile(), QByteArray::fromStdString(blocks));
    ASSERT_TRUE(shell->FileHandling->OpenFile(projectFile().toStdString()));
  }
  // "Verbinden" clicked in run mode; returns how long the click held the UI thread.
  qint64 connect() {
    UserClick(form->MenuBar->TabElement[0]);
    QElapsedTimer held;
    held.start();
    UserClick(form->ButtonConnect);
    EXPECT_EQ(form->StatusLabel->text(), "Verbunden");
    return held.elapsed();
  }
  // Values on channel 1 as the device sends them, written by every recorder.
  void values(std::initializer_list<int> list) {
    for (int v : list) {
      TDecoderLockGuard lock(*Terminal, this);
      Terminal->Decoder("#1F" + std::to_string(v) + ";");
    }
    for (TMXElementBase* e : TMXElementBase::MXElementList.Items)
      if (auto* r = dynamic_cast<TMXFileRec*>(e)) {
        r->ScreenUpdate();
        r->Recorder.Sync();
        r->ScreenUpdate();
      }
  }
  void disconnect() { UserClick(form->ButtonDisconnect); }
  // The texts of the message boxes the user sees.
  static QStringList messages() {
    QStringList out;
    for (QWidget* w : QApplication::topLevelWidgets())
      if (auto* box = qobject_cast<QMessageBox*>(w); box && box->isVisible()) out << box->text();
    return out;
  }
  static void closeMessages() {
    for (QWidget* w : QApplication::topLevelWidgets())
      if (auto* box = qobject_cast<QMessageBox*>(w); box && box->isVisible()) box->close();
    QCoreApplication::processEvents();
  }

  QTemporaryDir dir;
  QStringList questions;
  bool answer = false;
};

TEST_F(HostileRecorderTest, ForeignFilesStayUntouched) {
  const QByteArray bashrc = "export PATH=/bin\n", thesis = "Kapitel 1\nEs war einmal\n";
  const struct {
    const char* what;
    QString victim;  // "" the project file itself
    QByteArray content;
    std::string file;  // the recorder's setting ("" the victim's absolute path)
    bool asked;
    const char* told;
  } cases[] = {
      {"an absolute path outside, answered Nein", elsewhere() + "/bashrc", bashrc, "", true, "abgelehnt"},
      {"climbing out of the folder", elsewhere() + "/bashrc", bashrc, "../anderswo/bashrc", false,
       "führt aus dem Projektordner hinaus"},
      {"the project's own file", "", {}, "p.mrdx", false, "ist die Projektdatei selbst"},
      {"another project", projectDir() + "/alt.mrdx", "MXLED\r\n", "alt.mrdx", false, "ist eine Projektdatei"},
      {"a thesis beside the project, answered Nein", projectDir() + "/arbeit.txt", thesis, "arbeit.txt", true,
       "abgelehnt"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    questions.clear();
    closeMessages();
    const QString victim = QString(c.victim).isEmpty() ? projectFile() : c.victim;
    if (!c.content.isEmpty()) put(victim, c.content);
    const std::string file = c.file.empty() ? victim.toStdString() : c.file;
    open(recorder("Rekorder", file));
    const QByteArray before = bytes(victim);
    connect();
    values({1, 2, 3});
    disconnect();
    EXPECT_EQ(bytes(victim), before);
    EXPECT_EQ(questions.size(), c.asked ? 1 : 0);
    if (c.asked && !questions.isEmpty()) {
      EXPECT_TRUE(questions[0].contains(victim)) << questions[0].toStdString();
    }
    const QString told = messages().join('\n');
    EXPECT_TRUE(told.contains(QString::fromUtf8(c.told))) << told.toStdString();
    EXPECT_TRUE(told.contains("Er zeichnet bei dieser Verbindung nichts auf")) << told.toStdString();
  }
  // The project opens again as it was.
  EXPECT_TRUE(shell->FileHandling->OpenFile(projectFile().toStdString()));
}

// "Ja" to an empty file outside: recorded there.
TEST_F(HostileRecorderTest, AYesRecordsOutside) {
  const QString target = elsewhere() + "/messung.dat";
  open(recorder("Rekorder", target.toStdString()));
  answer = true;
  connect();
  values({7});
  disconnect();
  ASSERT_EQ(questions.size(), 1);
  EXPECT_TRUE(bytes(target).endsWith("1 7\n")) << bytes(target).toStdString();
  EXPECT_TRUE(messages().isEmpty()) << messages().join('\n').toStdString();
}

// A named pipe would hold "Verbinden" in open() until someone reads it: it
// is refused at once. A rescuer reads after 5 s so that a regression fails
// rather than hangs.
TEST_F(HostileRecorderTest, APipeIsRefusedWithoutWaiting) {
  const QString pipe = projectDir() + "/rohr";
  ASSERT_EQ(::mkfifo(QFile::encodeName(pipe).constData(), 0600), 0);
  open(recorder("Rekorder", "rohr"));
  TPipeRescuer rescuer(pipe);
  connect();
  EXPECT_FALSE(rescuer.Done()) << "\"Verbinden\" waited for a reader of the pipe";
  disconnect();
  const QString told = messages().join('\n');
  EXPECT_TRUE(told.contains("benannte Pipe")) << told.toStdString();
}

// Two recorders of a new panel, both on "record.dat" as every recorder was
// before: neither writes, one message names both.
TEST_F(HostileRecorderTest, TwoRecordersOnOneFileAreBothRefused) {
  const QString shared = projectDir() + "/record.dat";
  put(shared, "--- 14.12.2025 13:45:12 ---\n1 42\n");
  open(recorder("Druck", "record.dat") + recorder("Temperatur", "record.dat"));
  connect();
  values({1, 2});
  disconnect();
  EXPECT_EQ(bytes(shared), "--- 14.12.2025 13:45:12 ---\n1 42\n");
  const QStringList told = messages();
  ASSERT_EQ(told.size(), 1) << told.join('\n').toStdString();
  EXPECT_TRUE(told[0].contains("„Druck“ und „Temperatur“ schreiben beide in")) << told[0].toStdString();
  EXPECT_EQ(told[0].count(QStringLiteral("schreiben beide")), 1);
}

// The record deleted while recording: told, and the lines that follow go to
// a new file under the name, after a header.
TEST_F(HostileRecorderTest, ADeletedRecordIsNoticed) {
  open(recorder("Rekorder", "werte.dat"));
  const QString record = projectDir() + "/werte.dat";
  connect();
  values({1});
  ASSERT_TRUE(QFile::remove(record));
  values({2, 3});
  disconnect();
  const QByteArray now = bytes(record);
  EXPECT_TRUE(now.startsWith("--- ")) << now.toStdString();
  EXPECT_TRUE(now.endsWith("\n2 2\n3 3\n")) << now.toStdString();
  const QString told = messages().join('\n');
  EXPECT_TRUE(told.contains("gelöscht oder ersetzt")) << told.toStdString();
}


// Push buttons and string senders of 10000 x 10000 pixels: a style draws a
// button's bevel into a picture of its whole size (400 MB each, on every
// paint). Painting the panel with 20 of them stays far below that.
TEST_F(HostileProjectTest, HugeButtonsPaintInBoundedMemory) {
  std::string text;
  for (int i = 0; i < 10; ++i) {
    text += "MXBUTTON\r\nsource \"#5\"\r\nposition x=" + std::to_string(i * 5) + " y=0\r\nsize x=10000 y=10000\r\n";
    text += "MXSTRINGSEND\r\nsource \"#6\"\r\nposition x=0 y=" + std::to_string(i * 5) + "\r\nsize x=10000 y=10000\r\n";
  }
  const QString name = dir.filePath(QStringLiteral("gross.mrdx"));
  QFile f(name);
  ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
  f.write(text.data(), static_cast<qint64>(text.size()));
  f.close();
  ASSERT_TRUE(shell->FileHandling->OpenFile(name.toStdString()));
  ASSERT_EQ(TMXElementBase::MXElementList.Count(), 20);
  UserClick(form->MenuBar->TabElement[0]);  // run mode: the buttons themselves show
  QCoreApplication::processEvents();
  if (!ResetPeakResident()) GTEST_SKIP() << "the system does not reset the peak resident set";
  const long before = PeakResidentKiB();
  for (int round = 0; round < 3; ++round) {
    for (TMXElementBase* e : TMXElementBase::MXElementList.Items)
      if (auto* w = dynamic_cast<QWidget*>(e)) w->repaint();
    form->repaint();
    QCoreApplication::processEvents();
  }
  const long grown = PeakResidentKiB() - before;
  EXPECT_LT(grown, 64 * 1024) << "the paints took " << grown / 1024 << " MB at their peak";
  std::printf("painting 20 huge buttons three times raised the peak by %ld KiB\n", grown);
}

}  // namespace
