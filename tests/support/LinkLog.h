#pragma once
// A port's link events gathered as the UI's 10 ms turn takes them, for
// tests that follow what a port told.

#include <algorithm>
#include <string>
#include <vector>

#include "link/Port.h"

class LinkLog {
 public:
  explicit LinkLog(TMXPort* port) : port_(port) {}
  // The port's state after every event so far.
  TLinkEvent::TState State() {
    take();
    return port_->LinkState;
  }
  // How many events so far carried this reason.
  int Count(const std::string& reason) {
    take();
    return static_cast<int>(
        std::count_if(events_.begin(), events_.end(), [&](const TLinkEvent& e) { return e.Reason == reason; }));
  }
  // The latest event (an empty Closed one before any).
  TLinkEvent Last() {
    take();
    return events_.empty() ? TLinkEvent{} : events_.back();
  }

 private:
  void take() {
    size_t dropped = 0;
    for (TLinkEvent& e : port_->TakeLinkEvents(dropped)) events_.push_back(std::move(e));
  }
  TMXPort* port_;
  std::vector<TLinkEvent> events_;
};
