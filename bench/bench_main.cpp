// Runs every benchmark, then prints the side-by-side figures of one run:
// rates against their goals and our interpreter against muParser.

#include <benchmark/benchmark.h>

#include <cstdio>
#include <map>
#include <string>

namespace {

class CollectingReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    ConsoleReporter::ReportRuns(runs);
    for (const Run& r : runs)
      if (!r.error_occurred && r.iterations > 0)
        nsPerOp[r.benchmark_name()] = r.GetAdjustedRealTime();  // ns per iteration
  }
  std::map<std::string, double> nsPerOp;
};

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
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
  for (const char* f : {"linear", "min3", "product", "negate"}) {
    auto ours = t.find(std::string("BM_Interpreter/") + f);
    auto mu = t.find(std::string("BM_MuParser/") + f);
    if (ours == t.end() || mu == t.end()) continue;
    // Speed ratio: muParser's time over ours; >= 1.0 means we are as fast or faster.
    std::printf("interpreter/%-12s ours %6.2f ns  muParser %6.2f ns  speed ours/muParser %.2f\n", f, ours->second,
                mu->second, mu->second / ours->second);
  }
  benchmark::Shutdown();
  return 0;
}
