/*
 * Turns a time and a counter into one tick's plain text lines. LineTick chooses the format and
 * hands over to PlainLine or NamedLine, which take their numbers from WaveValue and the status
 * from StateAt. Nothing is remembered between calls: the caller keeps the counter and says when a
 * new second begins.
 */
#include "SimLines.h"

#include "SimProtocol.h"

namespace sim {

namespace {

// StateAt gives 0 to 3 and is used as the index unchecked, so four words have to stay here.
const char* const kStatusWords[] = {"bereit", "misst", "sendet", "wartet"};
const char* const kSentences[] = {"Sensor bereit", "Kalibrierung abgeschlossen", "Puffer geleert",
                                  "Verbindung steht"};
constexpr uint64_t kSentenceEverySeconds = 5;

// Two decimals, "." as decimal mark, no "-0.00".
std::string number(double value) {
  // FormatNumber writes a decimal comma, which in PlainLine would look like the separator between
  // two values.
  std::string s = FormatNumber(value, 2);
  for (char& c : s)
    if (c == ',') c = '.';
  return s;
}

}  // namespace

bool ParseFormat(std::string_view text, TFormat& out) {
  if (text == "instructions") out = TFormat::Instructions;
  else if (text == "lines") out = TFormat::Lines;
  else if (text == "named") out = TFormat::Named;
  else return false;
  return true;
}

std::string LineNamesTable() {
  std::string out;
  for (const TLineName& n : LineNames) {
    if (!out.empty()) out += ',';
    out += n.name;
    out += '=';
    out += std::to_string(n.channel);
  }
  return out;
}

std::string StatusWord(double t) { return kStatusWords[StateAt(t)]; }

std::string PlainLine(double t, uint64_t counter) {
  std::string out;
  out.reserve(64);
  for (int i = 0; i < WaveCount; ++i) {
    out += number(WaveValue(i, t));
    out += ',';
  }
  out += std::to_string(counter);
  out += '\n';
  return out;
}

std::string NamedLine(double t, uint64_t counter, bool withStatus) {
  std::string out;
  out.reserve(96);
  for (int i = 0; i < WaveCount; ++i) {
    out += LineNames[i].name;
    out += ':';
    out += number(WaveValue(i, t));
    out += ' ';
  }
  // LineNames has to keep its order: the waves, then the counter, then the status.
  out += LineNames[WaveCount].name;
  out += ':';
  out += std::to_string(counter);
  if (withStatus) {
    out += ' ';
    out += LineNames[WaveCount + 1].name;
    out += ':';
    out += StatusWord(t);
  }
  out += '\n';
  return out;
}

std::string SentenceLine(uint64_t n) {
  return std::string(kSentences[n % (sizeof kSentences / sizeof kSentences[0])]) + "\n";
}

std::vector<std::string> LineTick(TFormat format, double t, uint64_t counter, bool newSecond) {
  std::vector<std::string> out;
  if (format == TFormat::Lines) {
    out.push_back(PlainLine(t, counter));
  } else if (format == TFormat::Named) {
    const auto second = static_cast<uint64_t>(t);
    // At second 10 this sends sentence 2, "Puffer geleert"; at second 20 the index 4 wraps round
    // to 0.
    if (newSecond && second % kSentenceEverySeconds == 0) out.push_back(SentenceLine(second / kSentenceEverySeconds));
    out.push_back(NamedLine(t, counter, newSecond));
  }
  return out;
}

}  // namespace sim
