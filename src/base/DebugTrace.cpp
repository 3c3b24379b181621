#include "base/DebugTrace.h"

#include <cstdio>
#include <mutex>

namespace {
std::mutex& traceMutex() {
  static std::mutex m;
  return m;
}
}  // namespace

void ConsoleInit() {
  if constexpr (ConsoleActive) {
    std::lock_guard lock(traceMutex());
    std::setvbuf(stderr, nullptr, _IOLBF, 0);
  }
}

namespace trace_detail {
// Receive threads and the UI thread trace concurrently: one locked write per
// piece keeps their lines from mixing.
void writeText(std::string_view text, bool lineEnd) {
  std::lock_guard lock(traceMutex());
  std::fwrite(text.data(), 1, text.size(), stderr);
  if (lineEnd) std::fputc('\n', stderr);
  std::fflush(stderr);
}
}  // namespace trace_detail
