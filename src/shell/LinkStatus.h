#pragma once
// The connection as the user sees it while connected: "Verbunden" while
// every port delivers or can, "Gestört" in amber while any port has lost
// its device or broker (the status tooltip names each with its reason),
// and the instruments that only lost ports feed drawn greyed, their charts
// leaving a gap, until values flow again.

#include <functional>
#include <string>
#include <vector>

class TMXPort;
class TTerminal;

class TLinkStatus {
 public:
  // UI thread, every receive turn after the ports' link events were taken.
  // Cheap while every port is up and nothing is greyed.
  void Update(TTerminal& terminal);
  // The link is down: nothing greyed, the next connection starts afresh.
  void Reset();

  // Shows the reasons on the status field (empty: none).
  std::function<void(const std::string& text)> SetTooltip;

 private:
  void markCutOff(TTerminal& terminal, const std::vector<const TMXPort*>& lost);

  bool anyCutOff_ = false;
  // The lost ports, a line each ("Serielle Schnittstelle /dev/ttyUSB0:
  // Gerät getrennt"); empty while none is lost.
  std::string why_;
};
