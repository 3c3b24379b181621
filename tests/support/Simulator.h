#pragma once
// The device simulator (tools/meridax_sim.cpp) as a child process of a test
// that runs the real application, and the loopback ports they meet on.

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QNetworkProxy>
#include <QStringList>
#include <QUdpSocket>
#include <optional>
#include <string>
#include <vector>

// A UDP port on loopback that nobody uses right now.
inline quint16 freeUdpPort() {
  QUdpSocket s;
  s.setProxy(QNetworkProxy::NoProxy);  // loopback: no system proxy lookup
  s.bind(QHostAddress::LocalHost, 0);
  return s.localPort();
}

// The simulator as a child process (plain fork and exec, which the thread
// sanitizer follows), its standard output read line by line.
class Simulator {
 public:
  explicit Simulator(const QStringList& args) {
    int fds[2];
    if (::pipe(fds) != 0) return;
    std::vector<std::string> argStore{MERIDAX_SIM};
    for (const QString& a : args) argStore.push_back(a.toStdString());
    std::vector<char*> argv;
    for (std::string& a : argStore) argv.push_back(a.data());
    argv.push_back(nullptr);
    pid_ = ::fork();
    if (pid_ == 0) {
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
  ~Simulator() {
    if (pid_ > 0) {
      ::kill(pid_, SIGTERM);
      int status = 0;
      ::waitpid(pid_, &status, 0);
    }
    if (out_ >= 0) ::close(out_);
  }
  // Waits (running the app's event loop) for a line starting with prefix;
  // returns the rest of it, or nothing after the time-out.
  std::optional<QString> waitForLine(const QString& prefix, int ms = 10000) {
    QElapsedTimer clock;
    clock.start();
    while (clock.elapsed() < ms) {
      char chunk[4096];
      const ssize_t n = out_ >= 0 ? ::read(out_, chunk, sizeof chunk) : -1;
      if (n > 0) buffer_.append(chunk, static_cast<size_t>(n));
      for (size_t nl; (nl = buffer_.find('\n')) != std::string::npos;) {
        const QString line = QString::fromStdString(buffer_.substr(0, nl)).trimmed();
        buffer_.erase(0, nl + 1);
        seen_ << line;
        if (line.startsWith(prefix)) return line.mid(prefix.size()).trimmed();
      }
      if (n <= 0) QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    }
    return std::nullopt;
  }
  QString seen() const { return seen_.join('\n'); }

 private:
  pid_t pid_ = -1;
  int out_ = -1;
  std::string buffer_;
  QStringList seen_;
};
