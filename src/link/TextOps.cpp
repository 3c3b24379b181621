/*
 * Searches, trims and copies text by 1-based positions within an inclusive range from..to.
 * Positions count from the start of the text, not of the range, which leaves 0 free to mean "not
 * found". Ranges reaching past the text are cut to fit, except in Equal, which answers false.
 */
#include "link/TextOps.h"

#include <algorithm>

namespace {
bool isBlank(char c) { return c == ' ' || c == '\t'; }

// The part of from..to that lies inside the text; empty when first > last.
struct Range {
  int32_t first, last;
};
// For "abc", 0..99 becomes 1..3. The cap below INT32_MAX lets loops step one past the end without
// overflow.
Range clip(std::string_view s, int32_t from, int32_t to) {
  const int32_t len = static_cast<int32_t>(std::min<size_t>(s.size(), INT32_MAX - 1));
  return {std::max(from, 1), std::min(to, len)};
}
char at(std::string_view s, int32_t pos) { return s[static_cast<size_t>(pos - 1)]; }
}  // namespace

// The whole match must fit: "ab" in "abcab" from 2 gives 4 with to = 5, but 0 with to = 4.
int32_t Index(std::string_view s, std::string_view sub, int32_t from, int32_t to) {
  if (sub.empty()) return 0;
  const Range r = clip(s, from, to);
  const int32_t subLen = static_cast<int32_t>(sub.size());
  for (int32_t p = r.first; p + subLen - 1 <= r.last; ++p)
    if (s.compare(static_cast<size_t>(p - 1), sub.size(), sub) == 0) return p;
  return 0;
}

int32_t Scan(std::string_view s, std::string_view chars, int32_t from, int32_t to) {
  const Range r = clip(s, from, to);
  for (int32_t p = r.first; p <= r.last; ++p)
    if (chars.find(at(s, p)) != std::string_view::npos) return p;
  return 0;
}

// Zero also results from an empty range.
int32_t Verify(std::string_view s, std::string_view chars, int32_t from, int32_t to) {
  const Range r = clip(s, from, to);
  for (int32_t p = r.first; p <= r.last; ++p)
    if (chars.find(at(s, p)) == std::string_view::npos) return p;
  return 0;
}

int32_t LTrim(std::string_view s, int32_t from, int32_t to) {
  const Range r = clip(s, from, to);
  for (int32_t p = r.first; p <= r.last; ++p)
    if (!isBlank(at(s, p))) return p;
  // All blank: "  " gives 3, from which CopyFrom yields an empty string.
  return r.last + 1;
}

int32_t RTrim(std::string_view s, int32_t from, int32_t to) {
  const Range r = clip(s, from, to);
  for (int32_t p = r.last; p >= r.first; --p)
    if (!isBlank(at(s, p))) return p;
  return r.first - 1;
}

std::string CopyUntil(std::string_view s, int32_t from, int32_t to) {
  const Range r = clip(s, from, to);
  // Without this, a start beyond the end would make substr throw.
  if (r.last < r.first) return {};
  return std::string(s.substr(static_cast<size_t>(r.first - 1), static_cast<size_t>(r.last - r.first + 1)));
}

std::string CopyFrom(std::string_view s, int32_t from) { return CopyUntil(s, from, ToEnd); }

bool Equal(std::string_view s, std::string_view sub, int32_t from, int32_t to) {
  if (s.empty() || from < 1) return false;
  // Computed in 64 bits so that a large from cannot overflow.
  const int64_t last = static_cast<int64_t>(from) + static_cast<int64_t>(sub.size()) - 1;
  if (last > to || last > static_cast<int64_t>(s.size())) return false;
  return s.compare(static_cast<size_t>(from - 1), sub.size(), sub) == 0;
}
