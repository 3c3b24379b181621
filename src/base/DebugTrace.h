#pragma once
// Diagnostic trace. Every subsystem writes short lines to it; with
// ConsoleActive false (the shipped setting) every call compiles to nothing:
// no argument is formatted and no shared state is touched.

#include <charconv>
#include <cstdint>
#include <string>
#include <string_view>
#include <type_traits>

#ifndef MERIDAX_CONSOLE_ACTIVE
#define MERIDAX_CONSOLE_ACTIVE 0
#endif

inline constexpr bool ConsoleActive = MERIDAX_CONSOLE_ACTIVE != 0;

namespace trace_detail {
void writeText(std::string_view text, bool lineEnd);

inline void append(std::string& out, std::string_view s) { out.append(s); }
inline void append(std::string& out, const char* s) { out.append(s); }
inline void append(std::string& out, const std::string& s) { out.append(s); }
inline void append(std::string& out, char c) { out.push_back(c); }
template <class N>
  requires(std::is_arithmetic_v<N> && !std::is_same_v<N, char> && !std::is_same_v<N, bool>)
inline void append(std::string& out, N n) {
  char buf[64];
  std::to_chars_result r;
  if constexpr (std::is_floating_point_v<N>)
    r = std::to_chars(buf, buf + sizeof buf, static_cast<double>(n), std::chars_format::general, 15);
  else
    r = std::to_chars(buf, buf + sizeof buf, n);
  out.append(buf, r.ptr);
}
inline void append(std::string& out, bool b) { out.append(b ? "true" : "false"); }
}  // namespace trace_detail

// Prepares the trace output; called once at start-up.
void ConsoleInit();

// One line made of the arguments (texts and numbers), joined without separator.
template <class... A>
inline void CmdLn(const A&... parts) {
  if constexpr (ConsoleActive) {
    std::string line;
    (trace_detail::append(line, parts), ...);
    trace_detail::writeText(line, true);
  } else {
    ((void)parts, ...);
  }
}

// Text without a line end.
template <class... A>
inline void Cmd(const A&... parts) {
  if constexpr (ConsoleActive) {
    std::string text;
    (trace_detail::append(text, parts), ...);
    trace_detail::writeText(text, false);
  } else {
    ((void)parts, ...);
  }
}
