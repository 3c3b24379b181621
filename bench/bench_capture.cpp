// The session capture's cost and capacity, in one run.
//
// Overhead: the decoding thread's processor time per instruction, as a serial
// receive thread spends it (a chunk of bytes framed, the decoder lock claimed
// once per chunk, each instruction decoded into a channel that feeds 10
// formula instruments), without and with the capture on. Rounds alternate,
// so a busy machine slows both alike; figures are medians, the ratio the
// median of per-round ratios. Goal: with/without <= 1.2. A round's
// 100,000 instructions fill less than half the capture's queue, so its
// writer does not run beside the decoding thread: this is the records' own
// cost. The paced runs show the cost with the writer working alongside.
//
// Capacity: 200,000 instructions/s paced for a few seconds through the
// decoder with the capture on, into a plain and a gzip file. Goal: nothing
// lost, every instruction a line in the file.

#include <time.h>
#include <zlib.h>

#include <QCoreApplication>
#include <QTemporaryDir>
#include <chrono>
#include <cstdio>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "BenchOut.h"
#include "IngestFixtures.h"
#include "Parser/Calculate.h"
#include "link/CaptureWriter.h"
#include "link/Framing.h"
#include "link/Terminal.h"

using bench::CountingElement;
using bench::FormulaElement;
using bench::median;
using bench::verdict;

namespace {

using Clock = std::chrono::steady_clock;
constexpr int kRounds = 15;
constexpr int kPerRound = 100'000;
constexpr int kChunk = 64;  // instructions per read, as a busy serial port gets them
constexpr double kRatioGoal = 1.2;
constexpr double kPacedRate = 200'000;
constexpr double kPacedSeconds = 3.0;

double threadCpuSeconds() {
  timespec t{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

// A stream of instructions as a board sends them: values on #5 and #6, now
// and then a text.
std::string Stream(int count) {
  std::string s;
  for (int i = 0; i < count; ++i) {
    if (i % 16 == 15)
      s += "#7SStatus " + std::to_string(i % 100) + ";";
    else
      s += "#" + std::to_string(5 + (i & 1)) + "F" + std::to_string(i % 1000) + "," + std::to_string(i % 10) + ";";
  }
  return s;
}

// Frames and decodes `bytes` as a receive thread does; its processor time
// per instruction in ns.
double decodeCpuNs(TTerminal& terminal, const std::string& bytes, int instructions) {
  TSerialFramer framer;
  const size_t chunk = bytes.size() * kChunk / static_cast<size_t>(instructions);
  const double start = threadCpuSeconds();
  for (size_t at = 0; at < bytes.size(); at += chunk) {
    const size_t n = std::min(chunk, bytes.size() - at);
    bool locked = false;
    framer.Feed(bytes.data() + at, n, [&](std::string_view ins) {
      if (!locked) {
        terminal.WaitLockDecoder(&framer);
        locked = true;
      }
      terminal.Decoder(ins);
    });
    if (locked) terminal.ReleaseDecoder();
  }
  return (threadCpuSeconds() - start) * 1e9 / instructions;
}

uint64_t linesIn(const std::string& path) {
  gzFile f = gzopen(path.c_str(), "rb");
  if (!f) return 0;
  uint64_t lines = 0;
  char buf[1 << 16];
  for (int n; (n = gzread(f, buf, sizeof buf)) > 0;)
    for (int i = 0; i < n; ++i) lines += buf[i] == '\n';
  gzclose(f);
  return lines;
}

struct Paced {
  uint64_t sent = 0, written = 0, lost = 0, lines = 0;
  double seconds = 0, cpuNsPerInstruction = 0;
};

// kPacedRate instructions/s for kPacedSeconds, 1 ms worth at a time; no
// path: without a capture, for the decoding thread's figure beside it.
Paced pacedCapture(TTerminal& terminal, const std::string& path) {
  Paced r;
  TCaptureWriter writer;
  if (!path.empty()) {
    if (const std::string why = writer.Start(path, "bench.mrdx"); !why.empty()) {
      std::printf("cannot capture to %s: %s\n", path.c_str(), why.c_str());
      return r;
    }
    terminal.SetCapture(&writer);
  }
  const int perMs = static_cast<int>(kPacedRate / 1000);
  const std::string slice = Stream(perMs);
  const int slices = static_cast<int>(kPacedSeconds * 1000);
  const auto start = Clock::now();
  double cpu = 0;
  for (int i = 0; i < slices; ++i) {
    std::this_thread::sleep_until(start + std::chrono::microseconds(1000LL * i));
    cpu += decodeCpuNs(terminal, slice, perMs) * perMs;
    r.sent += static_cast<uint64_t>(perMs);
  }
  r.seconds = std::chrono::duration<double>(Clock::now() - start).count();
  if (path.empty()) {
    r.cpuNsPerInstruction = cpu / static_cast<double>(r.sent);
    return r;
  }
  terminal.SetCapture(nullptr);
  writer.Stop();
  r.written = writer.Written();
  r.lost = writer.Lost();
  r.lines = linesIn(path);
  r.cpuNsPerInstruction = cpu / static_cast<double>(r.sent);
  return r;
}

}  // namespace

int main(int argc, char** argv) {
  TBenchOut out(argc, argv);
  QCoreApplication app(argc, argv);
  QTemporaryDir dir;
  TTerminal terminal;
  std::vector<std::unique_ptr<FormulaElement>> elements;
  for (size_t i = 0; i + 1 < bench::TenFormulas.size(); ++i)
    elements.push_back(std::make_unique<FormulaElement>(bench::TenFormulas[i]));
  elements.push_back(std::make_unique<CountingElement>(bench::TenFormulas.back()));
  CompileAndInit(terminal);

  const std::string bytes = Stream(kPerRound);
  std::vector<double> off, on, ratios;
  uint64_t lostInRounds = 0;
  decodeCpuNs(terminal, bytes, kPerRound);  // warm caches and the formula engine
  for (int r = 0; r < kRounds; ++r) {
    const double a = decodeCpuNs(terminal, bytes, kPerRound);
    TCaptureWriter writer;
    const std::string path = dir.filePath(QStringLiteral("r%1.mxcap").arg(r)).toStdString();
    if (const std::string why = writer.Start(path, "bench.mrdx"); !why.empty()) {
      std::printf("cannot capture to %s: %s\n", path.c_str(), why.c_str());
      return 1;
    }
    terminal.SetCapture(&writer);
    const double b = decodeCpuNs(terminal, bytes, kPerRound);
    terminal.SetCapture(nullptr);
    writer.Stop();
    lostInRounds += writer.Lost();
    off.push_back(a);
    on.push_back(b);
    ratios.push_back(b / a);
    std::printf("round %2d: without %7.1f ns  with capture %7.1f ns  ratio %.3f\n", r + 1, a, b, b / a);
  }
  const double ratio = median(ratios);
  std::printf("medians of %d rounds (%d instructions each, 10 formulas on #5):\n", kRounds, kPerRound);
  std::printf("  decoding thread without capture  %7.1f ns/instruction\n", median(off));
  std::printf("  decoding thread with capture     %7.1f ns/instruction\n", median(on));
  std::printf("  ratio with/without               %7.3f  (goal <= %.1f: %s)\n", ratio, kRatioGoal,
              verdict(ratio <= kRatioGoal));
  std::printf("  lost in these unpaced rounds     %7llu\n", static_cast<unsigned long long>(lostInRounds));
  out.Add("capture_off_cpu_per_instruction", median(off), "ns");
  out.Add("capture_on_cpu_per_instruction", median(on), "ns");
  out.Add("capture_overhead_ratio", ratio, "ratio", {{"goal", kRatioGoal}});

  // Paced, the writer works beside the decoding thread all along.
  const double pacedWithout = pacedCapture(terminal, {}).cpuNsPerInstruction;
  std::printf("paced without capture: decoding %.1f ns/instruction\n", pacedWithout);
  out.Add("capture_paced_off_cpu_per_instruction", pacedWithout, "ns");
  bool allKept = true;
  for (const char* name : {"paced.mxcap", "paced.mxcap.gz"}) {
    const std::string path = dir.filePath(QString::fromLatin1(name)).toStdString();
    const Paced p = pacedCapture(terminal, path);
    // The file holds the header, the data lines and no "# Verloren" line.
    const bool kept = p.sent > 0 && p.lost == 0 && p.written == p.sent && p.lines == p.sent + 1;
    allKept = allKept && kept;
    std::printf("paced %s: %.0f instructions/s for %.1f s: sent %llu, written %llu, lines %llu, lost %llu  "
                "(goal 0 lost: %s); decoding %.1f ns/instruction (%.2fx without)\n",
                name, static_cast<double>(p.sent) / p.seconds, p.seconds, static_cast<unsigned long long>(p.sent),
                static_cast<unsigned long long>(p.written), static_cast<unsigned long long>(p.lines),
                static_cast<unsigned long long>(p.lost), verdict(kept), p.cpuNsPerInstruction,
                p.cpuNsPerInstruction / pacedWithout);
    const std::string key = std::string("capture_paced_") + (std::string(name).ends_with(".gz") ? "gz_" : "plain_");
    out.Add(key + "lost", static_cast<double>(p.lost), "instructions", {{"goal", 0}});
    out.Add(key + "rate", static_cast<double>(p.sent) / p.seconds, "instructions/s");
  }
  for (auto& e : elements) DestroyElement(e.release());
  return allKept ? 0 : 1;
}
