#pragma once
// The file recorder's engine: sessions, the record file and its writer.
//
// Values come from the decoding thread (Push) into a chain of fixed blocks
// (TRecordQueue). While a session is open, a writer thread of its own
// drains the chain, formats whole lines and hands them to the operating
// system at once, at every screen tick (Tick) and in between every 50 ms:
// the decoding thread never waits on the disk, and the UI thread never
// writes. A write that fails is cut back to the last whole line, and the
// failure is reported once per session, on the UI thread.
//
// Times come from the monotonic millisecond clock, so a change of the wall
// clock never moves a time stamp; the wall clock only dates the header.

#include <QDateTime>
#include <QFile>
#include <QString>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <thread>

#include "instruments/RecordQueue.h"

class TRecorder {
 public:
  using TClock = std::function<int64_t()>;
  using TWallClock = std::function<QDateTime()>;
  // Tests set these before a recorder is made: an exact clock for the time
  // stamps, and a fixed date for the header line.
  static TClock TestClock;
  static TWallClock TestWallClock;
  // Tests: opens the file in place of OpenRecordFile (a pipe that stands in
  // for a stalled disk, which the recorder would refuse).
  static std::function<int(const QString& path, bool append, QString& why)> TestOpen;

  explicit TRecorder(size_t maxEntries = TRecordQueue::DefaultMaxEntries);
  ~TRecorder();
  TRecorder(const TRecorder&) = delete;
  TRecorder& operator=(const TRecorder&) = delete;

  // Decoding thread: one value, stamped now.
  void Push(double value);

  // UI thread. Start opens the file (overwriting on the first session,
  // appending after) and writes the header; false when it cannot, and the
  // session records nothing. Stop writes what is left and closes.
  bool Start(const QString& fileName);
  void Stop();
  // Every screen tick: the writer hands what came to the system. Without an
  // open file the values that came are dropped.
  void Tick();
  // The next session overwrites and counts from 1 and time 0.
  void Reset() { IsNotFirstSession = false; }
  bool Recording() const { return writer_.joinable(); }

  // UI thread: the problem of the running or last session not yet told
  // (empty when there is none); each kind is told once per session.
  std::string TakeProblem();

  // Tests: waits until everything pushed before the call is written.
  void Sync();

  // Take effect with the next written line (any thread may set them).
  std::atomic<bool> CSVFile{false};
  std::atomic<bool> HasOrdinal{true};
  std::atomic<bool> HasTimestamp{false};

  // Session state; the writer thread owns ZNummer while recording.
  bool IsNotFirstSession = false;
  int64_t ZNummer = 0;
  int64_t TimeOffset = 0;
  int64_t ZeroTimestamp = 0;

  uint64_t Lost() const { return queue_.Lost(); }
  // Values that came after a write had failed in the session, not written.
  uint64_t NotWritten() const { return notWritten_.load(std::memory_order_acquire); }
  const QString& FileName() const { return fileName_; }

  // The header line ("--- 14.12.2025 13:45:12 ---") in the locale's short
  // date (with the full year) and time (without the zone).
  static QString HeaderLine(const QDateTime& now, const QLocale& locale);
  // The line end of a text file on this platform.
  static const char* LineEnd();

 private:
  void run();
  // Writer thread: formats what waits and writes it.
  void writeAvailable();
  bool writeBatch();
  // Writes `bytes` whole or reports why not (the file is cut back to the
  // last whole line).
  bool writeBytes(const char* bytes, qint64 size, int64_t& lines);
  void fail(const QString& what, int err, const QString& reason = {});
  bool openFile(bool append, QString& why);
  void watchFile();
  int64_t now() const { return clock_(); }

  TClock clock_;
  TRecordQueue queue_;
  QFile file_;
  QString fileName_;
  qint64 whole_ = 0;  // the file's size up to its last whole line
  uint64_t device_ = 0, inode_ = 0;  // the open file's identity, to notice it vanish
  std::string batch_;
  int64_t batchFirst_ = 0;  // ZNummer before the batch's first line
  std::atomic<uint64_t> notWritten_{0};
  bool failed_ = false;  // writer thread: nothing more this session

  std::thread writer_;
  std::mutex mutex_;
  std::condition_variable wake_, done_;
  bool stop_ = false;
  uint64_t requested_ = 0, served_ = 0;

  // Problems for the UI thread (guarded by mutex_).
  std::string problem_;
  bool toldFailure_ = false;
  bool toldLost_ = false;
  bool toldVanished_ = false;
  uint64_t lostBefore_ = 0;  // lost before this session
  uint64_t lostTraced_ = 0;  // lost in this session, as traced
};
