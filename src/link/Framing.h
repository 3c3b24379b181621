#pragma once
// Framing of instructions on the two kinds of link. Both are pure and shared by
// the receive threads and the tests.

#include <cstddef>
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
    for (size_t i = 0; i < size; ++i) {
      char c = data[i];
      if (static_cast<unsigned char>(c) < 32) c = ' ';
      if (Length == 0) {
        if (c != '#') continue;
      }
      Buffer[Length++] = c;
      if (c == ';') {
        onInstruction(std::string_view(Buffer, Length));
        Length = 0;
      } else if (Length == MaxInstructionLength) {
        Length = 0;
      }
    }
  }
  void Reset() { Length = 0; }
  size_t Pending() const { return Length; }

 private:
  char Buffer[MaxInstructionLength];
  size_t Length = 0;
};

// UDP datagram: one instruction per datagram, cut to 255 characters. A
// datagram ending in ";" is taken whole; otherwise control characters become
// blanks and it is cut after its first ";". A datagram without ";" or not
// beginning with "#" yields nothing. Works in place on `data` (which it may
// modify) and returns the instruction, or an empty view.
std::string_view FrameDatagram(char* data, size_t size);
