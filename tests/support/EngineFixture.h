#pragma once
// A bare instrument and a terminal for engine tests: no widgets involved.

#include <atomic>
#include <memory>
#include <string>
#include <vector>

#include "Parser/Calculate.h"
#include "instruments/MXElementBase.h"
#include "link/Terminal.h"

class TestElement : public TMXElementBase {
 public:
  explicit TestElement(std::string source, int32_t sourceType = stFormula, bool screenUpdate = true) {
    MXCSource = std::move(source);
    SourceType = sourceType;
    HasScreenUpdate = screenUpdate;
    Description = "TestElement";
  }
  void ResultUpdate(double v) override {
    TMXElementBase::ResultUpdate(v);
    calculations.fetch_add(1, std::memory_order_relaxed);
  }
  void ScreenUpdate() override { ++screenUpdates; }
  void StreamStart() override { ++streamStarts; }
  void StreamStop() override { ++streamStops; }
  void RefreshEditPicture() override { ++editRefreshes; }

  std::atomic<int> calculations{0};
  int screenUpdates = 0;
  int streamStarts = 0;
  int streamStops = 0;
  int editRefreshes = 0;
};

// What a channel holds, read under the decoder lock as the receive threads
// write it.
inline double ChannelValue(TTerminal& t, int channel) {
  TDecoderLockGuard lock(t, &t);
  return t.Channels[static_cast<size_t>(channel)].Value;
}
inline std::string ChannelText(TTerminal& t, int channel) {
  TDecoderLockGuard lock(t, &t);
  return t.Channels[static_cast<size_t>(channel)].StringValue;
}

// Decodes one instruction the way the manual receive does: under the lock.
inline void Receive(TTerminal& t, std::string_view instruction) {
  TDecoderLockGuard lock(t, &t);
  t.Decoder(instruction);
}
