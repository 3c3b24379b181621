#include "link/LineReader.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <unordered_set>

#include "base/DebugTrace.h"
#include "link/Convert.h"
#include "link/Kanal.h"
#include "link/Terminal.h"

namespace {

bool isAsciiLetter(unsigned char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool isNameChar(unsigned char c) {
  return isAsciiLetter(c) || (c >= '0' && c <= '9') || c == '_' || c == '-' || c == '.' || c >= 0x80;
}

// Whether the bytes are well-formed UTF-8 (names end up in the project file
// and on the page, so garbage bytes must not pass as letters).
bool wellFormedUtf8(std::string_view s) {
  size_t i = 0;
  while (i < s.size()) {
    const unsigned char c = static_cast<unsigned char>(s[i]);
    size_t more;
    if (c < 0x80) more = 0;
    else if (c >= 0xC2 && c <= 0xDF) more = 1;
    else if (c >= 0xE0 && c <= 0xEF) more = 2;
    else if (c >= 0xF0 && c <= 0xF4) more = 3;
    else return false;
    if (i + more >= s.size() && more > 0) return false;
    for (size_t k = 1; k <= more; ++k)
      if ((static_cast<unsigned char>(s[i + k]) & 0xC0) != 0x80) return false;
    i += more + 1;
  }
  return true;
}

// A name the reader takes: at most MaxChannelName bytes of name characters,
// at least one of them a letter (so "12:30:00" is no name).
bool isName(std::string_view s) {
  if (s.empty() || s.size() > MaxChannelName) return false;
  bool letter = false;
  for (char ch : s) {
    const unsigned char c = static_cast<unsigned char>(ch);
    if (!isNameChar(c)) return false;
    letter |= isAsciiLetter(c) || c >= 0x80;
  }
  return letter && wellFormedUtf8(s);
}

bool isBlank(char c) { return c == ' ' || (static_cast<unsigned char>(c) < 32 && c != '\t'); }

}  // namespace

std::string CheckChannelName(std::string_view name) {
  if (name.empty()) return "Der Name ist leer.";
  if (name.size() > MaxChannelName)
    return "Der Name ist länger als " + std::to_string(MaxChannelName) + " Zeichen.";
  if (!isName(name)) return "Ein Name besteht aus Buchstaben, Ziffern, „_“, „-“ und „.“, mit mindestens einem Buchstaben.";
  return {};
}

// ---- TLineReading -----------------------------------------------------------

void TLineReading::SetFormat(TReadFormat f) {
  format_.store(f, std::memory_order_relaxed);
  changed();
}

void TLineReading::SetDecimal(TDecimalMark d) {
  decimal_.store(d, std::memory_order_relaxed);
  changed();
}

void TLineReading::SetFirstChannel(int32_t channel) {
  first_.store(std::clamp<int32_t>(channel, 1, ChannelCount - 1), std::memory_order_relaxed);
  changed();
}

std::vector<TChannelName> TLineReading::Names() const {
  std::lock_guard lock(mutex_);
  return names_;
}

void TLineReading::SetNames(std::vector<TChannelName> names) {
  // A table from a file may be long: each entry costs a look-up, and the
  // walk ends once every channel has its name.
  std::vector<TChannelName> kept;
  std::array<bool, ChannelCount> channelTaken{};
  std::unordered_set<std::string_view> namesTaken;
  for (TChannelName& n : names) {
    if (kept.size() == ChannelCount - 1) break;
    if (!isName(n.Name) || n.Channel < 1 || n.Channel >= ChannelCount) continue;
    if (channelTaken[static_cast<size_t>(n.Channel)] || namesTaken.count(n.Name)) continue;
    channelTaken[static_cast<size_t>(n.Channel)] = true;
    namesTaken.insert(n.Name);  // the view stays valid: `names` is not touched until the walk ends
    kept.push_back(n);
  }
  std::stable_sort(kept.begin(), kept.end(), [](const TChannelName& a, const TChannelName& b) { return a.Channel < b.Channel; });
  {
    std::lock_guard lock(mutex_);
    names_ = std::move(kept);
  }
  changed();
}

std::string TLineReading::NamesText() const {
  std::string out;
  for (const TChannelName& n : Names()) {
    if (!out.empty()) out += ',';
    out += n.Name;
    out += '=';
    out += std::to_string(n.Channel);
  }
  return out;
}

std::vector<TChannelName> TLineReading::ParseNames(std::string_view text) {
  std::vector<TChannelName> out;
  while (!text.empty()) {
    const size_t comma = text.find(',');
    const std::string_view entry = text.substr(0, comma);
    text = comma == std::string_view::npos ? std::string_view() : text.substr(comma + 1);
    const size_t eq = entry.rfind('=');
    if (eq == std::string_view::npos) continue;
    bool ok = false;
    const int32_t channel = GetInt(entry.substr(eq + 1), ok);
    if (ok) out.push_back({std::string(entry.substr(0, eq)), channel});
  }
  return out;
}

void TLineReading::SetNamesText(std::string_view text) { SetNames(ParseNames(text)); }

int32_t TLineReading::Learn(std::string_view name, int32_t unnamedWidth) {
  std::lock_guard lock(mutex_);
  for (const TChannelName& n : names_)
    if (n.Name == name) return n.Channel;
  // names_ is in channel order: walk it for the first gap at or above the
  // lowest channel a new name may take.
  int32_t candidate = FirstChannel() + std::max(unnamedWidth, 0);
  for (const TChannelName& n : names_) {
    if (n.Channel < candidate) continue;
    if (n.Channel > candidate) break;
    ++candidate;
  }
  if (candidate >= ChannelCount) return 0;
  const auto at = std::find_if(names_.begin(), names_.end(), [&](const TChannelName& n) { return n.Channel > candidate; });
  names_.insert(at, TChannelName{std::string(name), candidate});
  learned_.store(true, std::memory_order_release);
  changed();
  return candidate;
}

// ---- TDecodeSession ---------------------------------------------------------

TDecodeSession::~TDecodeSession() {
  if (locked_) terminal_->ReleaseDecoder();
}

TTerminal* TDecodeSession::Locked() {
  if (!terminal_) return nullptr;
  if (!locked_) {
    terminal_->WaitLockDecoder(owner_, source_);
    locked_ = true;
  }
  return terminal_;
}

// ---- TLineReader ------------------------------------------------------------

void TLineReader::sync() {
  const uint32_t now = reading_.Version();
  if (now == seen_) return;
  seen_ = now;
  decimal_ = reading_.Decimal();
  first_ = reading_.FirstChannel();
  names_ = reading_.Names();
}

int32_t TLineReader::channelOf(std::string_view name) {
  for (const TChannelName& n : names_)
    if (n.Name == name) return n.Channel;
  const int32_t channel = reading_.Learn(name, unnamedWidth_);
  // The copy follows at the next chunk (the version moved); until then the
  // name is remembered here so one line's repeats find it.
  if (channel > 0) names_.push_back({std::string(name), channel});
  return channel;
}

void TLineReader::FeedStream(const char* data, size_t size, TDecodeSession& session) {
  sync();
  size_t i = 0;
  while (i < size) {
    const void* lf = std::memchr(data + i, '\n', size - i);
    const size_t end = lf ? static_cast<size_t>(static_cast<const char*>(lf) - data) : size;
    const size_t span = end - i;
    if (skipping_) {
      if (lf) skipping_ = false;
    } else if (length_ == 0 && lf && span < MaxLineLength) {
      Line(std::string_view(data + i, span), session);  // whole in this chunk: no copy
    } else if (length_ + span >= MaxLineLength) {
      reading_.LinesTooLong.fetch_add(1, std::memory_order_relaxed);
      length_ = 0;
      skipping_ = !lf;
    } else {
      std::memcpy(buffer_ + length_, data + i, span);
      length_ += span;
      if (lf) {
        Line(std::string_view(buffer_, length_), session);
        length_ = 0;
      }
    }
    if (!lf) return;
    i = end + 1;
  }
}

void TLineReader::FeedMessage(const char* data, size_t size, TDecodeSession& session) {
  sync();
  Reset();
  size_t i = 0;
  while (i < size) {
    const void* lf = std::memchr(data + i, '\n', size - i);
    const size_t end = lf ? static_cast<size_t>(static_cast<const char*>(lf) - data) : size;
    if (end - i >= MaxLineLength)
      reading_.LinesTooLong.fetch_add(1, std::memory_order_relaxed);
    else
      Line(std::string_view(data + i, end - i), session);
    i = end + 1;
  }
}

void TLineReader::Line(std::string_view line, TDecodeSession& session) {
  if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
  const bool commaIsMark = decimal_ == TDecimalMark::Comma ||
                           (decimal_ == TDecimalMark::Auto && line.find_first_of(";\t") != std::string_view::npos);
  auto isHard = [&](char c) { return c == ';' || c == '\t' || (c == ',' && !commaIsMark); };

  bool anything = false;  // a number or a named field
  bool words = false;     // anything at all but separators
  int32_t position = 0;
  const size_t n = line.size();
  size_t i = 0;
  // Hard fields (between ",", ";" and tabs) hold words separated by blanks;
  // an empty hard field is one empty position.
  for (;;) {
    size_t fieldEnd = i;
    while (fieldEnd < n && !isHard(line[fieldEnd])) ++fieldEnd;
    // The next word of the field from `at` on (empty at its end); `at`
    // moves past it.
    auto nextWord = [&](size_t& at) {
      while (at < fieldEnd && isBlank(line[at])) ++at;
      const size_t from = at;
      while (at < fieldEnd && !isBlank(line[at])) ++at;
      return line.substr(from, at - from);
    };
    bool wordInField = false;
    size_t w = i;
    for (std::string_view word = nextWord(w); !word.empty(); word = nextWord(w)) {
      wordInField = true;
      words = true;

      const size_t mark = word.find_first_of(":=");
      if (mark != std::string_view::npos && mark > 0 && isName(word.substr(0, mark))) {
        const std::string_view name = word.substr(0, mark);
        std::string_view value = word.substr(mark + 1);
        bool ok = false;
        double number = 0;
        bool named = true;
        if (value.empty()) {
          // "Temp: 23.4": the next word, when it is a number ("Fehler: kein
          // Sensor" stays a sentence for the console).
          size_t after = w;
          const std::string_view next = nextWord(after);
          number = GetDouble(next, ok);
          if (ok || next.empty())
            w = after;  // "status:" alone: an empty text
          else
            named = false;
        } else {
          number = GetDouble(value, ok);
        }
        if (named) {
          anything = true;
          const int32_t channel = channelOf(name);
          if (channel <= 0) {
            reading_.FieldsDropped.fetch_add(1, std::memory_order_relaxed);
            continue;
          }
          TTerminal* terminal = session.Locked();
          if (!terminal) continue;
          if (ok)
            terminal->StoreValue(channel, number);
          else
            terminal->StoreText(channel, value);
          continue;
        }
      }

      const int32_t here = position++;
      bool ok = false;
      const double v = GetDouble(word, ok);
      if (!ok) continue;
      anything = true;
      unnamedWidth_ = std::max(unnamedWidth_, here + 1);
      const int64_t channel = int64_t{first_} + here;
      if (channel >= ChannelCount) {
        reading_.FieldsDropped.fetch_add(1, std::memory_order_relaxed);
        continue;
      }
      if (TTerminal* terminal = session.Locked()) terminal->StoreValue(static_cast<int32_t>(channel), v);
    }
    if (!wordInField && fieldEnd < n) ++position;  // an empty field between separators
    if (fieldEnd >= n) break;
    i = fieldEnd + 1;
    if (i == n) break;  // a separator at the end opens no field
  }
  if (!anything && words) {
    if (TTerminal* terminal = session.Locked()) terminal->ConsoleLine(line);
  }
}
