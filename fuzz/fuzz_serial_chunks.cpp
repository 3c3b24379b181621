// Device bytes as a serial port receives them: any stream, cut into any
// chunks, through the framer into the decoder, with channel-0 text reaching
// an active console and every byte reaching the terminal buffer, as the
// receive thread hands them on. The framer must give the same instructions
// however the stream is cut; the console and the terminal must stay within
// their bounds, and what their sheets build from the updates must equal what
// they hold.
//
// Input (as FuzzedDataProvider reads it): from the end, the number of chunk
// lengths (0 to 15) and two bytes per length; the rest is the stream. The
// lengths are used in turn; 0 stands for 1, none for the whole stream.
#include <fuzzer/FuzzedDataProvider.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <memory>
#include <string>
#include <vector>

#include "FuzzElement.h"
#include "Parser/Calculate.h"
#include "link/Framing.h"
#include "link/TermCons.h"

namespace {

void check(bool condition, const char* what) {
  if (condition) return;
  std::fprintf(stderr, "fuzz_serial_chunks: %s\n", what);
  std::abort();
}

struct Engine {
  Engine() {
    terminal.Console = &cons;
    cons.Active = true;
    term.Active = true;
    for (const char* src : {"#1*2+#2", "max(#3;#4)/#5"}) elements.push_back(std::make_unique<FuzzElement>(src, stFormula));
    elements.push_back(std::make_unique<FuzzElement>("#6", stTextChannel));
    CompileAndInit(terminal);
  }
  TTerminal terminal;
  TCons cons;
  TTerm term;
  std::vector<std::unique_ptr<FuzzElement>> elements;
};

std::vector<std::string> frame(const std::string& stream, const std::vector<size_t>& lengths) {
  std::vector<std::string> out;
  TSerialFramer framer;
  size_t pos = 0;
  for (size_t k = 0; pos < stream.size(); ++k) {
    const size_t len = lengths.empty() ? stream.size() : std::max<size_t>(lengths[k % lengths.size()], 1);
    const size_t n = std::min(len, stream.size() - pos);
    framer.Feed(stream.data() + pos, n, [&](std::string_view ins) { out.emplace_back(ins); });
    pos += n;
  }
  return out;
}

// The console sheet's text area: appends, starts lines at "\n" and drops
// its first lines beyond the console's count.
void applyConsole(std::deque<std::string>& screen, const std::string& text, bool replace) {
  if (replace) screen.assign(1, std::string());
  for (char c : text) {
    if (c != '\n') {
      screen.back().push_back(c);
      continue;
    }
    screen.emplace_back();
    if (screen.size() > TCons::MaxLines) screen.pop_front();
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static Engine engine;
  FuzzedDataProvider input(data, size);
  std::vector<size_t> lengths(input.ConsumeIntegralInRange<size_t>(0, 15));
  for (size_t& len : lengths) len = input.ConsumeIntegral<uint16_t>();
  const std::string stream = input.ConsumeRemainingBytesAsString();

  // However the stream is cut, the same instructions.
  const std::vector<std::string> whole = frame(stream, {});
  check(frame(stream, lengths) == whole, "chunking changed the instructions");
  check(frame(stream, {1}) == whole, "byte by byte changed the instructions");

  // The receive thread's way: each chunk to the terminal (control
  // characters blanked), its instructions to the decoder; the sheets take
  // their updates after every chunk.
  TCons& cons = engine.cons;
  TTerm& term = engine.term;
  cons.Clear();
  term.Clear();
  std::deque<std::string> consoleScreen;
  std::string termScreen, text;
  bool replace = false;
  auto takeUpdates = [&] {
    if (cons.TakeUpdate(text, replace)) {
      check(text.size() <= TCons::MaxLines * (TCons::MaxLineBytes + 1), "console update beyond its bound");
      applyConsole(consoleScreen, text, replace);
    }
    if (term.TakeScreenUpdate(text, replace)) {
      check(text.size() <= 8000 + 99, "terminal update beyond its bound");
      termScreen = replace ? text : termScreen + text;
    }
  };
  takeUpdates();
  TSerialFramer framer;
  std::string chunk;
  size_t pos = 0;
  for (size_t k = 0; pos < stream.size(); ++k) {
    const size_t len = lengths.empty() ? stream.size() : std::max<size_t>(lengths[k % lengths.size()], 1);
    chunk.assign(stream, pos, std::min(len, stream.size() - pos));
    pos += chunk.size();
    std::string blanked = chunk;
    for (char& c : blanked)
      if (static_cast<unsigned char>(c) < 32) c = ' ';
    term.Add(blanked);
    framer.Feed(chunk.data(), chunk.size(), [&](std::string_view ins) {
      TDecoderLockGuard lock(engine.terminal, &engine);
      engine.terminal.Decoder(ins);
    });
    takeUpdates();
  }

  const std::vector<std::string> lines = cons.Lines();
  check(!lines.empty() && lines.size() <= TCons::MaxLines, "console line count out of bounds");
  for (const std::string& line : lines) {
    check(line.size() <= TCons::MaxLineBytes, "console line too long");
    check(line.find_first_of("\r\n") == std::string::npos, "line end inside a console line");
  }
  check(std::vector<std::string>(consoleScreen.begin(), consoleScreen.end()) == lines,
        "console screen differs from the console");
  std::string full;
  term.ForceReplace();
  term.TakeScreenUpdate(full, replace);
  check(termScreen == full, "terminal screen differs from the terminal");
  check(full.size() <= 8000 + 99, "terminal beyond its bound");
  return 0;
}
