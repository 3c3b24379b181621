// The port kinds' settings sets: the blocks they write and round trips.
#include <gtest/gtest.h>

#include <cstdlib>

#include "ProjectTestKinds.h"
#include "link/ComPort.h"
#include "link/MQTTPort.h"
#include "link/ReplayPort.h"
#include "link/UDPPorts.h"
#include "project/PortSets.h"

namespace {

class PortSetsTest : public ProjectFixture {
 protected:
  void SetUp() override {
    ProjectFixture::SetUp();
    TFileLoad::Init();
    InitPortSets();
    // New ports see no device unless a test lists one.
    TComPort::ListDevices = [] { return std::vector<TComPort::TDeviceInfo>(); };
  }
  void TearDown() override {
    TComPort::ListDevices = nullptr;
    ProjectFixture::TearDown();
  }
  template <class K>
  static K* Port(size_t i) {
    return i < TMXPort::PortList.size() ? dynamic_cast<K*>(TMXPort::PortList[i]) : nullptr;
  }
};

TEST_F(PortSetsTest, NewPortsWriteTheirDefaults) {
  ASSERT_EQ(TFileLoad::FLSetList.size(), 5u);
  EXPECT_EQ(TFileLoad::FLSetList[0]->FLSetToken, "MXCOMPORT");
  EXPECT_EQ(TFileLoad::FLSetList[1]->FLSetToken, "MXUDPRECV");
  EXPECT_EQ(TFileLoad::FLSetList[2]->FLSetToken, "MXUDPSEND");
  EXPECT_EQ(TFileLoad::FLSetList[3]->FLSetToken, "MXMQTT");
  EXPECT_EQ(TFileLoad::FLSetList[4]->FLSetToken, "MXREPLAY");
  // Made the way start-up and the interface sheet make them, without a set.
  auto* com = TComPort::ElemCreate();
  auto* recv = TUDPRecv::ElemCreate();
  auto* send = TUDPSend::ElemCreate();
  auto* mqtt = TMQTTPort::ElemCreate();
  auto* replay = TReplayPort::ElemCreate();
  EXPECT_TRUE(FLSetComPort->DefaultMismatches(com).empty());
  EXPECT_TRUE(FLSetUDPRecv->DefaultMismatches(recv).empty());
  EXPECT_TRUE(FLSetUDPSend->DefaultMismatches(send).empty());
  EXPECT_TRUE(FLSetMQTT->DefaultMismatches(mqtt).empty());
  EXPECT_TRUE(FLSetReplay->DefaultMismatches(replay).empty());
  // A receiving port reads instructions unless told otherwise.
  const std::string reading = "format 0\r\ndecimalMark 0\r\nfirstChannel 1\r\nchannelNames \"\"\r\n";
  const std::string comKeys =
      "MXCOMPORT\r\nport \"COM5\"\r\nbaudrate 115200\r\ndatabit 8\r\nparity \"N\"\r\nstopbit 0\r\n"
      "flowControl \"N\"\r\ndtr true\r\nrts true\r\n";
  const std::string mqttKeys =
      "MXMQTT\r\nhost \"localhost\"\r\nport \"1883\"\r\nclientid \"\"\r\nkeepalive 60\r\n"
      "subscribe \"meridax/device/#\"\r\npublish \"meridax/panel\"\r\nmode 0\r\nqos 0\r\nuser \"\"\r\n"
      "tls false\r\n";
  EXPECT_EQ(SaveToBytes(), comKeys + reading + "MXUDPRECV\r\nip \"192.168.2.8\"\r\nport \"15005\"\r\n" + reading +
                               "MXUDPSEND\r\nip \"192.168.2.7\"\r\nport \"15005\"\r\n" + mqttKeys + reading +
                               "MXREPLAY\r\nfile \"\"\r\nspeed 1\r\nloop false\r\noffset 0\r\n");
}

TEST_F(PortSetsTest, PortsRoundTripInRegistryOrder) {
  auto* send = TUDPSend::ElemCreate();
  send->SetIP("::1");
  send->SetPort("40000");
  auto* com = TComPort::ElemCreate();
  com->SetPort("/dev/ttyACM0");
  com->SetBaud(9600);
  com->SetDataBit(7);
  com->SetParity("E");
  com->SetStopBit(2);
  com->SetFlowControl("H");
  com->SetDtr(false);
  com->SetRts(false);
  auto* recv = TUDPRecv::ElemCreate();
  recv->SetIP("127.0.0.1");
  recv->SetPort("0");
  const std::string first = SaveToBytes();

  LoadBytes(first);
  ASSERT_EQ(TMXPort::PortList.size(), 3u);
  auto* s = Port<TUDPSend>(0);
  auto* c = Port<TComPort>(1);
  auto* r = Port<TUDPRecv>(2);
  ASSERT_TRUE(s && c && r);
  EXPECT_EQ(s->IPAdresse, "::1");
  EXPECT_EQ(s->Port, "40000");
  EXPECT_EQ(c->PortNr, "/dev/ttyACM0");
  EXPECT_EQ(c->Baud, 9600);
  EXPECT_EQ(c->Bits, 7);
  EXPECT_EQ(c->Parity, 'E');
  EXPECT_EQ(c->Stop, 2);
  EXPECT_EQ(c->Flow, 'H');
  EXPECT_FALSE(c->Dtr);
  EXPECT_FALSE(c->Rts);
  EXPECT_EQ(r->IPAdresse, "127.0.0.1");
  EXPECT_EQ(r->Port, "0");
  EXPECT_EQ(s->FLSetPort, FLSetUDPSend);
  EXPECT_EQ(c->FLSetPort, FLSetComPort);
  EXPECT_EQ(r->FLSetPort, FLSetUDPRecv);
  EXPECT_EQ(SaveToBytes("second.mrdx"), first);
}

// A serial port of a file written before flow control and the line states
// were settings opens as it did then: no flow control, DTR and RTS set;
// values that are not settings leave them so.
TEST_F(PortSetsTest, OlderSerialBlocksKeepTheLineAsItWas) {
  LoadBytes("MXCOMPORT\r\nport \"/dev/ttyUSB0\"\r\nbaudrate 9600\r\ndatabit 8\r\nparity \"N\"\r\nstopbit 0\r\n"
            "MXCOMPORT\r\nport \"/dev/ttyUSB1\"\r\nflowControl \"X\"\r\ndtr vielleicht\r\n");
  ASSERT_EQ(TMXPort::PortList.size(), 2u);
  for (int i = 0; i < 2; ++i) {
    auto* c = Port<TComPort>(i);
    ASSERT_TRUE(c);
    EXPECT_EQ(c->Flow, 'N');
    EXPECT_TRUE(c->Dtr);
    EXPECT_TRUE(c->Rts);
  }
}

// Every setting of an MQTT port differs from its default and comes back
// from the file; the password the broker is logged in with never reaches it.
TEST_F(PortSetsTest, MqttPortRoundTripsEveryFieldButNoPassword) {
  const char* secret = "geheim-7f3a";
  ::setenv(TMQTTPort::PasswordVariable, secret, 1);
  TComPort::ElemCreate();  // a port before it: the order is kept
  auto* m = TMQTTPort::ElemCreate();
  m->SetHost("broker.labor");
  m->SetPort("8883");
  m->SetClientId("werkbank \"3\"");
  m->SetKeepAlive(25);
  m->SetSubscribe("labor/+/wert");
  m->SetPublish("labor/anzeige");
  m->SetMode(1);
  m->SetQos(1);
  m->SetUser("ina");
  m->SetTls(true);
  const std::string first = SaveToBytes();
  ::unsetenv(TMQTTPort::PasswordVariable);
  EXPECT_EQ(first.find(secret), std::string::npos);
  for (const char* word : {"password", "passwort", "Password", "Passwort", "pw "})
    EXPECT_EQ(first.find(word), std::string::npos) << word;

  LoadBytes(first);
  ASSERT_EQ(TMXPort::PortList.size(), 2u);
  auto* r = Port<TMQTTPort>(1);
  ASSERT_NE(r, nullptr);
  EXPECT_EQ(r->Host, "broker.labor");
  EXPECT_EQ(r->Port, "8883");
  EXPECT_EQ(r->ClientId, "werkbank \"3\"");
  EXPECT_EQ(r->KeepAlive, 25);
  EXPECT_EQ(r->Subscribe, "labor/+/wert");
  EXPECT_EQ(r->Publish, "labor/anzeige");
  EXPECT_EQ(r->Mode, TMqttMode::ChannelInTopic);
  EXPECT_EQ(r->Qos, 1);
  EXPECT_EQ(r->User, "ina");
  EXPECT_TRUE(r->Tls);
  EXPECT_EQ(r->FLSetPort, FLSetMQTT);
  EXPECT_EQ(SaveToBytes("second.mrdx"), first);
}

// Flow control and the line states at open, each value written as it is
// and read back.
TEST_F(PortSetsTest, FlowControlAndLineStatesRoundTrip) {
  struct Case {
    const char* flow;
    bool dtr, rts;
    const char* lines;  // as the block writes them, after "stopbit"
  };
  const Case cases[] = {
      {"N", true, true, "flowControl \"N\"\r\ndtr true\r\nrts true\r\n"},
      {"H", false, true, "flowControl \"H\"\r\ndtr false\r\nrts true\r\n"},
      {"S", true, false, "flowControl \"S\"\r\ndtr true\r\nrts false\r\n"},
      {"H", false, false, "flowControl \"H\"\r\ndtr false\r\nrts false\r\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.lines);
    TMXPort::ClearPorts();
    auto* com = TComPort::ElemCreate();
    com->SetFlowControl(c.flow);
    com->SetDtr(c.dtr);
    com->SetRts(c.rts);
    const std::string text = SaveToBytes();
    EXPECT_NE(text.find(std::string("stopbit 0\r\n") + c.lines), std::string::npos) << text;
    LoadBytes(text);
    ASSERT_EQ(TMXPort::PortList.size(), 1u);
    auto* back = Port<TComPort>(0);
    EXPECT_EQ(back->Flow, c.flow[0]);
    EXPECT_EQ(back->Dtr, c.dtr);
    EXPECT_EQ(back->Rts, c.rts);
    EXPECT_EQ(SaveToBytes("again.mrdx"), text);
  }
}

// A block written before these settings existed loads with today's
// defaults and, saved again, keeps its lines word for word: the new keys
// follow them.
TEST_F(PortSetsTest, OlderSerialBlockSavesItsLinesUnchanged) {
  const std::string old =
      "MXCOMPORT\r\nport \"/dev/ttyACM0\"\r\nbaudrate 57600\r\ndatabit 7\r\nparity \"E\"\r\nstopbit 2\r\n";
  LoadBytes(old);
  EXPECT_EQ(SaveToBytes(), old + "flowControl \"N\"\r\ndtr true\r\nrts true\r\n"
                                 "format 0\r\ndecimalMark 0\r\nfirstChannel 1\r\nchannelNames \"\"\r\n");
}

// How a port reads lines is saved with it and read back; what does not
// read keeps the default.
TEST_F(PortSetsTest, ReadingSettingsRoundTripAndBadOnesKeepTheDefault) {
  const std::string block =
      "MXUDPRECV\r\nip \"127.0.0.1\"\r\nport \"15007\"\r\nformat 1\r\ndecimalMark 2\r\nfirstChannel 10\r\n"
      "channelNames \"temp=10,hum=12\"\r\n";
  LoadBytes(block);
  ASSERT_EQ(TMXPort::PortList.size(), 1u);
  const TLineReading& reading = TMXPort::PortList[0]->Reading;
  EXPECT_EQ(reading.Format(), TReadFormat::Lines);
  EXPECT_EQ(reading.Decimal(), TDecimalMark::Comma);
  EXPECT_EQ(reading.FirstChannel(), 10);
  EXPECT_EQ(reading.NamesText(), "temp=10,hum=12");
  EXPECT_EQ(SaveToBytes(), block);

  TMXPort::ClearPorts();
  LoadBytes("MXCOMPORT\r\nformat 7\r\ndecimalMark -1\r\nfirstChannel x\r\nchannelNames \"=1,a b=2\"\r\n");
  ASSERT_EQ(TMXPort::PortList.size(), 1u);
  const TLineReading& bad = TMXPort::PortList[0]->Reading;
  EXPECT_EQ(bad.Format(), TReadFormat::Commands);
  EXPECT_EQ(bad.Decimal(), TDecimalMark::Auto);
  EXPECT_EQ(bad.FirstChannel(), 1);
  EXPECT_TRUE(bad.Names().empty());
}

// Loading never puts a device present in place of the file's name, and a
// block without a name gets the set's default, whatever is plugged in.
TEST_F(PortSetsTest, LoadingKeepsTheStoredDeviceName) {
  int asked = 0;
  TComPort::ListDevices = [&] {
    ++asked;
    return std::vector<TComPort::TDeviceInfo>{{"/dev/ttyUSB7", "FT232R", "", 0x0403, 0x6001, true}};
  };
  LoadBytes("MXCOMPORT\r\nport \"COM5\"\r\nMXCOMPORT\r\nport \"/dev/ttyACM2\"\r\nMXCOMPORT\r\nbaudrate 9600\r\n");
  ASSERT_EQ(TMXPort::PortList.size(), 3u);
  EXPECT_EQ(Port<TComPort>(0)->PortNr, "COM5");
  EXPECT_EQ(Port<TComPort>(1)->PortNr, "/dev/ttyACM2");
  EXPECT_EQ(Port<TComPort>(2)->PortNr, "COM5");
  EXPECT_EQ(asked, 0);
  // A new port does take the device present.
  EXPECT_EQ(TComPort::ElemCreate()->PortNr, "/dev/ttyUSB7");
}

TEST_F(PortSetsTest, ParityTakesTheFirstCharacter) {
  LoadBytes("MXCOMPORT\r\nparity \"Odd\"\r\nMXCOMPORT\r\nparity \"\"\r\n");
  ASSERT_EQ(TMXPort::PortList.size(), 2u);
  EXPECT_EQ(Port<TComPort>(0)->Parity, 'O');
  EXPECT_EQ(Port<TComPort>(1)->Parity, 'N');
}

}  // namespace
