// The file recorder: the exact bytes of its files (number, time stamp,
// spreadsheet form, German and English), sessions that overwrite or append,
// failures told once and never leaving half a line, and no value lost
// between the decoding thread and the file.

#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QLocale>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <atomic>
#include <csignal>
#include <thread>

#include "Parser/Calculate.h"
#include "instruments/FileRec.h"
#include "instruments/RecordTarget.h"
#include "link/Terminal.h"
#include "project/FileLoad.h"
#include "support/GuiApp.h"
#include "support/PipeRescuer.h"
#include "support/PrivateDisk.h"

namespace {

std::atomic<int64_t> gClock{0};

// A program run to its end, its standard output and error read together.
// Plain fork and exec, which the thread sanitizer follows (QProcess starts
// children in a way it does not).
struct Output {
  int exitCode = -1;
  std::string text;
};
Output runProgram(const std::vector<std::string>& args) {
  Output out;
  int fds[2];
  if (::pipe(fds) != 0) return out;
  std::vector<std::string> store = args;
  std::vector<char*> argv;
  for (std::string& a : store) argv.push_back(a.data());
  argv.push_back(nullptr);
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::dup2(fds[1], STDOUT_FILENO);
    ::dup2(fds[1], STDERR_FILENO);
    ::close(fds[0]);
    ::close(fds[1]);
    ::execv(argv[0], argv.data());
    ::_exit(127);
  }
  ::close(fds[1]);
  char buf[4096];
  for (ssize_t n; (n = ::read(fds[0], buf, sizeof buf)) > 0;) out.text.append(buf, size_t(n));
  ::close(fds[0]);
  int status = 0;
  if (pid > 0 && ::waitpid(pid, &status, 0) == pid && WIFEXITED(status)) out.exitCode = WEXITSTATUS(status);
  return out;
}

class FileRecTest : public ::testing::Test {
 protected:
  void SetUp() override {
    GuiApp();
    TRecorder::TestClock = [] { return gClock.load(); };
    TRecorder::TestWallClock = [] { return QDateTime(QDate(2025, 12, 14), QTime(13, 45, 12)); };
    gClock = 1000;
    ASSERT_TRUE(dir.isValid());
    TFileLoad::ProjectPath = dir.path().toStdString() + "/";
    parent = std::make_unique<QWidget>();
    parent->resize(600, 400);
    TMXElement::ElementParent = parent.get();
    rec = TMXFileRec::ElemCreate();
    TMXFileRec::OnProblem = [this](const QString& text) { problems << text; };
    german();
  }
  void TearDown() override {
    DestroyElement(rec);
    TMXElement::ElementParent = nullptr;
    TMXFileRec::OnProblem = nullptr;
    TMXFileRec::Ask = nullptr;
    TMXFileRec::ForgetConsents();
    TRecorder::TestClock = {};
    TRecorder::TestWallClock = {};
    TFileLoad::ProjectPath.clear();
    QLocale::setDefault(QLocale::c());
  }
  void german() {
    QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
    SetDecimalSeparator(',');
  }
  void english() {
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
    SetDecimalSeparator('.');
  }
  // A value from the decoder at the given time of the monotonic clock.
  void value(int64_t ms, double v) {
    gClock = ms;
    rec->ResultUpdate(v);
  }
  void start(int64_t ms) {
    gClock = ms;
    rec->StreamStart();
  }
  void stop(int64_t ms) {
    gClock = ms;
    rec->StreamStop();
  }
  QByteArray bytes(const QString& name = {}) const {
    QFile f(name.isEmpty() ? QString::fromStdString(rec->FullFileName()) : name);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
  }
  static QByteArray lines(std::initializer_list<const char*> list) {
    QByteArray out;
    for (const char* l : list) out += QByteArray(l) + TRecorder::LineEnd();
    return out;
  }

  DecimalScope decimal{','};
  QTemporaryDir dir;
  std::unique_ptr<QWidget> parent;
  TMXFileRec* rec = nullptr;
  QStringList problems;
};

TEST_F(FileRecTest, NewRecorderDefaultsAndLabels) {
  EXPECT_EQ(rec->MXControlType, 10);
  EXPECT_EQ(rec->Description, "MXFileRec");
  EXPECT_EQ(rec->SourceType, stFormula);
  EXPECT_TRUE(rec->StartStopNotify && rec->HasScreenUpdate && rec->HideInRunMode);
  EXPECT_EQ(rec->size(), QSize(100, 40));
  EXPECT_EQ(rec->Label1->geometry(), QRect(3, 0, 97, 20));
  EXPECT_EQ(rec->Label2->geometry(), QRect(3, 20, 97, 20));
  EXPECT_EQ(rec->FileName, "record.dat");
  EXPECT_EQ(rec->Label2->text(), "record.dat");
  EXPECT_EQ(rec->Label1->text(), "Rekorder");

  rec->SetSource("#5*2");
  const struct {
    bool name, source;
    const char* denom;
    const char* shown;
  } cases[] = {{true, true, "Rekorder", "Rekorder=#5*2"}, {true, false, "Rekorder", "Rekorder"},
               {false, true, "Rekorder", "=#5*2"},        {true, true, "", "=#5*2"},
               {false, false, "Rekorder", ""}};
  for (const auto& c : cases) {
    rec->SetDenom(c.denom);
    rec->SetShowName(c.name);
    rec->SetShowSource(c.source);
    EXPECT_EQ(rec->Label1->text(), QString::fromUtf8(c.shown)) << c.name << c.source << c.denom;
  }
  // A name wider than the box shows its end.
  EXPECT_TRUE(rec->Label2->alignment() & Qt::AlignLeft);
  rec->SetFileName("/ein/sehr/langer/ordner/messung.csv");
  EXPECT_TRUE(rec->Label2->alignment() & Qt::AlignRight);
  rec->SetWidth(600);
  EXPECT_TRUE(rec->Label2->alignment() & Qt::AlignLeft);
}

TEST_F(FileRecTest, FileNameLiesInTheProjectFolderUnlessAbsolute) {
  const std::string project = TFileLoad::ProjectPath;
  const struct {
    const char* fileName;
    std::string full;
  } cases[] = {{"", project + "record.dat"},
               {"werte.csv", project + "werte.csv"},
               {"daten/werte.csv", project + "daten/werte.csv"},
               {"/var/tmp/werte.csv", "/var/tmp/werte.csv"}};
  for (const auto& c : cases) {
    rec->SetFileName(c.fileName);
    EXPECT_EQ(rec->FullFileName(), c.full) << c.fileName;
  }
  TFileLoad::ProjectPath.clear();  // a new project: the working folder
  rec->SetFileName("werte.csv");
  EXPECT_EQ(rec->FullFileName(), "werte.csv");
}

// Every form of a line, byte for byte: values at 0.35 s, 0.75 s, 1.004 s
// and 2 s after the start.
TEST_F(FileRecTest, WritesTheRecordFormatByteForByte) {
  const struct {
    bool ordinal, stamp, csv, german;
    QByteArray expected;
  } cases[] = {
      {true, false, false, true,
       lines({"--- 14.12.2025 13:45:12 ---", "1 12,5", "2 13", "3 -0,001", "4 1E20"})},
      {true, true, false, true,
       lines({"--- 14.12.2025 13:45:12 ---", "1 0,35 12,5", "2 0,75 13", "3 1,00 -0,001", "4 2,00 1E20"})},
      {true, true, true, true,
       lines({"sep=;", "--- 14.12.2025 13:45:12 ---", "1;0,35;12,5;", "2;0,75;13;", "3;1,00;-0,001;",
              "4;2,00;1E20;"})},
      {false, true, true, true,
       lines({"sep=;", "--- 14.12.2025 13:45:12 ---", "0,35;12,5;", "0,75;13;", "1,00;-0,001;", "2,00;1E20;"})},
      {false, false, true, true,
       lines({"sep=;", "--- 14.12.2025 13:45:12 ---", "12,5;", "13;", "-0,001;", "1E20;"})},
      {false, false, false, true, lines({"--- 14.12.2025 13:45:12 ---", "12,5", "13", "-0,001", "1E20"})},
      {true, true, false, false,
       lines({"--- 12/14/2025 1:45:12 PM ---", "1 0.35 12.5", "2 0.75 13", "3 1.00 -0.001", "4 2.00 1E20"})},
      {true, true, true, false,
       lines({"sep=;", "--- 12/14/2025 1:45:12 PM ---", "1;0.35;12.5;", "2;0.75;13;", "3;1.00;-0.001;",
              "4;2.00;1E20;"})},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.expected.toStdString());
    c.german ? german() : english();
    rec->SetHasOrdinal(c.ordinal);
    rec->SetHasTimestamp(c.stamp);
    rec->SetCSVFile(c.csv);
    rec->ValueReset();  // each case a new file
    start(1000);
    value(1350, 12.5);
    value(1750, 13);
    value(2004, -0.001);
    value(3000, 1e20);
    stop(3100);
    EXPECT_EQ(bytes(), c.expected);
  }
  EXPECT_TRUE(problems.isEmpty()) << problems.join('\n').toStdString();
}

// Connect, disconnect, connect: the second run appends with its own header
// and goes on counting, its times from where the first run stopped (not
// from the wall-clock gap). "Werte löschen" makes the next run start anew.
TEST_F(FileRecTest, SessionsAppendUntilTheValuesAreReset) {
  rec->SetHasTimestamp(true);
  start(1000);
  value(1350, 1);
  value(1750, 2);
  rec->ScreenUpdate();
  rec->Recorder.Sync();
  rec->SetHasTimestamp(false);  // from the next line on
  value(2500, 3);
  stop(3000);
  gClock = 60'000;
  rec->SetHasTimestamp(true);
  start(60'000);
  value(60'500, 4);
  stop(61'000);
  EXPECT_EQ(bytes(), lines({"--- 14.12.2025 13:45:12 ---", "1 0,35 1", "2 0,75 2", "3 3",
                            "--- 14.12.2025 13:45:12 ---", "4 2,50 4"}));

  rec->ValueReset();
  rec->SetCSVFile(true);
  start(70'000);
  value(70'100, 5);
  stop(70'200);
  EXPECT_EQ(bytes(), lines({"sep=;", "--- 14.12.2025 13:45:12 ---", "1;0,10;5;"}));
  EXPECT_TRUE(problems.isEmpty()) << problems.join('\n').toStdString();
}

TEST_F(FileRecTest, ValuesWithTheLinkDownAreDroppedAtTheNextTick) {
  value(500, 7);  // a manual receive before any connection
  rec->ScreenUpdate();
  start(1000);
  value(1200, 8);
  stop(1300);
  EXPECT_EQ(bytes(), lines({"--- 14.12.2025 13:45:12 ---", "1 8"}));
}

// What was recorded up to a tick is with the system while the run goes on,
// so it survives the program.
TEST_F(FileRecTest, ATickHandsTheLinesToTheSystemWhileRecording) {
  start(1000);
  for (int i = 1; i <= 3; ++i) value(1000 + i, i);
  rec->ScreenUpdate();
  const QByteArray expected = lines({"--- 14.12.2025 13:45:12 ---", "1 1", "2 2", "3 3"});
  QByteArray seen;
  for (int i = 0; i < 500 && seen != expected; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
    seen = bytes();
  }
  EXPECT_EQ(seen, expected);
  EXPECT_TRUE(rec->Recorder.Recording());
  stop(2000);
}

// A formula over a channel that carries text: the text records nothing.
TEST_F(FileRecTest, TextOnTheChannelRecordsNothing) {
  TTerminal terminal;
  rec->SetSource("#25");
  CompileAndInit(terminal);
  ASSERT_TRUE(rec->CompileOK);
  start(1000);
  for (const char* instruction : {"#25STest;", "#25F3;", "#25SAbc;", "#25F4,5;", "#25S;"}) {
    TDecoderLockGuard lock(terminal, &terminal);
    terminal.Decoder(instruction);
  }
  stop(2000);
  EXPECT_EQ(bytes(), lines({"--- 14.12.2025 13:45:12 ---", "1 3", "2 4,5"}));
}

// Values from a decoding thread while the screen ticks: every one in the
// file, in order.
TEST_F(FileRecTest, EveryValueFromTheDecodingThreadReachesTheFileInOrder) {
  rec->SetHasOrdinal(false);
  start(1000);
  constexpr int kValues = 300'000;
  std::atomic<bool> done{false};
  std::thread decoder([&] {
    for (int i = 0; i < kValues; ++i) rec->ResultUpdate(i);
    done = true;
  });
  while (!done) {
    rec->ScreenUpdate();
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  decoder.join();
  stop(2000);
  const QList<QByteArray> got = bytes().split('\n');
  ASSERT_EQ(got.size(), kValues + 2);  // the header, and nothing after the last line end
  bool ordered = true;
  for (int i = 0; i < kValues; ++i) ordered = ordered && got[i + 1] == QByteArray::number(i);
  EXPECT_TRUE(ordered);
  EXPECT_EQ(rec->Recorder.Lost(), 0u);
  EXPECT_TRUE(problems.isEmpty());
}

// A file that cannot be opened is told once per connection, naming the
// file and the reason; the next connection tries again.
TEST_F(FileRecTest, AFileThatCannotBeOpenedIsToldOncePerConnection) {
  const QString missing = dir.path() + "/fehlt";
  const struct {
    QString file, told;
    const char* reason;
  } cases[] = {{"fehlt/record.dat", QStringLiteral("Die Datei „") + missing + "/record.dat“", "Ordner nicht gefunden."},
               {"/dev/full", "„/dev/full“", "ist ein Gerät, keine gewöhnliche Datei."}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.file.toStdString());
    problems.clear();
    rec->SetFileName(c.file.toStdString());
    start(1000);
    ASSERT_EQ(problems.size(), 1);
    EXPECT_TRUE(problems[0].startsWith(QStringLiteral("Dateirekorder „Rekorder“: ") + c.told))
        << problems[0].toStdString();
    EXPECT_TRUE(problems[0].contains(QString::fromUtf8(c.reason))) << problems[0].toStdString();
    value(1100, 1);
    rec->ScreenUpdate();
    rec->ScreenUpdate();
    stop(1200);
    EXPECT_EQ(problems.size(), 1);
    start(2000);
    EXPECT_EQ(problems.size(), 2) << "told again on the next connection";
    stop(2100);
  }
  // With the folder there, the next connection writes: a first session.
  ASSERT_TRUE(QDir().mkpath(missing));
  problems.clear();
  rec->SetFileName("fehlt/record.dat");
  start(3000);
  value(3100, 9);
  stop(3200);
  EXPECT_EQ(bytes(), lines({"--- 14.12.2025 13:45:12 ---", "1 9"}));
  EXPECT_TRUE(problems.isEmpty());
}

// A file that stops taking bytes midway (the system's size limit stands in
// for a full disk): the failure is told once, the file ends on a whole
// line, and the next connection appends with the next number.
TEST_F(FileRecTest, AFailedWriteLeavesWholeLinesAndIsToldOnce) {
  std::signal(SIGXFSZ, SIG_IGN);
  rlimit saved{};
  ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &saved), 0);
  rlimit limited = saved;
  limited.rlim_cur = 1000;
  start(1000);
  ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &limited), 0);
  for (int i = 1; i <= 2000; ++i) value(1000 + i, 100 + i);
  rec->ScreenUpdate();
  rec->Recorder.Sync();
  rec->ScreenUpdate();
  for (int i = 1; i <= 10; ++i) value(5000 + i, 1);
  rec->ScreenUpdate();
  rec->Recorder.Sync();
  rec->ScreenUpdate();
  stop(6000);
  ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &saved), 0);
  ASSERT_EQ(problems.size(), 1);
  EXPECT_TRUE(problems[0].contains(QStringLiteral("kann nicht geschrieben werden: Die Datei hat die größte Länge "
                                                  "erreicht, die das Dateisystem erlaubt.")))
      << problems[0].toStdString();
  EXPECT_TRUE(problems[0].contains(QString::fromStdString(rec->FullFileName())));

  QByteArray file = bytes();
  ASSERT_LE(file.size(), 1000);
  ASSERT_TRUE(file.endsWith('\n'));
  QList<QByteArray> got = file.split('\n');
  got.removeLast();
  ASSERT_GT(got.size(), 10);
  for (int n = 1; n < got.size(); ++n)
    ASSERT_EQ(got[n], QByteArray::number(n) + " " + QByteArray::number(100 + n)) << "line " << n;
  const int written = int(got.size()) - 1;

  start(7000);
  value(7100, 5);
  stop(7200);
  EXPECT_TRUE(bytes().endsWith(lines({"--- 14.12.2025 13:45:12 ---", (std::to_string(written + 1) + " 5").c_str()})));
  EXPECT_EQ(problems.size(), 1);
}

// The disk itself fills up while recording (a small tmpfs of a child's own,
// so the kernel answers ENOSPC part way through a write): the full disk is
// told once, the file ends on a whole line, and once space is freed the
// next session appends and numbers on from the last whole line.
TEST_F(FileRecTest, AFullDiskIsToldOnceAndTheNextSessionNumbersOn) {
  const std::string folder = dir.path().toStdString() + "/platte";
  ASSERT_TRUE(QDir().mkpath(QString::fromStdString(folder)));
  const int code = inChild([&] {
    if (!mountPrivateTmpfs(folder, 256 * 1024)) return kSkip;
    if (!fillDisk(folder, 48 * 1024)) return failed("cannot fill the disk");
    const QString file = QString::fromStdString(folder + "/record.dat");
    TRecorder recorder;
    if (!recorder.Start(file)) return failed("the first session did not start");
    // Each value is its own line number, so a line tells whether it belongs.
    int pushed = 0;
    std::string told;
    while (told.empty() && pushed < 1'000'000) {
      for (int i = 0; i < 500; ++i) recorder.Push(++pushed);
      recorder.Sync();
      told = recorder.TakeProblem();
    }
    if (told.find("Datenträger voll.") == std::string::npos) {
      std::fprintf(stderr, "child: told \"%s\" after %d values\n", told.c_str(), pushed);
      return failed("the full disk was not told as such");
    }
    for (int i = 0; i < 2000; ++i) recorder.Push(++pushed);
    recorder.Sync();
    if (!recorder.TakeProblem().empty()) return failed("the full disk was told twice");
    recorder.Stop();

    QFile f(file);
    if (!f.open(QIODevice::ReadOnly)) return failed("the record cannot be read");
    const QByteArray first = f.readAll();
    f.close();
    if (!first.endsWith('\n')) return failed("the record ends inside a line");
    QList<QByteArray> lines = first.split('\n');
    lines.removeLast();
    if (lines.size() < 1000 || lines[0] != "--- 14.12.2025 13:45:12 ---") return failed("too few lines recorded");
    for (qsizetype n = 1; n < lines.size(); ++n)
      if (lines[n] != QByteArray::number(n) + " " + QByteArray::number(n)) {
        std::fprintf(stderr, "child: line %lld is \"%s\"\n", static_cast<long long>(n), lines[n].constData());
        return failed("a line is cut or out of order");
      }
    const qsizetype whole = lines.size() - 1;

    if (::unlink((folder + "/filler").c_str()) != 0) return failed("cannot free space");
    if (!recorder.Start(file)) return failed("the session after freeing space did not start");
    recorder.Push(-1);
    recorder.Push(-2);
    recorder.Stop();
    if (!recorder.TakeProblem().empty()) return failed("a problem after freeing space");
    if (!f.open(QIODevice::ReadOnly)) return failed("the record cannot be read again");
    const QByteArray expected = first + "--- 14.12.2025 13:45:12 ---\n" + QByteArray::number(whole + 1) + " -1\n" +
                                QByteArray::number(whole + 2) + " -2\n";
    if (f.readAll() != expected) return failed("the next session does not append and number on");
    std::printf("the disk took %lld lines of %d values\n", static_cast<long long>(whole), pushed);
    return 0;
  });
  if (code == kSkip) GTEST_SKIP() << "no private tmpfs can be mounted here";
  EXPECT_EQ(code, 0);
}

TEST_F(FileRecTest, NoPermissionIsNamed) {
  if (geteuid() == 0) GTEST_SKIP() << "the superuser may write anywhere";
  const QString locked = dir.path() + "/gesperrt";
  ASSERT_TRUE(QDir().mkpath(locked));
  QFile::setPermissions(locked, QFile::ReadOwner | QFile::ExeOwner);
  rec->SetFileName("gesperrt/record.dat");
  start(1000);
  stop(1100);
  QFile::setPermissions(locked, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
  ASSERT_EQ(problems.size(), 1);
  EXPECT_TRUE(problems[0].contains(QStringLiteral("Keine Berechtigung."))) << problems[0].toStdString();
}

// The spreadsheet form read as a spreadsheet reads it: "sep=;" names the
// separator, each value line gives its columns as numbers in the locale's
// form, and the final ";" an empty last column.
TEST_F(FileRecTest, TheSpreadsheetFormReadsAsColumns) {
  const QString python = QStandardPaths::findExecutable("python3");
  if (python.isEmpty()) GTEST_SKIP() << "python3 is installed by scripts/install-deps";
  for (bool isGerman : {true, false}) {
    SCOPED_TRACE(isGerman ? "German" : "English");
    isGerman ? german() : english();
    rec->SetHasTimestamp(true);
    rec->SetCSVFile(true);
    rec->ValueReset();
    start(1000);
    value(1350, 12.5);
    value(1750, -1e-7);
    value(2000, 3);
    stop(2100);
    start(3000);  // a second run's header between the values
    value(3100, 4.25);
    stop(3200);
    const Output out = runProgram({python.toStdString(), MERIDAX_TEST_DIR "/instruments/read_record_csv.py",
                                   rec->FullFileName(), isGerman ? "," : "."});
    EXPECT_EQ(out.exitCode, 0) << out.text;
    EXPECT_EQ(QByteArray::fromStdString(out.text).trimmed().toStdString(),
              "4 rows of 3 numbers: 1 0.35 12.5 | 2 0.75 -1e-07 | 3 1.0 3.0 | 4 1.2 4.25");
  }
}

// A file that stops taking lines (a pipe nobody reads stands in for a
// stalled disk) while values keep coming: the chain holds what its bound
// allows, counts the rest as lost and says so; everything else arrives in
// order once the file moves again.
TEST(Recorder, ValuesBeyondTheBoundAreCountedAndTold) {
  QTemporaryDir dir;
  const QByteArray path = dir.filePath("stau").toLocal8Bit();
  ASSERT_EQ(::mkfifo(path.constData(), 0600), 0);
  const int reader = ::open(path.constData(), O_RDONLY | O_NONBLOCK);
  ASSERT_GE(reader, 0);
  DecimalScope decimal('.');
  TRecorder::TestOpen = [](const QString& name, bool, QString&) {
    return ::open(QFile::encodeName(name).constData(), O_WRONLY | O_CLOEXEC);
  };
  TRecorder rec(2 * TRecordQueue::BlockEntries);
  rec.HasOrdinal = false;
  const bool started = rec.Start(QString::fromLocal8Bit(path));
  TRecorder::TestOpen = {};
  ASSERT_TRUE(started);
  // More than the chain, the writer's batch (1 MiB) and the pipe hold together.
  constexpr int kValues = 600'000;
  for (int i = 1; i <= kValues; ++i) rec.Push(i);
  ASSERT_GT(rec.Lost(), 0u);
  const std::string told = rec.TakeProblem();
  EXPECT_NE(told.find(std::to_string(rec.Lost()) + " Werte gingen verloren"), std::string::npos) << told;
  EXPECT_EQ(rec.TakeProblem(), "") << "told once";

  // The file moves again: what the chain held arrives, in order.
  std::string got;
  std::thread drain([&] {
    ::fcntl(reader, F_SETFL, 0);
    char buf[65536];
    for (;;) {
      const ssize_t n = ::read(reader, buf, sizeof buf);
      if (n <= 0) break;  // the writer closed its end
      got.append(buf, size_t(n));
    }
  });
  rec.Stop();
  drain.join();
  ::close(reader);
  QList<QByteArray> lines = QByteArray::fromStdString(got).split('\n');
  ASSERT_TRUE(lines.last().isEmpty());
  lines.removeLast();
  lines.removeFirst();  // the header
  EXPECT_EQ(uint64_t(lines.size()) + rec.Lost(), uint64_t(kValues));
  bool rising = true;
  for (qsizetype i = 1; i < lines.size(); ++i) rising = rising && lines[i].toInt() > lines[i - 1].toInt();
  EXPECT_TRUE(rising);
  EXPECT_EQ(lines.first(), "1");
}


// Where a recorder may write, judged before anything is opened. The project
// lies in "projekt/", a file of the user's in "anderswo/".
TEST(RecordTarget, FilesAreJudgedBeforeAnythingIsOpened) {
  QTemporaryDir dir;
  const QString project = dir.filePath("projekt"), elsewhere = dir.filePath("anderswo");
  ASSERT_TRUE(QDir().mkpath(project + "/daten"));
  ASSERT_TRUE(QDir().mkpath(elsewhere));
  auto put = [](const QString& path, const QByteArray& bytes) {
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(bytes);
  };
  put(project + "/p.mrdx", "MXNUMERICDISP\r\ndenom \"A\"\r\n");
  put(project + "/notiz.txt", "MXTIMECHART\r\n");
  put(project + "/arbeit.txt", "Kapitel 1\nEs war einmal\n");
  put(project + "/alt.csv", "sep=;\r\n--- 14.12.2025 13:45:12 ---\r\n1;2;\r\n");
  put(project + "/alt.dat", "--- 14.12.2025 13:45:12 ---\n1 2\n");
  put(project + "/leer.dat", "");
  put(elsewhere + "/bashrc", "export PATH=/bin\n");
  ASSERT_EQ(::mkfifo(QFile::encodeName(project + "/rohr").constData(), 0600), 0);
  ASSERT_TRUE(QFile::link(elsewhere + "/bashrc", project + "/verweis.dat"));
  ASSERT_TRUE(QFile::link(elsewhere + "/neu.dat", project + "/ins-leere.dat"));  // dangling

  using V = TRecordTarget::TVerdict;
  const struct {
    QString name;
    bool overwrite;
    V verdict;
    const char* reason;
  } cases[] = {
      {"", true, V::Ok, ""},
      {"record.dat", true, V::Ok, ""},
      {"daten/werte.csv", true, V::Ok, ""},
      {"alt.csv", true, V::Ok, ""},
      {"alt.dat", true, V::Ok, ""},
      {"leer.dat", true, V::Ok, ""},
      {"arbeit.txt", false, V::Ok, ""},  // appending leaves what is there
      {"arbeit.txt", true, V::Ask, "enthält etwas anderes als Aufzeichnungen"},
      {"../anderswo/bashrc", true, V::Refuse, "führt aus dem Projektordner hinaus"},
      {"daten/../../x.dat", true, V::Refuse, "führt aus dem Projektordner hinaus"},
      {elsewhere + "/bashrc", true, V::Ask, "außerhalb des Projektordners"},
      {elsewhere + "/neu.dat", true, V::Ask, "außerhalb des Projektordners"},
      {project + "/record.dat", true, V::Ask, "fester Pfad"},
      {"verweis.dat", false, V::Ask, "außerhalb des Projektordners"},
      {"ins-leere.dat", true, V::Ask, "außerhalb des Projektordners"},
      {"p.mrdx", true, V::Refuse, "ist die Projektdatei selbst"},
      {"andere.MRDX", true, V::Refuse, "ist eine Projektdatei"},
      {"notiz.txt", false, V::Refuse, "ist eine Projektdatei"},
      {"rohr", true, V::Refuse, "ist eine benannte Pipe (FIFO)"},
      {"daten", true, V::Refuse, "ist ein Ordner"},
      {"/dev/null", true, V::Refuse, "ist ein Gerät"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name.toStdString());
    const TRecordTarget t =
        CheckRecordTarget(c.name.toStdString(), project.toStdString() + "/", (project + "/p.mrdx").toStdString(), c.overwrite);
    EXPECT_EQ(t.Verdict, c.verdict) << t.Reasons.join(' ').toStdString();
    if (*c.reason) {
      EXPECT_TRUE(t.Reasons.join(' ').contains(QString::fromUtf8(c.reason))) << t.Reasons.join(' ').toStdString();
    }
  }
  // Two names of one file are one target.
  EXPECT_EQ(CheckRecordTarget("daten/../alt.dat", project.toStdString() + "/", "", true).Identity,
            CheckRecordTarget((project + "/alt.dat").toStdString(), project.toStdString() + "/", "", true).Identity);
}

// A named pipe nobody reads, or a device, would hold the UI thread in
// open() until someone reads it: refused at once, with the reason. A rescuer
// opens the pipe after 5 s, so a regression fails instead of hanging.
TEST(RecordTarget, ASpecialFileIsRefusedWithoutWaiting) {
  QTemporaryDir dir;
  const QString pipe = dir.filePath("rohr");
  ASSERT_EQ(::mkfifo(QFile::encodeName(pipe).constData(), 0600), 0);
  TPipeRescuer rescuer(pipe);
  TRecorder rec;
  const bool started = rec.Start(pipe);
  EXPECT_FALSE(rescuer.Done()) << "opening the pipe waited for a reader";
  EXPECT_FALSE(started);
  EXPECT_NE(rec.TakeProblem().find("benannte Pipe"), std::string::npos);

  // With a reader there, open() would pass: the type is still refused.
  const int reader = ::open(QFile::encodeName(pipe).constData(), O_RDONLY | O_NONBLOCK);
  ASSERT_GE(reader, 0);
  EXPECT_FALSE(rec.Start(pipe));
  EXPECT_NE(rec.TakeProblem().find("benannte Pipe"), std::string::npos);
  ::close(reader);
}

// The file deleted, or replaced, while recording: told once, and the
// recording goes on in a new file under the name with a header; nothing in
// the queue is lost, and a file put in its place is appended to, not emptied.
TEST_F(FileRecTest, AVanishedFileIsNoticedAndRecordingGoesOn) {
  const QString name = QString::fromStdString(rec->FullFileName());
  start(1000);
  value(1100, 1);
  rec->ScreenUpdate();
  rec->Recorder.Sync();
  ASSERT_TRUE(QFile::remove(name));
  value(1200, 2);
  value(1300, 3);
  rec->ScreenUpdate();
  rec->Recorder.Sync();
  rec->ScreenUpdate();  // tells what the writer found
  EXPECT_EQ(bytes(), lines({"--- 14.12.2025 13:45:12 ---", "2 2", "3 3"}));
  ASSERT_EQ(problems.size(), 1);
  EXPECT_TRUE(problems[0].contains("gelöscht oder ersetzt")) << problems[0].toStdString();

  // Replaced by another file (an editor saving over it): kept, appended to.
  const QString other = dir.filePath("anderes.dat");
  {
    QFile f(other);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("Fremder Inhalt\n");
  }
  ASSERT_EQ(::rename(QFile::encodeName(other).constData(), QFile::encodeName(name).constData()), 0);
  value(1400, 4);
  stop(1500);
  EXPECT_EQ(bytes(), QByteArray("Fremder Inhalt\n") + lines({"--- 14.12.2025 13:45:12 ---", "4 4"}));
  EXPECT_EQ(problems.size(), 1) << "told once per connection";
}

// A project from elsewhere names files outside its folder: each is written
// only after the user's yes at "Verbinden"; "Nein" leaves the recorder off
// for that connection, with a note; a yes holds for the next connection.
TEST_F(FileRecTest, AFileOutsideTheProjectIsWrittenOnlyAfterAYes) {
  QTemporaryDir elsewhere;
  const QString victim = elsewhere.filePath("bashrc");
  {
    QFile f(victim);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("export PATH=/bin\n");
  }
  QStringList questions;
  bool answer = false;
  TMXFileRec::Ask = [&](const QString& q) {
    questions << q;
    return answer;
  };
  rec->SetFileName(victim.toStdString());

  start(900);  // no question asked at all: nothing is written
  stop(950);
  ASSERT_EQ(problems.size(), 1);
  EXPECT_TRUE(problems[0].contains("nur nach Ihrer Zustimmung")) << problems[0].toStdString();

  TMXFileRec::AskBeforeConnect();
  ASSERT_EQ(questions.size(), 1);
  EXPECT_TRUE(questions[0].contains(victim)) << questions[0].toStdString();
  EXPECT_TRUE(questions[0].contains("außerhalb des Projektordners"));
  EXPECT_TRUE(questions[0].contains("etwas anderes als Aufzeichnungen"));
  start(1000);
  value(1100, 1);
  rec->ScreenUpdate();  // the screen ticks of the connection drop what an idle recorder got
  stop(1200);
  EXPECT_EQ(bytes(victim), "export PATH=/bin\n");
  ASSERT_EQ(problems.size(), 2);
  EXPECT_TRUE(problems[1].contains("abgelehnt")) << problems[1].toStdString();

  answer = true;
  TMXFileRec::AskBeforeConnect();
  start(2000);
  value(2100, 5);
  stop(2200);
  EXPECT_EQ(bytes(victim), lines({"--- 14.12.2025 13:45:12 ---", "1 5"}));
  TMXFileRec::AskBeforeConnect();
  EXPECT_EQ(questions.size(), 2) << "a yes is not asked again";
}

// Two recorders on one file would truncate and garble each other: both are
// refused at "Verbinden" with one message naming both, and the editor warns
// as the second name is typed. A new recorder takes a name of its own.
TEST_F(FileRecTest, TwoRecordersNeverShareAFile) {
  rec->SetDenom("Druck");
  TMXFileRec* second = TMXFileRec::AddNew();
  EXPECT_EQ(second->FileName, "record-2.dat");
  TMXFileRec* third = TMXFileRec::AddNew();
  EXPECT_EQ(third->FileName, "record-3.dat");
  DestroyElement(third);
  second->SetDenom("Temperatur");
  EXPECT_TRUE(second->SharingFile("record-2.dat").empty());
  const std::vector<TMXFileRec*> sharing = second->SharingFile("./record.dat");
  ASSERT_EQ(sharing.size(), 1u);
  EXPECT_EQ(sharing[0], rec);

  second->SetFileName("./record.dat");
  start(1000);
  second->StreamStart();
  value(1100, 1);
  stop(1200);
  second->StreamStop();
  EXPECT_EQ(bytes(), "<missing>");
  ASSERT_EQ(problems.size(), 1) << problems.join('\n').toStdString();
  EXPECT_TRUE(problems[0].contains("„Druck“ und „Temperatur“ schreiben beide in")) << problems[0].toStdString();
  DestroyElement(second);
}

}  // namespace
