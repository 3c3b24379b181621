// The command line: what each call does, and that the program answers a
// wrong call with a message and exit code 2 instead of starting.

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include "shell/CommandLine.h"
#include "shell/Version.h"

namespace {

using TAction = TCommandLine::TAction;

// Checks the command line at two levels: two tables of calls go straight through ParseCommandLine,
// and a shorter one runs the built program and looks at its exit code and output channels. The
// fixture first creates a real project file, a folder and a named pipe, so the parser's path
// checks meet an actual object of each kind. The parser tables name these by placeholders, which
// args() turns into the temporary paths before each call.
class CommandLineTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(dir.isValid());
    project = dir.filePath(QStringLiteral("labor.mrdx"));
    QFile file(project);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("MXNUMERICDISP\nposition x=10 y=10\n");
    file.close();
    // Folder and pipe carry the project ending as well, so they can only be refused for what they
    // are, not for their name.
    folder = dir.filePath(QStringLiteral("ordner.mrdx"));
    ASSERT_TRUE(QDir().mkdir(folder));
    fifo = dir.filePath(QStringLiteral("rohr.mrdx"));
    // Nothing ever opens the other end of this pipe, so a parser that opened it for an ordinary
    // blocking read would hang the test instead of failing it.
    ASSERT_EQ(::mkfifo(fifo.toLocal8Bit().constData(), 0600), 0);
  }
  // "$P" stands for the project, "$D" for a folder, "$F" for a pipe.
  QStringList args(std::initializer_list<const char*> list) const {
    // The program name comes first, as in the argument list of a real start: {"$P", "--connect"}
    // becomes meridax, the project's path, --connect.
    QStringList out{QStringLiteral("meridax")};
    for (const char* a : list) {
      QString s = QString::fromUtf8(a);
      s.replace(QStringLiteral("$P"), project).replace(QStringLiteral("$D"), folder).replace(QStringLiteral("$F"), fifo);
      out << s;
    }
    return out;
  }
  QTemporaryDir dir;
  QString project, folder, fifo;
};

TEST_F(CommandLineTest, StartsWithWhatTheCallAsksFor) {
  struct Case {
    // The strings' backing array lives as long as `cases` only because Case is an aggregate
    // initialised with braces in place. Giving Case a constructor that takes the list would leave
    // it dangling.
    std::initializer_list<const char*> args;
    bool project, run, connect;
    const char* screenshot;
  };
  // --connect switches run mode on by itself, the project may stand before or after the options,
  // and the PNG ending counts in upper case too. In the last row `offscreen` and `Fusion` must be
  // passed over as values of Qt's options, or they would be taken for project files.
  const Case cases[] = {
      {{}, false, false, false, ""},
      {{"$P"}, true, false, false, ""},
      {{"--run"}, false, true, false, ""},
      {{"--run", "$P"}, true, true, false, ""},
      {{"$P", "--connect"}, true, true, true, ""},
      {{"--screenshot", "bild.PNG", "$P"}, true, false, false, "bild.PNG"},
      {{"--screenshot=bild.png"}, false, false, false, "bild.png"},
      // Qt's own options go on to the application.
      {{"-platform", "offscreen", "-style", "Fusion", "-reverse", "$P"}, true, false, false, ""},
  };
  for (const Case& c : cases) {
    const QStringList call = args(c.args);
    SCOPED_TRACE(call.join(' ').toStdString());
    const TCommandLine line = ParseCommandLine(call);
    // A wrong action ends the whole test here, so later rows are not tried; the trace above names
    // the call that failed.
    ASSERT_EQ(line.Action, TAction::Start) << line.Text.toStdString();
    EXPECT_EQ(line.Project, c.project ? project : QString());
    EXPECT_EQ(line.Run, c.run);
    EXPECT_EQ(line.Connect, c.connect);
    EXPECT_EQ(line.Screenshot, QString::fromUtf8(c.screenshot));
  }
}

TEST_F(CommandLineTest, HelpVersionAndWrongCallsAnswerWithoutStarting) {
  struct Case {
    std::initializer_list<const char*> args;
    TAction action;
    int exitCode;
    const char* says;
  };
  // --connect alone is an error although --run alone starts, and -h wins even with a project
  // beside it. The version is spelled out in two rows, so a new version number means changing
  // them.
  const Case cases[] = {
      {{"--help"}, TAction::Help, 0, "Aufruf: meridax [Optionen] [Projekt.mrdx]"},
      {{"-h", "$P"}, TAction::Help, 0, "--connect"},
      {{"--version"}, TAction::Version, 0, "Meridax 0.31"},
      {{"-v"}, TAction::Version, 0, "Meridax 0.31"},
      {{"--gibt-es-nicht"}, TAction::Error, 2, "unbekannte Option „--gibt-es-nicht“"},
      {{"-x", "$P"}, TAction::Error, 2, "unbekannte Option „-x“"},
      {{"--run=1"}, TAction::Error, 2, "nicht lesbar"},
      {{"fehlt.mrdx"}, TAction::Error, 2, "Datei nicht gefunden: fehlt.mrdx"},
      {{"$D"}, TAction::Error, 2, "ist ein Ordner"},
      {{"$F"}, TAction::Error, 2, "keine gewöhnliche Datei"},  // would block the start
      {{"$P", "$P"}, TAction::Error, 2, "nur eine Projektdatei"},
      {{"--connect"}, TAction::Error, 2, "--connect braucht eine Projektdatei"},
      {{"$P", "--screenshot"}, TAction::Error, 2, "--screenshot braucht den Namen einer PNG-Datei"},
      {{"--screenshot", "bild.jpg", "$P"}, TAction::Error, 2, "nicht „bild.jpg“"},
  };
  for (const Case& c : cases) {
    const QStringList call = args(c.args);
    SCOPED_TRACE(call.join(' ').toStdString());
    const TCommandLine line = ParseCommandLine(call);
    EXPECT_EQ(line.Action, c.action);
    EXPECT_EQ(line.ExitCode, c.exitCode);
    EXPECT_TRUE(line.Text.contains(QString::fromUtf8(c.says))) << line.Text.toStdString();
    // Every refusal must also point the user to the help, whatever its reason.
    if (c.action == TAction::Error) {
      EXPECT_TRUE(line.Text.contains(QStringLiteral("meridax --help")));
    }
  }
}

// The real program, on a machine without a display: had it touched the
// window system before answering, Qt would abort it.
TEST_F(CommandLineTest, ProgramAnswersWithoutADisplay) {
  // These rows hold full QStrings because some arguments are paths known only after SetUp; no
  // placeholders are replaced here.
  struct Case {
    QStringList args;
    int exitCode;
    bool toStdout;
    QString says;
  };
  const Case cases[] = {
      {{QStringLiteral("--help")}, 0, true, QStringLiteral("--screenshot DATEI.png")},
      {{QStringLiteral("--version")}, 0, true, QStringLiteral("Meridax ") + MeridaxVersion()},
      {{QStringLiteral("--verbinden"), project}, 2, false, QStringLiteral("unbekannte Option „--verbinden“")},
      {{dir.filePath(QStringLiteral("fehlt.mrdx"))}, 2, false, QStringLiteral("Datei nicht gefunden")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args.join(' ').toStdString());
    QProcess program;
    // Starts from the caller's environment, so that settings such as library paths still reach the
    // program.
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.remove(QStringLiteral("DISPLAY"));
    env.remove(QStringLiteral("WAYLAND_DISPLAY"));
    // Replaces any platform inherited from the test run. With `offscreen` left in place, a program
    // that opened the window system too early would go unnoticed.
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    program.setProcessEnvironment(env);
    program.start(QStringLiteral(MERIDAX_APP), c.args);
    // Also false when the program could not be started at all, so a wrong MERIDAX_APP path ends
    // the test here.
    ASSERT_TRUE(program.waitForFinished(30000));
    // An abort shows as CrashExit, and the exit code below means something only after a normal
    // exit.
    EXPECT_EQ(program.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(program.exitCode(), c.exitCode);
    const QString out = QString::fromUtf8(program.readAllStandardOutput());
    const QString err = QString::fromUtf8(program.readAllStandardError());
    EXPECT_TRUE((c.toStdout ? out : err).contains(c.says)) << "out: " << out.toStdString() << "\nerr: " << err.toStdString();
    // The other channel must stay completely empty, so even a stray Qt warning on stderr fails the
    // help and version rows.
    EXPECT_TRUE((c.toStdout ? err : out).isEmpty());
  }
}

}  // namespace
