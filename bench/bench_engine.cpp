// Engine benchmarks: decoding, dispatch to dependent formulas, and the
// interpreter beside muParser on the same formulas and values.

#include <benchmark/benchmark.h>
#include <muParser.h>

#include <atomic>
#include <memory>
#include <string>
#include <vector>

#include "Parser/Calculate.h"
#include "Parser/Lexer.h"
#include "Parser/Parser.h"

namespace {

class BenchElement : public TMXElementBase {
 public:
  explicit BenchElement(const char* source) {
    MXCSource = source;
    SourceType = stFormula;
    HasScreenUpdate = true;
  }
};

void decodeLoop(benchmark::State& state, TTerminal& terminal) {
  int owner = 0;
  for (auto _ : state) {
    terminal.WaitLockDecoder(&owner);
    terminal.Decoder("#5F12,3;");
    terminal.ReleaseDecoder();
  }
  state.SetItemsProcessed(state.iterations());
  benchmark::DoNotOptimize(terminal.Channels[5].Value);
}

// One instruction on a channel nobody reads, lock included.
void BM_Decode(benchmark::State& state) {
  TTerminal terminal;
  decodeLoop(state, terminal);
}
BENCHMARK(BM_Decode);

void BM_DecodeDispatch10(benchmark::State& state) {
  TTerminal terminal;
  std::vector<std::unique_ptr<BenchElement>> elements;
  for (const char* src : {"#5*2+1", "min(#5;#6;3)", "(#5+#6)*(#5-#6)/2", "-#5+1", "#5/4", "max(#5;#6)", "#5^2",
                          "#5>=#6", "(#5-1)*(#5+1)", "pi()*#5*#5"})
    elements.push_back(std::make_unique<BenchElement>(src));
  CompileAndInit(terminal);
  {
    TDecoderLockGuard lock(terminal, &terminal);
    terminal.Decoder("#6F2;");
  }
  decodeLoop(state, terminal);
}
BENCHMARK(BM_DecodeDispatch10);

// A formula of about `tokens` tokens over two channels, written for both
// sides: channels #5 and #6 are muParser's a and b.
struct Formula {
  std::string name;
  std::string ours;
  std::string muparser;
};

Formula longFormula(int tokens) {
  static const char* const ops[] = {"+", "*", "-", "/"};
  static const char* const ours[] = {"#5", "#6", "1.5", "#5"};
  static const char* const theirs[] = {"a", "b", "1.5", "a"};
  Formula f{"tokens" + std::to_string(tokens), "#6", "b"};
  for (int i = 0; 1 + 2 * (i + 1) <= tokens; ++i) {
    f.ours += std::string(ops[i % 4]) + ours[i % 4];
    f.muparser += std::string(ops[i % 4]) + theirs[i % 4];
  }
  return f;
}

const std::vector<Formula>& formulas() {
  static const std::vector<Formula> all = [] {
    std::vector<Formula> v = {
        {"linear", "#5*2+1", "a*2+1"},
        {"min3", "min(#5;#6;3)", "min(a,b,3)"},
        {"product", "(#5+#6)*(#5-#6)/2", "(a+b)*(a-b)/2"},
        {"negate", "-#5+1", "-a+1"},
    };
    for (const int n : {10, 100, 1000}) v.push_back(longFormula(n));
    return v;
  }();
  return all;
}

// Ours as the decoder calls an instrument's calculation: out of line, with
// the instrument's checks and the hand-over of its result.
[[gnu::noinline]] void calculateInstrument(TMXElementBase* element, const TTerminal& terminal) {
  Calculate(element, terminal);
}

void BM_Interpreter(benchmark::State& state, const Formula* f) {
  TTerminal terminal;
  BenchElement element(f->ours.c_str());
  CompileAndInit(terminal);
  if (!element.CompileOK) {
    state.SkipWithError("formula does not compile");
    return;
  }
  terminal.Channels[5].Value = 12.3;
  terminal.Channels[6].Value = 4.5;
  TTokenList tokens;
  TIntList deps;
  TLexer lexer;
  lexer.TokenList = &tokens;
  lexer.ChannelDepdcs = &deps;
  lexer.Statement = f->ours;
  lexer.Tokenize();
  state.counters["tokens"] = static_cast<double>(tokens.size());
  for (auto _ : state) {
    calculateInstrument(&element, terminal);
    benchmark::DoNotOptimize(element.GetResultValue());
  }
}

// muParser as a program uses it: Eval on its compiled bytecode, the result
// kept as an instrument keeps it.
void BM_MuParser(benchmark::State& state, const Formula* f) {
  double a = 12.3, b = 4.5;
  mu::Parser parser;
  parser.DefineVar("a", &a);
  parser.DefineVar("b", &b);
  parser.SetExpr(f->muparser);
  parser.Eval();  // compile to bytecode
  std::atomic<double> result{0.0};
  for (auto _ : state) {
    result.store(parser.Eval(), std::memory_order_relaxed);
    benchmark::DoNotOptimize(result);
  }
}

const int kRegistered = [] {
  for (const Formula& f : formulas()) {
    // Repeated and interleaved (see main): the two sides are compared by
    // the medians of runs taken turn about, not by one run each.
    benchmark::RegisterBenchmark(("BM_Interpreter/" + f.name).c_str(), BM_Interpreter, &f)
        ->MinTime(0.05)
        ->Repetitions(7)
        ->ReportAggregatesOnly(true);
    benchmark::RegisterBenchmark(("BM_MuParser/" + f.name).c_str(), BM_MuParser, &f)
        ->MinTime(0.05)
        ->Repetitions(7)
        ->ReportAggregatesOnly(true);
  }
  return 0;
}();

}  // namespace
