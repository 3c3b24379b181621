#pragma once
// Limits on what outside input may set on an instrument. Project files, the
// property editor and (through formulas) the device all reach the same
// setters; each setter passes its value through one of these before the
// value can size a picture, a text or a loop. The limits are far beyond any
// sensible panel and far below what would stall or exhaust the program.

#include <algorithm>
#include <cstdint>

#include "project/FontValue.h"

inline constexpr int32_t MaxDecimals = 20;           // digits after the separator
inline constexpr int32_t MaxInstrumentSize = 10000;  // width and height, pixels
// Smaller, an instrument can hardly be seen or clicked again (a width of 0
// from an old file would leave a line no pointer finds).
inline constexpr int32_t MinInstrumentSize = 5;
inline constexpr int32_t MaxPosition = 100000;       // |left|, |top|, pixels: no overflow in left + width
inline constexpr int32_t MaxFrameWidth = 100;        // pixels
inline constexpr int32_t MinFontSize = 1;            // points
inline constexpr int32_t MaxFontSize = 500;

inline int32_t ClampDecimals(int32_t v) { return std::clamp(v, 0, MaxDecimals); }
inline int32_t ClampInstrumentSize(int32_t v) { return std::clamp(v, MinInstrumentSize, MaxInstrumentSize); }
inline int32_t ClampPosition(int32_t v) { return std::clamp(v, -MaxPosition, MaxPosition); }
inline int32_t ClampFrameWidth(int32_t v) { return std::clamp(v, 0, MaxFrameWidth); }

// Size 0 stays: it stands for the platform's size.
inline TMXFont ClampFont(TMXFont f) {
  if (f.Size != 0) f.Size = std::clamp(f.Size, MinFontSize, MaxFontSize);
  return f;
}

// Divisions of a scale: at least one (a scale of none would divide by
// zero), and no more than a label or a tick could ever be told apart.
inline constexpr int32_t MaxDivisions = 1000;
inline int32_t ClampDivisions(int32_t v) { return std::clamp(v, 1, MaxDivisions); }
inline int32_t ClampSubDivisions(int32_t v) { return std::clamp(v, 0, MaxDivisions); }
