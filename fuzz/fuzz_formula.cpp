// Any source text through lexer, parser and evaluation.
#include <cstddef>
#include <cstdint>
#include <string>

#include "Parser/Calculate.h"

namespace {
class FuzzElement : public TMXElementBase {};
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static TTerminal terminal;
  const std::string source(reinterpret_cast<const char*>(data), size);
  for (int32_t type : {stFormula, stTextChannel}) {
    FuzzElement e;
    e.SourceType = type;
    e.MXCSource = source;  // unlimited length on purpose: the cut to 255 bytes is not relied on
    CompileAndInit(terminal);
    for (int32_t ch : e.ChannelDependencies.Value) terminal.Channels[static_cast<size_t>(ch % 1000)].Value = ch * 0.5;
    if (e.CompileOK && type == stFormula) (void)TInterpreter::Interprete(e.Program, terminal.Channels.data());
  }
  return 0;
}
