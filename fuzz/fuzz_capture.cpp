// Capture files from anywhere: any bytes read as a capture. Reading must end
// (at the end or at the first damage, with its line and a reason), entries
// must come in time order with a known tag and a port that was described,
// the error must name a line that was read, and no payload may be longer
// than a line may be.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "link/CaptureReader.h"

namespace {

void check(bool condition, const char* what) {
  if (condition) return;
  std::fprintf(stderr, "fuzz_capture: %s\n", what);
  std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  TCaptureReader reader;
  std::string why;
  if (!reader.OpenMemory(bytes, why)) {
    check(!why.empty(), "a refusal without a reason");
    return 0;
  }
  TCaptureEntry entry;
  int64_t last = 0;
  size_t entries = 0;
  while (reader.Next(entry)) {
    ++entries;
    check(entry.Micros >= last, "time went backwards");
    last = entry.Micros;
    check(entry.Tag == 'E' || entry.Tag == 'K' || entry.Tag == 'S', "an unknown tag passed");
    check(entry.Port >= 0 && entry.Port <= TCaptureReader::MaxPortId, "a port id out of range");
    check(entry.Port == 0 || !reader.PortDescription(entry.Port).empty(), "a port without its P line");
    check(entry.Payload.size() <= TCaptureReader::MaxLineBytes, "a payload longer than a line");
    check(entries <= size, "more entries than lines");
  }
  if (reader.Damaged()) {
    const std::string expected = "Zeile " + std::to_string(reader.LineNumber()) + ": ";
    check(reader.Error().rfind(expected, 0) == 0, "damage without its line number");
    check(reader.LineNumber() >= 2, "damage before the header's end");
  }
  // Reading on after the end finds nothing more.
  check(!reader.Next(entry), "an entry after the end");
  return 0;
}
