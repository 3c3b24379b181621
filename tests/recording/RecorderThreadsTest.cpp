// The recorder's hand-over between the decoding thread, the screen tick and
// its own writer thread, while connections come and go: a value is written
// once or dropped between sessions, never twice, never out of order, and a
// session's values are never torn apart.

#include <gtest/gtest.h>

#include <QFile>
#include <QTemporaryDir>
#include <atomic>
#include <thread>
#include <vector>

#include "instruments/Recorder.h"
#include "link/Convert.h"

namespace {

TEST(RecorderThreads, SessionsComeAndGoWhileTheDecoderPushes) {
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  const QString file = dir.filePath("record.dat");
  const char oldSeparator = DecimalSeparator();
  SetDecimalSeparator('.');
  TRecorder rec;
  rec.HasOrdinal = false;

  std::atomic<bool> stop{false};
  std::atomic<int64_t> pushed{0};
  std::thread decoder([&] {
    for (int64_t i = 1; !stop.load(std::memory_order_relaxed); ++i) {
      rec.Push(static_cast<double>(i));
      pushed.store(i, std::memory_order_relaxed);
      // A device's pace, not a spin: a stop writes what came before it, and
      // a producer faster than the file would keep it writing.
      if (i % 16 == 0) std::this_thread::sleep_for(std::chrono::microseconds(20));
    }
  });

  constexpr int kSessions = 30;
  for (int s = 0; s < kSessions; ++s) {
    ASSERT_TRUE(rec.Start(file));
    for (int t = 0; t < 5; ++t) {
      rec.Tick();
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    rec.Stop();
    // Disconnected: what comes now is dropped at the next tick.
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
    rec.Tick();
  }
  stop = true;
  decoder.join();
  SetDecimalSeparator(oldSeparator);

  QFile f(file);
  ASSERT_TRUE(f.open(QIODevice::ReadOnly));
  const QByteArray all = f.readAll();
  ASSERT_TRUE(all.endsWith('\n'));
  std::vector<std::vector<int64_t>> sessions;
  for (const QByteArray& line : all.split('\n')) {
    if (line.isEmpty()) continue;
    if (line.startsWith("--- ")) {
      sessions.emplace_back();
      continue;
    }
    bool ok = false;
    const int64_t v = line.toLongLong(&ok);
    ASSERT_TRUE(ok) << "a torn or garbled line: " << line.toStdString();
    ASSERT_FALSE(sessions.empty());
    sessions.back().push_back(v);
  }
  ASSERT_EQ(sessions.size(), size_t(kSessions));
  int64_t last = 0, written = 0, gapsBetween = 0;
  for (const auto& session : sessions) {
    for (size_t i = 0; i < session.size(); ++i) {
      if (i == 0) {
        ASSERT_GT(session[i], last) << "written twice or out of order";
        gapsBetween += session[i] > last + 1;
      } else {
        ASSERT_EQ(session[i], session[i - 1] + 1) << "a value lost inside a session";
      }
      last = session[i];
      ++written;
    }
  }
  EXPECT_GT(written, 0);
  EXPECT_GT(gapsBetween, 0) << "values between sessions are dropped, not saved for the next";
  EXPECT_LE(last, pushed.load());
  EXPECT_EQ(rec.Lost(), 0u);
}

}  // namespace
