// Ingest of instructions through a pseudo-terminal, side by side in one run:
//  (a) a plain read loop on the raw terminal, the most the system gives us;
//  (b) a connected TComPort whose channel feeds 10 formula instruments.
// Both are fed the same stream of "#5F12,3;" by a writer thread on the
// master side. They take turns for several rounds, so a noisy, shared
// machine slows both alike; the figures are medians.
// The ratio b/a is reported: (a) does nothing with what it reads, so the
// ratio shows what decoding and 10 formulas cost. The goal is that (b)
// stays faster than the fastest real serial link (USB high-speed CDC, about
// 5 M instructions/s at 8 bytes each): no line can outrun the port, and
// with half again to spare in every round.
// A second pair of rows weighs console lines ("#0S...\n;" into the console
// buffer) against a raw read of the same stream (goal: at least 0.5 x).

#include <unistd.h>

#include <QCoreApplication>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "BenchOut.h"
#include "IngestFixtures.h"

using bench::CountingElement;
using bench::FormulaElement;
using bench::median;
using bench::Pty;
using bench::verdict;
#include "Parser/Calculate.h"
#include "link/ComPort.h"
#include "link/TermCons.h"

namespace {

using Clock = std::chrono::steady_clock;
constexpr long kInstructions = 4000000;
constexpr int kRounds = 5;
// USB 2.0 high-speed CDC moves some 40 MB/s of payload: about 5 M of these
// 8-byte instructions per second. No real serial link is faster.
constexpr double kFastestLink = 5e6;
const std::string kInstruction = "#5F12,3;";

// A line a board prints on its console, and how many of them a round sends.
const std::string kConsoleLine = "#0SWert=12,5\\n;";
constexpr long kConsoleLines = 1000000;

// Writes the whole stream to the master side.
void writeStream(int fd, const std::string& instruction, long instructions) {
  std::string chunk;
  for (int i = 0; i < 1024; ++i) chunk += instruction;
  const long chunks = instructions / 1024;
  for (long c = 0; c < chunks; ++c) {
    size_t done = 0;
    while (done < chunk.size()) {
      const ssize_t n = ::write(fd, chunk.data() + done, chunk.size() - done);
      if (n > 0) done += static_cast<size_t>(n);
    }
  }
}

constexpr long kSent = (kInstructions / 1024) * 1024;

double plainReadLoop(const std::string& instruction = kInstruction, long instructions = kInstructions) {
  Pty pty;
  const long sent = (instructions / 1024) * 1024;
  const long bytes = sent * static_cast<long>(instruction.size());
  const auto start = Clock::now();
  std::thread writer(writeStream, pty.master, std::cref(instruction), instructions);
  long got = 0;
  std::vector<char> buf(65536);
  while (got < bytes) {
    const ssize_t n = ::read(pty.slave, buf.data(), buf.size());
    if (n > 0) got += n;
  }
  const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
  writer.join();
  return static_cast<double>(sent) / seconds;
}

// The console that counts the instructions it was handed (by the receive
// thread only).
class CountingCons : public TCons {
 public:
  void Process(std::string_view text) override {
    TCons::Process(text);
    count.store(count.load(std::memory_order_relaxed) + 1, std::memory_order_relaxed);
  }
  std::atomic<long> count{0};
};

// Console lines through a connected TComPort; 0 when the port does not open.
double consoleLoop() {
  Pty pty;
  TTerminal terminal;
  CountingCons cons;
  cons.Active = true;
  terminal.Console = &cons;
  TComPort::OpenSettleMs = 0;
  TComPort* port = TComPort::ElemCreate();
  port->SetPort(pty.path);
  terminal.Connect();
  double rate = 0.0;
  const long sent = (kConsoleLines / 1024) * 1024;
  if (!terminal.Connected) {
    std::printf("(c) could not open %s\n", pty.path.c_str());
  } else {
    const auto start = Clock::now();
    std::thread writer(writeStream, pty.master, std::cref(kConsoleLine), kConsoleLines);
    while (cons.count.load(std::memory_order_relaxed) < sent)
      std::this_thread::sleep_for(std::chrono::microseconds(200));
    const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    writer.join();
    rate = static_cast<double>(sent) / seconds;
  }
  terminal.Disconnect();
  TMXPort::ClearPorts();
  return rate;
}

// Returns 0 when the port does not open.
double comPortLoop() {
  Pty pty;
  TTerminal terminal;
  std::vector<std::unique_ptr<FormulaElement>> elements;
  for (size_t i = 0; i + 1 < bench::TenFormulas.size(); ++i)
    elements.push_back(std::make_unique<FormulaElement>(bench::TenFormulas[i]));
  auto* counter = new CountingElement(bench::TenFormulas.back());
  elements.emplace_back(counter);
  CompileAndInit(terminal);
  TComPort::OpenSettleMs = 0;
  TComPort* port = TComPort::ElemCreate();
  port->SetPort(pty.path);
  terminal.Connect();
  double rate = 0.0;
  if (!terminal.Connected) {
    std::printf("(b) could not open %s\n", pty.path.c_str());
  } else {
    CountingElement& last = *counter;
    const auto start = Clock::now();
    std::thread writer(writeStream, pty.master, std::cref(kInstruction), kInstructions);
    while (last.count.load(std::memory_order_relaxed) < kSent)
      std::this_thread::sleep_for(std::chrono::microseconds(200));
    const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    writer.join();
    rate = static_cast<double>(kSent) / seconds;
  }
  terminal.Disconnect();
  TMXPort::ClearPorts();
  for (auto& e : elements) DestroyElement(e.release());
  return rate;
}

}  // namespace

int main(int argc, char** argv) {
  TBenchOut out(argc, argv);
  QCoreApplication app(argc, argv);
  std::vector<double> plain, port, ratios, plainLines, consoleLines, consoleRatios;
  for (int r = 0; r < kRounds; ++r) {
    const double a = plainReadLoop();
    const double b = comPortLoop();
    const double la = plainReadLoop(kConsoleLine, kConsoleLines);
    const double lc = consoleLoop();
    if (b <= 0 || lc <= 0) return 1;
    plainLines.push_back(la);
    consoleLines.push_back(lc);
    consoleRatios.push_back(lc / la);
    std::printf("round %d: console lines: raw read %11.0f/s  console %11.0f/s  ratio %.3f\n", r + 1, la, lc,
                lc / la);
    plain.push_back(a);
    port.push_back(b);
    ratios.push_back(b / a);
    std::printf("round %d: (a) %11.0f/s  (b) %11.0f/s  b/a %.3f\n", r + 1, a, b, b / a);
    const std::string round = "serial_round" + std::to_string(r + 1) + "_";
    out.Add(round + "plain_read", a, "instructions/s");
    out.Add(round + "comport_10_formulas", b, "instructions/s");
    out.Add(round + "ratio_comport_to_plain", b / a, "ratio");
  }
  const double a = median(plain);
  const double b = median(port);
  const double ratio = median(ratios);
  const double nsPerInstruction = 1e9 / b;
  const double multiple = b / kFastestLink;
  std::printf("medians of %d rounds:\n", kRounds);
  std::printf("(a) plain read loop on a pty:         %12.0f instructions/s\n", a);
  std::printf("(b) TComPort + 10 formulas on a pty:  %12.0f instructions/s, %.0f ns per instruction\n", b,
              nsPerInstruction);
  std::printf("ratio b/a: %.3f (reported; the bar is the fastest real link below)\n", ratio);
  std::printf(
      "TComPort + 10 formulas: %.0f instructions/s = %.2f x the fastest real serial link "
      "(USB high-speed CDC, about 5 M/s); goal > 1 x (%s)\n",
      b, multiple, verdict(multiple > 1.0));
  // The stricter bar: half again the fastest link in every round, not only
  // in the median one, so a port keeps ahead of the link with room to spare.
  const double slowest = *std::min_element(port.begin(), port.end());
  std::printf("slowest round: %.0f instructions/s = %.2f x the fastest link; goal >= 1.5 x in every round (%s)\n",
              slowest, slowest / kFastestLink, verdict(slowest >= 1.5 * kFastestLink));
  out.Add("serial_comport_slowest_round_to_fastest_link", slowest / kFastestLink, "x", {{"goal", 1.5}});
  out.Add("serial_plain_read", a, "instructions/s");
  out.Add("serial_comport_10_formulas", b, "instructions/s", {{"goal", kFastestLink}});
  out.Add("serial_comport_per_instruction", nsPerInstruction, "ns");
  out.Add("serial_ratio_comport_to_plain", ratio, "ratio");
  out.Add("serial_comport_to_fastest_link", multiple, "x", {{"goal", 1.0}});
  const double consoleRatio = median(consoleRatios);
  std::printf("console lines: raw read %.0f lines/s, TComPort into the console %.0f lines/s: %.2f x; goal >= 0.5 x (%s)\n",
              median(plainLines), median(consoleLines), consoleRatio, verdict(consoleRatio >= 0.5));
  out.Add("serial_console_lines_plain_read", median(plainLines), "lines/s");
  out.Add("serial_console_lines", median(consoleLines), "lines/s");
  out.Add("serial_console_lines_to_plain", consoleRatio, "ratio", {{"goal", 0.5}});
  return 0;
}
