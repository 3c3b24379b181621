#pragma once
// A socket on loopback standing for the device: what a UDP send port
// writes arrives here, one datagram per instruction.

#include <QElapsedTimer>
#include <QHostAddress>
#include <QNetworkDatagram>
#include <QNetworkProxy>
#include <QUdpSocket>
#include <string>
#include <utility>
#include <vector>

class Device {
 public:
  Device() {
    socket.setProxy(QNetworkProxy::NoProxy);
    bound = socket.bind(QHostAddress::LocalHost, 0);
  }
  // Waits for `count` datagrams, then a little longer to see that no more
  // follow; everything heard is returned and forgotten.
  std::vector<std::string> Heard(size_t count) {
    QElapsedTimer clock;
    clock.start();
    while (heard.size() < count && clock.elapsed() < 3000) take(20);
    take(80);
    return std::exchange(heard, {});
  }

  QUdpSocket socket;
  bool bound = false;

 private:
  void take(int ms) {
    if (!socket.hasPendingDatagrams()) socket.waitForReadyRead(ms);
    while (socket.hasPendingDatagrams()) heard.push_back(socket.receiveDatagram().data().toStdString());
  }
  std::vector<std::string> heard;
};

