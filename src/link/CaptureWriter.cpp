#include "link/CaptureWriter.h"

#include <pthread.h>
#include <sys/stat.h>
#include <zlib.h>

#include <QDateTime>
#include <cerrno>
#include <charconv>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>

namespace {

constexpr std::string_view kMagic = "MXCAP ";
constexpr auto kTurn = std::chrono::milliseconds(100);  // a batch at least this often
constexpr int kMaxPortId = 999;

int64_t steadyMicros() {
  return std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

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

void appendNumber(std::string& out, auto value) {
  char buf[32];
  const auto r = std::to_chars(buf, buf + sizeof buf, value);
  out.append(buf, r.ptr);
}

}  // namespace

TCaptureWriter::TCaptureWriter(TMicroClock clock, size_t blocks) : clock_(clock ? std::move(clock) : steadyMicros) {
  if (blocks < 2) blocks = 2;
  storage_.reserve(blocks);
  // Not zeroed: a page is touched only when a capture fills it.
  for (size_t i = 0; i < blocks; ++i) storage_.push_back(std::unique_ptr<TBlock>(new TBlock));
  free_.reserve(blocks);
  full_.reserve(blocks);
}

TCaptureWriter::~TCaptureWriter() { Stop(); }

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
  return n == static_cast<int>(kMagic.size()) && std::string_view(head, kMagic.size()) == kMagic ? TExisting::Capture
                                                                                                   : TExisting::Other;
}

std::string TCaptureWriter::Start(const std::string& path, const std::string& projectName,
                                  const std::string& startText) {
  Stop();
  if (path.empty()) return "Kein Dateiname angegeben";
  const std::filesystem::path p(path);
  const std::filesystem::path folder = p.has_parent_path() ? p.parent_path() : std::filesystem::path(".");
  std::error_code ec;
  if (!std::filesystem::is_directory(folder, ec)) return "Ordner nicht gefunden: " + folder.string();
  if (std::filesystem::exists(p, ec) && !std::filesystem::is_regular_file(p, ec)) return "Keine gewöhnliche Datei";
  switch (Existing(path)) {
    case TExisting::Other:
      return "Die Datei ist kein Mitschnitt und wird nicht überschrieben";
    case TExisting::Capture:
    case TExisting::None:
      break;
  }
  gzip_ = endsWithGz(path);
  errno = 0;
  if (gzip_) {
    file_ = gzopen(path.c_str(), "wb6");
  } else {
    std::FILE* f = std::fopen(path.c_str(), "wb");
    if (f) std::setvbuf(f, nullptr, _IOFBF, 1 << 16);
    file_ = f;
  }
  if (!file_) return systemReason(errno ? errno : EIO);

  std::string header = "MXCAP 1 ";
  header += startText.empty() ? QDateTime::currentDateTime().toString(Qt::ISODateWithMs).toStdString() : startText;
  header += ' ';
  if (projectName.empty())
    header += '-';
  else
    Escape(projectName, header);
  header += '\n';
  failed_ = false;
  if (!writeOut(header) || !flushOut()) {
    const std::string why = systemReason(errno ? errno : EIO);
    if (gzip_)
      gzclose(static_cast<gzFile>(file_));
    else
      std::fclose(static_cast<std::FILE*>(file_));
    file_ = nullptr;
    return why;
  }

  path_ = path;
  ids_.clear();
  {
    std::lock_guard lock(mutex_);
    known_ = descriptions_;
  }
  nextId_ = 1;
  written_.store(0, std::memory_order_relaxed);
  lost_.store(0, std::memory_order_relaxed);
  {
    std::lock_guard lock(mutex_);
    free_.clear();
    full_.clear();
    for (auto& b : storage_) {
      b->Used = 0;
      free_.push_back(b.get());
    }
    current_ = nullptr;
    writeError_.clear();
    stopping_ = false;
    origin_ = clock_();
    accepting_ = true;
  }
  running_.store(true, std::memory_order_release);
  thread_ = std::thread([this] { run(); });
  return {};
}

void TCaptureWriter::Stop() {
  if (!thread_.joinable()) return;
  {
    std::lock_guard lock(mutex_);
    accepting_ = false;
    stopping_ = true;
  }
  wake_.notify_one();
  thread_.join();
  if (const uint64_t lost = lost_.load(std::memory_order_relaxed); lost > 0 && !failed_) {
    std::string line = "# Verloren: ";
    appendNumber(line, lost);
    line += '\n';
    writeOut(line);
  }
  int closed = 0;
  if (gzip_)
    closed = gzclose(static_cast<gzFile>(file_)) == Z_OK ? 0 : -1;
  else
    closed = std::fclose(static_cast<std::FILE*>(file_));
  file_ = nullptr;
  if (closed != 0 && !failed_) {
    std::lock_guard lock(mutex_);
    writeError_ = systemReason(errno ? errno : EIO);
  }
  running_.store(false, std::memory_order_release);
}

std::string TCaptureWriter::WriteError() const {
  std::lock_guard lock(mutex_);
  return writeError_;
}

void TCaptureWriter::Received(const void* port, std::string_view instruction) {
  push(TKind::Received, port, 0, 0.0, instruction);
}
void TCaptureWriter::ReceivedValue(const void* port, int32_t channel, double value) {
  push(TKind::Value, port, channel, value, {});
}
void TCaptureWriter::ReceivedText(const void* port, int32_t channel, std::string_view text) {
  push(TKind::Text, port, channel, 0.0, text);
}
void TCaptureWriter::ConsoleLine(const void* port, std::string_view line) {
  push(TKind::Console, port, 0, 0.0, line);
}
void TCaptureWriter::Sent(const void* port, std::string_view text) { push(TKind::Sent, port, 0, 0.0, text); }

void TCaptureWriter::DescribePort(const void* port, std::string_view description) {
  std::lock_guard lock(mutex_);
  descriptions_[port] = std::string(description);  // for the next start
  if (accepting_) pushLocked(TKind::Describe, port, 0, 0.0, description);
}

void TCaptureWriter::ForgetPort(const void* port) {
  // In the queue, so the records before it keep the old port's id.
  push(TKind::Forget, port, 0, 0.0, {});
  std::lock_guard lock(mutex_);
  descriptions_.erase(port);
}

void TCaptureWriter::push(TKind kind, const void* port, int32_t channel, double value, std::string_view bytes) {
  std::lock_guard lock(mutex_);
  if (!accepting_) return;
  if (!pushLocked(kind, port, channel, value, bytes) && kind != TKind::Forget)
    lost_.fetch_add(1, std::memory_order_relaxed);
}

bool TCaptureWriter::pushLocked(TKind kind, const void* port, int32_t channel, double value,
                                std::string_view bytes) {
  const size_t need = sizeof(TRecord) + padded(bytes.size());
  if (need > BlockBytes) return false;
  if (!current_ || current_->Used + need > BlockBytes) {
    if (current_) {
      full_.push_back(current_);
      current_ = nullptr;
      wake_.notify_one();
    }
    if (free_.empty()) return false;
    current_ = free_.back();
    free_.pop_back();
  }
  // Taken under the lock: times in the file never go backwards.
  const TRecord r{clock_() - origin_, port, value, channel, static_cast<uint32_t>(bytes.size()), kind};
  unsigned char* at = current_->Bytes + current_->Used;
  std::memcpy(at, &r, sizeof r);
  if (!bytes.empty()) std::memcpy(at + sizeof r, bytes.data(), bytes.size());
  current_->Used += need;
  return true;
}

void TCaptureWriter::run() {
  pthread_setname_np(pthread_self(), "mx-capture");
  std::vector<TBlock*> batch;
  batch.reserve(storage_.size());
  std::string text;
  text.reserve(2 * BlockBytes);
  auto lastFlush = std::chrono::steady_clock::now();
  for (;;) {
    bool stopping = false;
    if (BatchGate) BatchGate();
    {
      std::unique_lock lock(mutex_);
      wake_.wait_for(lock, kTurn, [this] { return stopping_ || !full_.empty(); });
      batch.swap(full_);
      if (current_ && current_->Used > 0) {
        batch.push_back(current_);
        current_ = nullptr;
      }
      stopping = stopping_;
    }
    for (TBlock* b : batch) {
      text.clear();
      format(*b, text);
      if (!failed_ && !writeOut(text)) {
        failed_ = true;
        std::lock_guard lock(mutex_);
        writeError_ = systemReason(errno ? errno : EIO);
      }
    }
    {
      std::lock_guard lock(mutex_);
      for (TBlock* b : batch) {
        b->Used = 0;
        free_.push_back(b);
      }
    }
    batch.clear();
    const auto now = std::chrono::steady_clock::now();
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

void TCaptureWriter::format(const TBlock& block, std::string& out) {
  uint64_t lines = 0;
  for (size_t pos = 0; pos < block.Used;) {
    TRecord r;
    std::memcpy(&r, block.Bytes + pos, sizeof r);
    const std::string_view bytes(reinterpret_cast<const char*>(block.Bytes + pos + sizeof r), r.Length);
    pos += sizeof r + padded(r.Length);
    if (r.Kind == TKind::Forget) {
      ids_.erase(r.Port);
      continue;
    }
    if (r.Kind == TKind::Describe) {
      known_[r.Port] = std::string(bytes);
      continue;
    }
    const int id = portId(r.Port, out);
    appendNumber(out, r.Micros);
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
        char buf[40];
        const auto res = std::to_chars(buf, buf + sizeof buf, r.Value, std::chars_format::general, 17);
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
      case TKind::Forget:
      case TKind::Describe:
        break;
    }
    out += '\n';
    ++lines;
  }
  written_.fetch_add(lines, std::memory_order_relaxed);
}

void TCaptureWriter::Escape(std::string_view text, std::string& out) {
  static constexpr char hex[] = "0123456789ABCDEF";
  for (const char ch : text) {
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
  if (gzip_) return gzflush(static_cast<gzFile>(file_), Z_SYNC_FLUSH) == Z_OK;
  return std::fflush(static_cast<std::FILE*>(file_)) == 0;
}
