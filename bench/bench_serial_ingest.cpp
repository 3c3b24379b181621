// Ingest of instructions through a pseudo-terminal, side by side in one run:
//  (a) a plain read loop on the raw terminal, the most the system gives us;
//  (b) a connected TComPort whose channel feeds 10 formula instruments.
// Both are fed the same stream of "#5F12,3;" by a writer thread on the
// master side. Goal: b/a >= 0.5 (any real serial line is far slower).

#include <fcntl.h>
#include <stdlib.h>
#include <pty.h>
#include <termios.h>
#include <unistd.h>

#include <QCoreApplication>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "Parser/Calculate.h"
#include "link/ComPort.h"

namespace {

using Clock = std::chrono::steady_clock;
constexpr long kInstructions = 1000000;
const std::string kInstruction = "#5F12,3;";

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
  int master = -1;
  int slave = -1;
  std::string path;
};

// Writes the whole stream to the master side.
void writeStream(int fd) {
  std::string chunk;
  for (int i = 0; i < 1024; ++i) chunk += kInstruction;
  const long chunks = kInstructions / 1024;
  for (long c = 0; c < chunks; ++c) {
    size_t done = 0;
    while (done < chunk.size()) {
      const ssize_t n = ::write(fd, chunk.data() + done, chunk.size() - done);
      if (n > 0) done += static_cast<size_t>(n);
    }
  }
}

constexpr long kSent = (kInstructions / 1024) * 1024;

double plainReadLoop() {
  Pty pty;
  const long bytes = kSent * static_cast<long>(kInstruction.size());
  const auto start = Clock::now();
  std::thread writer(writeStream, pty.master);
  long got = 0;
  std::vector<char> buf(65536);
  while (got < bytes) {
    const ssize_t n = ::read(pty.slave, buf.data(), buf.size());
    if (n > 0) got += n;
  }
  const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
  writer.join();
  return static_cast<double>(kSent) / seconds;
}

class FormulaElement : public TMXElementBase {
 public:
  explicit FormulaElement(const char* source) {
    MXCSource = source;
    SourceType = stFormula;
  }
};

// The last of the ten counts what reached it (written by the receive thread
// only, so a plain relaxed store will do).
class CountingElement : public FormulaElement {
 public:
  using FormulaElement::FormulaElement;
  void ResultUpdate(double v) override {
    TMXElementBase::ResultUpdate(v);
    count.store(count.load(std::memory_order_relaxed) + 1, std::memory_order_relaxed);
  }
  std::atomic<long> count{0};
};

double comPortLoop() {
  Pty pty;
  TTerminal terminal;
  std::vector<std::unique_ptr<FormulaElement>> elements;
  for (const char* src : {"#5*2+1", "min(#5;#6;3)", "(#5+#6)*(#5-#6)/2", "-#5+1", "#5/4", "max(#5;#6)", "#5^2",
                          "#5>=#6", "(#5-1)*(#5+1)"})
    elements.push_back(std::make_unique<FormulaElement>(src));
  auto* counter = new CountingElement("pi()*#5*#5");
  elements.emplace_back(counter);
  CompileAndInit(terminal);
  TComPort::OpenSettleMs = 0;
  TComPort* port = TComPort::ElemCreate();
  port->SetPort(pty.path);
  terminal.Connect();
  if (!terminal.Connected) {
    std::printf("(b) could not open %s\n", pty.path.c_str());
    return 0.0;
  }
  CountingElement& last = *counter;
  const auto start = Clock::now();
  std::thread writer(writeStream, pty.master);
  while (last.count.load(std::memory_order_relaxed) < kSent)
    std::this_thread::sleep_for(std::chrono::microseconds(200));
  const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
  writer.join();
  terminal.Disconnect();
  TMXPort::ClearPorts();
  for (auto& e : elements) DestroyElement(e.release());
  return static_cast<double>(kSent) / seconds;
}

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  const double a = plainReadLoop();
  std::printf("(a) plain read loop on a pty:         %12.0f instructions/s\n", a);
  const double b = comPortLoop();
  std::printf("(b) TComPort + 10 formulas on a pty:  %12.0f instructions/s\n", b);
  std::printf("ratio b/a: %.3f (goal >= 0.5)\n", a > 0 ? b / a : 0.0);
  return 0;
}
