/*
 * Turns the state of the ports into what the status field, its tooltip and the instruments show.
 * Update gathers a line for each lost port and compares the text with that of the last call, so
 * the status field and tooltip are touched on a change alone. It then lets markCutOff find,
 * through the source noted in each channel, the instruments to grey. The text why_ and the flag
 * anyCutOff_ carry the state from turn to turn; Reset clears both once the terminal is not
 * connected.
 */
#include "shell/LinkStatus.h"

#include <algorithm>
#include <unordered_map>
#include <vector>

#include "instruments/MXElementBase.h"
#include "link/Port.h"
#include "link/Terminal.h"

namespace {

// A port that is not connected is not counted as lost, whatever its link state says.
bool isLost(const TMXPort* port) { return port->Connected && port->LinkState == TLinkEvent::TState::Down; }

std::string lostLine(const TMXPort* port) {
  return port->Describe() + ": " + (port->LinkReason.empty() ? std::string("keine Verbindung") : port->LinkReason);
}

}  // namespace

void TLinkStatus::Update(TTerminal& terminal) {
  if (!terminal.Connected) {
    Reset();
    return;
  }
  std::vector<const TMXPort*> lost;
  std::string why;
  for (const TMXPort* port : TMXPort::PortList) {
    if (!isLost(port)) continue;
    lost.push_back(port);
    if (!why.empty()) why += '\n';
    why += lostLine(port);
  }
  if (why != why_) {
    // The field changes when the first port is lost or the last one is back; going from one lost
    // port to two alters the tooltip alone.
    if (why.empty() != why_.empty() && terminal.View.SetStatus) {
      if (why.empty())
        terminal.View.SetStatus(StatusConnected, "Verbunden");
      else
        terminal.View.SetStatus(StatusDisturbed, "Gestört");
    }
    why_ = why;
    if (SetTooltip) SetTooltip(why_);
  }
  // With no port lost but something still greyed, one more pass is needed: it finds no feeds,
  // takes the marks away and sets anyCutOff_ to false, after which this call is skipped.
  if (!lost.empty() || anyCutOff_) markCutOff(terminal, lost);
}

void TLinkStatus::Reset() {
  if (anyCutOff_) {
    for (TMXElementBase* e : TMXElementBase::MXElementList.Items) {
      if (!e->InputCutOff.load(std::memory_order_relaxed)) continue;
      e->InputCutOff.store(false, std::memory_order_relaxed);
      e->ShowCutOff(false, {});
    }
  }
  anyCutOff_ = false;
  if (!why_.empty() && SetTooltip) SetTooltip({});
  why_.clear();
}

// An instrument is cut off when each channel it reads that has a feeder at
// all was last set by a lost port. Channels never received are left out: a
// value that never came says nothing about a port.
void TLinkStatus::markCutOff(TTerminal& terminal, const std::vector<const TMXPort*>& lost) {
  struct TFeed {
    int live = 0;
    std::vector<const TMXPort*> lost;
  };
  std::unordered_map<const TMXElementBase*, TFeed> feeds;
  if (!lost.empty()) {
    for (int32_t c = 1; c < ChannelCount; ++c) {
      TKanal& k = terminal.Channels[static_cast<size_t>(c)];
      if (k.TriggerListMXElems.Count() == 0) continue;
      const TMXPort* source = k.Source.load(std::memory_order_relaxed);
      if (!source) continue;
      // The source may be a port that went away meanwhile: compared, never used.
      const auto found = std::find(lost.begin(), lost.end(), source);
      const TMXPort* lostPort = found == lost.end() ? nullptr : *found;
      for (const TMXElementBase* e : k.TriggerListMXElems.Items) {
        // An instrument reading two channels, one from a lost port and one from a live port, gets
        // live = 1 and is not greyed.
        TFeed& feed = feeds[e];
        if (!lostPort) {
          ++feed.live;
        } else if (std::find(feed.lost.begin(), feed.lost.end(), lostPort) == feed.lost.end()) {
          feed.lost.push_back(lostPort);
        }
      }
    }
  }
  anyCutOff_ = false;
  for (TMXElementBase* e : TMXElementBase::MXElementList.Items) {
    const auto it = feeds.find(e);
    const bool cut = it != feeds.end() && it->second.live == 0 && !it->second.lost.empty();
    anyCutOff_ = anyCutOff_ || cut;
    if (cut == e->InputCutOff.load(std::memory_order_relaxed)) continue;
    e->InputCutOff.store(cut, std::memory_order_relaxed);
    std::string why;
    if (cut) {
      for (const TMXPort* port : it->second.lost) {
        if (!why.empty()) why += '\n';
        why += lostLine(port);
      }
    }
    e->ShowCutOff(cut, why);
  }
}
