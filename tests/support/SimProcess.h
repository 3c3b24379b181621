#pragma once
// The device simulator as a child process (plain fork and exec, which the
// thread sanitizer follows), its standard output read line by line.

#include <fcntl.h>
#include <sys/prctl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QHostAddress>
#include <QNetworkProxy>
#include <QStringList>
#include <QUdpSocket>
#include <map>
#include <optional>
#include <string>
#include <vector>

// A UDP port on loopback that nobody uses right now.
inline quint16 FreeUdpPort() {
  QUdpSocket s;
  s.setProxy(QNetworkProxy::NoProxy);  // loopback: no system proxy lookup
  s.bind(QHostAddress::LocalHost, 0);
  return s.localPort();
}

class Simulator {
 public:
  Simulator(const std::string& program, const QStringList& args) {
    int fds[2];
    if (::pipe(fds) != 0) return;
    std::vector<std::string> argStore{program};
    for (const QString& a : args) argStore.push_back(a.toStdString());
    std::vector<char*> argv;
    for (std::string& a : argStore) argv.push_back(a.data());
    argv.push_back(nullptr);
    pid_ = ::fork();
    if (pid_ == 0) {
      ::prctl(PR_SET_PDEATHSIG, SIGTERM);  // a crashed test leaves no simulator behind
      ::dup2(fds[1], STDOUT_FILENO);
      ::close(fds[0]);
      ::close(fds[1]);
      ::execv(argv[0], argv.data());
      ::_exit(127);
    }
    ::close(fds[1]);
    out_ = fds[0];
    ::fcntl(out_, F_SETFL, ::fcntl(out_, F_GETFL) | O_NONBLOCK);
  }
#ifdef MERIDAX_SIM
  explicit Simulator(const QStringList& args) : Simulator(MERIDAX_SIM, args) {}
#endif
  ~Simulator() { Stop(); }
  Simulator(const Simulator&) = delete;
  Simulator& operator=(const Simulator&) = delete;

  // Ends the simulator; its exit code, or -1 when it did not exit by itself
  // (killed by a signal other than the request).
  int Stop() {
    if (pid_ <= 0) return exitCode_;
    ::kill(pid_, SIGTERM);
    int status = 0;
    ::waitpid(pid_, &status, 0);
    pid_ = -1;
    exitCode_ = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    Drain();
    if (out_ >= 0) ::close(out_);
    out_ = -1;
    return exitCode_;
  }
  // Whether it is still running (it did not die on its own).
  bool Running() {
    if (pid_ <= 0) return false;
    int status = 0;
    if (::waitpid(pid_, &status, WNOHANG) != pid_) return true;
    pid_ = -1;
    exitCode_ = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return false;
  }

  // Reads what it printed so far without waiting; every line is counted by
  // its first word. A simulator whose output nobody reads stalls once the
  // pipe is full, so long runs call this regularly.
  void Drain() {
    for (;;) {
      char chunk[4096];
      const ssize_t n = out_ >= 0 ? ::read(out_, chunk, sizeof chunk) : -1;
      if (n <= 0) break;
      buffer_.append(chunk, static_cast<size_t>(n));
    }
    for (size_t nl; (nl = buffer_.find('\n')) != std::string::npos;) {
      const QString line = QString::fromStdString(buffer_.substr(0, nl)).trimmed();
      buffer_.erase(0, nl + 1);
      const std::string word = line.section(' ', 0, 0).toStdString();
      ++counts_[word];
      last_[word] = line;
      if (!keepLines_) continue;
      seen_ << line;
      pending_ << line;
    }
  }
  // Waits (running the app's event loop) for a line starting with prefix;
  // returns the rest of it, or nothing after the time-out.
  std::optional<QString> waitForLine(const QString& prefix, int ms = 10000) {
    QElapsedTimer clock;
    clock.start();
    for (;;) {
      Drain();
      while (!pending_.isEmpty()) {
        const QString line = pending_.takeFirst();
        if (line.startsWith(prefix)) return line.mid(prefix.size()).trimmed();
      }
      if (clock.elapsed() >= ms) return std::nullopt;
      QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    }
  }
  QString seen() const { return seen_.join('\n'); }
  // Lines seen so far whose first word is `word` ("RECV", "REPLY", ...).
  uint64_t Count(const std::string& word) const {
    const auto it = counts_.find(word);
    return it == counts_.end() ? 0 : it->second;
  }
  // The last line seen whose first word is `word`.
  QString Last(const std::string& word) const {
    const auto it = last_.find(word);
    return it == last_.end() ? QString() : it->second;
  }
  // Long runs: count lines without keeping them (waitForLine then finds
  // nothing more).
  void ForgetLines() {
    keepLines_ = false;
    seen_.clear();
    pending_.clear();
  }

 private:
  pid_t pid_ = -1;
  int out_ = -1;
  int exitCode_ = -1;
  std::string buffer_;
  QStringList seen_;
  QStringList pending_;
  bool keepLines_ = true;
  std::map<std::string, uint64_t> counts_;
  std::map<std::string, QString> last_;
};
