#pragma once
// What the ingest benches share: a raw pseudo-terminal pair (the device's
// side is the master), loopback addresses, and the ten formula instruments
// a port's values feed.

#include <arpa/inet.h>
#include <netinet/in.h>
#include <pty.h>
#include <stdlib.h>
#include <termios.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <cstdint>
#include <string>

#include "Parser/Calculate.h"

namespace bench {

// A pseudo-terminal pair in raw mode.
struct Pty {
  Pty() {
    if (::openpty(&master, &slave, nullptr, nullptr, nullptr) != 0) return;
    path = ::ptsname(master);
    termios t{};
    ::tcgetattr(slave, &t);
    ::cfmakeraw(&t);
    ::tcsetattr(slave, TCSANOW, &t);
  }
  ~Pty() {
    if (master >= 0) ::close(master);
    if (slave >= 0) ::close(slave);
  }
  Pty(const Pty&) = delete;
  Pty& operator=(const Pty&) = delete;
  int master = -1;
  int slave = -1;
  std::string path;
};

inline sockaddr_in loopback(uint16_t port) {
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(port);
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  return a;
}

// The ten formulas a channel's values feed in the ingest benches: on #5
// (and #6), from plain arithmetic to functions of several arguments.
inline constexpr std::array<const char*, 10> TenFormulas = {
    "#5*2+1", "min(#5;#6;3)", "(#5+#6)*(#5-#6)/2", "-#5+1", "#5/4", "max(#5;#6)", "#5^2",
    "#5>=#6", "(#5-1)*(#5+1)", "pi()*#5*#5"};

// A formula instrument as the decoder sees it.
class FormulaElement : public TMXElementBase {
 public:
  explicit FormulaElement(const char* source) {
    MXCSource = source;
    SourceType = stFormula;
  }
};

// A formula instrument that counts its results (written by the receive
// thread only, so a plain relaxed store will do).
class CountingElement : public FormulaElement {
 public:
  using FormulaElement::FormulaElement;
  void ResultUpdate(double v) override {
    TMXElementBase::ResultUpdate(v);
    count.store(count.load(std::memory_order_relaxed) + 1, std::memory_order_relaxed);
  }
  std::atomic<long> count{0};
};

}  // namespace bench
