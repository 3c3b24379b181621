// Device bytes through both framings into the decoder, with formulas that
// read the channels: nothing may crash, hang or read out of bounds.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "FuzzElement.h"
#include "Parser/Calculate.h"
#include "link/Framing.h"

namespace {
struct Engine {
  Engine() {
    for (const char* src : {"#5*2+1", "min(#5;#6;3)", "#5/#6", "max(#1;#2;#3)^#4"})
      elements.push_back(std::make_unique<FuzzElement>(src, stFormula));
    elements.push_back(std::make_unique<FuzzElement>("#7", stTextChannel));
    CompileAndInit(terminal);
  }
  TTerminal terminal;
  std::vector<std::unique_ptr<FuzzElement>> elements;
};
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static Engine engine;
  TTerminal& t = engine.terminal;
  auto decode = [&](std::string_view ins) {
    TDecoderLockGuard lock(t, &t);
    t.Decoder(ins);
  };
  TSerialFramer framer;
  framer.Feed(reinterpret_cast<const char*>(data), size, decode);
  std::string datagram(reinterpret_cast<const char*>(data), size);
  decode(FrameDatagram(datagram.data(), datagram.size()));
  decode(std::string_view(reinterpret_cast<const char*>(data), size));
  return 0;
}
