#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "link/Port.h"

namespace {

class RecordingPort : public TMXPort {
 public:
  RecordingPort(std::vector<std::string>& log, std::string name) : log_(log), name_(std::move(name)) {}
  ~RecordingPort() override {
    Disconnect();
    log_.push_back(name_ + " destroyed");
  }
  void Connect() override { Connected = true; }
  void Disconnect() override {
    if (Connected) log_.push_back(name_ + " closed");
    Connected = false;
  }
  void Send(std::string_view text) override { log_.push_back(name_ + " sends " + std::string(text)); }

 private:
  std::vector<std::string>& log_;
  std::string name_;
};

class PortRegistryTest : public ::testing::Test {
 protected:
  void TearDown() override {
    TMXPort::OnClearPortsBegin = nullptr;
    TMXPort::OnClearPortsEnd = nullptr;
    TMXPort::ClearPorts();
  }
  std::vector<std::string> log;
};

TEST_F(PortRegistryTest, NoPortsConnectSuccessfully) {
  TMXPort::ConnectAll();
  EXPECT_TRUE(TMXPort::Success);
  EXPECT_FALSE(TMXPort::TestUnpluggedAll());
}

TEST_F(PortRegistryTest, SendReachesEveryPortInOrder) {
  new RecordingPort(log, "a");
  new RecordingPort(log, "b");
  TMXPort::DistributeSend("#1F1;");
  EXPECT_EQ(log, (std::vector<std::string>{"a sends #1F1;", "b sends #1F1;"}));
}

TEST_F(PortRegistryTest, TerminalFollowsOnlyTheChosenPort) {
  auto* a = new RecordingPort(log, "a");
  auto* b = new RecordingPort(log, "b");
  TMXPort::SetTermPort(1);
  EXPECT_TRUE(a->TermActive);
  EXPECT_FALSE(b->TermActive);
  TMXPort::SetTermPort(0);
  EXPECT_FALSE(a->TermActive);
  auto* c = new RecordingPort(log, "c");
  EXPECT_FALSE(c->TermActive);
}

TEST_F(PortRegistryTest, DeletingAConnectedPortClosesOnlyThatPort) {
  auto* a = new RecordingPort(log, "a");
  auto* b = new RecordingPort(log, "b");
  TMXPort::ConnectAll();
  TMXPort::DestroyPort(a);
  EXPECT_EQ(log, (std::vector<std::string>{"a closed", "a destroyed"}));
  EXPECT_TRUE(b->Connected);
  EXPECT_EQ(TMXPort::PortList, (std::vector<TMXPort*>{b}));
}

TEST_F(PortRegistryTest, ClearPortsDestroysLastToFirstBetweenTheSheetHooks) {
  new RecordingPort(log, "a");
  new RecordingPort(log, "b");
  TMXPort::OnClearPortsBegin = [this] { log.push_back("begin"); };
  TMXPort::OnClearPortsEnd = [this] { log.push_back("end"); };
  TMXPort::ClearPorts();
  EXPECT_EQ(log, (std::vector<std::string>{"begin", "b destroyed", "a destroyed", "end"}));
  EXPECT_TRUE(TMXPort::PortList.empty());
}

}  // namespace
