// Runs every benchmark, then prints the side-by-side figures of one run:
// rates against their goals and our interpreter against muParser.

#include <benchmark/benchmark.h>

#include <cstdio>
#include <map>
#include <string>
#include <vector>

namespace {

class CollectingReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    ConsoleReporter::ReportRuns(runs);
    for (const Run& r : runs) {
      if (r.error_occurred || r.iterations <= 0) continue;
      if (r.run_type == Run::RT_Aggregate) {
        if (r.aggregate_name == "median") nsPerOp[r.run_name.function_name] = r.GetAdjustedRealTime();
      } else if (r.repetitions <= 1) {
        nsPerOp[r.benchmark_name()] = r.GetAdjustedRealTime();  // ns per iteration
      }
    }
  }
  std::map<std::string, double> nsPerOp;
};

}  // namespace

int main(int argc, char** argv) {
  // Repetitions of different benchmarks taken turn about, so that a busy
  // moment of the machine does not fall on one side of a comparison only.
  std::vector<char*> args(argv, argv + argc);
  char interleave[] = "--benchmark_enable_random_interleaving=true";
  bool given = false;
  for (int i = 1; i < argc; ++i) given |= std::string(argv[i]).rfind("--benchmark_enable_random_interleaving", 0) == 0;
  if (!given) args.push_back(interleave);
  int count = static_cast<int>(args.size());
  benchmark::Initialize(&count, args.data());
  CollectingReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);

  const auto& t = reporter.nsPerOp;
  std::printf("\n== figures ==\n");
  auto rate = [&](const char* name, double goal) {
    auto it = t.find(name);
    if (it == t.end()) return;
    const double perSecond = 1e9 / it->second;
    std::printf("%-24s %12.0f instructions/s   goal >= %.0f  (%s)\n", name, perSecond, goal,
                perSecond >= goal ? "met" : "MISSED");
  };
  rate("BM_Decode", 20e6);
  rate("BM_DecodeDispatch10", 3e6);
  // Both sides called as a program calls them: ours as the decoder calls an
  // instrument, muParser's Eval on its bytecode.
  for (const char* f : {"linear", "min3", "product", "negate", "tokens10", "tokens100", "tokens1000"}) {
    auto ours = t.find(std::string("BM_Interpreter/") + f);
    auto mu = t.find(std::string("BM_MuParser/") + f);
    if (ours == t.end() || mu == t.end()) continue;
    // Speed ratio: muParser's time over ours; >= 1.0 means we are as fast or faster.
    const double speed = mu->second / ours->second;
    std::printf("interpreter/%-12s ours %9.2f ns  muParser %9.2f ns  speed ours/muParser %.2f   goal >= 1.0 (%s)\n", f,
                ours->second, mu->second, speed, speed >= 1.0 ? "met" : "MISSED");
  }
  benchmark::Shutdown();
  return 0;
}
