#pragma once
// A private MQTT broker (the system's mosquitto) for tests, benchmarks and
// the demo: it listens on 127.0.0.1 only, on a port that was free, with a
// configuration written to a temporary folder. Started with plain fork and
// exec (the thread sanitizer follows those), it dies with its parent.

#include <arpa/inet.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <string>
#include <thread>

class TestBroker {
 public:
  struct Options {
    bool anonymous = true;  // false: every client is refused (not authorised)
  };

  // The binary; MERIDAX_MOSQUITTO overrides it.
  static std::string Program() {
    if (const char* p = std::getenv("MERIDAX_MOSQUITTO")) return p;
    return "/usr/sbin/mosquitto";
  }
  static bool Available() { return ::access(Program().c_str(), X_OK) == 0; }

  // A TCP port on 127.0.0.1 that nobody listens on right now.
  static uint16_t FreeTcpPort() {
    const int s = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof a;
    uint16_t port = 0;
    if (::bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 &&
        ::getsockname(s, reinterpret_cast<sockaddr*>(&a), &len) == 0)
      port = ntohs(a.sin_port);
    ::close(s);
    return port;
  }

  TestBroker() : TestBroker(Options{}) {}
  explicit TestBroker(Options options) : options_(options) {
    char dir[] = "/tmp/meridax-broker-XXXXXX";
    if (::mkdtemp(dir)) dir_ = dir;
    port_ = FreeTcpPort();
    Start();
  }
  ~TestBroker() {
    Kill();
    if (!dir_.empty()) {
      std::remove((dir_ + "/mosquitto.conf").c_str());
      ::rmdir(dir_.c_str());
    }
  }
  TestBroker(const TestBroker&) = delete;
  TestBroker& operator=(const TestBroker&) = delete;

  uint16_t Port() const { return port_; }
  bool Running() const { return pid_ > 0; }

  // Starts it (again, on the same port) and waits until it takes
  // connections; false when it did not within 10 s.
  bool Start() {
    if (pid_ > 0 || dir_.empty() || port_ == 0) return pid_ > 0;
    const std::string conf = dir_ + "/mosquitto.conf";
    {
      std::ofstream f(conf);
      f << "listener " << port_ << " 127.0.0.1\n"
        << "allow_anonymous " << (options_.anonymous ? "true" : "false") << "\n"
        << "persistence false\n"
        // Run as root it drops to its own user, which may not write here:
        // only its warnings and errors, on the test's own output.
        << "log_dest stderr\nlog_type error\nlog_type warning\n"
        << "max_queued_messages 100000\n";
    }
    const std::string program = Program();
    pid_ = ::fork();
    if (pid_ == 0) {
      ::prctl(PR_SET_PDEATHSIG, SIGKILL);
      ::execl(program.c_str(), program.c_str(), "-c", conf.c_str(), static_cast<char*>(nullptr));
      ::_exit(127);
    }
    for (int i = 0; i < 1000; ++i) {
      if (accepts()) return true;
      int status = 0;
      if (::waitpid(pid_, &status, WNOHANG) == pid_) {
        pid_ = -1;
        return false;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
  }

  // Gone at once, as a crashed broker or a pulled network cable.
  void Kill() { end(SIGKILL); }
  // Ended the orderly way.
  void Stop() { end(SIGTERM); }

 private:
  void end(int signal) {
    if (pid_ <= 0) return;
    ::kill(pid_, signal);
    int status = 0;
    ::waitpid(pid_, &status, 0);
    pid_ = -1;
  }

  bool accepts() const {
    const int s = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = htons(port_);
    const bool ok = ::connect(s, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
    ::close(s);
    return ok;
  }

  Options options_;
  std::string dir_;
  uint16_t port_ = 0;
  pid_t pid_ = -1;
};
