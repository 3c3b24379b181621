#pragma once
// The simulator's plain-line formats (--format lines|named): the stream's
// values as text lines, the way boards print them that do not speak the
// instruction protocol, for a receiving port set to "Zeilen". Like
// SimProtocol, it shares no code with the application.
//
//   lines:  "12.34,-5.00,0.31,0.99,41\n" every tick: waves 1 to 4 and the
//           counter, comma-separated, "." as decimal mark (channels
//           "Erster Kanal" to "Erster Kanal" + 4 in Meridax);
//   named:  "sinus1:12.34 sinus2:-5.00 sinus3:0.31 sinus4:0.99 zaehler:41\n"
//           every tick, once a second with " status:misst" at its end, and
//           every five seconds a sentence line before it ("Sensor bereit\n")
//           for the console.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace sim {

enum class TFormat { Instructions, Lines, Named };

// "instructions", "lines" or "named".
bool ParseFormat(std::string_view text, TFormat& out);

// The names of the named format and the channels of the demo's stream that
// carry the same values (examples/lines.mrdx pins them so).
struct TLineName {
  const char* name;
  int channel;
};
inline constexpr TLineName LineNames[] = {{"sinus1", 1}, {"sinus2", 2}, {"sinus3", 3},
                                          {"sinus4", 4}, {"zaehler", 5}, {"status", 7}};
// The table in the project file's form: "sinus1=1,...,status=7".
std::string LineNamesTable();

// The status word at time t (one word: a named text ends at a blank).
std::string StatusWord(double t);

// One tick's line of unnamed numbers, LF included.
std::string PlainLine(double t, uint64_t counter);
// One tick's line of name:value pairs, LF included; withStatus adds the
// status word.
std::string NamedLine(double t, uint64_t counter, bool withStatus);
// The n-th sentence for the console: words without digits, ":" or "=",
// LF included.
std::string SentenceLine(uint64_t n);

// The lines of one tick in a plain-line format (none for Instructions);
// newSecond: the first tick of a second.
std::vector<std::string> LineTick(TFormat format, double t, uint64_t counter, bool newSecond);

}  // namespace sim
