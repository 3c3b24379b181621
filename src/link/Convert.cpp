#include "link/Convert.h"

#include <atomic>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <limits>
#include <system_error>

namespace {
std::atomic<char> gDecimalSeparator{'.'};

bool isBlank(char c) { return c == ' ' || c == '\t'; }
bool isDigit(char c) { return c >= '0' && c <= '9'; }

// Exact powers of ten: a mantissa below 2^53 scaled by one of these is
// correctly rounded by a single multiplication or division.
constexpr double kPow10[] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,  1e8,  1e9,  1e10, 1e11,
                             1e12, 1e13, 1e14, 1e15, 1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};
}  // namespace

char DecimalSeparator() { return gDecimalSeparator.load(std::memory_order_relaxed); }
void SetDecimalSeparator(char sep) { gDecimalSeparator.store(sep, std::memory_order_relaxed); }

int32_t GetInt(std::string_view s, bool& ok) {
  ok = false;
  if (s.empty()) return 0;
  int64_t v = 0;
  for (char c : s) {
    if (!isDigit(c)) return 0;
    v = v * 10 + (c - '0');
    if (v > std::numeric_limits<int32_t>::max()) return 0;
  }
  ok = true;
  return static_cast<int32_t>(v);
}

// Grammar: blanks, optional sign, digits with at most one point ("." or ","),
// at least one digit, optional exponent (E/e, optional sign, digits), blanks.
// Short decimal numbers (the device's usual payloads) take an exact fast path;
// the rest goes through std::from_chars, which rounds correctly.
double GetDouble(std::string_view s, bool& ok) {
  ok = false;
  const size_t n = s.size();
  size_t i = 0;
  while (i < n && isBlank(s[i])) ++i;
  bool negative = false;
  if (i < n && (s[i] == '+' || s[i] == '-')) {
    negative = s[i] == '-';
    ++i;
  }
  const size_t numberStart = i;
  uint64_t mantissa = 0;
  int significant = 0;  // digits accumulated in mantissa (after leading zeros)
  int fracDigits = 0;   // accumulated digits after the point
  int digits = 0;
  int64_t intDigits = 0;  // integer digits after leading zeros: the order of magnitude
  int64_t leadFracZeros = 0;  // zeros after the point before the first significant digit
  bool point = false;
  bool exactMantissa = true;
  for (; i < n; ++i) {
    const char c = s[i];
    if (isDigit(c)) {
      ++digits;
      if (mantissa == 0 && c == '0') {
        if (point) {
          ++fracDigits;
          ++leadFracZeros;
        }
        continue;
      }
      if (!point) ++intDigits;
      if (significant < 19) {
        mantissa = mantissa * 10 + static_cast<uint64_t>(c - '0');
        ++significant;
        if (point) ++fracDigits;
      } else {
        exactMantissa = false;
      }
    } else if (c == '.' || c == ',') {
      if (point) return 0.0;
      point = true;
    } else {
      break;
    }
  }
  if (digits == 0) return 0.0;
  int64_t exponent = 0;
  if (i < n && (s[i] == 'e' || s[i] == 'E')) {
    ++i;
    bool expNegative = false;
    if (i < n && (s[i] == '+' || s[i] == '-')) {
      expNegative = s[i] == '-';
      ++i;
    }
    const size_t expStart = i;
    for (; i < n && isDigit(s[i]); ++i)
      if (exponent < 1000000000000000) exponent = exponent * 10 + (s[i] - '0');  // saturates far beyond any double
    if (i == expStart) return 0.0;
    if (expNegative) exponent = -exponent;
  }
  while (i < n && isBlank(s[i])) ++i;
  if (i != n) return 0.0;

  double value;
  const int64_t scale = exponent - fracDigits;
  if (exactMantissa && mantissa < (uint64_t{1} << 53) && scale >= -22 && scale <= 22) {
    value = static_cast<double>(mantissa);
    value = scale < 0 ? value / kPow10[-scale] : value * kPow10[scale];
  } else {
    // Rebuild the number in the form from_chars reads ("." point, no sign).
    std::string buf(s.substr(numberStart, (i - numberStart)));
    for (char& c : buf)
      if (c == ',') c = '.';
    while (!buf.empty() && isBlank(buf.back())) buf.pop_back();
    const auto r = std::from_chars(buf.data(), buf.data() + buf.size(), value, std::chars_format::general);
    if (r.ec == std::errc::result_out_of_range) {
      // The decimal order of the first significant digit tells which way it
      // fell out: too large reads as infinity, too small as 0.
      const int64_t order = (intDigits > 0 ? intDigits - 1 : -(leadFracZeros + 1)) + exponent;
      value = order >= 0 ? std::numeric_limits<double>::infinity() : 0.0;
    } else if (r.ec != std::errc() || r.ptr != buf.data() + buf.size()) {
      return 0.0;
    }
  }
  ok = true;
  return negative ? -value : value;
}

// The general form with 15 significant digits, written as the user reads it:
// locale separator, "1E20" / "1E-5" for the exponent form.
bool AppendFromDouble(std::string& out, double v) {
  if (std::isnan(v)) {
    out += "NaN";
    return true;
  }
  if (std::isinf(v)) {
    out += v > 0 ? "+Inf" : "-Inf";
    return true;
  }
  // Zero has no sign for the reader: "-1e-400" underflows to -0, shown "0".
  if (v == 0) v = 0.0;
  char buf[64];
  const auto r = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::general, 15);
  if (r.ec != std::errc()) return false;
  const char sep = DecimalSeparator();
  for (const char* p = buf; p < r.ptr; ++p) {
    const char c = *p;
    if (c == '.') {
      out.push_back(sep);
    } else if (c == 'e') {
      out.push_back('E');
      ++p;
      if (*p == '-') out.push_back('-');
      ++p;  // past the sign
      while (p < r.ptr - 1 && *p == '0') ++p;
      out.append(p, static_cast<size_t>(r.ptr - p));
      break;
    } else {
      out.push_back(c);
    }
  }
  return true;
}

std::string GetFromDouble(double v, bool& ok) {
  std::string out;
  ok = AppendFromDouble(out, v);
  if (!ok) out.clear();
  return out;
}

// Cuts (never rounds) the decimals of a number text. An exponent suffix
// ("1,5E20") stays attached to the cut mantissa, and texts that are not
// numbers ("NaN", "+Inf") are returned unchanged: cutting them would change
// the value shown.
std::string CutDecimal(std::string_view t, int32_t decimals, bool fill) {
  if (decimals < 0) decimals = 0;
  if (!t.empty() && !isDigit(t.back())) return std::string(t);  // NaN, +Inf, -Inf
  std::string_view mantissa = t;
  std::string_view suffix;
  if (const size_t e = t.find_first_of("eE"); e != std::string_view::npos) {
    mantissa = t.substr(0, e);
    suffix = t.substr(e);
  }
  const size_t p = mantissa.find_first_of(",.");
  const int64_t L = static_cast<int64_t>(mantissa.size());
  std::string out;
  if (p != std::string_view::npos) {
    const int64_t pos = static_cast<int64_t>(p) + 1;  // 1-based position of the separator
    const int64_t have = L - pos;
    if (decimals < have) {
      out.assign(mantissa.substr(0, decimals == 0 ? p : p + 1 + static_cast<size_t>(decimals)));
    } else {
      out.assign(mantissa);
      if (fill) out.append(static_cast<size_t>(decimals - have), '0');
    }
  } else {
    out.assign(mantissa);
    if (fill && decimals > 0 && suffix.empty()) {
      out.push_back(DecimalSeparator());
      out.append(static_cast<size_t>(decimals), '0');
    }
  }
  out.append(suffix);
  return out;
}

std::string AddZeros(int32_t count) { return count > 0 ? std::string(static_cast<size_t>(count), '0') : std::string(); }

TColor GetHexColor(std::string_view s, bool& ok) {
  ok = false;
  if (s.empty()) return 0;
  if (s[0] == '$') {
    if (s.size() < 2 || s.size() > 9) return 0;
    uint32_t v = 0;
    const auto r = std::from_chars(s.data() + 1, s.data() + s.size(), v, 16);
    if (r.ec != std::errc() || r.ptr != s.data() + s.size()) return 0;
    ok = true;
    return v;
  }
  size_t i = 0;
  bool negative = false;
  if (s[0] == '+' || s[0] == '-') {
    negative = s[0] == '-';
    i = 1;
  }
  bool intOk = false;
  const int32_t magnitude = GetInt(s.substr(i), intOk);
  if (!intOk) return 0;
  ok = true;
  return static_cast<TColor>(negative ? -static_cast<int64_t>(magnitude) : magnitude);
}

std::string ColorToHex(TColor c) {
  char buf[16];
  std::snprintf(buf, sizeof buf, "$%08X", static_cast<unsigned>(c));
  return buf;
}

bool GetBool(std::string_view s, bool& ok) {
  ok = true;
  if (s.starts_with("true")) return true;
  if (s.starts_with("false")) return false;
  ok = false;
  return false;
}

std::string GetFromBool(bool b) { return b ? "true" : "false"; }
