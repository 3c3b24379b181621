#pragma once
// One channel of the channel table.

#include <atomic>
#include <cstdint>
#include <string>

#include "link/Lists.h"

class TMXElementBase;
class TMXPort;

inline constexpr int32_t ChannelCount = 1000;

struct TKanal {
  double Value = 0.0;
  std::string StringValue;
  bool IsUsed = false;
  TPtrList<TMXElementBase> TriggerListMXElems;
  // The port whose instruction set the channel last (none for a manual
  // receive): the UI greys what only a lost port feeds. Written by the
  // decoding thread, read by the UI thread; never dereferenced.
  std::atomic<const TMXPort*> Source{nullptr};

  // Registers an instrument once; a second registration changes nothing.
  void AddTrigger(TMXElementBase* element);
};
