// Plain lines against instructions, the same values, side by side in one
// run. A sample is four values for channels 5 to 8, which feed 10 formula
// instruments:
//   instructions: "#5F12,3;#6F4,5;#7F1,25;#8F-3;" (port reads "Befehle")
//   lines:        "12.3,4.5,1.25,-3\n"             (port reads "Zeilen",
//                                                  "Erster Kanal" 5)
// Through a pseudo-terminal into a TComPort (a writer thread streams the
// samples, as in bench_serial_ingest), and over loopback UDP into a
// TUDPRecv (a receive buffer filled before the port starts, as the drain in
// bench_udp_ingest; an instruction is a datagram, as the port takes one per
// datagram, a line is a datagram, as boards send them). The two forms take
// turns for several rounds; the figures are medians of values per second,
// the ratio lines/instructions the median of the per-round ratios. Goal:
// lines >= 0.8 x instructions on both.
//
// The global allocator counts while a run reads (all threads), so the
// figures say whether reading allocates per line. Only 127.0.0.1 is ever
// addressed.

#include <sys/socket.h>

#include <QCoreApplication>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <new>
#include <string>
#include <thread>
#include <vector>

#include "BenchOut.h"
#include "IngestFixtures.h"
#include "Parser/Calculate.h"
#include "link/ComPort.h"
#include "link/UDPPorts.h"
#include "support/CountingAllocator.h"


namespace {

using bench::FormulaElement;
using bench::median;
using bench::verdict;
using Clock = std::chrono::steady_clock;

constexpr int kValuesPerSample = 4;
constexpr long kPtySamples = 500000;
constexpr int kPtyRounds = 5;
constexpr int kUdpRounds = 21;
constexpr double kRatioGoal = 0.8;
const std::string kInstructions = "#5F12,3;#6F4,5;#7F1,25;#8F-3;";
const std::string kLine = "12.3,4.5,1.25,-3\n";
const std::string kUdpInstructions[] = {"#5F12,3;", "#6F4,5;", "#7F1,25;", "#8F-3;"};

enum class Form { Instructions, Lines };
const char* name(Form f) { return f == Form::Lines ? "lines" : "instructions"; }

// The last formula counts the samples (it reads channel 8, the last value
// of a sample); only its first result and the expected last read the clock.
class SampleCounter : public FormulaElement {
 public:
  using FormulaElement::FormulaElement;
  void ResultUpdate(double v) override {
    TMXElementBase::ResultUpdate(v);
    const long c = count.load(std::memory_order_relaxed) + 1;
    if (c == 1 || c == expected.load(std::memory_order_relaxed)) {
      const int64_t now = Clock::now().time_since_epoch().count();
      if (c == 1) firstNs.store(now, std::memory_order_relaxed);
      lastNs.store(now, std::memory_order_relaxed);
    }
    count.store(c, std::memory_order_release);
  }
  void Reset(long expect) {
    count = 0;
    expected = expect;
    firstNs = 0;
    lastNs = 0;
  }
  // Waits until the expected count is in; false when nothing came for 2 s.
  bool WaitAll() const {
    long seen = -1;
    auto moved = Clock::now();
    while (count.load(std::memory_order_acquire) < expected.load()) {
      std::this_thread::sleep_for(std::chrono::microseconds(500));
      const long c = count.load(std::memory_order_acquire);
      if (c != seen) {
        seen = c;
        moved = Clock::now();
      } else if (Clock::now() - moved > std::chrono::seconds(2)) {
        return false;
      }
    }
    return true;
  }
  std::atomic<long> count{0};
  std::atomic<long> expected{0};
  std::atomic<int64_t> firstNs{0};
  std::atomic<int64_t> lastNs{0};
};

// The reading of one run.
struct Run {
  double valuesPerSecond = 0;  // 0: not all arrived
  long samples = 0;
  long allocations = 0;
};

void setForm(TMXPort& port, Form form) {
  port.Reading.SetFormat(form == Form::Lines ? TReadFormat::Lines : TReadFormat::Commands);
  port.Reading.SetFirstChannel(5);
}

// ---- pseudo-terminal ----

Run ptyRun(TTerminal& terminal, SampleCounter& counter, Form form) {
  bench::Pty pty;
  const std::string& sample = form == Form::Lines ? kLine : kInstructions;
  std::string chunk;
  for (int i = 0; i < 1024; ++i) chunk += sample;
  const long chunks = kPtySamples / 1024;
  Run run;
  run.samples = chunks * 1024;
  TComPort::OpenSettleMs = 0;
  TComPort* port = TComPort::ElemCreate();
  port->SetPort(pty.path);
  setForm(*port, form);
  counter.Reset(run.samples);
  terminal.Connect();
  if (!terminal.Connected) {
    std::printf("TComPort could not open %s\n", pty.path.c_str());
  } else {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));  // the port's opening is not counted
    gAllocations = 0;
    gArmed = true;
    const auto start = Clock::now();
    std::thread writer([&] {
      for (long c = 0; c < chunks; ++c) {
        size_t done = 0;
        while (done < chunk.size()) {
          const ssize_t n = ::write(pty.master, chunk.data() + done, chunk.size() - done);
          if (n > 0) done += static_cast<size_t>(n);
        }
      }
    });
    const bool all = counter.WaitAll();
    const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    gArmed = false;
    run.allocations = gAllocations;
    writer.join();  // the port reads on whether or not it finds values
    if (all) run.valuesPerSecond = static_cast<double>(run.samples * kValuesPerSample) / seconds;
  }
  terminal.Disconnect();
  TMXPort::ClearPorts();
  return run;
}

// ---- loopback UDP ----

// Sends each datagram in turn to 127.0.0.1:port, `rounds` times.
void offer(uint16_t port, const std::vector<std::string>& datagrams, long rounds) {
  const int fd = ::socket(AF_INET, SOCK_DGRAM, 0);
  const sockaddr_in to = bench::loopback(port);
  for (long r = 0; r < rounds; ++r)
    for (const std::string& d : datagrams)
      (void)::sendto(fd, d.data(), d.size(), 0, reinterpret_cast<const sockaddr*>(&to), sizeof to);
  ::close(fd);
}

// How many of these datagrams a receive buffer of the size TUDPRecv asks for
// holds: offered far more than fit, with nobody reading.
long bufferCapacity(const std::string& datagram) {
  const int fd = ::socket(AF_INET, SOCK_DGRAM, 0);
  sockaddr_in a = bench::loopback(0);
  ::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
  socklen_t len = sizeof a;
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
  const int bufferBytes = 1 << 20;
  ::setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &bufferBytes, sizeof bufferBytes);
  offer(ntohs(a.sin_port), {datagram}, 50000);
  char buf[64];
  long got = 0;
  while (::recv(fd, buf, sizeof buf, MSG_DONTWAIT) >= 0) ++got;
  ::close(fd);
  return got;
}

Run udpRun(SampleCounter& counter, Form form, long samples) {
  Run run;
  run.samples = samples;
  auto* port = TUDPRecv::ElemCreate();
  port->SetIP("127.0.0.1");
  port->SetPort("0");
  setForm(*port, form);
  port->Connect();  // bound, not yet receiving
  if (!port->Connected) {
    std::printf("TUDPRecv could not bind 127.0.0.1\n");
    TMXPort::ClearPorts();
    return run;
  }
  counter.Reset(samples);
  if (form == Form::Lines)
    offer(port->LocalPort(), {kLine}, samples);
  else
    offer(port->LocalPort(), std::vector<std::string>(std::begin(kUdpInstructions), std::end(kUdpInstructions)),
          samples);
  gAllocations = 0;
  gArmed = true;
  port->StartReceive();
  const bool all = counter.WaitAll();
  gArmed = false;
  run.allocations = gAllocations;
  const double seconds = static_cast<double>(counter.lastNs - counter.firstNs) * 1e-9;
  if (all && seconds > 0)
    run.valuesPerSecond = static_cast<double>((samples - 1) * kValuesPerSample) / seconds;
  port->Disconnect();
  TMXPort::ClearPorts();
  return run;
}

// ---- the figures ----

struct Side {
  std::vector<double> rates;
  long allocations = 0;
  long samples = 0;
  void Add(const Run& r) {
    rates.push_back(r.valuesPerSecond);
    allocations += r.allocations;
    samples += r.samples;
  }
  double PerSample() const { return samples ? static_cast<double>(allocations) / static_cast<double>(samples) : 0; }
};

// Runs both forms in turns (the first changes every round) and prints.
bool compare(TBenchOut& out, const char* transport, int rounds, const std::function<Run(Form)>& runOne) {
  Side sides[2];
  std::vector<double> ratios;
  for (int r = 0; r < rounds; ++r) {
    Run got[2];
    for (int k = 0; k < 2; ++k) {
      const Form form = (r + k) % 2 ? Form::Lines : Form::Instructions;
      got[static_cast<int>(form)] = runOne(form);
    }
    for (int k = 0; k < 2; ++k) {
      if (got[k].valuesPerSecond <= 0) {
        std::printf("%s, %s: not every sample arrived (round %d)%s\n", transport, name(static_cast<Form>(k)), r + 1,
                    k == 1 ? "; does the port read plain lines yet?" : "");
        return false;
      }
      sides[k].Add(got[k]);
    }
    ratios.push_back(got[1].valuesPerSecond / got[0].valuesPerSecond);
  }
  const double ins = median(sides[0].rates), lines = median(sides[1].rates), ratio = median(ratios);
  std::printf("%s (medians of %d rounds):\n", transport, rounds);
  for (int k = 0; k < 2; ++k)
    std::printf("  %-13s %12.0f values/s  %10.0f samples/s  allocations %ld in %ld samples (%.4f per sample)\n",
                name(static_cast<Form>(k)), median(sides[k].rates), median(sides[k].rates) / kValuesPerSample,
                sides[k].allocations, sides[k].samples, sides[k].PerSample());
  std::printf("  ratio lines/instructions: %.3f; goal >= %.1f (%s)\n", ratio, kRatioGoal, verdict(ratio >= kRatioGoal));
  std::printf("  allocates per line: %s\n", sides[1].PerSample() >= 0.5 ? "YES" : "no");
  const std::string p = std::string("lines_") + transport + "_";
  out.Add(p + "instructions", ins, "values/s");
  out.Add(p + "lines", lines, "values/s");
  out.Add(p + "ratio_lines_to_instructions", ratio, "ratio", {{"goal", kRatioGoal}});
  out.Add(p + "allocations_per_line", sides[1].PerSample(), "allocations", {{"goal", 0}});
  out.Add(p + "allocations_per_instruction_sample", sides[0].PerSample(), "allocations");
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  TBenchOut out(argc, argv);
  QCoreApplication app(argc, argv);

  TTerminal terminal;
  std::vector<std::unique_ptr<FormulaElement>> elements;
  for (const char* src : {"#5*2+1", "min(#5;#6;3)", "(#5+#6)*(#7-#8)/2", "-#5+1", "#6/4", "max(#7;#8)", "#5^2",
                          "#5>=#6", "(#7-1)*(#7+1)"})
    elements.push_back(std::make_unique<FormulaElement>(src));
  auto* counter = new SampleCounter("pi()*#8*#8");
  elements.emplace_back(counter);
  CompileAndInit(terminal);

  bool ok = compare(out, "pty", kPtyRounds, [&](Form f) { return ptyRun(terminal, *counter, f); });

  // Nine tenths of what a buffer holds of the larger form, so nothing is
  // dropped on the way in; the same count of datagrams for both forms.
  const long datagrams =
      std::min(bufferCapacity(kLine), bufferCapacity(kUdpInstructions[0])) * 9 / 10 / kValuesPerSample * kValuesPerSample;
  std::printf("loopback UDP: %ld datagrams per run (%ld samples as instructions, %ld as lines)\n", datagrams,
              datagrams / kValuesPerSample, datagrams);
  ok = compare(out, "udp", kUdpRounds, [&](Form f) {
         return udpRun(*counter, f, f == Form::Lines ? datagrams : datagrams / kValuesPerSample);
       }) && ok;

  for (auto& e : elements) DestroyElement(e.release());
  return ok ? 0 : 1;
}
