#pragma once
// Characters as project file lines treat them: blanks separate a key from
// its value, and blanks and control characters at a line's end are cut.

#include <string_view>

namespace filetext {
inline bool isBlank(char c) { return c == ' ' || c == '\t'; }
inline bool isDigit(char c) { return c >= '0' && c <= '9'; }
inline bool isTrailJunk(char c) { return static_cast<unsigned char>(c) <= 0x20 || c == 0x7F; }
inline std::string_view trimTrailJunk(std::string_view s) {
  while (!s.empty() && isTrailJunk(s.back())) s.remove_suffix(1);
  return s;
}
}  // namespace filetext
