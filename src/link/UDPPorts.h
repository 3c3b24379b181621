#pragma once
// The two UDP port kinds. A device that talks both ways needs one of each.
// Addresses are literal IPv4 or IPv6 addresses and ports decimal numbers,
// both kept as texts the way the user typed them.

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "link/Port.h"

class QUdpSocket;
class TUDPRecvThread;

// Why an address given as text cannot work, in German for the user; empty
// when it can: a literal IPv4 or IPv6 address. The interface sheet checks
// its fields with it (and CheckPortNumber) as Connect does.
std::string CheckIpAddress(std::string_view ip);

// UDP receive port: binds a local address and port and takes one instruction
// per datagram on its receive thread (TUDPRecvThread). The socket is bound on
// that thread and read through its native descriptor (Qt's per-datagram
// bookkeeping would cost more than the decoding): one blocking call per
// datagram, or per waiting batch of up to 64 on Linux; each batch is decoded
// under one claim of the decoder lock. The thread waits at most 100 ms for a
// datagram, so it notices a stop request within that time. It never sends
// and is never unplugged.
class TUDPRecv : public TMXPort {
 public:
  TUDPRecv();
  ~TUDPRecv() override;

  static TUDPRecv* ElemCreate();

  // Binds IPAdresse:Port; Connected tells whether it worked.
  void Connect() override;
  std::string Describe() const override;
  // Stops the thread, waits for it; the socket closes with it.
  void Disconnect() override;
  void StartReceive() override;
  bool Receives() const override { return true; }

  void GetIP(std::string& out) const { out = IPAdresse; }
  void SetIP(const std::string& v) { IPAdresse = v; }
  void GetPort(std::string& out) const { out = Port; }
  void SetPort(const std::string& v) { Port = v; }

  // The UDP port actually bound while connected (Port "0" picks a free one);
  // 0 while not connected.
  uint16_t LocalPort() const { return BoundPort; }

  std::string IPAdresse = "192.168.2.8";  // local address to bind
  std::string Port = "15005";             // local port

  std::unique_ptr<TUDPRecvThread> UDPRecvThread;

 private:
  uint16_t BoundPort = 0;
};

// UDP send port: every outgoing instruction becomes one datagram to a fixed
// address and port. Used by the UI thread only; it never receives.
class TUDPSend : public TMXPort {
 public:
  TUDPSend();
  ~TUDPSend() override;

  static TUDPSend* ElemCreate();

  // Fixes the destination IPAdresse:Port; Connected tells whether it worked.
  void Connect() override;
  std::string Describe() const override;
  void Disconnect() override;
  // One datagram holding exactly the text; nothing while not connected.
  void Send(std::string_view text) override;
  bool Sends() const override { return true; }

  void GetIP(std::string& out) const { out = IPAdresse; }
  void SetIP(const std::string& v) { IPAdresse = v; }
  void GetPort(std::string& out) const { out = Port; }
  void SetPort(const std::string& v) { Port = v; }

  std::string IPAdresse = "192.168.2.7";  // destination address
  std::string Port = "15005";             // destination port

  std::unique_ptr<QUdpSocket> UDPSock;
};
