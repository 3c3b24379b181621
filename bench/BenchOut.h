#pragma once
// Figures of the bench programs that measure by hand (not through Google
// Benchmark), written where `--benchmark_out=FILE` asks, in the JSON layout
// Google Benchmark writes (`--benchmark_out_format=json`), so every bench's
// figures can be tracked over time by the same tools.
//
//   TBenchOut out(argc, argv);
//   out.Add("open_1000", 89.0, "ms", {{"goal_ms", 500}});
//   out.Add("udp_ratio", 0.91, "ratio", {{"goal", 0.8}});
//
// Times ("ns", "us", "ms", "s") fill real_time and cpu_time; any other
// figure goes to "value" with its "unit". The file is written when the
// object goes out of scope.

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <map>
#include <string>
#include <utility>
#include <vector>

class TBenchOut {
 public:
  TBenchOut(int argc, char** argv) {
    if (argc > 0) executable_ = argv[0];
    for (int i = 1; i < argc; ++i) {
      const std::string arg = argv[i];
      if (arg.rfind("--benchmark_out=", 0) == 0) file_ = arg.substr(16);
      if (arg.rfind("--benchmark_out_format=", 0) == 0 && arg.substr(23) != "json") {
        std::fprintf(stderr, "%s: only --benchmark_out_format=json is written\n", executable_.c_str());
        std::exit(2);
      }
    }
  }
  TBenchOut(const TBenchOut&) = delete;
  TBenchOut& operator=(const TBenchOut&) = delete;
  ~TBenchOut() { Write(); }

  void Add(const std::string& name, double value, const std::string& unit,
           std::map<std::string, double> counters = {}) {
    figures_.push_back({name, value, unit, std::move(counters)});
  }

  // Writes the file now (again at the end, with what came since).
  bool Write() const {
    if (file_.empty()) return true;
    std::FILE* f = std::fopen(file_.c_str(), "w");
    if (!f) {
      std::fprintf(stderr, "cannot write %s\n", file_.c_str());
      return false;
    }
    char date[64] = "";
    const std::time_t now = std::time(nullptr);
    std::strftime(date, sizeof date, "%Y-%m-%dT%H:%M:%S%z", std::localtime(&now));
    std::fprintf(f, "{\n  \"context\": {\n    \"date\": \"%s\",\n    \"executable\": \"%s\",\n", date,
                 escaped(executable_).c_str());
    std::fprintf(f, "    \"library_build_type\": \"release\"\n  },\n  \"benchmarks\": [");
    for (size_t i = 0; i < figures_.size(); ++i) {
      const Figure& g = figures_[i];
      const bool time = g.unit == "ns" || g.unit == "us" || g.unit == "ms" || g.unit == "s";
      std::fprintf(f, "%s\n    {\n      \"name\": \"%s\",\n      \"run_name\": \"%s\",\n", i ? "," : "",
                   escaped(g.name).c_str(), escaped(g.name).c_str());
      std::fprintf(f, "      \"run_type\": \"iteration\",\n      \"repetitions\": 1,\n      \"iterations\": 1,\n");
      std::fprintf(f, "      \"real_time\": %.17g,\n      \"cpu_time\": %.17g,\n      \"time_unit\": \"%s\"",
                   time ? g.value : 0.0, time ? g.value : 0.0, time ? g.unit.c_str() : "ns");
      if (!time) std::fprintf(f, ",\n      \"value\": %.17g,\n      \"unit\": \"%s\"", g.value, escaped(g.unit).c_str());
      for (const auto& [key, v] : g.counters) std::fprintf(f, ",\n      \"%s\": %.17g", escaped(key).c_str(), v);
      std::fprintf(f, "\n    }");
    }
    std::fprintf(f, "\n  ]\n}\n");
    return std::fclose(f) == 0;
  }

 private:
  struct Figure {
    std::string name;
    double value;
    std::string unit;
    std::map<std::string, double> counters;
  };
  static std::string escaped(const std::string& s) {
    std::string out;
    for (const char c : s) {
      if (c == '"' || c == '\\') out += '\\';
      if (static_cast<unsigned char>(c) >= 0x20) out += c;
    }
    return out;
  }

  std::string executable_;
  std::string file_;
  std::vector<Figure> figures_;
};

// Shared figures of the ingest benches.
namespace bench {

// The middle of a bench's rounds (0 for none).
inline double median(std::vector<double> v) {
  if (v.empty()) return 0.0;
  std::sort(v.begin(), v.end());
  const size_t m = v.size() / 2;
  return v.size() % 2 ? v[m] : (v[m - 1] + v[m]) / 2;
}

// How a figure stands against its goal, as the benches print it.
inline const char* verdict(bool met) { return met ? "met" : "MISSED"; }

}  // namespace bench
