#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "support/EngineFixture.h"

namespace {

// Two receive threads decode while the UI thread recompiles and deletes
// instruments: every path that reaches the decoder is serialised by its lock
// (ThreadSanitizer checks the claim in the sanitizer build).
TEST(DecoderThreads, DecodingWhileRecompilingAndDeletingIsRaceFree) {
  TTerminal terminal;
  std::vector<std::unique_ptr<TestElement>> elements;
  for (const char* src : {"#5*2+1", "min(#5;#6;3)", "(#5+#6)*(#5-#6)/2", "-#5+1", "#6", "max(#5;#6)"})
    elements.push_back(std::make_unique<TestElement>(src));
  auto label = std::make_unique<TestElement>("#6", stTextChannel);
  CompileAndInit(terminal);

  std::atomic<bool> stop{false};
  std::atomic<long> decoded{0};
  auto receiver = [&](const char* a, const char* b) {
    int token = 0;  // this thread's identity for the lock
    long n = 0;
    while (!stop.load(std::memory_order_relaxed)) {
      terminal.WaitLockDecoder(&token);
      terminal.Decoder((n++ & 1) ? a : b);
      terminal.ReleaseDecoder();
      decoded.fetch_add(1, std::memory_order_relaxed);
    }
  };
  std::thread serial(receiver, "#5F12,3;", "#6SText;");
  std::thread udp(receiver, "#6F2;", "#5F-1;");

  // Keep the UI thread busy until both receivers have really run alongside.
  for (int round = 0; round < 200 || (decoded.load() < 20000 && round < 1000000); ++round) {
    elements[static_cast<size_t>(round) % elements.size()]->SetSource(round % 3 ? "#5+#6" : "#5*");
    CompileAndInit(terminal);
    Receive(terminal, "#5F1;");  // the manual receive of the UI thread
    if (round % 50 == 49) {
      DestroyElement(elements.back().release());  // deleting an instrument while decoding goes on
      elements.pop_back();
      elements.push_back(std::make_unique<TestElement>("#5-#6"));
    }
    terminal.TimerCall();
    for (auto& e : elements) (void)e->GetResultValue();
    (void)label->GetResultString();
  }
  stop = true;
  serial.join();
  udp.join();
  EXPECT_GE(decoded.load(), 20000);
}

// Many threads contend for the lock; a counter updated only under it must
// come out exact.
TEST(DecoderThreads, LockAdmitsOneHolderAtATime) {
  TTerminal terminal;
  long counter = 0;
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t)
    threads.emplace_back([&] {
      int me = 0;
      for (int i = 0; i < 20000; ++i) {
        TDecoderLockGuard lock(terminal, &me);
        ++counter;
      }
    });
  for (auto& th : threads) th.join();
  EXPECT_EQ(counter, 80000);
  EXPECT_EQ(terminal.DecoderLock.load(), nullptr);
}


// Two threads claim the lock back to back, as UDP receive threads do in a
// flood; a third (the serial thread) must get its turns among them, not
// only when a flood thread happens to be off the processor. Counted in
// grants, not time: while the third waits, each flood thread may go ahead
// of it about once.
TEST(DecoderThreads, AClaimIsServedAmongFloodingClaims) {
  TTerminal terminal;
  std::atomic<bool> stop{false};
  std::atomic<long> floodGrants{0};
  std::atomic<int> spin{0};  // a short hold, as decoding a batch is
  auto flood = [&] {
    int me = 0;
    while (!stop.load(std::memory_order_relaxed)) {
      TDecoderLockGuard lock(terminal, &me);
      for (int i = 0; i < 300; ++i) spin.fetch_add(1, std::memory_order_relaxed);
      floodGrants.fetch_add(1, std::memory_order_relaxed);
    }
  };
  std::thread a(flood), b(flood);
  while (floodGrants.load() < 1000) std::this_thread::yield();

  constexpr int Claims = 200;
  long overtaken = 0;  // flood grants while this thread waited
  int served = 0;
  const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  int me = 0;
  while (served < Claims && std::chrono::steady_clock::now() < giveUp) {
    const long before = floodGrants.load();
    {
      TDecoderLockGuard lock(terminal, &me);
      overtaken += floodGrants.load() - before;
    }
    ++served;
  }
  stop = true;
  a.join();
  b.join();
  EXPECT_EQ(served, Claims);
  // A fair lock gives about two per claim; an unfair one many hundreds.
  EXPECT_LE(overtaken, 20L * Claims) << "flood grants while waiting, over " << served << " claims";
  EXPECT_EQ(terminal.DecoderLock.load(), nullptr);
}

}  // namespace
