#include "project/PortSets.h"

#include "link/ComPort.h"
#include "link/MQTTPort.h"
#include "link/ReplayPort.h"
#include "link/UDPPorts.h"
#include "project/FileLoad.h"

#include <QDir>

TFLSet* FLSetComPort = nullptr;
TFLSet* FLSetUDPRecv = nullptr;
TFLSet* FLSetUDPSend = nullptr;
TFLSet* FLSetMQTT = nullptr;
TFLSet* FLSetReplay = nullptr;

namespace {
// ElemCreate of the kind (or `make`), then the port learns its set.
template <class K>
auto createWithSet(TFLSet*& set, K* (*make)() = &K::ElemCreate) {
  return [&set, make]() -> K* {
    K* port = make();
    port->FLSetPort = set;
    return port;
  };
}

// How a receiving port reads (instructions or plain lines): after the
// kind's own keys, so older files load as they were.
void addReading(TFLSet& set) {
  using P = TMXPort;
  set.Add(TFLEInteger("format", &P::GetReadFormat, &P::SetReadFormat, 0))
      .Add(TFLEInteger("decimalMark", &P::GetDecimalMark, &P::SetDecimalMark, 0))
      .Add(TFLEInteger("firstChannel", &P::GetFirstChannel, &P::SetFirstChannel, 1))
      .Add(TFLEString("channelNames", &P::GetChannelNames, &P::SetChannelNames, ""));
}
}  // namespace

void InitPortSets() {
  using C = TComPort;
  // A loaded serial port starts from "COM5", not from a device present:
  // the file's name is what counts, and loading asks the system for nothing.
  FLSetComPort = TFLSet::Create("MXCOMPORT", createWithSet<C>(FLSetComPort, &C::ElemCreateDefault));
  FLSetComPort->Add(TFLEString("port", &C::GetPort, &C::SetPort, "COM5"))
      .Add(TFLEInteger("baudrate", &C::GetBaud, &C::SetBaud, 115200))
      .Add(TFLEInteger("databit", &C::GetDataBit, &C::SetDataBit, 8))
      .Add(TFLEString("parity", &C::GetParity, &C::SetParity, "N"))
      .Add(TFLEInteger("stopbit", &C::GetStopBit, &C::SetStopBit, 0))
      .Add(TFLEString("flowControl", &C::GetFlowControl, &C::SetFlowControl, "N"))
      .Add(TFLEBool("dtr", &C::GetDtr, &C::SetDtr, true))
      .Add(TFLEBool("rts", &C::GetRts, &C::SetRts, true));
  addReading(*FLSetComPort);

  using R = TUDPRecv;
  FLSetUDPRecv = TFLSet::Create("MXUDPRECV", createWithSet<R>(FLSetUDPRecv));
  FLSetUDPRecv->Add(TFLEString("ip", &R::GetIP, &R::SetIP, "192.168.2.8"))
      .Add(TFLEString("port", &R::GetPort, &R::SetPort, "15005"));
  addReading(*FLSetUDPRecv);

  using S = TUDPSend;
  FLSetUDPSend = TFLSet::Create("MXUDPSEND", createWithSet<S>(FLSetUDPSend));
  FLSetUDPSend->Add(TFLEString("ip", &S::GetIP, &S::SetIP, "192.168.2.7"))
      .Add(TFLEString("port", &S::GetPort, &S::SetPort, "15005"));

  // No password: it comes from the environment, never from the file.
  using M = TMQTTPort;
  FLSetMQTT = TFLSet::Create("MXMQTT", createWithSet<M>(FLSetMQTT));
  FLSetMQTT->Add(TFLEString("host", &M::GetHost, &M::SetHost, "localhost"))
      .Add(TFLEString("port", &M::GetPort, &M::SetPort, "1883"))
      .Add(TFLEString("clientid", &M::GetClientId, &M::SetClientId, ""))
      .Add(TFLEInteger("keepalive", &M::GetKeepAlive, &M::SetKeepAlive, 60))
      .Add(TFLEString("subscribe", &M::GetSubscribe, &M::SetSubscribe, "meridax/device/#"))
      .Add(TFLEString("publish", &M::GetPublish, &M::SetPublish, "meridax/panel"))
      .Add(TFLEInteger("mode", &M::GetMode, &M::SetMode, 0))
      .Add(TFLEInteger("qos", &M::GetQos, &M::SetQos, 0))
      .Add(TFLEString("user", &M::GetUser, &M::SetUser, ""))
      .Add(TFLEBool("tls", &M::GetTls, &M::SetTls, false));
  addReading(*FLSetMQTT);

  // A replay reads its capture from the project's folder unless the name
  // says otherwise, as the file recorder writes there.
  using W = TReplayPort;
  FLSetReplay = TFLSet::Create("MXREPLAY", createWithSet<W>(FLSetReplay));
  FLSetReplay->Add(TFLEString("file", &W::GetFile, &W::SetFile, ""))
      .Add(TFLEInteger("speed", &W::GetSpeed, &W::SetSpeed, replay::Normal))
      .Add(TFLEBool("loop", &W::GetLoop, &W::SetLoop, false))
      .Add(TFLEReal("offset", &W::GetOffset, &W::SetOffset, 0.0));
  // Cleaned, so a question or a message names the file as it is found.
  TReplayPort::ResolveFile = [](const std::string& name) {
    const QString whole = QString::fromStdString(QDir::isAbsolutePath(QString::fromStdString(name))
                                                     ? name
                                                     : TFileLoad::ProjectPath + name);
    return QDir::cleanPath(whole).toStdString();
  };
}
