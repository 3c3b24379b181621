// Device bytes read as plain lines: any stream, cut into any chunks, into a
// port's line reader with formulas on the channels and the console on. The
// values and texts must not depend on how the stream is cut, the name table
// must stay within the channels and hold only names the reader would take,
// and nothing may grow past its bound.
//
// Input (as FuzzedDataProvider reads it): from the end, the decimal mark
// (0 to 2), the first channel (1 to 999), the number of chunk lengths (0 to
// 15) and two bytes per length; the rest is the stream. The lengths are used
// in turn; 0 stands for 1, none for the whole stream.
#include <fuzzer/FuzzedDataProvider.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "FuzzElement.h"
#include "Parser/Calculate.h"
#include "link/LineReader.h"
#include "link/TermCons.h"

namespace {

void check(bool condition, const char* what) {
  if (condition) return;
  std::fprintf(stderr, "fuzz_lines: %s\n", what);
  std::abort();
}

struct Engine {
  Engine() {
    terminal.Console = &cons;
    cons.Active = true;
    for (const char* src : {"#1*2+#2", "max(#3;#4)/#5", "#999+#998"})
      elements.push_back(std::make_unique<FuzzElement>(src, stFormula));
    elements.push_back(std::make_unique<FuzzElement>("#6", stTextChannel));
    CompileAndInit(terminal);
  }
  TTerminal terminal;
  TCons cons;
  std::vector<std::unique_ptr<FuzzElement>> elements;
};

struct Outcome {
  std::vector<double> values;
  std::vector<std::string> texts;
  std::string names;
  bool operator==(const Outcome& o) const {
    if (texts != o.texts || names != o.names || values.size() != o.values.size()) return false;
    for (size_t i = 0; i < values.size(); ++i)
      if (!(values[i] == o.values[i] || (values[i] != values[i] && o.values[i] != o.values[i]))) return false;
    return true;
  }
};

Outcome read(Engine& engine, const std::string& stream, const std::vector<size_t>& lengths, TDecimalMark mark,
             int32_t first) {
  {
    TDecoderLockGuard lock(engine.terminal, &engine);
    for (TKanal& k : engine.terminal.Channels) {
      k.Value = 0;
      k.StringValue.clear();
    }
  }
  TLineReading reading;
  reading.SetDecimal(mark);
  reading.SetFirstChannel(first);
  reading.SetFormat(TReadFormat::Lines);
  TLineReader reader(reading);
  size_t pos = 0;
  for (size_t k = 0; pos < stream.size(); ++k) {
    const size_t len = lengths.empty() ? stream.size() : std::max<size_t>(lengths[k % lengths.size()], 1);
    const size_t n = std::min(len, stream.size() - pos);
    TDecodeSession session(&engine.terminal, &engine, nullptr);
    reader.FeedStream(stream.data() + pos, n, session);
    pos += n;
  }
  const std::vector<TChannelName> names = reading.Names();
  check(names.size() < static_cast<size_t>(ChannelCount), "more names than channels");
  for (const TChannelName& n : names) {
    check(n.Channel >= 1 && n.Channel < ChannelCount, "a name on a channel that does not exist");
    check(CheckChannelName(n.Name).empty(), "a name the reader should not take");
  }
  // The table reads back from its project text as it is.
  TLineReading again;
  again.SetNamesText(reading.NamesText());
  check(again.Names() == names, "the name table does not survive its project text");

  Outcome out;
  TDecoderLockGuard lock(engine.terminal, &engine);
  for (const TKanal& k : engine.terminal.Channels) {
    out.values.push_back(k.Value);
    out.texts.push_back(k.StringValue);
    check(k.StringValue.size() < MaxLineLength, "a text longer than a line");
  }
  out.names = reading.NamesText();
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static Engine engine;
  FuzzedDataProvider input(data, size);
  const auto mark = static_cast<TDecimalMark>(input.ConsumeIntegralInRange<int>(0, 2));
  const int32_t first = input.ConsumeIntegralInRange<int32_t>(1, 999);
  std::vector<size_t> lengths(input.ConsumeIntegralInRange<size_t>(0, 15));
  for (size_t& len : lengths) len = input.ConsumeIntegral<uint16_t>();
  const std::string stream = input.ConsumeRemainingBytesAsString();

  const Outcome whole = read(engine, stream, {}, mark, first);
  check(read(engine, stream, lengths, mark, first) == whole, "chunking changed what was read");
  if (stream.size() < 4096) check(read(engine, stream, {1}, mark, first) == whole, "byte by byte changed what was read");

  const std::vector<std::string> lines = engine.cons.Lines();
  check(!lines.empty() && lines.size() <= TCons::MaxLines, "console line count out of bounds");
  for (const std::string& line : lines) check(line.size() <= TCons::MaxLineBytes, "console line too long");
  return 0;
}
