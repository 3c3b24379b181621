#pragma once
// Framing of instructions on the two kinds of link. Both are pure and shared by
// the receive threads and the tests.

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <string_view>

// Longest instruction, "#" and ";" included.
inline constexpr size_t MaxInstructionLength = 255;

// Serial byte stream: characters before a "#" are skipped; from a "#" on,
// characters are collected up to and including the next ";". 255 characters
// without a ";" are discarded and the search for "#" starts again. Control
// characters (below 32) become blanks. State carries over between chunks, so
// an instruction may be split across reads.
class TSerialFramer {
 public:
  // Calls onInstruction(std::string_view) for every complete instruction in
  // data. The view is valid only during the call.
  template <class OnInstruction>
  void Feed(const char* data, size_t size, OnInstruction&& onInstruction) {
    // Control characters are never "#" or ";", so the delimiters can be
    // searched in the raw bytes; blanking matters only for what is handed on.
    size_t i = 0;
    while (i < size) {
      if (Length == 0) {
        const void* hash = std::memchr(data + i, '#', size - i);
        if (!hash) return;
        i = static_cast<size_t>(static_cast<const char*>(hash) - data);
      }
      const size_t room = MaxInstructionLength - Length;  // characters this instruction may still take
      const size_t span = std::min(room, size - i);
      const void* semi = std::memchr(data + i, ';', span);
      if (semi) {
        const size_t end = static_cast<size_t>(static_cast<const char*>(semi) - data) + 1;
        const std::string_view part(data + i, end - i);
        if (Length == 0 && !hasControl(part)) {
          onInstruction(part);  // whole in this chunk and clean: no copy
        } else {
          append(part);
          onInstruction(std::string_view(Buffer, Length));
        }
        Length = 0;
        i = end;
      } else if (span == room) {
        // 255 characters without ";": dropped; the search for "#" goes on
        // after them.
        Length = 0;
        i += span;
      } else {
        append(std::string_view(data + i, span));  // continues in the next chunk
        return;
      }
    }
  }
  void Reset() { Length = 0; }
  size_t Pending() const { return Length; }

 private:
  static bool hasControl(std::string_view s) {
    bool any = false;
    for (char c : s) any |= static_cast<unsigned char>(c) < 32;
    return any;
  }
  void append(std::string_view s) {
    for (char c : s) Buffer[Length++] = static_cast<unsigned char>(c) < 32 ? ' ' : c;
  }

  char Buffer[MaxInstructionLength];
  size_t Length = 0;
};

// UDP datagram: one instruction per datagram, cut to 255 characters. A
// datagram ending in ";" is taken whole; otherwise control characters become
// blanks and it is cut after its first ";". A datagram without ";" or not
// beginning with "#" yields nothing. Works in place on `data` (which it may
// modify) and returns the instruction, or an empty view.
std::string_view FrameDatagram(char* data, size_t size);
