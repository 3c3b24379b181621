/*
 * Turns the settings of one object into text and back. Saving runs the kind's read operation on
 * TFileLoad::CurrentItem and passes the result to Format; loading cuts the value out of the line
 * with ValueOf, runs Parse and hands the result to the write operation. CurrentItem is shared
 * state, so it has to be set to the right object before Save or Load is called. Format, Parse and
 * DefaultText don't touch it. Except for fonts, Parse reports failure and leaves its output alone,
 * and Load then skips the write.
 */
#include "project/FileEntries.h"

#include "base/DebugTrace.h"
#include "link/Convert.h"
#include "link/TextOps.h"
#include "project/FileLoad.h"
#include "project/LineText.h"

using namespace filetext;

std::string_view TFLEintrag::ValueOf(std::string_view line) {
  // Only the first blank separates key and value: "position x=20 y=10" gives "x=20 y=10", and a
  // second blank after the key would stay in the value. A line without a blank gives an empty
  // view. The result points into the caller's line and must not outlive it.
  for (size_t i = 0; i < line.size(); ++i)
    if (isBlank(line[i])) return line.substr(i + 1);
  return {};
}

std::string TFLEInteger::Format(int32_t v) { return std::to_string(v); }

bool TFLEInteger::Parse(std::string_view value, int32_t& v) {
  const bool negative = !value.empty() && value.front() == '-';
  if (negative) value.remove_prefix(1);
  if (value.empty()) return false;
  // Collected without the sign in 64 bits, because the magnitude of the smallest value,
  // 2147483648, doesn't fit 32 bits. The limit is tested after each digit, so a long run of digits
  // is refused well before the sum could overflow.
  int64_t magnitude = 0;
  for (char c : value) {
    if (!isDigit(c)) return false;
    magnitude = magnitude * 10 + (c - '0');
    if (magnitude > int64_t{std::numeric_limits<int32_t>::max()} + 1) return false;
  }
  const int64_t result = negative ? -magnitude : magnitude;
  // The loop lets 2147483648 through for the sake of "-2147483648"; without the minus it is
  // refused here.
  if (result > std::numeric_limits<int32_t>::max()) return false;
  v = static_cast<int32_t>(result);
  return true;
}

std::string TFLEInteger::Save() const {
  int32_t v = 0;
  IntRead(TFileLoad::CurrentItem, v);
  return Format(v);
}

void TFLEInteger::Load(std::string_view line) const {
  const std::string_view value = ValueOf(line);
  CmdLn(value);
  int32_t v = 0;
  if (!Parse(value, v)) return;
  CmdLn("IntWrite", v);
  IntWrite(TFileLoad::CurrentItem, v);
}

// Goes through the same Format as Save, so a setting that equals its default yields identical
// text.
std::optional<std::string> TFLEInteger::DefaultText() const {
  return Default ? std::optional(Format(*Default)) : std::nullopt;
}

std::string TFLEReal::Format(double v) {
  bool ok = false;
  std::string text = GetFromDouble(v, ok);
  // A number that can't be converted becomes an empty text. DefaultText then returns that empty
  // text, not nullopt.
  return ok ? text : std::string();
}

bool TFLEReal::Parse(std::string_view value, double& v) {
  bool ok = false;
  const double d = GetDouble(value, ok);
  if (ok) v = d;
  return ok;
}

std::string TFLEReal::Save() const {
  double v = 0.0;
  RealRead(TFileLoad::CurrentItem, v);
  return Format(v);
}

void TFLEReal::Load(std::string_view line) const {
  double v = 0.0;
  if (Parse(ValueOf(line), v)) RealWrite(TFileLoad::CurrentItem, v);
}

std::optional<std::string> TFLEReal::DefaultText() const {
  return Default ? std::optional(Format(*Default)) : std::nullopt;
}

std::string TFLEBool::Format(bool v) { return GetFromBool(v); }

bool TFLEBool::Parse(std::string_view value, bool& v) {
  bool ok = false;
  const bool b = GetBool(value, ok);
  if (ok) v = b;
  return ok;
}

std::string TFLEBool::Save() const {
  bool v = false;
  BoolRead(TFileLoad::CurrentItem, v);
  return Format(v);
}

void TFLEBool::Load(std::string_view line) const {
  bool v = false;
  if (Parse(ValueOf(line), v)) BoolWrite(TFileLoad::CurrentItem, v);
}

std::optional<std::string> TFLEBool::DefaultText() const {
  return Default ? std::optional(Format(*Default)) : std::nullopt;
}

std::string TFLEColor::Format(TColor v) { return ColorToHex(v); }

bool TFLEColor::Parse(std::string_view value, TColor& v) {
  bool ok = false;
  const TColor c = GetHexColor(value, ok);
  if (ok) v = c;
  return ok;
}

std::string TFLEColor::Save() const {
  TColor v = 0;
  ColorRead(TFileLoad::CurrentItem, v);
  return Format(v);
}

void TFLEColor::Load(std::string_view line) const {
  TColor v = 0;
  if (Parse(ValueOf(line), v)) ColorWrite(TFileLoad::CurrentItem, v);
}

std::optional<std::string> TFLEColor::DefaultText() const {
  return Default ? std::optional(Format(*Default)) : std::nullopt;
}

std::string TFLEIntXY::Format(TIntXY v) { return "x=" + std::to_string(v.X) + " y=" + std::to_string(v.Y); }

// "x" at the start; X from the third character to the first character that
// is not a digit; the character after that one is "y"; Y two characters
// later, to the next non-digit or the end. Each number may carry one "-".
bool TFLEIntXY::Parse(std::string_view value, TIntXY& v) {
  // Index just past the number that starts at `from`, or npos when no digit is there. A lone "-"
  // counts as no number, and so does a start beyond the end of the value, which lets the callers
  // pass computed positions unchecked.
  auto numberEnd = [&](size_t from) {
    size_t i = from;
    if (i < value.size() && value[i] == '-') ++i;
    const size_t digits = i;
    while (i < value.size() && isDigit(value[i])) ++i;
    return i == digits ? std::string_view::npos : i;
  };
  if (value.empty() || value.front() != 'x') return false;
  const size_t xStart = 2;
  const size_t xEnd = numberEnd(xStart);
  // "x=50 y=120": X covers 2 to 3, xEnd is 4, the "y" is at 5, Y starts at 7 and yEnd is 10. The
  // size test comes first so that a value ending after X is not read past its end.
  if (xEnd == std::string_view::npos || xEnd + 1 >= value.size() || value[xEnd + 1] != 'y') return false;
  const size_t yStart = xEnd + 3;
  const size_t yEnd = numberEnd(yStart);
  if (yEnd == std::string_view::npos) return false;
  // Filled apart from v: digits alone don't guarantee the 32-bit range, and a Y that is too large
  // must not leave v with a new X.
  TIntXY r;
  if (!TFLEInteger::Parse(value.substr(xStart, xEnd - xStart), r.X)) return false;
  if (!TFLEInteger::Parse(value.substr(yStart, yEnd - yStart), r.Y)) return false;
  v = r;
  return true;
}

std::string TFLEIntXY::Save() const {
  TIntXY v;
  IntXRead(TFileLoad::CurrentItem, v.X);
  IntYRead(TFileLoad::CurrentItem, v.Y);
  return Format(v);
}

void TFLEIntXY::Load(std::string_view line) const {
  TIntXY v;
  if (!Parse(ValueOf(line), v)) return;
  IntXWrite(TFileLoad::CurrentItem, v.X);
  IntYWrite(TFileLoad::CurrentItem, v.Y);
}

std::optional<std::string> TFLEIntXY::DefaultText() const {
  return Default ? std::optional(Format(*Default)) : std::nullopt;
}

// Double quotes inside the text are written as they are: reading takes the
// text between the first and the last quote of the value.
std::string TFLEString::Format(std::string_view v) {
  std::string out;
  const std::string_view text = trimTrailJunk(v);
  out.reserve(text.size() + 2);
  out.push_back('"');
  out.append(text);
  out.push_back('"');
  return out;
}

bool TFLEString::Parse(std::string_view value, std::string& v) {
  // The length test keeps a single quote character, which is both front and back, from passing and
  // making size() - 2 wrap around. Two quotes alone give an empty text, which is valid.
  if (value.size() < 2 || value.front() != '"' || value.back() != '"') return false;
  v.assign(value.substr(1, value.size() - 2));
  return true;
}

std::string TFLEString::Save() const {
  std::string v;
  StrRead(TFileLoad::CurrentItem, v);
  return Format(v);
}

void TFLEString::Load(std::string_view line) const {
  std::string v;
  if (Parse(ValueOf(line), v)) StrWrite(TFileLoad::CurrentItem, v);
}

std::optional<std::string> TFLEString::DefaultText() const {
  return Default ? std::optional(Format(*Default)) : std::nullopt;
}

std::string TFLEFont::Format(const TMXFont& v) {
  std::string out = "name=\"" + v.Name + "\" size=" + std::to_string(v.Size) + " color=" + ColorToHex(v.Color);
  const std::pair<bool, const char*> styles[] = {
      {v.Bold, "bold"}, {v.Italic, "italic"}, {v.StrikeOut, "strikeout"}, {v.Underline, "underline"}};
  // The first style that is set opens the part and later ones follow a comma, as in "
  // style=bold,underline"; with none set the part is left out. The list holds no space because
  // Parse ends it at the next one.
  bool first = true;
  for (const auto& [set, word] : styles) {
    if (!set) continue;
    out += first ? " style=" : ",";
    out += word;
    first = false;
  }
  return out;
}

// Each part is found at its first occurrence in the value.
TMXFont TFLEFont::Parse(std::string_view value) {
  TMXFont font;
  // Text positions are 32-bit and count from 1, so the length is capped to match.
  const int32_t len = static_cast<int32_t>(std::min<size_t>(value.size(), INT32_MAX - 1));
  // The text after `tag` up to the next occurrence of one of `ends` or the
  // end of the value; nullopt when the tag is missing.
  auto part = [&](std::string_view tag, std::string_view ends) -> std::optional<std::string> {
    // With name="Arial" size=10 color=$00000000, "size=" is found at 14, its text starts at 19,
    // the next space is at 21, and 19..20 gives "10".
    const int32_t at = Index(value, tag, 1);
    if (at == 0) return std::nullopt;
    const int32_t from = at + static_cast<int32_t>(tag.size());
    const int32_t end = Scan(value, ends, from);
    return CopyUntil(value, from, end == 0 ? len : end - 1);
  };
  if (const int32_t at = Index(value, "name=\"", 1); at != 0) {
    const int32_t from = at + 6;
    const int32_t end = Scan(value, "\"", from);
    // An empty name or a missing closing quote keeps the default name.
    if (end != 0 && end > from) font.Name = CopyUntil(value, from, end - 1);
  }
  CmdLn(font.Name);
  if (auto size = part("size=", " ")) {
    CmdLn("size");
    int32_t v = 0;
    if (TFLEInteger::Parse(*size, v)) font.Size = v;
  }
  if (auto color = part("color=", " ")) {
    CmdLn("color");
    bool ok = false;
    const TColor c = GetHexColor(*color, ok);
    if (ok) font.Color = c;
  }
  if (auto style = part("style=", " ")) {
    CmdLn(*style);
    // Once a style part is present it decides all four flags: a word not listed switches its flag
    // off, whatever the default was. The order of the words doesn't matter.
    font.Bold = Index(*style, "bold", 1) != 0;
    font.Italic = Index(*style, "italic", 1) != 0;
    font.StrikeOut = Index(*style, "strikeout", 1) != 0;
    font.Underline = Index(*style, "underline", 1) != 0;
  }
  CmdLn("done");
  return font;
}

std::string TFLEFont::Save() const {
  TMXFont v;
  FontRead(TFileLoad::CurrentItem, v);
  return Format(v);
}

// Unlike the other kinds, an empty value still writes a font: the platform's.
void TFLEFont::Load(std::string_view line) const { FontWrite(TFileLoad::CurrentItem, Parse(ValueOf(line))); }

std::optional<std::string> TFLEFont::DefaultText() const {
  return Default ? std::optional(Format(*Default)) : std::nullopt;
}
