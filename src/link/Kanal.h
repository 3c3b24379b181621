#pragma once
// One channel of the channel table.

#include <cstdint>
#include <string>

#include "link/Lists.h"

class TMXElementBase;

inline constexpr int32_t ChannelCount = 1000;

struct TKanal {
  double Value = 0.0;
  std::string StringValue;
  bool IsUsed = false;
  TPtrList<TMXElementBase> TriggerListMXElems;

  // Registers an instrument once; a second registration changes nothing.
  void AddTrigger(TMXElementBase* element);
};
