// meridax-soak: the whole application, offscreen, for as long as a lab run
// lasts. A panel with every instrument kind is fed by three device
// simulators at full rate (two over loopback UDP, one over a
// pseudo-terminal as a serial port) while a driver, clicking as a user
// does, connects and disconnects, presses the push button, sends texts,
// switches to the edit mode and back, opens the console and terminal
// sheets, and saves and reopens the project. At the end it prints its
// figures and fails (exit 1) when a check does not hold:
// - no hang: the UI thread's longest turn stays short (a watchdog aborts
//   the run when it stops turning at all);
// - memory: the resident size grows no faster than the chart samples
//   recorded in that time need;
// - the recorder: within each connection its lines are the pty counter's
//   values one after another, none lost, none twice;
// - the charts: every match of the sampling clock is a stored sample, and
//   no match was missed over the stream time.
//
//   meridax-soak [--seconds N] [--cycles N] [--max-turn-ms N] [--sim PATH]
// (the longest UI turn allowed: 2 s, 10 s in a sanitizer build)

#include <execinfo.h>
#include <pthread.h>
#include <signal.h>
#include <sys/resource.h>
#include <unistd.h>

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QToolButton>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <csignal>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "instruments/FileRec.h"
#include "instruments/MultiTimeChart.h"
#include "instruments/PushButton.h"
#include "instruments/StringSend.h"
#include "instruments/TimeChart.h"
#include "link/ComPort.h"
#include "link/Terminal.h"
#include "project/FileHandling.h"
#include "shell/MainForm.h"
#include "shell/StartUp.h"
#include "shell/TabBar.h"
#include "support/SimProcess.h"
#include "support/UserInput.h"

namespace {

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr bool kSanitized = true;
#else
constexpr bool kSanitized = false;
#endif

using Clock = std::chrono::steady_clock;

double secondsSince(Clock::time_point t) { return std::chrono::duration<double>(Clock::now() - t).count(); }

// Resident set size in bytes.
int64_t residentBytes() {
  QFile f(QStringLiteral("/proc/self/statm"));
  if (!f.open(QIODevice::ReadOnly)) return 0;
  const QList<QByteArray> fields = f.readAll().split(' ');
  return fields.size() > 1 ? fields[1].toLongLong() * ::sysconf(_SC_PAGESIZE) : 0;
}

// Least-squares slope of y over x.
double slope(const std::vector<std::pair<double, double>>& points) {
  if (points.size() < 2) return 0.0;
  double sx = 0, sy = 0, sxx = 0, sxy = 0;
  for (const auto& [x, y] : points) {
    sx += x;
    sy += y;
    sxx += x * x;
    sxy += x * y;
  }
  const double n = double(points.size());
  const double d = n * sxx - sx * sx;
  return d == 0 ? 0.0 : (n * sxy - sx * sy) / d;
}

// The project: every instrument kind, fed by three boards on channels
// 1.., 11.. and 21.. (the pty board's counter is #25).
QString projectText(const QString& pty, quint16 inA, quint16 outA, quint16 inB, quint16 outB) {
  QString t;
  auto udp = [&](const char* set, quint16 port) {
    t += QStringLiteral("%1\nip \"127.0.0.1\"\nport \"%2\"\n").arg(QLatin1String(set)).arg(port);
  };
  t += QStringLiteral("MXCOMPORT\nport \"%1\"\nbaudrate 115200\n").arg(pty);
  udp("MXUDPRECV", inA);
  udp("MXUDPSEND", outA);
  udp("MXUDPRECV", inB);
  udp("MXUDPSEND", outB);
  auto frame = [&](int x, int y, int w, int h) {
    t += QStringLiteral("position x=%1 y=%2\nsize x=%3 y=%4\n").arg(x).arg(y).arg(w).arg(h);
  };
  const struct {
    const char* name;
    const char* source;
  } numbers[] = {{"A Zähler", "#5"}, {"B Zähler", "#15"}, {"C Zähler", "#25"}, {"Kleinste", "min(#1;#11;#21)"}};
  for (int i = 0; i < 4; ++i) {
    t += QStringLiteral("MXNUMERICDISP\ndenom \"%1\"\nsource \"%2\"\n")
             .arg(QString::fromUtf8(numbers[i].name), QLatin1String(numbers[i].source));
    frame(10 + 230 * i, 10, 220, 40);
    t += QStringLiteral("decimal 2\n");
  }
  t += QStringLiteral("MXANALOGDISP\ndenom \"C Sinus\"\nsource \"#21\"\nminScale -100\nmaxScale 100\n");
  frame(10, 60, 220, 80);
  t += QStringLiteral("MXLED\ndenom \"A>0\"\nsource \"#1>0\"\n");
  frame(240, 60, 80, 80);
  t += QStringLiteral("MXLED\ndenom \"B>0\"\nsource \"#11>0\"\n");
  frame(330, 60, 80, 80);
  const struct {
    const char* name;
    const char* source;
  } labels[] = {{"A Status", "#7"}, {"B Status", "#17"}, {"C Status", "#27"}, {"Antwort", "#28"}, {"Echo", "#41"}};
  for (int i = 0; i < 5; ++i) {
    t += QStringLiteral("MXREMOTELABEL\ndenom \"%1\"\nsource \"%2\"\n")
             .arg(QString::fromUtf8(labels[i].name), QLatin1String(labels[i].source));
    frame(420 + 110 * (i % 4), 60 + 45 * (i / 4), 100, 40);
  }
  t += QStringLiteral("MXBUTTON\ndenom \"Taster\"\nsource \"#40\"\ndoubleNotify true\n");
  frame(10, 150, 140, 60);
  t += QStringLiteral("MXSTRINGSEND\ndenom \"Text\"\nsource \"#40\"\nshowName true\n");
  frame(160, 150, 290, 60);
  t += QStringLiteral("MXTIMECHART\ndenom \"C Sinus\"\nsource \"#21\"\ndutycycle 0,01\nscaleTMin 0\nscaleTMax 10\n"
                      "scaleYMin -100\nscaleYMax 100\n");
  frame(10, 220, 300, 200);
  t += QStringLiteral("MXMULTITIMECHART\ndenom \"A Wellen\"\nsource1 \"#1\"\nsource2 \"#2\"\nsource3 \"#3\"\n"
                      "source4 \"#4\"\ndutycycle 0,01\nscaleTMin 0\nscaleTMax 10\nscaleYMin -100\nscaleYMax 100\n");
  frame(320, 220, 300, 200);
  t += QStringLiteral("MXMULTITIMECHART\ndenom \"Gemischt\"\nsource1 \"#11\"\nsource2 \"#12\"\nsource3 \"#22\"\n"
                      "source4 \"#25\"\ndutycycle 0,01\nscaleTMin 0\nscaleTMax 10\nscaleYMin -100\nscaleYMax 100\n");
  frame(630, 220, 300, 200);
  t += QStringLiteral("MXFILEREC\ndenom \"C Zähler\"\nsource \"#25\"\nfile \"soak.csv\"\nordinal true\n"
                      "timestamp true\ncsvfile true\n");
  frame(460, 150, 200, 40);
  return t;
}

template <class K>
std::vector<K*> elements() {
  std::vector<K*> out;
  for (TMXElementBase* e : TMXElementBase::MXElementList.Items)
    if (auto* k = dynamic_cast<K*>(e)) out.push_back(k);
  return out;
}

// Prints where the thread it is sent to stands (a long UI turn), and how
// long after the request it got to run: a thread that is slow to answer was
// waiting for a processor, not on a lock.
std::atomic<int64_t> stackRequestedNs{0};
std::atomic<int> stacksPrinted{0};

extern "C" void printStack(int) {
  void* frames[64];
  const int n = ::backtrace(frames, 64);
  char name[16] = {};
  ::pthread_getname_np(::pthread_self(), name, sizeof name);
  const auto now = std::chrono::steady_clock::now().time_since_epoch();
  const double lateMs =
      static_cast<double>(std::chrono::duration_cast<std::chrono::nanoseconds>(now).count() - stackRequestedNs.load()) / 1e6;
  char head[128];
  const int len = std::snprintf(head, sizeof head, "\n-- thread %s (%ld) is here, %.1f ms after the request:\n", name,
                                static_cast<long>(::gettid()), lateMs);
  (void)!::write(STDERR_FILENO, head, static_cast<size_t>(std::max(len, 0)));
  ::backtrace_symbols_fd(frames, n, STDERR_FILENO);
  stacksPrinted.fetch_add(1);
}

// Every thread of the process but the caller, one after the other.
void printEveryStack() {
  QDir tasks(QStringLiteral("/proc/self/task"));
  for (const QString& entry : tasks.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
    const pid_t tid = static_cast<pid_t>(entry.toLong());
    if (tid == ::gettid()) continue;
    const int before = stacksPrinted.load();
    stackRequestedNs = std::chrono::duration_cast<std::chrono::nanoseconds>(
                           std::chrono::steady_clock::now().time_since_epoch())
                           .count();
    if (::tgkill(::getpid(), tid, SIGUSR2) != 0) continue;
    for (int i = 0; i < 500 && stacksPrinted.load() == before; ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
}

// The UI thread's turns: a short timer notes how late it comes, and a
// watchdog thread ends the run when it stops coming. A turn of more than a
// few seconds prints every thread's stack once, so a finding says where.
class TurnWatch {
 public:
  TurnWatch() {
    void* warm[1];
    ::backtrace(warm, 1);  // loads what backtrace needs now, not inside the handler
    std::signal(SIGUSR2, printStack);
    timer_.setTimerType(Qt::PreciseTimer);
    QObject::connect(&timer_, &QTimer::timeout, [this] {
      const auto now = Clock::now();
      const double late = std::chrono::duration<double, std::milli>(now - last_).count() - kPeriodMs;
      if (late > 500.0) ++longTurns;
      if (late > longestMs) {
        longestMs = late;
        longestDuring = Doing;
      }
      last_ = now;
      beat_.store(now.time_since_epoch().count(), std::memory_order_relaxed);
    });
    last_ = Clock::now();
    beat_ = last_.time_since_epoch().count();
    timer_.start(kPeriodMs);
    watchdog_ = std::thread([this] {
      const auto limit = std::chrono::seconds(kSanitized ? 120 : 60);
      while (!stop_.load()) {
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        const Clock::time_point beat{Clock::duration(beat_.load(std::memory_order_relaxed))};
        if (Clock::now() - beat > std::chrono::seconds(kSanitized ? 5 : 2) && beat != told_) {
          told_ = beat;
          printEveryStack();
        }
        if (Clock::now() - beat > limit) {
          std::fprintf(stderr, "HANG: the UI thread has not turned for %lld s\n",
                       static_cast<long long>(std::chrono::duration_cast<std::chrono::seconds>(limit).count()));
          std::abort();
        }
      }
    });
  }
  ~TurnWatch() {
    stop_ = true;
    watchdog_.join();
  }
  // Turns the driver itself takes (a save, a reopen) count as well: a user
  // waits for them just the same.
  void Restart() { last_ = Clock::now(); }

  static constexpr int kPeriodMs = 5;
  double longestMs = 0;
  int longTurns = 0;  // turns of more than half a second
  std::string longestDuring;
  std::string Doing = "start";

 private:
  QTimer timer_;
  Clock::time_point told_;  // the beat whose long turn was told
  Clock::time_point last_;
  std::atomic<Clock::rep> beat_;
  std::atomic<bool> stop_{false};
  std::thread watchdog_;
};

class Soak {
 public:
  Soak(int seconds, int cycles, std::string sim, double maxTurnMs)
      : seconds_(seconds), cycles_(cycles), sim_(std::move(sim)), maxTurnMs_(maxTurnMs) {}

  int Run() {
    if (!dir_.isValid()) return fail("no temporary folder");
    shell_ = GlobalInit();
    form_ = shell_->MainForm;
    form_->resize(1280, 900);
    form_->show();
    // Every message the app would show the user is a finding here.
    TMXFileRec::OnProblem = [this](const QString& text) { problem("recorder: " + text.toStdString()); };
    TComPort::OnReadError = [this](std::string text) { problem("serial port: " + text); };
    shell_->FileHandling->Hooks.ShowMessage = [this](const QString& text) { problem("message: " + text.toStdString()); };

    const quint16 inA = FreeUdpPort(), outA = FreeUdpPort(), inB = FreeUdpPort(), outB = FreeUdpPort();
    const QString rate = QStringLiteral("1000");
    sims_.push_back(std::make_unique<Simulator>(
        sim_, QStringList{"--udp", QStringLiteral("127.0.0.1:%1").arg(inA), "--listen", QString::number(outA), "--rate", rate}));
    sims_.push_back(std::make_unique<Simulator>(
        sim_, QStringList{"--udp", QStringLiteral("127.0.0.1:%1").arg(inB), "--listen", QString::number(outB), "--rate",
                          rate, "--offset", "10"}));
    sims_.push_back(std::make_unique<Simulator>(sim_, QStringList{"--pty", "--flow", "--rate", rate, "--offset", "20"}));
    const auto pty = sims_[2]->waitForLine("PTY");
    for (auto& s : sims_)
      if (!s->waitForLine("READY")) return fail("a simulator did not start (" + sim_ + ")");
    for (auto& s : sims_) s->ForgetLines();
    if (!pty) return fail("the pty simulator named no device");

    project_ = dir_.filePath("soak.mrdx").toStdString();
    {
      QFile f(QString::fromStdString(project_));
      if (!f.open(QIODevice::WriteOnly)) return fail("cannot write the project");
      f.write(projectText(*pty, inA, outA, inB, outB).toUtf8());
    }
    if (!reopen()) return fail("the project does not open");

    TurnWatch watch;
    watch_ = &watch;
    start_ = Clock::now();
    rss_.emplace_back(0.0, double(residentBytes()));
    const double period = double(seconds_) / cycles_;
    for (int cycle = 0; cycle < cycles_ && ok_; ++cycle) {
      const double cycleStart = period * cycle;
      runCycle(cycle, cycleStart, period);
      std::printf("cycle %d/%d at %.0f s: rss %.1f MiB, longest turn %.1f ms\r", cycle + 1, cycles_,
                  secondsSince(start_), double(residentBytes()) / (1 << 20), watch.longestMs);
      std::fflush(stdout);
    }
    std::printf("\n");
    watch.Doing = "end";
    checkRecorder();
    const double elapsed = secondsSince(start_);
    for (auto& s : sims_) {
      s->Drain();
      if (!s->Running()) problem("a simulator died");
    }
    report(elapsed, watch);
    watch_ = nullptr;
    for (auto& s : sims_) s->Stop();
    GlobalShutdown();
    return ok_ ? 0 : 1;
  }

 private:
  int fail(const std::string& why) {
    std::fprintf(stderr, "FAIL: %s\n", why.c_str());
    return 1;
  }
  void problem(const std::string& what) {
    if (problems_.size() < 20) std::fprintf(stderr, "\nFAIL: %s\n", what.c_str());
    problems_.push_back(what);
    ok_ = false;
  }
  void doing(const char* what) {
    if (watch_) watch_->Doing = what;
    if (!journals_.empty())
      journals_.back() += QStringLiteral(" %1s:%2").arg(secondsSince(connectedAt_), 0, 'f', 2).arg(QLatin1String(what)).toStdString();
  }

  // Runs the event loop until `second` of the run, draining the
  // simulators' output and noting the memory now and then.
  void until(double second) {
    while (secondsSince(start_) < second) {
      QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
      for (auto& s : sims_) s->Drain();
      const double now = secondsSince(start_);
      if (now - rss_.back().first >= 5.0) rss_.emplace_back(now, double(residentBytes()));
    }
  }

  void tab(int index) { UserClick(form_->MenuBar->TabElement[size_t(index)]); }

  void runCycle(int cycle, double at, double period) {
    connectedAt_ = Clock::now();
    journals_.emplace_back();
    doing("connect");
    tab(0);
    UserClick(form_->ButtonConnect);
    if (form_->StatusLabel->text() != QStringLiteral("Verbunden")) {
      problem("cycle " + std::to_string(cycle) + ": not connected: " + form_->StatusLabel->toolTip().toStdString());
      return;
    }
    ++connects_;
    recordedSinceCheck_ = true;
    doing("connected");
    until(at + period * 0.3);
    act(cycle % 6, cycle);
    doing("connected");
    until(at + period * 0.7);
    doing("disconnect");
    tab(0);
    UserClick(form_->ButtonDisconnect);
    if (shell_->Terminal->Connected) problem("cycle " + std::to_string(cycle) + ": still connected");
    accountCharts();
    doing("disconnected");
    if (cycle % 7 == 3) {
      doing("edit mode, disconnected");
      tab(1);
      until(at + period * 0.8);
      tab(0);
    }
    // Every tenth cycle a save, every twentieth a reopen (more often in a
    // short run, so it sees them too).
    const int saveEvery = std::clamp(cycles_ / 4, 1, 10);
    if (cycle % saveEvery == saveEvery - 1) {
      doing("save");
      if (!shell_->FileHandling->SaveFileAs(project_)) problem("save failed");
      ++saves_;
    }
    if (cycle % (2 * saveEvery) == 2 * saveEvery - 1) {
      doing("reopen");
      checkRecorder();
      if (!reopen()) problem("reopen failed");
      ++reopens_;
    }
    doing("disconnected");
    until(at + period);
  }

  // One of the user's actions while connected.
  void act(int which, int cycle) {
    switch (which) {
      case 0: {
        doing("push button");
        auto buttons = elements<TMXButton>();
        if (buttons.empty()) return problem("no push button");
        QWidget* b = buttons.front()->Button1;
        QWidget* got = UserPress(b, b->rect().center());
        until(secondsSince(start_) + 0.1);
        QTest::mouseRelease(got, Qt::LeftButton, Qt::NoModifier, got->mapFrom(b->window(), WindowPos(b, b->rect().center())));
        ++presses_;
        break;
      }
      case 1: {
        doing("send text");
        auto senders = elements<TMXStringSend>();
        if (senders.empty()) return problem("no text sender");
        TMXStringSend* s = senders.front();
        UserClick(s->Edit1);
        s->Edit1->selectAll();
        QTest::keyClicks(s->Edit1, QStringLiteral("Runde %1 ").arg(cycle));
        s->Edit1->insert(QStringLiteral("äöü"));  // typed keys are ASCII only
        UserClick(s->Button1);
        ++texts_;
        break;
      }
      case 2:
        doing("console sheet");
        tab(2);
        until(secondsSince(start_) + 0.2);
        tab(0);
        break;
      case 3:
        doing("terminal sheet");
        tab(3);
        until(secondsSince(start_) + 0.2);
        tab(0);
        break;
      case 4:
        doing("edit mode, connected");
        tab(1);
        until(secondsSince(start_) + 0.2);
        doing("back to run mode");
        tab(0);
        break;
      case 5:
        doing("manual send");
        form_->EditSimulateSend->setText(QStringLiteral("#42SHand %1;").arg(cycle));
        UserClick(form_->BitBtnSendSimu);
        ++texts_;
        break;
    }
  }

  bool reopen() {
    accountCharts();
    charts_.clear();
    const bool opened = shell_->FileHandling->OpenFile(project_);
    for (TMXTimeChart* c : elements<TMXTimeChart>()) charts_[c] = {};
    return opened && !charts_.empty() && !elements<TMXFileRec>().empty();
  }

  // After every disconnect: each chart's samples against its clock.
  void accountCharts() {
    for (auto& [chart, seen] : charts_) {
      const TCompareTimer::TCounts c = chart->UpdateTimer->Counts();
      const uint64_t stored = chart->Store.Count();
      const int32_t interval = std::max<int32_t>(chart->UpdateTimer->Interval.load(), 1);
      const uint64_t due = uint64_t(std::max<int64_t>(c.streamMs, 0) / interval);
      if (stored != c.matches || chart->Store.Lost() != 0)
        problem("chart " + chart->MXCDenom + ": " + std::to_string(stored) + " samples for " +
                std::to_string(c.matches) + " matches of its clock");
      if (c.matches > due || c.matches + c.runs < due)
        problem("chart " + chart->MXCDenom + ": " + std::to_string(c.matches) + " matches in " +
                std::to_string(c.streamMs) + " ms of stream time at " + std::to_string(interval) + " ms (" +
                std::to_string(c.runs) + " runs)");
      samples_ += c.matches - seen.matches;
      sampleBytes_ += double(c.matches - seen.matches) *
                      (4.0 + 8.0 * chart->Store.Curves() * (1.0 + 2.0 / TSampleStore::Group1));
      seen = c;
    }
  }

  // The recorder's file since the project was opened: per connection a
  // header, then line numbers going on from the last and the pty board's
  // counter one up from line to line.
  void checkRecorder() {
    if (!recordedSinceCheck_) return;  // a reopened project's recorder has not started its file yet
    recordedSinceCheck_ = false;
    auto recs = elements<TMXFileRec>();
    if (recs.empty()) return problem("no recorder");
    const QString name = QString::fromStdString(recs.front()->FullFileName());
    QFile f(name);
    if (!f.open(QIODevice::ReadOnly)) return problem("no record file " + name.toStdString());
    const QByteArray all = f.readAll();
    if (!all.isEmpty() && !all.endsWith('\n')) problem("the record file ends inside a line");
    int64_t ordinal = 0;
    int64_t last = -1;
    int64_t inSessionLine = 0;
    bool inSession = false;
    size_t session = 0;
    for (const QByteArray& line : all.split('\n')) {
      if (line.isEmpty() || line.startsWith("sep=")) continue;
      if (line.startsWith("--- ")) {
        ++recSessions_;
        ++session;
        inSession = false;
        inSessionLine = 0;
        continue;
      }
      const QList<QByteArray> cells = line.split(';');
      bool okN = false, okV = false;
      const int64_t n = cells.value(0).toLongLong(&okN);
      const int64_t v = cells.value(2).toLongLong(&okV);
      if (cells.size() != 4 || !okN || !okV) {
        problem("a garbled record line: " + line.left(80).toStdString());
        return;
      }
      if (n != ordinal + 1) problem("record line number " + std::to_string(n) + " after " + std::to_string(ordinal));
      ordinal = n;
      if (inSession && v != last + 1) {
        problem("the recorder lost values: " + std::to_string(last) + " then " + std::to_string(v) + " (line " +
                std::to_string(inSessionLine) + " of the connection, at " + cells.value(1).toStdString() +
                " s; the connection's journal:" + (session - 1 < journals_.size() ? journals_[session - 1] : "?") + ")");
        recGaps_ += 1;
      }
      recValuesSent_ += inSession ? v - last : 1;
      last = v;
      inSession = true;
      ++inSessionLine;
      ++recLines_;
    }
    journals_.clear();
  }

  void report(double elapsed, const TurnWatch& watch) {
    const double hours = elapsed / 3600.0;
    // The working set (the heap arenas of threads that come and go, Qt's
    // caches, the charts' first blocks) settles within the first minutes:
    // in ten-minute runs it still rose until about 300 s and was flat after.
    // So the slope is judged over the second half of the run.
    std::vector<std::pair<double, double>> late;
    for (const auto& p : rss_)
      if (p.first >= elapsed * 0.5) late.push_back(p);
    const double growthPerHour = slope(late) * 3600.0;
    const double chartBytesPerHour = hours > 0 ? sampleBytes_ / hours : 0.0;
    const double turnLimit = maxTurnMs_ > 0 ? maxTurnMs_ : kSanitized ? 10000.0 : 2000.0;
    if (watch.longestMs > turnLimit)
      problem("the UI thread's longest turn took " + std::to_string(int(watch.longestMs)) + " ms (" +
              watch.longestDuring + ")");
    // A sanitizer's own bookkeeping (ASan's quarantine) grows by design.
    const double slack = 8.0 * (1 << 20);
    // A short run is all warm-up: its slope says nothing.
    if (!kSanitized && elapsed >= 600 && growthPerHour > chartBytesPerHour + slack)
      problem("memory grows by " + std::to_string(int(growthPerHour / (1 << 20))) +
              " MiB/h, more than the chart samples need");
    if (recLines_ == 0) problem("nothing was recorded");
    if (recValuesSent_ != recLines_) problem("record lines and values sent differ");

    std::printf("== meridax-soak %s\n", kSanitized ? "(sanitizer build)" : "");
    std::printf("run:          %.0f s, %d of %d cycles, %d connections, %d saves, %d reopens\n", elapsed,
                connects_, cycles_, connects_, saves_, reopens_);
    std::printf("actions:      %d button presses, %d texts sent\n", presses_, texts_);
    std::printf("UI thread:    longest turn %.1f ms (during: %s), %d turns over 500 ms\n", watch.longestMs,
                watch.longestDuring.c_str(), watch.longTurns);
    std::printf("memory:       rss %.1f -> %.1f MiB (peak %.1f MiB), growth %.1f MiB/h in the second half; "
                "chart samples need %.1f MiB/h\n",
                rss_.front().second / (1 << 20), rss_.back().second / (1 << 20), peakRss() / (1 << 20),
                growthPerHour / (1 << 20), chartBytesPerHour / (1 << 20));
    std::printf("recorder:     %lld lines in %lld sessions, values sent while connected %lld, gaps %lld\n",
                static_cast<long long>(recLines_), static_cast<long long>(recSessions_),
                static_cast<long long>(recValuesSent_), static_cast<long long>(recGaps_));
    std::printf("charts:       %llu samples, every one a match of its clock\n",
                static_cast<unsigned long long>(samples_));
    // What each of the three boards received, answered and ignored.
    auto perDevice = [this](const char* word) {
      std::string out;
      for (const auto& sim : sims_) out += (out.empty() ? "" : " / ") + std::to_string(sim->Count(word));
      return out;
    };
    std::printf("devices:      received %s instructions (RECV), answered %s, ignored %s\n", perDevice("RECV").c_str(),
                perDevice("REPLY").c_str(), perDevice("IGNORED").c_str());
    for (size_t i = 0; i < sims_.size(); ++i)
      if (!sims_[i]->Last("DROPPED").isEmpty())
        std::printf("device %zu:     %s\n", i + 1, sims_[i]->Last("DROPPED").toUtf8().constData());
    std::printf("result:       %s (%zu findings)\n", ok_ ? "PASS" : "FAIL", problems_.size());
  }

  double peakRss() const {
    rusage u{};
    ::getrusage(RUSAGE_SELF, &u);
    return double(u.ru_maxrss) * 1024.0;
  }

  int seconds_;
  int cycles_;
  std::string sim_;
  double maxTurnMs_;  // 0: the default for the build
  QTemporaryDir dir_;
  std::string project_;
  TShell* shell_ = nullptr;
  TMainForm* form_ = nullptr;
  std::vector<std::unique_ptr<Simulator>> sims_;
  TurnWatch* watch_ = nullptr;
  Clock::time_point start_;
  bool ok_ = true;
  std::vector<std::string> problems_;
  std::vector<std::pair<double, double>> rss_;
  std::map<TMXTimeChart*, TCompareTimer::TCounts> charts_;
  uint64_t samples_ = 0;
  double sampleBytes_ = 0;
  int connects_ = 0, saves_ = 0, reopens_ = 0, presses_ = 0, texts_ = 0;
  bool recordedSinceCheck_ = false;
  // What the driver did in each connection since the record was last
  // checked, with seconds since the click on "Verbinden".
  std::vector<std::string> journals_;
  Clock::time_point connectedAt_;
  int64_t recLines_ = 0, recSessions_ = 0, recValuesSent_ = 0, recGaps_ = 0;
};

}  // namespace

int main(int argc, char* argv[]) {
  int seconds = 600, cycles = 200;
  double maxTurnMs = 0;
#ifdef MERIDAX_SIM
  std::string sim = MERIDAX_SIM;
#else
  std::string sim = "meridax-sim";
#endif
  bool ok = true;
  for (int i = 1; i < argc && ok; ++i) {
    const std::string a = argv[i];
    auto next = [&]() -> const char* { return i + 1 < argc ? argv[++i] : ""; };
    // A whole number in range, or the run is refused (no overflow, no garbage).
    auto number = [&](int max) {
      bool parsed = false;
      const int v = QByteArray(next()).toInt(&parsed);
      ok = parsed && v >= 1 && v <= max;
      return v;
    };
    if (a == "--seconds") {
      seconds = number(7 * 24 * 3600);
    } else if (a == "--cycles") {
      cycles = number(1'000'000);
    } else if (a == "--max-turn-ms") {
      maxTurnMs = number(3'600'000);
    } else if (a == "--sim") {
      sim = next();
    } else {
      std::fprintf(stderr, "usage: meridax-soak [--seconds N] [--cycles N] [--max-turn-ms N] [--sim PATH]\n");
      return 2;
    }
  }
  if (!ok) {
    std::fprintf(stderr, "meridax-soak: --seconds (up to a week), --cycles and --max-turn-ms need a whole number from 1\n");
    return 2;
  }
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  PrepareApplication();
  Soak soak(seconds, cycles, sim, maxTurnMs);
  return soak.Run();
}
