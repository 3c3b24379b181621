/*
 * Trims a datagram to one instruction, returned as a view into the caller's buffer.
 */
#include "link/Framing.h"

std::string_view FrameDatagram(char* data, size_t size) {
  if (size > MaxInstructionLength) size = MaxInstructionLength;
  if (size == 0 || data[0] != '#') return {};
  // After the cut, a 300-byte datagram is judged by its 255th byte.
  if (data[size - 1] == ';') return {data, size};
  for (size_t i = 0; i < size; ++i) {
    if (static_cast<unsigned char>(data[i]) < 32) data[i] = ' ';
    if (data[i] == ';') return {data, i + 1};
  }
  return {};
}
