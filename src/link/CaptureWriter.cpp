/*
 * Records port traffic from the producing threads into memory blocks, which one writer thread
 * turns into lines of a capture file. Received data takes a road that locks only when a block is
 * full; sent data and port names take a second road under mutex_. run() collects both, merges them
 * by time, writes the text and gives the blocks back to free_. When no block is free, a data
 * record is dropped and counted in lost_ instead of making its producer wait. Start sets up blocks
 * and file before it starts the thread, and Stop joins the thread before it closes the file.
 */
#include "link/CaptureWriter.h"

#include <pthread.h>
#include <zlib.h>

#include <QDateTime>
#include <algorithm>
#include <cerrno>
#include <charconv>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>

namespace {

constexpr std::string_view kMagic = "MXCAP ";
constexpr auto kTurn = std::chrono::milliseconds(100);  // a batch, and a flush, at least this often
constexpr int kMaxPortId = 999;

// A steady clock does not jump when the system time is set. Its zero point means nothing by
// itself; origin_ is subtracted to get the time since the start.
int64_t steadyMicros() {
  return std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

// Decides the format by name alone and minds the case: "a.gz" is compressed, "a.GZ" is written
// plain.
bool endsWithGz(const std::string& path) { return path.size() >= 3 && path.compare(path.size() - 3, 3, ".gz") == 0; }

// Records stay 8-byte aligned in a block.
size_t padded(size_t n) { return (n + 7) & ~size_t(7); }

std::string systemReason(int error) {
  switch (error) {
    case EACCES:
    case EPERM:
      return "keine Schreibberechtigung";
    case ENOENT:
    case ENOTDIR:
      return "Ordner nicht gefunden";
    case ENOSPC:
      return "Datenträger voll";
    case EROFS:
      return "Datenträger schreibgeschützt";
    default:
      return std::strerror(error);
  }
}

// to_chars ignores the locale, so no group separators get into the file. The buffer has room for
// any 64-bit integer, hence no test of the result.
void appendNumber(std::string& out, auto value) {
  char buf[32];
  const auto r = std::to_chars(buf, buf + sizeof buf, value);
  out.append(buf, r.ptr);
}

}  // namespace

// At least two blocks: the received road holds one all the time, and the sent road needs another
// to record anything.
TCaptureWriter::TCaptureWriter(TMicroClock clock, size_t blocks)
    : clock_(clock ? std::move(clock) : steadyMicros), blocks_(std::max<size_t>(blocks, 2)) {
  // Neither list can exceed the number of blocks, so with this room their push_back under the
  // mutex does not allocate.
  free_.reserve(blocks_);
  full_.reserve(blocks_);
}

TCaptureWriter::~TCaptureWriter() { Stop(); }

// Tells whether a path may be written over. A status that cannot be read counts as None; opening
// the file for writing then gives the reason.
TCaptureWriter::TExisting TCaptureWriter::Existing(const std::string& path) {
  std::error_code ec;
  const auto status = std::filesystem::status(path, ec);
  if (ec || !std::filesystem::exists(status)) return TExisting::None;
  if (!std::filesystem::is_regular_file(status)) return TExisting::Other;
  // gzread reads a file that is not compressed as it is.
  gzFile f = gzopen(path.c_str(), "rb");
  if (!f) return TExisting::Other;
  char head[8] = {};
  const int n = gzread(f, head, static_cast<unsigned>(kMagic.size()));
  gzclose(f);
  if (n == 0) return TExisting::Capture;  // empty: nothing to lose
  // A file shorter than the magic, or one that fails to decompress, is Other and thus kept.
  return n == static_cast<int>(kMagic.size()) && std::string_view(head, kMagic.size()) == kMagic ? TExisting::Capture
                                                                                                   : TExisting::Other;
}

// Returns an empty string on success, otherwise the reason in German. A capture still running is
// ended first, even if the new path then turns out to be unusable.
std::string TCaptureWriter::Start(const std::string& path, const std::string& projectName,
                                  const std::string& startText) {
  Stop();
  if (path.empty()) return "Kein Dateiname angegeben";
  const std::filesystem::path p(path);
  const std::filesystem::path folder = p.has_parent_path() ? p.parent_path() : std::filesystem::path(".");
  std::error_code ec;
  if (!std::filesystem::is_directory(folder, ec)) return "Ordner nicht gefunden: " + folder.string();
  if (std::filesystem::exists(p, ec) && !std::filesystem::is_regular_file(p, ec)) return "Keine gewöhnliche Datei";
  // Must come before the file is opened, since opening it for writing empties it.
  if (Existing(path) == TExisting::Other) return "Die Datei ist kein Mitschnitt und wird nicht überschrieben";
  gzip_ = endsWithGz(path);
  // Cleared because a failed open need not set errno; a leftover value would name the wrong
  // reason. With none set, EIO stands in.
  errno = 0;
  if (gzip_) {
    file_ = gzopen(path.c_str(), "wb6");
  } else {
    std::FILE* f = std::fopen(path.c_str(), "wb");
    // A buffer of 64 KiB, set before the first write because setvbuf may not follow other
    // operations on the stream.
    if (f) std::setvbuf(f, nullptr, _IOFBF, 1 << 16);
    file_ = f;
  }
  if (!file_) return systemReason(errno ? errno : EIO);

  std::string header = "MXCAP 1 ";
  // The reader ends this field at the first blank, so a start text from the caller must not
  // contain one.
  header += startText.empty() ? QDateTime::currentDateTime().toString(Qt::ISODateWithMs).toStdString() : startText;
  header += ' ';
  if (projectName.empty())
    header += '-';
  else
    Escape(projectName, header);
  header += '\n';
  failed_ = false;
  // The header is flushed at once, so a full disk is reported by Start and not only later by the
  // thread. The file is closed right here, because Stop returns early when there is no thread.
  if (!writeOut(header) || !flushOut()) {
    const std::string why = systemReason(errno ? errno : EIO);
    if (gzip_)
      gzclose(static_cast<gzFile>(file_));
    else
      std::fclose(static_cast<std::FILE*>(file_));
    file_ = nullptr;
    return why;
  }

  // The blocks exist while a capture runs, every page touched here: a
  // first write to a page costs the decoding thread a page fault, more than
  // the record itself.
  storage_.reserve(blocks_);
  while (storage_.size() < blocks_) {
    storage_.push_back(std::unique_ptr<TBlock>(new TBlock));
    std::memset(storage_.back()->Bytes, 0, BlockBytes);
  }
  path_ = path;
  ids_.clear();
  // Ids begin at 1; 0 in a data line means no particular port.
  nextId_ = 1;
  lastWritten_ = 0;
  written_.store(0, std::memory_order_relaxed);
  lost_.store(0, std::memory_order_relaxed);
  {
    std::lock_guard lock(mutex_);
    // The thread works on its own copy of the names and needs no lock while formatting. Later
    // changes reach it as records, in order with the data.
    known_ = descriptions_;
    free_.clear();
    full_.clear();
    for (auto& b : storage_) {
      b->Used.store(0, std::memory_order_relaxed);
      b->Next.store(nullptr, std::memory_order_relaxed);
      free_.push_back(b.get());
    }
    recvCurrent_ = free_.back();
    free_.pop_back();
    recvUsed_ = 0;
    waiting_ = 0;
    // Producer and writer start on the same block: recvCurrent_ is where records are added,
    // recvHead_ and recvRead_ are how far they were read.
    recvHead_ = recvCurrent_;
    recvRead_ = 0;
    // The sent road takes its first block only when something is pushed.
    current_ = nullptr;
    writeError_.clear();
    stopping_ = false;
    wakePending_ = false;
    lastSent_ = 0;
    origin_ = clock_();
    accepting_ = true;
  }
  receiving_.store(true, std::memory_order_release);
  running_.store(true, std::memory_order_release);
  // Started last: the thread uses the blocks, the file and the id tables without a lock, so they
  // must be complete by now.
  thread_ = std::thread([this] { run(); });
  return {};
}

void TCaptureWriter::Stop() {
  // A joinable thread is the sign of a running capture, which makes a second Stop do nothing.
  if (!thread_.joinable()) return;
  receiving_.store(false, std::memory_order_release);
  {
    std::lock_guard lock(mutex_);
    // Both flags change under one lock. The batch that sees stopping_ therefore also takes the
    // last pushed record, as none can follow it.
    accepting_ = false;
    stopping_ = true;
  }
  wake_.notify_one();
  thread_.join();
  // After the join this thread alone uses the file. The total is known only now, so it forms the
  // last line, where the reader's Lost() picks it up.
  if (const uint64_t lost = lost_.load(std::memory_order_relaxed); lost > 0 && !failed_) {
    std::string line = "# Verloren: ";
    appendNumber(line, lost);
    line += '\n';
    writeOut(line);
  }
  int closed = 0;
  errno = 0;
  if (gzip_)
    closed = gzclose(static_cast<gzFile>(file_)) == Z_OK ? 0 : -1;
  else
    closed = std::fclose(static_cast<std::FILE*>(file_));
  file_ = nullptr;
  // An earlier error is kept: the first reason is the useful one.
  if (closed != 0 && !failed_) {
    std::lock_guard lock(mutex_);
    writeError_ = systemReason(errno ? errno : EIO);
  }
  {
    std::lock_guard lock(mutex_);
    free_.clear();
    full_.clear();
    current_ = nullptr;
  }
  recvCurrent_ = recvHead_ = nullptr;
  // The blocks go only after the lists and pointers into them are cleared.
  storage_.clear();
  running_.store(false, std::memory_order_release);
}

std::string TCaptureWriter::WriteError() const {
  std::lock_guard lock(mutex_);
  return writeError_;
}

void TCaptureWriter::Received(const void* port, std::string_view instruction, int64_t at) {
  received(TKind::Received, port, 0, instruction, at);
}
void TCaptureWriter::ReceivedValue(const void* port, int32_t channel, double value, int64_t at) {
  // The eight raw bytes of the double are stored; turning them into digits is left to the writer
  // thread.
  received(TKind::Value, port, channel, std::string_view(reinterpret_cast<const char*>(&value), sizeof value), at);
}
void TCaptureWriter::ReceivedText(const void* port, int32_t channel, std::string_view text, int64_t at) {
  received(TKind::Text, port, channel, text, at);
}
void TCaptureWriter::ConsoleLine(const void* port, std::string_view line, int64_t at) {
  received(TKind::Console, port, 0, line, at);
}
void TCaptureWriter::Sent(const void* port, std::string_view text) { push(TKind::Sent, port, text); }

void TCaptureWriter::DescribePort(const void* port, std::string_view description) {
  std::lock_guard lock(mutex_);
  // Kept even while nothing is recorded, so a later Start knows the ports already connected.
  descriptions_[port] = std::string(description);  // for the next start
  if (accepting_) pushLocked(TKind::Describe, port, description);
}

void TCaptureWriter::ForgetPort(const void* port) {
  std::lock_guard lock(mutex_);
  descriptions_.erase(port);
  // In time order, so the records before it keep the old port's id.
  if (accepting_) pushLocked(TKind::Forget, port, {});
}

// Appends a record without a lock. recvCurrent_ and recvUsed_ are plain fields, so these calls
// must not overlap each other, nor run while Start or Stop replaces the blocks.
void TCaptureWriter::received(TKind kind, const void* port, int32_t channel, std::string_view bytes, int64_t at) {
  if (!receiving_.load(std::memory_order_relaxed)) return;
  const size_t need = sizeof(TRecord) + padded(bytes.size());
  // A record larger than a block could never fit and is dropped at once. Otherwise a new block is
  // asked for only when the current one lacks room.
  if (need > BlockBytes || (recvUsed_ + need > BlockBytes && !nextReceivedBlock())) {
    lost_.fetch_add(1, std::memory_order_relaxed);
    return;
  }
  // A time passed in must come from the same clock as clock_, since origin_ is subtracted from
  // both.
  const TRecord r{(at == ClockNow ? clock_() : at) - origin_, port, static_cast<uint32_t>(bytes.size()),
                  static_cast<uint16_t>(channel), kind};
  unsigned char* to = recvCurrent_->Bytes + recvUsed_;
  std::memcpy(to, &r, sizeof r);
  if (!bytes.empty()) std::memcpy(to + sizeof r, bytes.data(), bytes.size());
  recvUsed_ += need;
  // A plain store on most processors; the writer reads it only per batch.
  recvCurrent_->Used.store(recvUsed_, std::memory_order_release);
}

TCaptureWriter::TBlock* TCaptureWriter::nextReceivedBlock() {
  std::lock_guard lock(mutex_);
  // The current block stays in place, so a later, shorter record may still fit and a longer one
  // tries again. The writer is woken to return blocks.
  if (free_.empty()) {
    wakePending_ = true;
    wake_.notify_one();
    return nullptr;
  }
  blockFilledLocked();
  TBlock* b = free_.back();
  free_.pop_back();
  // Blocks of the received road come back with their old length and link, so both are reset before
  // the block is linked in.
  b->Used.store(0, std::memory_order_relaxed);
  b->Next.store(nullptr, std::memory_order_relaxed);
  // Published after the old block's last length: the writer that sees the
  // link sees that block whole.
  recvCurrent_->Next.store(b, std::memory_order_release);
  recvCurrent_ = b;
  recvUsed_ = 0;
  return b;
}

void TCaptureWriter::blockFilledLocked() {
  // Wakes the writer early once half of the blocks have filled since its last turn: with 8 blocks,
  // at the fourth. wakePending_ keeps further blocks from signalling again.
  if (++waiting_ * 2 >= blocks_ && !wakePending_) {
    wakePending_ = true;
    wake_.notify_one();
  }
}

void TCaptureWriter::push(TKind kind, const void* port, std::string_view bytes) {
  std::lock_guard lock(mutex_);
  if (accepting_ && !pushLocked(kind, port, bytes)) lost_.fetch_add(1, std::memory_order_relaxed);
}

// The caller holds mutex_. False means there was no room; push() counts that as lost.
bool TCaptureWriter::pushLocked(TKind kind, const void* port, std::string_view bytes) {
  const size_t need = sizeof(TRecord) + padded(bytes.size());
  if (need > BlockBytes) return false;
  size_t used = current_ ? current_->Used.load(std::memory_order_relaxed) : 0;
  if (!current_ || used + need > BlockBytes) {
    if (current_) {
      // The full block is queued even if no free one follows; current_ is then null and the next
      // push tries free_ again.
      full_.push_back(current_);
      current_ = nullptr;
      blockFilledLocked();
    }
    if (free_.empty()) {
      wakePending_ = true;
      wake_.notify_one();
      return false;
    }
    current_ = free_.back();
    free_.pop_back();
    used = 0;
  }
  // The time is taken under the lock and never falls, so this road stays sorted even with several
  // senders. formatBatch relies on that.
  lastSent_ = std::max(lastSent_, clock_() - origin_);
  const TRecord r{lastSent_, port, static_cast<uint32_t>(bytes.size()), 0, kind};
  unsigned char* to = current_->Bytes + used;
  std::memcpy(to, &r, sizeof r);
  if (!bytes.empty()) std::memcpy(to + sizeof r, bytes.data(), bytes.size());
  // Relaxed is enough, because the writer takes this block under the same mutex.
  current_->Used.store(used + need, std::memory_order_relaxed);
  return true;
}

void TCaptureWriter::run() {
#ifdef __linux__
  pthread_setname_np(pthread_self(), "mx-capture");
#endif
  std::vector<TBlock*> sent, done;
  sent.reserve(storage_.size());
  done.reserve(storage_.size());
  std::string text;
  text.reserve(4 * BlockBytes);
  auto lastFlush = std::chrono::steady_clock::now();
  for (;;) {
    // Called without the lock before each batch, so producers go on while it runs.
    if (BatchGate) BatchGate();
    bool stopping = false;
    {
      std::unique_lock lock(mutex_);
      // Also ends after 100 ms without a signal, so a few records in a block that never fills
      // still reach the file.
      wake_.wait_for(lock, kTurn, [this] { return stopping_ || wakePending_; });
      wakePending_ = false;
      waiting_ = 0;
      // `sent` is empty here, so the swap takes all full blocks and keeps the lock short.
      sent.swap(full_);
      // A partly filled block is taken too; the next push starts a fresh one.
      if (current_ && current_->Used.load(std::memory_order_relaxed) > 0) {
        sent.push_back(current_);
        current_ = nullptr;
      }
      stopping = stopping_;
    }
    // The received road up to what is published now; blocks the producer
    // has left are given back once formatted. The chain is no longer than
    // the blocks there are, so a flood cannot keep this going.
    recvRecords_.clear();
    for (;;) {
      // The link is read before the length. If it is set, the old block's length is final; read
      // the other way round, records added in between would be skipped when moving on.
      TBlock* next = recvHead_->Next.load(std::memory_order_acquire);
      const size_t used = recvHead_->Used.load(std::memory_order_acquire);
      // Starts where the last batch ended, since the producer may still be adding to this block.
      for (size_t pos = recvRead_; pos < used;) {
        recvRecords_.push_back(recvHead_->Bytes + pos);
        TRecord r;
        std::memcpy(&r, recvHead_->Bytes + pos, sizeof r);
        pos += sizeof r + padded(r.Length);
      }
      recvRead_ = used;
      if (!next) break;
      // Not given back yet: recvRecords_ points into its bytes until formatBatch is done.
      done.push_back(recvHead_);
      recvHead_ = next;
      recvRead_ = 0;
    }
    text.clear();
    formatBatch(sent, text);
    // After a failed write nothing more is written, but batches are still taken, so the producers
    // keep getting blocks.
    if (!failed_ && !writeOut(text)) {
      failed_ = true;
      std::lock_guard lock(mutex_);
      writeError_ = systemReason(errno ? errno : EIO);
    }
    {
      std::lock_guard lock(mutex_);
      for (TBlock* b : sent) {
        b->Used.store(0, std::memory_order_relaxed);
        free_.push_back(b);
      }
      for (TBlock* b : done) free_.push_back(b);
    }
    sent.clear();
    done.clear();
    const auto now = std::chrono::steady_clock::now();
    // Flushes at most once per turn, however often a flood wakes the thread, as each flush costs
    // gzip compression. The last batch is flushed regardless.
    if (stopping || now - lastFlush >= kTurn) {
      if (!failed_ && !flushOut()) {
        failed_ = true;
        std::lock_guard lock(mutex_);
        writeError_ = systemReason(errno ? errno : EIO);
      }
      lastFlush = now;
    }
    if (stopping) return;
  }
}

// Merges the two roads like sorted lists. Received at 400 and 600 and sent at 500 and 600 come out
// as 400, 500, sent 600, received 600.
void TCaptureWriter::formatBatch(const std::vector<TBlock*>& sent, std::string& out) {
  sentRecords_.clear();
  for (const TBlock* b : sent) {
    const size_t used = b->Used.load(std::memory_order_relaxed);
    for (size_t pos = 0; pos < used;) {
      sentRecords_.push_back(b->Bytes + pos);
      TRecord r;
      std::memcpy(&r, b->Bytes + pos, sizeof r);
      pos += sizeof r + padded(r.Length);
    }
  }
  // Each road is in time order; merged, a port's name comes before its
  // data at the same microsecond.
  auto micros = [](const unsigned char* at) {
    int64_t t;
    // Reads only the start of the record, so Micros must stay the first member of TRecord.
    std::memcpy(&t, at, sizeof t);
    return t;
  };
  size_t i = 0, j = 0;
  while (i < recvRecords_.size() || j < sentRecords_.size()) {
    const bool takeSent = j < sentRecords_.size() &&
                          (i == recvRecords_.size() || micros(sentRecords_[j]) <= micros(recvRecords_[i]));
    formatRecord(takeSent ? sentRecords_[j++] : recvRecords_[i++], out);
  }
}

// Gives a port its number on first use and writes its P line into `out`, because the reader
// refuses data of an undescribed port. Call it before any part of the data line is appended. No
// port, or more than kMaxPortId of them, gives 0.
int TCaptureWriter::portId(const void* port, std::string& out) {
  if (!port) return 0;
  if (const auto it = ids_.find(port); it != ids_.end()) return it->second;
  if (nextId_ > kMaxPortId) return 0;
  const int id = nextId_++;
  ids_.emplace(port, id);
  const auto known = known_.find(port);
  out += "P ";
  appendNumber(out, id);
  out += ' ';
  Escape(known != known_.end() ? std::string_view(known->second) : std::string_view("Schnittstelle"), out);
  out += '\n';
  return id;
}

void TCaptureWriter::formatRecord(const unsigned char* at, std::string& out) {
  TRecord r;
  std::memcpy(&r, at, sizeof r);
  const std::string_view bytes(reinterpret_cast<const char*>(at + sizeof r), r.Length);
  if (r.Kind == TKind::Forget) {
    // The number is not used again: if the port with id 3 is forgotten and a new one appears at
    // the same address, that one gets a fresh id and its own P line.
    ids_.erase(r.Port);
    known_.erase(r.Port);
    return;
  }
  if (r.Kind == TKind::Describe) {
    // Writes nothing itself. The name is used when the port's P line is made, at its first data.
    known_[r.Port] = std::string(bytes);
    return;
  }
  const int id = portId(r.Port, out);
  // A sent record may be stamped a little after a received one that was
  // published later: the file's times never go back.
  lastWritten_ = std::max(lastWritten_, r.Micros);
  appendNumber(out, lastWritten_);
  out += ' ';
  appendNumber(out, id);
  switch (r.Kind) {
    case TKind::Received:
      out += " E ";
      Escape(bytes, out);
      break;
    case TKind::Value: {
      out += " E #";
      appendNumber(out, r.Channel);
      out += 'F';
      double value = 0;
      std::memcpy(&value, bytes.data(), std::min(bytes.size(), sizeof value));
      char buf[40];
      // 17 significant digits bring any double back exactly. Channel 12 with 0.5 becomes
      // "#12F0.5;".
      const auto res = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::general, 17);
      out.append(buf, res.ptr);
      out += ';';
      break;
    }
    case TKind::Text:
      out += " E #";
      appendNumber(out, r.Channel);
      out += 'S';
      Escape(bytes, out);
      out += ';';
      break;
    case TKind::Console:
      out += " K ";
      Escape(bytes, out);
      break;
    case TKind::Sent:
      out += " S ";
      Escape(bytes, out);
      break;
    // Both returned above; listed so that the switch covers these kinds too.
    case TKind::Forget:
    case TKind::Describe:
      break;
  }
  out += '\n';
  written_.fetch_add(1, std::memory_order_relaxed);
}

// Appends to `out` without clearing it. A tab becomes "\x09"; bytes from 0x80 on pass unchanged,
// so UTF-8 text stays readable. No raw line end remains, which keeps one record on one line.
void TCaptureWriter::Escape(std::string_view text, std::string& out) {
  static constexpr char hex[] = "0123456789ABCDEF";
  for (const char ch : text) {
    // Unsigned, because a negative char would pass the test for control characters below.
    const auto c = static_cast<unsigned char>(ch);
    if (c == '\\') {
      out += "\\\\";
    } else if (c == '\n') {
      out += "\\n";
    } else if (c == '\r') {
      out += "\\r";
    } else if (c < 0x20 || c == 0x7F) {
      out += "\\x";
      out += hex[c >> 4];
      out += hex[c & 0xF];
    } else {
      out += ch;
    }
  }
}

// Needs no lock: Start and Stop call it only while the thread is not running. errno is cleared so
// that the caller's message does not show an older error.
bool TCaptureWriter::writeOut(const std::string& text) {
  if (text.empty()) return true;
  errno = 0;
  if (gzip_) {
    return gzwrite(static_cast<gzFile>(file_), text.data(), static_cast<unsigned>(text.size())) ==
           static_cast<int>(text.size());
  }
  return std::fwrite(text.data(), 1, text.size(), static_cast<std::FILE*>(file_)) == text.size();
}

bool TCaptureWriter::flushOut() {
  errno = 0;
  // A sync flush ends the compressed data on a byte boundary, so what was written so far can be
  // unpacked even if the file is never closed properly.
  if (gzip_) return gzflush(static_cast<gzFile>(file_), Z_SYNC_FLUSH) == Z_OK;
  return std::fflush(static_cast<std::FILE*>(file_)) == 0;
}
