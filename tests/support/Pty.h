#pragma once
// A device on a pseudo-terminal: the serial port opens the slave by its
// path, the test plays the device on the master side.

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <string_view>

class Pty {
 public:
  Pty() {
    char name[256] = {};
    if (openpty(&master_, &slave_, name, nullptr, nullptr) != 0) return;
    path_ = name;
    termios t{};
    tcgetattr(slave_, &t);
    cfmakeraw(&t);
    tcsetattr(slave_, TCSANOW, &t);
  }
  ~Pty() {
    Unplug();
    if (slave_ >= 0) ::close(slave_);
  }
  bool ok() const { return !path_.empty(); }
  const std::string& path() const { return path_; }
  int SlaveFd() const { return slave_; }
  int MasterFd() const { return master_; }

  void Write(std::string_view data) {
    while (!data.empty()) {
      const ssize_t n = ::write(master_, data.data(), data.size());
      if (n > 0) data.remove_prefix(static_cast<size_t>(n));
      else if (n < 0 && errno != EINTR && errno != EAGAIN) return;
    }
  }
  // Writes what the line takes now; drops the rest (the port may be closed).
  void WriteIfRoom(std::string_view data) { (void)!::write(master_, data.data(), data.size()); }
  void SetNonBlocking() { fcntl(master_, F_SETFL, fcntl(master_, F_GETFL) | O_NONBLOCK); }

  // What the port sent, waiting at most timeoutMs for the first byte.
  std::string Read(int timeoutMs) {
    std::string out;
    pollfd p{master_, POLLIN, 0};
    while (::poll(&p, 1, out.empty() ? timeoutMs : 0) > 0 && (p.revents & POLLIN)) {
      char buf[4096];
      const ssize_t n = ::read(master_, buf, sizeof buf);
      if (n <= 0) break;
      out.append(buf, static_cast<size_t>(n));
    }
    return out;
  }

  // The device vanishes.
  void Unplug() {
    if (master_ >= 0) ::close(master_);
    master_ = -1;
  }

 private:
  int master_ = -1;
  int slave_ = -1;
  std::string path_;
};
