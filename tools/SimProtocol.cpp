/*
 * Produces the instruction stream of a simulated board, reads the instructions sent to it and
 * checks the command line. Outgoing instructions are built by instruction(), which keeps them
 * within MaxInstruction bytes. Incoming bytes go through TFramer::Feed and then ParseInstruction,
 * whose result TBoardSettings::Take and Replies work on; InstructionFromChannelMessage turns an
 * MQTT channel message into the same text form. Time and counter come from the caller, and only
 * TFramer and TBoardSettings carry state from one call to the next. ParseOptions relies on the
 * destination, topic and filter checks and hands out its result only when the whole command line
 * is valid.
 */
#include "SimProtocol.h"

#include <QHostAddress>
#include <QString>
#include <algorithm>
#include <charconv>
#include <cmath>
#include <numbers>

namespace sim {

namespace {

bool isDigit(char c) { return c >= '0' && c <= '9'; }

// More noise than a test of the framing needs; the sender keeps what it
// has not sent yet in memory.
constexpr uint64_t kMaxNoise = uint64_t(1) << 30;

// Cuts a text to at most max bytes without splitting a UTF-8 character.
std::string cutUtf8(std::string_view text, size_t max) {
  if (text.size() <= max) return std::string(text);
  // text[end] is the first byte left out. While it is a UTF-8 continuation byte (10xxxxxx) the cut
  // lies inside a character, so it moves back. With "aä" (61 C3 A4) and max 2, text[2] is A4, end
  // becomes 1, text[1] is C3, and "a" is left.
  size_t end = max;
  while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) --end;
  return std::string(text.substr(0, end));
}

// "#", channel, type letter, payload (cut to fit), ";".
std::string instruction(int channel, char type, std::string_view payload) {
  std::string head = "#" + std::to_string(channel) + type;
  // Only the payload gives way: the head and the ";" stay whole, or the receiver could not find
  // the end. With the head "#7S" and a limit of 255 bytes, 251 are left for the payload.
  return head + cutUtf8(payload, MaxInstruction - head.size() - 1) + ";";
}

// Takes a decimal comma or point, and the whole text must be the number: "1,5" gives 1.5, while
// "1,5x" and "1.234,5" fail because from_chars stops before the end. Blanks around the number are
// refused too, so callers trim first. Use out only after true, since a failed call may have
// written to it.
bool parseNumber(std::string_view s, double& out) {
  std::string text(s);
  for (char& c : text)
    if (c == ',') c = '.';
  // from_chars also reads "inf" and "nan"; asking for a digit turns them away as text.
  if (text.empty() || text.find_first_of("0123456789") == std::string::npos) return false;
  const char* first = text.data();
  const char* last = text.data() + text.size();
  // from_chars does not accept a leading "+", so it is stepped over here.
  if (*first == '+') ++first;
  const auto r = std::from_chars(first, last, out);
  return r.ec == std::errc() && r.ptr == last && std::isfinite(out);
}

// Reads a plain decimal number up to max, without sign or blanks; ParseOptions uses it for
// --offset as well as for ports. Zero passes, and a caller that cannot use it must refuse it
// itself. out is written only on success.
bool parsePort(std::string_view s, uint32_t max, uint32_t& out) {
  // Five digits give at most 99999, so v cannot overflow before it is compared with max.
  if (s.empty() || s.size() > 5) return false;
  uint32_t v = 0;
  for (char c : s) {
    if (!isDigit(c)) return false;
    v = v * 10 + static_cast<uint32_t>(c - '0');
  }
  if (v > max) return false;
  out = v;
  return true;
}

// A random byte other than the ones in `excluded`.
char byteExcept(std::mt19937& random, std::string_view excluded) {
  // Draws again until a byte fits, so excluded must leave at least one byte value over or the loop
  // would not end. The number of draws varies, but the same generator state gives the same byte.
  std::uniform_int_distribution<int> byte(0, 255);
  for (;;) {
    const char c = static_cast<char>(byte(random));
    if (excluded.find(c) == std::string_view::npos) return c;
  }
}

// Both ends are included, and low must not be above high: the standard distribution requires that.
size_t between(std::mt19937& random, size_t low, size_t high) {
  return std::uniform_int_distribution<size_t>(low, high)(random);
}

struct TWave {
  double amplitude;
  double hertz;
};
constexpr TWave kWaves[4] = {{100.0, 0.2}, {50.0, 0.5}, {10.0, 1.0}, {1.0, 0.1}};

// The index comes from StateAt, which counts modulo 4; a text added here is not reached unless
// that changes too.
const char* const kStates[] = {"Bereit", "Messung läuft", "Daten gesendet", "Warte auf Befehl"};

}  // namespace

std::string FormatNumber(double value, int decimals) {
  // std::to_chars writes a point whatever the locale is. A value whose fixed form needs more than
  // 64 bytes gives an empty string. The sign is dropped before the point becomes a comma, because
  // that test looks for "0" and ".": -0.004 with two decimals goes from "-0.00" to "0.00" and then
  // to "0,00".
  char buf[64];
  const auto r = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::fixed, decimals);
  std::string s(buf, r.ec == std::errc() ? r.ptr : buf);
  // No "-0,00" for a value that rounds to zero.
  if (s.starts_with('-') && s.find_first_not_of("0.", 1) == std::string::npos) s.erase(0, 1);
  for (char& c : s)
    if (c == '.') c = ',';
  return s;
}

double WaveValue(int wave, double t) {
  // A wave number outside the table gets the nearest wave instead of reading past the array.
  const TWave& w = kWaves[std::clamp(wave, 0, WaveCount - 1)];
  // Wave 0 has 0.2 Hz, so at t = 1.25 it has done a quarter turn and stands at its peak of 100.
  return w.amplitude * std::sin(2.0 * std::numbers::pi * w.hertz * t);
}

// Whole seconds, halved, modulo 4: t = 5.9 gives 5, then 2, so state 2, and the cycle starts again
// after 8 seconds. t must not be negative, because the conversion to an unsigned integer is
// undefined then.
int StateAt(double t) { return static_cast<int>((static_cast<uint64_t>(t) / 2) % 4); }

// The waves come first, then the counter, then the status text. Channel offset + 6 is left out of
// the tick. With offset 20 the waves start at #21, the counter is on #25 and the status on #27.
std::vector<std::string> StreamTick(double t, uint64_t counter, int offset) {
  std::vector<std::string> out;
  out.reserve(6);
  for (int i = 0; i < WaveCount; ++i) out.push_back(instruction(offset + i + 1, 'F', FormatNumber(WaveValue(i, t), 2)));
  out.push_back(instruction(offset + 5, 'F', std::to_string(counter)));
  const auto second = static_cast<uint64_t>(t);
  out.push_back(instruction(offset + 7, 'S', std::string(kStates[StateAt(t)]) + " (" + std::to_string(second) + " s)"));
  return out;
}

// The console stays on channel 0 whatever the offset is. The line end is written as the two
// characters backslash and "n": a real line feed would be a control character, which TFramer, for
// one, replaces with a blank.
std::string ConsoleLine(uint64_t seconds, uint64_t sent) {
  return instruction(0, 'S', "Simulator läuft seit " + std::to_string(seconds) + " s, " + std::to_string(sent) +
                                 " Anweisungen gesendet\\n");
}

std::string NoiseChunk(std::mt19937& random, uint64_t left) {
  // Without this the range for the length would be 1 to 0, which the distribution does not allow.
  if (left == 0) return {};
  // The chunk is never longer than left, so a caller that subtracts its size cannot go below zero.
  const size_t length = between(random, 1, static_cast<size_t>(std::min<uint64_t>(MaxNoiseChunk, left)));
  std::string out;
  out.reserve(length);
  const std::string_view frameJunk = "#;";
  const std::string_view frameHead = "#;0123456789";
  while (out.size() < length) {
    const size_t room = length - out.size();
    // Two of the sixteen values ask for a garbage frame. If the rest of the chunk is too short for
    // it, the last branch fills in plain bytes instead.
    const size_t kind = between(random, 0, 15);
    if (kind == 0 && room >= 3) {
      // "#x...;": closed within 255 bytes, and no instruction.
      const size_t size = between(random, 3, std::min(room, MaxInstruction));
      out += '#';
      out += byteExcept(random, frameHead);
      // Starts at 3 because "#", the byte after it and the closing ";" are already counted: size 3
      // gives just "#x;". Neither "#" nor ";" may occur inside, or the frame would not end where
      // it is meant to.
      for (size_t i = 3; i < size; ++i) out += byteExcept(random, frameJunk);
      out += ';';
    } else if (kind == 1 && room > MaxInstruction) {
      // "#x..." without ";": the framing drops its first 255 bytes and
      // skips the rest while it looks for the next "#".
      const size_t size = between(random, MaxInstruction + 1, std::min(room, 3 * MaxInstruction));
      out += '#';
      out += byteExcept(random, frameHead);
      for (size_t i = 2; i < size; ++i) out += byteExcept(random, frameJunk);
    } else {
      const size_t size = between(random, 1, std::min<size_t>(room, 256));
      // A ";" is harmless here, since outside a frame the framer skips everything up to the next
      // "#".
      for (size_t i = 0; i < size; ++i) out += byteExcept(random, "#");
    }
  }
  return out;
}

// Cuts a byte stream into texts from "#" to ";" and returns those completed by this call. An
// unfinished one waits in pending_, so "#1F12" followed by ",30;" in the next call gives
// "#1F12,30;". The texts are only framed, not checked: a second "#" inside is kept as an ordinary
// byte, and ParseInstruction decides what is valid.
std::vector<std::string> TFramer::Feed(std::string_view bytes) {
  std::vector<std::string> out;
  for (char c : bytes) {
    // Comes before the other tests so that no control character gets into pending_.
    if (static_cast<unsigned char>(c) < 32) c = ' ';
    if (pending_.empty() && c != '#') continue;
    pending_.push_back(c);
    if (c == ';') {
      out.push_back(std::move(pending_));
      // A moved-from string has no specified content, and the test for a new "#" relies on it
      // being empty.
      pending_.clear();
    } else if (pending_.size() >= MaxInstruction) {
      // A full buffer without ";" is dropped whole. The ";" is tested first, so an instruction
      // that ends exactly at the limit still gets through.
      pending_.clear();
    }
  }
  return out;
}

// Accepts "#", one to three digits, "F" or "S", a payload and ";". The shortest is "#1S;", a text
// with an empty payload; "#1F;" fails because its payload is no number.
std::optional<TInstruction> ParseInstruction(std::string_view text) {
  if (text.size() < 4 || text.size() > MaxInstruction || text.front() != '#' || text.back() != ';')
    return std::nullopt;
  size_t digits = 0;
  while (digits < 3 && 1 + digits < text.size() && isDigit(text[1 + digits])) ++digits;
  // The type letter must stand before the final ";": in "#12;" that place is already the last
  // byte, so it is refused. With four digits, as in "#1234F5;", the "4" is read as the type and
  // fails below.
  if (digits == 0 || 1 + digits >= text.size() - 1) return std::nullopt;
  const char type = text[1 + digits];
  if (type != 'F' && type != 'S') return std::nullopt;
  TInstruction in;
  in.type = type;
  for (size_t i = 1; i <= digits; ++i) in.channel = in.channel * 10 + (text[i] - '0');
  // The "#", the type and the ";" make up the 3. For "#25STest;" there are 2 digits and 9 bytes,
  // so the payload starts at 4 and has 9 - 3 - 2 = 4 bytes.
  in.payload = std::string(text.substr(2 + digits, text.size() - 3 - digits));
  if (type == 'F' && !parseNumber(in.payload, in.number)) return std::nullopt;
  return in;
}

bool IsSettingChannel(int channel, int offset) {
  // Take and Replies both ask here, so a number is either taken as a setting or answered like the
  // push button, not both. The channels that report the settings are not among these.
  return channel == offset + SetPointChannel || channel == offset + SwitchChannel || channel == offset + ValueChannel;
}

// Returns true only if the instruction was a setting. Nothing is sent from here; the new values
// show in the next Tick. A number that is not finite is refused, because the ramp could not run
// towards it.
bool TBoardSettings::Take(const TInstruction& in, double t) {
  if (in.type != 'F' || !IsSettingChannel(in.channel, offset_) || !std::isfinite(in.number)) return false;
  if (in.channel == offset_ + SetPointChannel) {
    setPoint_ = in.number;
  } else if (in.channel == offset_ + SwitchChannel) {
    switchAsked_ = in.number != 0.0;
    // Only the wish is noted; Tick switches once t has come this far. Another request during the
    // wait replaces the wish and starts the lag again: with 0.3 s, requests at 10.0 and 10.2
    // switch at 10.5.
    switchAt_ = t + SwitchLag;
  } else {
    value_ = in.number;
  }
  return true;
}

std::vector<std::string> TBoardSettings::Tick(double t) {
  // A negative lastTick_ means there was no tick yet, so the first one moves nothing. If t goes
  // backwards the step is 0 as well, and the actual value does not run away from the set-point.
  const double dt = lastTick_ < 0 ? 0.0 : std::max(t - lastTick_, 0.0);
  lastTick_ = t;
  const double room = RampPerSecond * dt;
  // min and max stop the ramp at the set-point instead of overshooting it. At 40 per second and 20
  // ticks a second room is 2, so from 0 to a set-point of 5 the values are 2, 4 and 5.
  actual_ = setPoint_ > actual_ ? std::min(actual_ + room, setPoint_) : std::max(actual_ - room, setPoint_);
  if (switchAt_ >= 0 && t >= switchAt_) {
    switchState_ = switchAsked_;
    // A negative time means that no switching is pending. This runs before the report is built, so
    // the tick that switches already shows the new state.
    switchAt_ = -1.0;
  }
  return {instruction(offset_ + SetPointChannel + 1, 'F', FormatNumber(setPoint_, 2)),
          instruction(offset_ + SetPointChannel + 2, 'F', FormatNumber(actual_, 2)),
          instruction(offset_ + SwitchChannel + 1, 'F', switchState_ ? "1" : "0"),
          instruction(offset_ + ValueChannel + 1, 'F', FormatNumber(value_, 3))};
}

// Answers an instruction in a fixed order: the text passed on or the button state, if either
// applies, and then a console line in every case. A text on channel 0 or 999 gets the console line
// only.
std::vector<std::string> Replies(std::string_view received, const TInstruction& parsed, int offset) {
  std::vector<std::string> out;
  // The upper end is 998 because ParseInstruction reads no more than three digits, and 998 + 1 is
  // still 999. From channel 9 to 10 the head grows by a byte, so a text of full length can lose
  // its end.
  if (parsed.type == 'S' && parsed.channel >= 1 && parsed.channel <= 998)
    out.push_back(instruction(parsed.channel + 1, 'S', parsed.payload));
  if (parsed.type == 'F' && parsed.channel >= 1 && !IsSettingChannel(parsed.channel, offset))
    out.push_back(instruction(offset + 8, 'S', parsed.number != 0.0 ? "Gedrückt" : "Losgelassen"));
  std::string_view shown = received;
  // The ";" that closes the received text would end the console instruction too early if it were
  // quoted along with it.
  if (!shown.empty() && shown.back() == ';') shown.remove_suffix(1);
  // Room for the line end: it must not be cut off.
  const std::string head = "Empfangen: ";
  // With a limit of 255 bytes, 6 go to "#0S\n;" (backslash and "n" are two) and 11 to the head,
  // which leaves 238 for the quoted text.
  const size_t room = MaxInstruction - std::string_view("#0S\\n;").size() - head.size();
  out.push_back(instruction(0, 'S', head + cutUtf8(shown, room) + "\\n"));
  return out;
}

std::vector<TMqttMessage> MqttMessages(TMqttMode mode, const std::string& topic,
                                       const std::vector<std::string>& instructions) {
  std::vector<TMqttMessage> out;
  if (mode == TMqttMode::Befehle) {
    std::string payload;
    for (const std::string& text : instructions) payload += text;
    // An empty list, or one of empty texts, gives no message at all rather than an empty one.
    if (!payload.empty()) out.push_back({topic, std::move(payload)});
    return out;
  }
  for (const std::string& text : instructions) {
    const auto parsed = ParseInstruction(text);
    // A topic needs a channel number, so text that does not parse as an instruction has no place
    // to go and is left out.
    if (!parsed) continue;
    std::string payload = parsed->payload;
    // Only numbers change their decimal mark; commas in a text belong to it. "#1F12,30;" becomes
    // "12.30" on the topic ending in "/1".
    if (parsed->type == 'F') std::replace(payload.begin(), payload.end(), ',', '.');
    out.push_back({topic + "/" + std::to_string(parsed->channel), std::move(payload)});
  }
  return out;
}

// Builds the instruction text from the topic's last level and the payload: "F/25" with "Test"
// gives "#25STest;". A topic without "/" counts as that level itself. An empty payload becomes an
// empty text, as in "#25S;".
std::optional<std::string> InstructionFromChannelMessage(std::string_view topic, std::string_view payload) {
  const size_t slash = topic.rfind('/');
  const std::string_view level = slash == std::string_view::npos ? topic : topic.substr(slash + 1);
  if (level.empty() || level.size() > 3 || !std::all_of(level.begin(), level.end(), isDigit)) return std::nullopt;
  // Trimming comes before the number test, since parseNumber refuses blanks: " 12.5\n" would
  // otherwise be sent on as a text.
  auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; };
  while (!payload.empty() && blank(payload.front())) payload.remove_prefix(1);
  while (!payload.empty() && blank(payload.back())) payload.remove_suffix(1);
  double number = 0;
  std::string text = "#" + std::string(level) + (parseNumber(payload, number) ? "F" : "S");
  // Control characters inside become blanks, just as TFramer does it for bytes from a line.
  for (char c : payload) text += static_cast<unsigned char>(c) < 32 ? ' ' : c;
  text += ';';
  // A message that is too long is refused, not cut, so a number cannot arrive shortened to another
  // value.
  if (text.size() > MaxInstruction) return std::nullopt;
  return text;
}

bool CheckTopic(std::string_view topic, std::string& error) {
  // The length counts bytes, not characters: MQTT sends it in a two-byte field, so 65535 is the
  // most it can hold.
  if (topic.empty() || topic.size() > 65535) {
    error = "an MQTT topic needs 1 to 65535 bytes";
    return false;
  }
  // The cast matters where char is signed: bytes of a UTF-8 character would be negative there and
  // pass for control characters.
  if (std::any_of(topic.begin(), topic.end(), [](char c) { return static_cast<unsigned char>(c) < 32; })) {
    error = "the topic \"" + std::string(topic) + "\" holds a control character";
    return false;
  }
  if (topic.find_first_of("+#") != std::string_view::npos) {
    error = "a topic to publish to has no wildcards (\"+\", \"#\"), got \"" + std::string(topic) + "\"";
    return false;
  }
  return true;
}

bool CheckFilter(std::string_view filter, std::string& error) {
  // The characters as for a topic; the wildcards are checked level by level.
  std::string plain(filter);
  // Replacing one byte by one keeps the length, so the length check in CheckTopic still holds for
  // the filter.
  std::replace(plain.begin(), plain.end(), '+', 'x');
  std::replace(plain.begin(), plain.end(), '#', 'x');
  if (!CheckTopic(plain, error)) return false;
  // Goes from slash to slash. "meridax/panel/#" passes; "a/#/b" fails because "#" is not last, and
  // "a+/b" because "+" shares its level. Empty levels, as in "a//b", are allowed.
  for (size_t start = 0;;) {
    const size_t slash = filter.find('/', start);
    const std::string_view level = filter.substr(start, slash == std::string_view::npos ? slash : slash - start);
    const bool last = slash == std::string_view::npos;
    if ((level.find('#') != std::string_view::npos && (level != "#" || !last)) ||
        (level.find('+') != std::string_view::npos && level != "+")) {
      error = "a filter has \"+\" only as a whole level and \"#\" only as the whole last level, got \"" +
              std::string(filter) + "\"";
      return false;
    }
    if (last) return true;
    start = slash + 1;
  }
}

// Nothing is looked up here: apart from the name localhost only a numeric address can be loopback,
// and text that is no address gives false.
bool IsLoopback(const std::string& host) {
  if (host == "localhost") return true;
  QHostAddress address;
  return address.setAddress(QString::fromStdString(host)) && address.isLoopback();
}

bool ParseDestination(std::string_view text, TDestination& out, std::string& error) {
  std::string_view host, port;
  // The brackets keep the colons of an IPv6 address apart from the one before the port:
  // "[::1]:5000" gives host "::1" and port "5000".
  if (text.starts_with('[')) {
    const size_t close = text.find(']');
    if (close == std::string_view::npos || close + 1 >= text.size() || text[close + 1] != ':') {
      error = "expected [ADDRESS]:PORT, got \"" + std::string(text) + "\"";
      return false;
    }
    host = text.substr(1, close - 1);
    port = text.substr(close + 2);
  } else if (const size_t colon = text.rfind(':'); colon != std::string_view::npos) {
    host = text.substr(0, colon);
    port = text.substr(colon + 1);
    // Splitting at the last colon would read "::1" as host "" with port "1" or similar, so a
    // further colon calls for brackets.
    if (host.find(':') != std::string_view::npos) {
      error = "write IPv6 addresses in brackets: [::1]:PORT";
      return false;
    }
  } else {
    port = text;
  }
  uint32_t number = 0;
  // Zero is refused here because nothing can be sent to port 0; --listen, which uses the same
  // parsePort, allows it.
  if (!parsePort(port, 65535, number) || number == 0) {
    error = "not a port number (1 to 65535): \"" + std::string(port) + "\"";
    return false;
  }
  TDestination d;
  // A port alone, or an empty host as in ":5000", keeps the host that TDestination starts with.
  if (!host.empty()) d.host = std::string(host);
  if (d.host != "localhost") {
    QHostAddress address;
    if (!address.setAddress(QString::fromStdString(d.host))) {
      error = "not a numeric address: \"" + d.host + "\" (names other than localhost are not looked up)";
      return false;
    }
  }
  d.port = static_cast<uint16_t>(number);
  out = d;
  return true;
}

// Works on the local o and copies it out at the end, so options keeps its old content when false
// is returned. Options are read from left to right and a repeated one replaces the earlier value.
// What depends on several options is checked after the loop, so their order does not matter.
bool ParseOptions(const std::vector<std::string>& args, TOptions& options, std::string& error) {
  TOptions o;
  std::string mqttSettings;  // the last --mqtt-... option given
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    auto value = [&](std::string& v) {
      if (i + 1 >= args.size()) {
        error = a + " needs a value";
        return false;
      }
      // Moves i on so that the loop does not read the value as an option. The next argument is
      // taken whatever it looks like: "--udp --pty" tries "--pty" as a destination.
      v = args[++i];
      return true;
    };
    std::string v;
    if (a == "--help" || a == "-h") {
      o.help = true;
    } else if (a == "--pty") {
      o.pty = true;
    } else if (a == "--flow") {
      o.flow = true;
    } else if (a == "--allow-remote") {
      o.allowRemote = true;
    } else if (a == "--udp") {
      if (!value(v)) return false;
      TDestination d;
      if (!ParseDestination(v, d, error)) return false;
      o.udp = d;
    } else if (a == "--listen") {
      if (!value(v)) return false;
      uint32_t port = 0;
      if (!parsePort(v, 65535, port)) {
        error = "--listen needs a port number (0 to 65535), got \"" + v + "\"";
        return false;
      }
      o.listen = static_cast<uint16_t>(port);
    } else if (a == "--rate") {
      if (!value(v)) return false;
      double rate = 0;
      if (!parseNumber(v, rate) || !(rate > 0.0) || rate > 1000.0) {
        error = "--rate needs a number above 0 and at most 1000, got \"" + v + "\"";
        return false;
      }
      o.rate = rate;
    } else if (a == "--offset") {
      if (!value(v)) return false;
      uint32_t offset = 0;
      if (!parsePort(v, MaxOffset, offset)) {
        error = "--offset needs a number from 0 to " + std::to_string(MaxOffset) + ", got \"" + v + "\"";
        return false;
      }
      o.offset = static_cast<int>(offset);
    } else if (a == "--noise") {
      if (!value(v)) return false;
      // Ten digits are enough for kMaxNoise (1073741824) and always fit into 64 bits, so
      // std::stoull cannot throw.
      const bool digits = !v.empty() && v.size() <= 10 && std::all_of(v.begin(), v.end(), isDigit);
      if (!digits || std::stoull(v) > kMaxNoise) {
        error = "--noise needs a number of bytes (0 to " + std::to_string(kMaxNoise) + "), got \"" + v + "\"";
        return false;
      }
      o.noise = std::stoull(v);
    } else if (a == "--format") {
      if (!value(v)) return false;
      if (!ParseFormat(v, o.format)) {
        error = "--format is instructions, lines or named, got \"" + v + "\"";
        return false;
      }
    } else if (a == "--mqtt") {
      if (!value(v)) return false;
      TDestination d;
      if (!ParseDestination(v, d, error)) return false;
      o.mqtt = d;
    } else if (a == "--mqtt-mode" || a == "--mqtt-qos") {
      const bool mode = a == "--mqtt-mode";
      const std::string first = mode ? "befehle" : "0", second = mode ? "kanal" : "1";
      if (!value(v)) return false;
      if (v != first && v != second) {
        error = a + " is " + first + " or " + second + ", got \"" + v + "\"";
        return false;
      }
      if (mode)
        o.mqttMode = v == second ? TMqttMode::Kanal : TMqttMode::Befehle;
      else
        o.mqttQos = v == second ? 1 : 0;
      mqttSettings = a;
    } else if (a == "--mqtt-topic" || a == "--mqtt-listen") {
      const bool filter = a == "--mqtt-listen";
      if (!value(v)) return false;
      if (!(filter ? CheckFilter(v, error) : CheckTopic(v, error))) {
        // The checks do not know which option they serve, so its name is put in front of their
        // message.
        error = a + ": " + error;
        return false;
      }
      (filter ? o.mqttListen : o.mqttTopic) = v;
      mqttSettings = a;
    } else {
      error = "unknown option \"" + a + "\"";
      return false;
    }
  }
  if (o.help) {
    // Help is returned before the combined checks, so "--help" alone is not met with "nothing to
    // do". A wrong option in the loop still fails first.
    options = o;
    return true;
  }
  if (o.flow && !o.pty) {
    error = "--flow is a handshake on the pseudo-terminal: give --pty";
    return false;
  }
  if (o.format != TFormat::Instructions) {
    // Plain lines have no channel numbers to move, and noise would turn into
    // lines of numbers; a message per channel is no line.
    const char* clash = o.offset != 0 ? "--offset moves the channels of instructions; for lines set "
                                        "\"Erster Kanal\" or the names' channels in Meridax"
                        : o.noise != 0 ? "--noise is line noise for instructions; it is not sent with --format lines "
                                         "or named"
                        : o.mqttMode == TMqttMode::Kanal ? "--mqtt-mode kanal sends one value per topic; plain lines "
                                                           "go as --mqtt-mode befehle"
                                                         : nullptr;
    if (clash) {
      error = clash;
      return false;
    }
  }
  // The setting's own default cannot tell whether it was given, so the option's name is kept; with
  // several, the last one is named.
  if (!mqttSettings.empty() && !o.mqtt) {
    error = mqttSettings + " sets up the MQTT link: give --mqtt HOST:PORT";
    return false;
  }
  if (!o.udp && !o.pty && !o.listen && !o.mqtt) {
    error = "nothing to do: give --udp, --pty, --listen or --mqtt";
    return false;
  }
  // Both destinations pass the same test, with the verb fitting the message to each; one that was
  // not given is skipped.
  for (const auto& [d, verb] : {std::pair{&o.udp, "send to "}, std::pair{&o.mqtt, "connect to the broker at "}}) {
    if (*d && !o.allowRemote && !IsLoopback((*d)->host)) {
      error = "refusing to " + std::string(verb) + (*d)->host +
              ": not a loopback address. The simulator talks to this computer only unless --allow-remote is given.";
      return false;
    }
  }
  options = o;
  return true;
}

std::string Usage() {
  // The delimiter "usage" is needed because the text itself holds a parenthesis followed by a
  // quote, which would end a plain raw string. Backslashes stand as they are, so "\n" is printed
  // as two characters. Limits and defaults are written out here as text and must be changed along
  // with the constants.
  return R"usage(meridax-sim: plays a device (microcontroller board) for Meridax.

Usage: meridax-sim [--udp [HOST:]PORT] [--listen PORT] [--pty] [--rate HZ]
                   [--format instructions|lines|named]
                   [--offset N] [--flow] [--noise BYTES] [--allow-remote]
                   [--mqtt [HOST:]PORT [--mqtt-mode befehle|kanal]
                    [--mqtt-topic T] [--mqtt-listen F] [--mqtt-qos 0|1]]
                   [--help]

  --udp [HOST:]PORT  send instructions as UDP datagrams to HOST:PORT, one per
                     datagram (Meridax's "UDP-Empfang" port). HOST defaults to
                     127.0.0.1; IPv6 as [::1]:PORT. Only loopback addresses
                     are accepted unless --allow-remote is given.
  --listen PORT      receive instructions on UDP 127.0.0.1:PORT (Meridax's
                     "UDP-Senden" port); 0 picks a free port. Answers go to the
                     --udp destination.
  --pty              open a pseudo-terminal, print its device path and speak
                     over it; open that path as a serial port in Meridax.
                     POSIX systems only (Linux, macOS), not Windows.
  --rate HZ          instructions per second per channel (default 20, at most
                     1000)
  --format F         what the stream looks like (answers stay instructions):
                     instructions (default): "#1F12,30;" as below;
                     lines: one line of plain numbers per tick, for a port
                     set to "Zeilen" in Meridax; named: one line of
                     name:value pairs per tick, with a status word now and
                     then, and now and then a sentence for the console (see
                     below). Over UDP each line is a datagram, over MQTT
                     (mode befehle) a tick's lines are one message. Not with
                     --offset, --noise or --mqtt-mode kanal.
  --offset N         add N (0 to 991) to the channels below, so several
                     simulators feed one panel: with --offset 20 the counter
                     is on #25 and the push button's answer on #28
  --flow             handshake on the pseudo-terminal: while nobody reads the
                     line the board waits, and its stream there goes on where
                     it stopped; nothing is dropped. Without it what the line
                     does not take waits for the next tick, and is dropped
                     once the line has taken nothing for a second (DROPPED
                     on standard output says how often).
  --noise BYTES      line noise: after each instruction a chunk of random
                     bytes (at most 4096), until BYTES have been sent. It
                     holds every byte but "#", and now and then a garbage
                     frame ("#x...;" or "#x..." past 255 bytes), so no
                     instruction around it is lost. Over UDP each chunk is a
                     datagram of its own; over the pseudo-terminal no chunk
                     is sent while the line lags behind; over MQTT (mode
                     befehle only) the chunks lie between the instructions
                     of a message. The same bytes every run.
  --mqtt [HOST:]PORT talk through the MQTT broker at HOST:PORT (Meridax's
                     MQTT port, through the same broker): publish the stream
                     there and answer what arrives on --mqtt-listen. HOST
                     defaults to 127.0.0.1; only loopback addresses unless
                     --allow-remote. A broker that is away or goes away is
                     tried again, 1 s and doubling up to 30 s apart; while it
                     is away nothing is published (nothing is kept for later).
  --mqtt-mode M      befehle (default): each tick's instructions as one
                     message to T, exactly as on a serial line
                     ("#1F12,30;#2F-3,05;..."), answers one message each;
                     kanal: each value as a message of its own to T/<channel>
                     with the payload alone, a number with a decimal point
                     (T/1 "12.30", T/7 "Bereit (4 s)")
  --mqtt-topic T     where it publishes (default meridax/device)
  --mqtt-listen F    the topic filter it takes Meridax's instructions from
                     (default meridax/panel/#): in mode befehle the payload
                     holds instructions, in mode kanal the topic's last level
                     is the channel and the payload the number or text
                     (F/25 "Test" is "#25STest;"). Answers go to T the way
                     the stream does. It never hears its own messages.
  --mqtt-qos Q       0 (default) or 1, for publishing and subscribing
  --allow-remote     allow a --udp or --mqtt address that is not this computer
  --help             this text

Sent on every tick (--rate per second):
  #1F..;  to  #4F..;   sine waves: 100 at 0.2 Hz, 50 at 0.5 Hz, 10 at 1 Hz,
                       1 at 0.1 Hz, two decimals with a decimal comma
  #5F..;               a counter, one up per tick
  #7S..;               a status text that changes every two seconds
and about once a second a console line on channel 0 ("#0S...\n;").

With --format lines, instead, on every tick (LF at the end):
  12.34,-5.00,0.31,0.99,41
                       waves 1 to 4 and the counter, "." as decimal mark: in
                       Meridax channels "Erster Kanal" (1) to "Erster Kanal"+4
With --format named, on every tick:
  sinus1:12.34 sinus2:-5.00 sinus3:0.31 sinus4:0.99 zaehler:41
                       the same values by name; once a second the line ends
                       with " status:misst" (bereit, misst, sendet, wartet,
                       changing every two seconds), and every five seconds a
                       sentence line comes before it ("Sensor bereit", ...),
                       which Meridax shows on its console. Names to channels
                       as examples/lines.mrdx pins them: sinus1=1, sinus2=2,
                       sinus3=3, sinus4=4, zaehler=5, status=7.
Answers keep their instruction form; amid lines each is a line of its own.

Answers to received instructions:
  a text on channel n (1..998)   the same text on channel n+1
                                 ("#25STest;" -> "#26STest;")
  a number on any channel        "#8SGedrückt;" when it is not 0,
  but 40, 43 and 45              "#8SLosgelassen;" when it is 0
  a number on 40, 43 or 45       taken as a setting of the board (below)

Settings of the board, reported on every tick (the tick's last four):
  #40F..;  a set-point         reported on #41, and the actual value on #42
                               running towards it at 40 per second
  #43F..;  a switch (0 = off)  its state reported on #44, 0.3 s later
  #45F..;  a value             reported on #46
  every instruction              a console line "Empfangen: ..." on channel 0

Standard output, one line each, flushed at once:
  PTY <path>            the pseudo-terminal's device path (with --pty)
  LISTEN <addr>:<port>  the UDP address it receives on (with --listen)
  UDP <addr>:<port>     where it sends datagrams (with --udp)
  MQTT <addr>:<port>    the broker it talks through (with --mqtt)
  MQTT CONNECTED <filter>
                        connected to the broker (again) and subscribed
  MQTT LOST <reason>    the broker went away or cannot be reached; it tries
                        again, 1 s and doubling up to 30 s apart
  MQTT REFUSED <reason> the broker turned the connection or subscription down
  MQTT DROPPED <n> received, <m> to send
                        messages left out (at most once a second): received
                        while it lagged behind, or to send while the broker
                        took none
  READY                 sending starts
  NOISE DONE <n>        the --noise bytes are sent; n is the counter (#5)
                        sent with the last chunk
  RECV <instruction>    a well-formed instruction received
  IGNORED <text>        a received text that is not an instruction
  REPLY <instruction>   an answer sent
  DROPPED <counts>      the pseudo-terminal's line was full (at most once a
                        second)
  STOP                  Ctrl+C or SIGTERM: it stops and exits with 0

Exit codes: 0 after a stop request or --help, 1 when a port cannot be opened,
2 for a wrong command line.
)usage";
}

}  // namespace sim
