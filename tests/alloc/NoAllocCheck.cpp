// Proves the receive path allocates nothing per instruction: the global
// allocator is replaced by one that counts while armed.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <new>

#include "instruments/RecordQueue.h"
#include "link/Framing.h"
#include "link/LineReader.h"
#include "support/CountingAllocator.h"
#include "support/EngineFixture.h"

namespace {

long allocationsDuring(const std::function<void()>& work) {
  gAllocations = 0;
  gArmed = true;
  work();
  gArmed = false;
  return gAllocations.load();
}

TEST(NoAllocation, DecodingAndDispatchAllocateNothing) {
  TTerminal terminal;
  std::vector<std::unique_ptr<TestElement>> elements;
  for (const char* src : {"#5*2+1", "min(#5;#6;3)", "(#5+#6)*(#5-#6)/2", "-#5+1", "#5^2", "max(#5;1;2;3)",
                          "#5/#6", "#5>=#6", "pi()*#5", "1+2*(#5-3)/(#6+1)"})
    elements.push_back(std::make_unique<TestElement>(src));
  CompileAndInit(terminal);
  Receive(terminal, "#6F2;");

  TSerialFramer framer;
  const std::string stream = "noise#5F12,3;#5F12.4;#5F-1e3;#900F1;";
  char datagram[] = "#5F12,3;junk";

  EXPECT_EQ(allocationsDuring([&] {
              for (int i = 0; i < 10000; ++i) {
                Receive(terminal, "#5F12,3;");
                framer.Feed(stream.data(), stream.size(), [&](std::string_view ins) { Receive(terminal, ins); });
                Receive(terminal, FrameDatagram(datagram, sizeof datagram - 1));
              }
            }),
            0);
  EXPECT_EQ(elements[0]->GetResultValue(), 25.6);
}

// Plain lines, unnamed and with names the port knows, cost nothing per
// line once the names are learned; so do lines split across chunks.
TEST(NoAllocation, ReadingPlainLinesAllocatesNothing) {
  TTerminal terminal;
  std::vector<std::unique_ptr<TestElement>> elements;
  for (const char* src : {"#1*2+#2", "#3+#4", "#10*2"}) elements.push_back(std::make_unique<TestElement>(src));
  CompileAndInit(terminal);
  TLineReading reading;
  TLineReader reader(reading);
  const std::string stream = "23.4,51.2,1013,-1e3\r\ntemp:21.5 hum=40 status:bereit\n23,4;51,2\n";
  auto feed = [&](size_t from, size_t size) {
    TDecodeSession session(&terminal, &terminal, nullptr);
    reader.FeedStream(stream.data() + from, size, session);
  };
  feed(0, stream.size());  // learns the names
  feed(0, stream.size());  // takes the learned table
  EXPECT_EQ(allocationsDuring([&] {
              for (int i = 0; i < 10000; ++i) {
                feed(0, stream.size());
                feed(0, 7);
                feed(7, stream.size() - 7);
              }
            }),
            0);
  EXPECT_EQ(elements[0]->GetResultValue(), 23.4 * 2 + 51.2);
}

// The recorder's hand-over: a value and a change of block cost nothing
// while the consumer keeps spare blocks ready, as it does at every drain.
TEST(NoAllocation, RecorderHandOverAllocatesNothing) {
  TRecordQueue queue;
  auto drain = [&] { queue.Drain([](const TRecordEntry*, size_t) {}); };
  long allocations = 0;
  for (int round = 0; round < 20; ++round) {
    allocations += allocationsDuring([&] {
      for (size_t i = 0; i < TRecordQueue::BlockEntries + 100; ++i) queue.Push(int64_t(i), 1.5);
    });
    drain();
  }
  EXPECT_EQ(allocations, 0);
  EXPECT_EQ(queue.Lost(), 0u);
}

}  // namespace
