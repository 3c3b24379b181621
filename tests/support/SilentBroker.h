#pragma once
// A "broker" that takes TCP connections on 127.0.0.1 and never says a word:
// what a hung broker, or another service on the broker's port, looks like to
// a client. It holds every connection open until it ends.

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cstdint>
#include <thread>
#include <vector>

class SilentBroker {
 public:
  SilentBroker() {
    listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof a;
    if (listener_ >= 0 && ::bind(listener_, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 &&
        ::listen(listener_, 16) == 0 && ::getsockname(listener_, reinterpret_cast<sockaddr*>(&a), &len) == 0)
      port_ = ntohs(a.sin_port);
    thread_ = std::thread([this] { serve(); });
  }
  ~SilentBroker() {
    stop_ = true;
    thread_.join();
    for (const int fd : accepted_) ::close(fd);
    if (listener_ >= 0) ::close(listener_);
  }
  SilentBroker(const SilentBroker&) = delete;
  SilentBroker& operator=(const SilentBroker&) = delete;

  // 0 when it could not listen.
  uint16_t Port() const { return port_; }
  // Connections taken so far.
  int Accepted() const { return count_.load(); }

 private:
  void serve() {
    while (!stop_ && port_ != 0) {
      pollfd p{listener_, POLLIN, 0};
      if (::poll(&p, 1, 20) <= 0) continue;
      const int fd = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
      if (fd < 0) continue;
      accepted_.push_back(fd);  // never read, never answered
      ++count_;
    }
  }

  int listener_ = -1;
  uint16_t port_ = 0;
  std::atomic<bool> stop_{false};
  std::atomic<int> count_{0};
  std::vector<int> accepted_;  // the serving thread's, until it is joined
  std::thread thread_;
};
