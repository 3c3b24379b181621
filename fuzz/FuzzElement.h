#pragma once
// A bare instrument for the engine's fuzzers: a source and its kind, and
// nothing of the widgets.

#include <cstdint>

#include "instruments/MXElementBase.h"

class FuzzElement : public TMXElementBase {
 public:
  FuzzElement(const char* src, int32_t type) {
    MXCSource = src;
    SourceType = type;
  }
};
