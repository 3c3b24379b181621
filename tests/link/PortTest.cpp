/*
 * Checks the port registry behind TMXPort's static functions, using ports that write what happens
 * to them into a log. Constructing a port is enough to enter it in the registry, which from then
 * on owns it and deletes it through DestroyPort or ClearPorts. Because the registry, the hooks and
 * the terminal switch outlive a single test, the fixture resets them after each one. The tests
 * then compare the log, the port list and the watched port with what is expected.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "link/Port.h"

namespace {

class RecordingPort : public TMXPort {
 public:
  RecordingPort(std::vector<std::string>& log, std::string name) : log_(log), name_(std::move(name)) {}
  ~RecordingPort() override {
    // Called here while the override can still be reached; a base destructor would no longer
    // dispatch to it.
    Disconnect();
    log_.push_back(name_ + " destroyed");
  }
  void Connect() override { Connected = true; }
  void Disconnect() override {
    // The guard logs one closing per connection, so a port that never connected is destroyed
    // without a "closed" entry.
    if (Connected) log_.push_back(name_ + " closed");
    Connected = false;
  }
  void Send(std::string_view text) override { log_.push_back(name_ + " sends " + std::string(text)); }
  bool Receives() const override { return receives_; }
  bool receives_ = true;

 private:
  // Held by reference, so the log must outlive the port.
  std::vector<std::string>& log_;
  std::string name_;
};

class PortRegistryTest : public ::testing::Test {
 protected:
  void TearDown() override {
    // The hooks may hold lambdas that capture the fixture, so they are dropped before it goes
    // away.
    TMXPort::OnClearPortsBegin = nullptr;
    TMXPort::OnClearPortsEnd = nullptr;
    TMXPort::ClearPorts();
    TMXPort::SetTermOn(false);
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
  TMXPort::SetTermOn(true);  // the first receiving port by default
  EXPECT_EQ(TMXPort::TermPort(), a);
  EXPECT_TRUE(a->TermActive);
  EXPECT_FALSE(b->TermActive);
  TMXPort::SetTermOn(false);
  EXPECT_FALSE(a->TermActive);
  auto* c = new RecordingPort(log, "c");
  EXPECT_FALSE(c->TermActive);
}

// The terminal watches the chosen port while it is there; removed, the
// first receiving port left takes over; a port that does not receive is
// never watched.
TEST_F(PortRegistryTest, TheWatchedPortFallsBackWhenTheChosenOneGoes) {
  auto* sender = new RecordingPort(log, "send");
  // First in the list but not receiving, so the default must skip it and pick a.
  sender->receives_ = false;
  auto* a = new RecordingPort(log, "a");
  auto* b = new RecordingPort(log, "b");
  TMXPort::SetTermOn(true);
  EXPECT_EQ(TMXPort::TermPort(), a);
  TMXPort::ChooseTermPort(b);
  EXPECT_EQ(TMXPort::TermPort(), b);
  EXPECT_FALSE(a->TermActive);
  EXPECT_TRUE(b->TermActive);
  TMXPort::ChooseTermPort(sender);  // cannot be watched: the default stands
  EXPECT_EQ(TMXPort::TermPort(), a);
  TMXPort::ChooseTermPort(b);
  TMXPort::DestroyPort(b);
  EXPECT_EQ(TMXPort::TermPort(), a);
  EXPECT_TRUE(a->TermActive);
  EXPECT_FALSE(sender->TermActive);
  // Only the sender remains, so nothing can be watched.
  TMXPort::DestroyPort(a);
  EXPECT_EQ(TMXPort::TermPort(), nullptr);
  EXPECT_FALSE(sender->TermActive);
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
  // The ports were never connected, hence no "closed" entries.
  EXPECT_EQ(log, (std::vector<std::string>{"begin", "b destroyed", "a destroyed", "end"}));
  EXPECT_TRUE(TMXPort::PortList.empty());
}

}  // namespace
