// Writes the demo's capture (examples/demo.mxcap): what the demo panel
// receives from the simulated board over its "UDP-Empfang" port, tick by
// tick from the simulator's own formulas, with a user's few clicks in it
// (the push button, the slider, the switch, the number entry and a text)
// and the board's answers. `make demo-replay` plays it without the
// simulator. Usage: meridax-make-demo-capture FILE [SECONDS]
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <string>
#include <vector>

#include "SimProtocol.h"

namespace {

// The capture format's escapes: backslash, line ends, other control bytes.
std::string escape(const std::string& text) {
  std::string out;
  for (const char c : text) {
    const auto b = static_cast<unsigned char>(c);
    if (c == '\\') out += "\\\\";
    else if (c == '\n') out += "\\n";
    else if (c == '\r') out += "\\r";
    else if (b < 0x20 || b == 0x7F) {
      char hex[8];
      std::snprintf(hex, sizeof hex, "\\x%02X", b);
      out += hex;
    } else out += c;
  }
  return out;
}

struct Click {
  double t;  // seconds, between two ticks
  std::string instruction;
};

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::cerr << "usage: meridax-make-demo-capture FILE [SECONDS]\n";
    return 2;
  }
  const double seconds = argc > 2 ? std::atof(argv[2]) : 30.0;
  constexpr double Rate = 10.0;  // ticks per second: the simulator's default is 20, half keeps the file small
  const std::vector<Click> clicks = {
      {3.05, "#20F1;"},    {3.55, "#20F0;"},  {6.05, "#40F60;"}, {10.05, "#43F1;"},
      {14.05, "#45F-2.5;"}, {17.05, "#30SHallo Wiedergabe;"},     {20.05, "#40F20;"}, {24.05, "#43F0;"},
  };
  std::ofstream out(argv[1], std::ios::binary);
  out << "MXCAP 1 2026-12-17T21:30:00.000+01:00 demo.mrdx\n";
  out << "# Das Demo-Panel am Simulator, " << seconds << " s, erzeugt von meridax-make-demo-capture\n";
  out << "P 1 " << escape("UDP-Empfang 127.0.0.1:15005") << "\n";
  auto line = [&out](double t, int port, char tag, const std::string& payload) {
    out << std::llround(t * 1e6) << ' ' << port << ' ' << tag << ' ' << escape(payload) << '\n';
  };
  sim::TBoardSettings settings;
  uint64_t sent = 0;
  uint64_t lastSecond = ~uint64_t{0};
  size_t next = 0;
  const auto ticks = static_cast<uint64_t>(std::llround(seconds * Rate));
  for (uint64_t k = 0; k < ticks; ++k) {
    const double t = static_cast<double>(k) / Rate;
    std::vector<std::string> tick = sim::StreamTick(t, k);
    for (std::string& report : settings.Tick(t)) tick.push_back(std::move(report));
    if (static_cast<uint64_t>(t) != lastSecond) {
      lastSecond = static_cast<uint64_t>(t);
      tick.push_back(sim::ConsoleLine(lastSecond, sent));
    }
    for (const std::string& ins : tick) {
      line(t, 1, 'E', ins);
      ++sent;
    }
    // The user's clicks before the next tick, and the board's answers.
    while (next < clicks.size() && clicks[next].t < t + 1.0 / Rate) {
      const Click& c = clicks[next++];
      line(c.t, 0, 'S', c.instruction);
      if (const auto parsed = sim::ParseInstruction(c.instruction)) {
        settings.Take(*parsed, c.t);
        for (const std::string& reply : sim::Replies(c.instruction, *parsed)) {
          line(c.t + 0.015, 1, 'E', reply);
          ++sent;
        }
      }
    }
  }
  return out ? 0 : 1;
}
