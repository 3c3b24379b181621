// Engine benchmarks: decoding, dispatch to dependent formulas, and the
// interpreter beside muParser on the same formulas and values.

#include <benchmark/benchmark.h>
#include <muParser.h>

#include <memory>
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

struct Formula {
  const char* name;
  const char* ours;
  const char* muparser;
};
const Formula kFormulas[] = {
    {"linear", "#5*2+1", "a*2+1"},
    {"min3", "min(#5;#6;3)", "min(a,b,3)"},
    {"product", "(#5+#6)*(#5-#6)/2", "(a+b)*(a-b)/2"},
    {"negate", "-#5+1", "-a+1"},
};

void BM_Interpreter(benchmark::State& state, const Formula* f) {
  TTerminal terminal;
  terminal.Channels[5].Value = 12.3;
  terminal.Channels[6].Value = 4.5;
  TTokenList tokens;
  TIntList deps;
  TUPNList upn;
  TLexer lexer;
  lexer.TokenList = &tokens;
  lexer.ChannelDepdcs = &deps;
  lexer.Statement = f->ours;
  lexer.Tokenize();
  TParser parser;
  parser.TokenList = &tokens;
  parser.UPNTokenList = &upn;
  parser.Parse();
  if (!lexer.LexingSuccess || !parser.ParsingSuccess) {
    state.SkipWithError("formula does not compile");
    return;
  }
  const TUPNProgram program = TInterpreter::Compile(upn);
  const TKanal* channels = terminal.Channels.data();
  for (auto _ : state) {
    benchmark::DoNotOptimize(channels);
    benchmark::DoNotOptimize(TInterpreter::Interprete(program, channels));
  }
}

void BM_MuParser(benchmark::State& state, const Formula* f) {
  double a = 12.3, b = 4.5;
  mu::Parser parser;
  parser.DefineVar("a", &a);
  parser.DefineVar("b", &b);
  parser.SetExpr(f->muparser);
  parser.Eval();  // compile to bytecode
  for (auto _ : state) {
    benchmark::DoNotOptimize(a);
    benchmark::DoNotOptimize(parser.Eval());
  }
}

const int kRegistered = [] {
  for (const Formula& f : kFormulas) {
    benchmark::RegisterBenchmark((std::string("BM_Interpreter/") + f.name).c_str(), BM_Interpreter, &f);
    benchmark::RegisterBenchmark((std::string("BM_MuParser/") + f.name).c_str(), BM_MuParser, &f);
  }
  return 0;
}();

}  // namespace
