#pragma once
// Serial-line port. The device is owned by the port's receive thread
// (TComThread) from opening to closing: it reads in chunks with a 10 ms
// timeout, frames instructions in memory and decodes them, and between reads
// writes the texts that Send queued, in order. So reading and writing never
// overlap and no other thread touches the device.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "link/Port.h"

class TComThread;

// Decides which failed reads deserve a message: the first failure of each
// error, not every read that fails while the error persists. A good read
// makes the next error new again.
class TReadErrorGate {
 public:
  bool ShouldReport(int32_t code, std::string_view text);
  void Success() { Reported = false; }

 private:
  bool Reported = false;
  int32_t LastCode = 0;
  std::string LastText;
};

// Why a baud rate cannot work, in German for the user; empty when it can.
// The interface sheet checks its field with it as Connect does.
inline constexpr int32_t MinBaud = 50;
inline constexpr int32_t MaxBaud = 12000000;  // the fastest USB adapters
std::string CheckBaud(int32_t baud);

class TComPort : public TMXPort {
 public:
  TComPort();
  ~TComPort() override;

  // A new port for the user ("+" and start-up): on the first device the
  // system reports (DefaultDeviceName).
  static TComPort* ElemCreate();
  // A port with the set's defaults ("COM5"), no device looked up: loading
  // makes its ports so, and the name the file holds is what counts.
  static TComPort* ElemCreateDefault();

  // Opens and configures PortNr; Connected tells whether it worked.
  void Connect() override;
  std::string Describe() const override;
  // Stops the receive thread (it notices within one 10 ms read), waits for
  // it, then the device is closed. Harmless on a port that never opened.
  void Disconnect() override;
  void StartReceive() override;
  // The device vanished: the port keeps looking for it and reopens it when
  // it is back, so the link stays up (the port's link events tell).
  bool TestUnplugged() override;
  // Queues the text for the receive thread; nothing while not connected.
  void Send(std::string_view text) override;
  // While connected, settings that differ from the open device's make the
  // receive thread close it and open it again with them; what it sent
  // before goes out first. A device that does not open so is told Down with
  // the reason and looked for every half second, as an unplugged one, taking
  // any newer settings, until it opens or the link goes down.
  void TakeNewSettings() override;
  // "Serielle Schnittstelle <device>", as Describe says it.
  static std::string DescribeDevice(const std::string& device);
  bool Receives() const override { return true; }
  bool Sends() const override { return true; }

  // Settings, read and written by the project file and the interface sheet.
  void GetPort(std::string& out) const { out = PortNr; }
  void SetPort(const std::string& v) { PortNr = v; }
  void GetBaud(int32_t& out) const { out = Baud; }
  void SetBaud(int32_t v) { Baud = v; }
  void GetDataBit(int32_t& out) const { out = Bits; }
  void SetDataBit(int32_t v) { Bits = v; }
  void GetParity(std::string& out) const { out.assign(1, Parity); }
  // The first character; an empty text leaves the parity unchanged.
  void SetParity(const std::string& v) {
    if (!v.empty()) Parity = v.front();
  }
  void GetStopBit(int32_t& out) const { out = Stop; }
  void SetStopBit(int32_t v) { Stop = v; }
  // "N" none, "H" RTS/CTS, "S" XON/XOFF; any other text leaves it unchanged.
  void GetFlowControl(std::string& out) const { out.assign(1, Flow); }
  void SetFlowControl(const std::string& v) {
    if (v == "N" || v == "H" || v == "S") Flow = v.front();
  }
  void GetDtr(bool& out) const { out = Dtr; }
  void SetDtr(bool v) { Dtr = v; }
  void GetRts(bool& out) const { out = Rts; }
  void SetRts(bool v) { Rts = v; }

  // "Board zurücksetzen": DTR falls for a moment and rises again, the
  // usual reset of a microcontroller board. Only while the device is open;
  // the thread tells the pulse as a link event's note.
  void ResetBoard();

  // The devices the system reports, for the device list: the path first.
  struct TDeviceInfo {
    std::string Path, Description, Serial;
    uint16_t Vendor = 0, Product = 0;
    bool HasIds = false;
  };
  // The name is the one the device opens by: the path, "COM3" on Windows.
  static std::vector<TDeviceInfo> Devices();
  // Where Devices gets its list when set (tests put their own here);
  // unset, the system is asked.
  static std::function<std::vector<TDeviceInfo>()> ListDevices;
  // The device a new port takes on Linux and macOS: the first USB adapter
  // the system reports, else the first device; "COM5" without any, and on
  // Windows.
  static std::string DefaultDeviceName();

  std::string PortNr = "COM5";  // device name, passed to the serial library unchanged
  char Parity = 'N';            // N none, E even, O odd, M mark, S space
  int32_t Baud = 115200;
  int32_t Bits = 8;  // data bits; the serial library takes 5 to 8, others fail to open
  int32_t Stop = 0;  // 0 one stop bit, 1 one and a half, 2 two
  char Flow = 'N';   // N none, H RTS/CTS, S XON/XOFF
  bool Dtr = true;   // the line states set at open (as the system sets them by itself)
  bool Rts = true;

  std::unique_ptr<TComThread> ComThread;

  // Everything the open device is set up with.
  struct TLineSettings {
    std::string name;
    int32_t baud = 0, bits = 0;
    char parity = 'N';
    int32_t stop = 0;
    char flow = 'N';  // N none, H RTS/CTS, S XON/XOFF
    bool dtr = true, rts = true;
    bool operator==(const TLineSettings&) const = default;
  };
  TLineSettings LineSettings() const;

  // Called on the receive thread with the text to show ("LastError:" and the
  // error) once per read error other than a timeout; the shell posts it to
  // the UI thread. Set it before connecting.
  static std::function<void(std::string message)> OnReadError;

  // Time given to a freshly opened device before receiving starts (boards
  // that reset on opening); tests set it to 0.
  static int32_t OpenSettleMs;

 private:
  TLineSettings applied_;  // what the receive thread was last given (UI thread)
};
