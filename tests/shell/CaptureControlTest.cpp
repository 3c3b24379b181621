// The run page's "Mitschnitt": switched on and off by the user's clicks, the
// default file beside the project, a chosen file, refusals and the question
// before an old capture is replaced, and "Neu" ending a capture.

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QLabel>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>
#include <tuple>

#include "project/FileLoad.h"
#include "shell/CaptureControl.h"
#include "shell/TabBar.h"
#include "support/ShellFixture.h"
#include "support/UserInput.h"

namespace {

// Drives the capture control through user clicks, then compares labels, switch state and the bytes
// on disk. The fixture swaps the control's three static dialog hooks for lambdas that log each
// call, two of them returning `choice` or `answer`, so a test sets those members before the click
// that needs them. The project name points into a temporary folder, which keeps default captures
// inside `dir`, though no project file is written there. FileBytes gives the same empty array for
// an empty file and for one that cannot be opened.
QByteArray FileBytes(const QString& path) {
  QFile f(path);
  return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

class CaptureControlTest : public ShellFixture {
 protected:
  void SetUp() override {
    ShellFixture::SetUp();
    // Taken before the first hook is replaced: the lambdas below capture this fixture and the
    // hooks are static, so they would outlive it unless TearDown puts these back.
    saved = {TCaptureControl::ChooseFile, TCaptureControl::AskReplace, TCaptureControl::ShowProblem};
    TCaptureControl::ChooseFile = [this](QWidget*, const QString& suggestion) {
      suggestions << suggestion;
      return choice;
    };
    TCaptureControl::AskReplace = [this](QWidget*, const QString& question) {
      questions << question;
      return answer;
    };
    TCaptureControl::ShowProblem = [this](QWidget*, const QString& text) { problems << text; };
    TFileLoad::ProjectFileName = dir.filePath(QStringLiteral("labor.mrdx")).toStdString();
    control = shell->Capture;
    ASSERT_TRUE(control);
    UserClick(form->MenuBar->TabElement[0]);  // "Ausführen"
  }
  // The base goes down first, with the fake hooks still in place, so a hook called while the shell
  // closes ends in the lists and not in a real dialog. The project name is static too and would
  // carry over into the next test.
  void TearDown() override {
    ShellFixture::TearDown();
    TFileLoad::ProjectFileName.clear();
    std::tie(TCaptureControl::ChooseFile, TCaptureControl::AskReplace, TCaptureControl::ShowProblem) = saved;
  }
  // What the writer wrote reaches the labels at their next refresh.
  void waitWritten(uint64_t n) {
    // Waits up to 300 times 10 ms, about 3 s, with the event loop turning. Running out of time is
    // not reported here; the caller's checks have to show it.
    for (int i = 0; i < 300 && control->Writer().Written() < n; ++i) QTest::qWait(10);
    control->Refresh();
  }

  QTemporaryDir dir;
  TCaptureControl* control = nullptr;
  QString choice;
  bool answer = false;
  QStringList suggestions, questions, problems;
  std::tuple<decltype(TCaptureControl::ChooseFile), decltype(TCaptureControl::AskReplace),
             decltype(TCaptureControl::ShowProblem)>
      saved;
};

TEST_F(CaptureControlTest, SwitchedOnBesideTheProjectItRecordsTheInputFieldAndOffWritesIt) {
  UserClick(control->Switch);
  ASSERT_TRUE(control->Capturing()) << problems.join('\n').toStdString();
  EXPECT_TRUE(control->Switch->isChecked());
  // The file must exist as soon as the capture is on, before any command has come in.
  const QStringList files = QDir(dir.path()).entryList({QStringLiteral("*.mxcap")});
  ASSERT_EQ(files.size(), 1);
  // Only the digit counts are checked, since the stamp changes with each run; CaptureDefaultPath
  // below pins the layout with a fixed time.
  EXPECT_TRUE(QRegularExpression(QStringLiteral("^labor-\\d{8}-\\d{6}\\.mxcap$")).match(files[0]).hasMatch())
      << files[0].toStdString();
  EXPECT_EQ(control->FileLabel->text(), files[0]);

  UserClick(form->BitBtnRecvSimu);  // "Eingang": #1F10; as if a device sent it
  waitWritten(1);
  EXPECT_EQ(control->CountLabel->text(), QStringLiteral("Befehle: 1"));
  EXPECT_FALSE(control->LostLabel->isVisible());

  UserClick(control->Switch);
  EXPECT_FALSE(control->Capturing());
  EXPECT_FALSE(control->Switch->isChecked());
  const QList<QByteArray> lines = FileBytes(dir.filePath(files[0])).split('\n');
  // The header, one command and the empty piece that split leaves after the last newline make
  // three.
  ASSERT_GE(lines.size(), 3);
  EXPECT_TRUE(lines[0].startsWith("MXCAP 1 ") && lines[0].endsWith(" labor.mrdx")) << lines[0].toStdString();
  EXPECT_TRUE(QRegularExpression(QStringLiteral("^\\d+ 0 E #1F10;$")).match(QString::fromUtf8(lines[1])).hasMatch())
      << lines[1].toStdString();
  // Off: what was written stays in view.
  EXPECT_EQ(control->CountLabel->text(), QStringLiteral("Befehle: 1"));
}

TEST_F(CaptureControlTest, AChosenFileIsUsedAndOneThatCannotBeWrittenIsRefused) {
  // The folder `fehlt` is never created. Choosing the path brings no refusal yet; that comes when
  // the switch is clicked, and the switch must then stand unchecked again.
  choice = dir.filePath(QStringLiteral("fehlt/x.mxcap"));
  UserClick(control->Choose);
  ASSERT_EQ(suggestions.size(), 1);
  EXPECT_TRUE(suggestions[0].startsWith(dir.filePath(QStringLiteral("labor-")))) << suggestions[0].toStdString();
  UserClick(control->Switch);
  EXPECT_FALSE(control->Capturing());
  EXPECT_FALSE(control->Switch->isChecked());
  ASSERT_EQ(problems.size(), 1);
  EXPECT_TRUE(problems[0].contains(QStringLiteral("Ordner nicht gefunden"))) << problems[0].toStdString();

  choice = dir.filePath(QStringLiteral("notizen.mxcap"));
  {
    // The block's end closes the file, which puts the notes on disk before the control looks at
    // them.
    QFile notes(choice);
    ASSERT_TRUE(notes.open(QIODevice::WriteOnly));
    notes.write("meine Notizen\n");
  }
  UserClick(control->Choose);
  UserClick(control->Switch);
  EXPECT_FALSE(control->Capturing());
  // `problems` grows through the whole test, so the second refusal is entry 1.
  ASSERT_EQ(problems.size(), 2);
  EXPECT_TRUE(problems[1].contains(QStringLiteral("kein Mitschnitt"))) << problems[1].toStdString();
  EXPECT_EQ(FileBytes(choice), QByteArray("meine Notizen\n"));

  choice = dir.filePath(QStringLiteral("s.mxcap.gz"));
  UserClick(control->Choose);
  EXPECT_EQ(control->FileLabel->text(), QStringLiteral("s.mxcap.gz"));
  UserClick(control->Switch);
  ASSERT_TRUE(control->Capturing());
  UserClick(control->Switch);
  // Every gzip file starts with the bytes 1f 8b. No command was sent, so even a capture without
  // commands must come out compressed.
  EXPECT_TRUE(FileBytes(choice).startsWith("\x1f\x8b"));
  EXPECT_TRUE(questions.isEmpty());  // the dialog asked about replacing
}

TEST_F(CaptureControlTest, AnOldCaptureIsReplacedOnlyAfterAYes) {
  choice = dir.filePath(QStringLiteral("s.mxcap"));
  UserClick(control->Choose);
  UserClick(control->Switch);
  UserClick(form->BitBtnRecvSimu);
  UserClick(control->Switch);
  // No waitWritten is needed before reading: switching off writes what is still pending.
  const QByteArray first = FileBytes(choice);
  ASSERT_TRUE(first.contains(" 0 E #1F10;\n"));

  answer = false;
  UserClick(control->Switch);
  // The list holds every question since the test began, so a single entry also shows that the
  // first start, with no file there yet, asked nothing.
  EXPECT_EQ(questions, QStringList{QStringLiteral("Den Mitschnitt „s.mxcap“ ersetzen?")});
  EXPECT_FALSE(control->Capturing());
  EXPECT_FALSE(control->Switch->isChecked());
  EXPECT_EQ(FileBytes(choice), first);

  answer = true;
  UserClick(control->Switch);
  EXPECT_TRUE(control->Capturing());
  UserClick(control->Switch);
  // No command was sent during the second capture, so finding #1F10; here would mean the old
  // content was kept or appended to.
  EXPECT_FALSE(FileBytes(choice).contains("#1F10;"));
}

TEST_F(CaptureControlTest, NewProjectEndsTheCapture) {
  UserClick(control->Switch);
  ASSERT_TRUE(control->Capturing());
  // Nobody clicks the switch after this, so both checks below depend on the reset alone.
  shell->FileHandling->DateiReset();
  EXPECT_FALSE(control->Capturing());
  EXPECT_FALSE(control->Switch->isChecked());
}

TEST(CaptureDefaultPath, BesideTheProjectOrInTheDocuments) {
  // Day, hour, minute and second have one digit each, so the expected 20261207-090503 also shows
  // the zero padding.
  const QDateTime when(QDate(2026, 12, 7), QTime(9, 5, 3));
  EXPECT_EQ(TCaptureControl::DefaultPath(QStringLiteral("/labor/Prüfstand 2.mrdx"), when),
            QStringLiteral("/labor/Prüfstand 2-20261207-090503.mxcap"));
  // Only the last suffix goes: b.c.mrdx leaves b.c.
  EXPECT_EQ(TCaptureControl::DefaultPath(QStringLiteral("/a/b.c.mrdx"), when), QStringLiteral("/a/b.c-20261207-090503.mxcap"));
  const QString none = TCaptureControl::DefaultPath(QString(), when);
  // Without a project the folder depends on the user's system, so just the end of the path is
  // compared.
  EXPECT_TRUE(none.endsWith(QStringLiteral("/mitschnitt-20261207-090503.mxcap"))) << none.toStdString();
}

}  // namespace
