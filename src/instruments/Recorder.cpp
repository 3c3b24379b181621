#include "instruments/Recorder.h"

#include <QFileInfo>
#include <QLocale>
#include <algorithm>
#include <cerrno>
#include <charconv>

#ifdef Q_OS_UNIX
#include <sys/stat.h>
#include <unistd.h>
#endif

#include "instruments/CompareTimer.h"
#include "instruments/RecordTarget.h"
#include "link/Convert.h"
#include "project/FileLoad.h"
#include "base/DebugTrace.h"

TRecorder::TClock TRecorder::TestClock;
TRecorder::TWallClock TRecorder::TestWallClock;
std::function<int(const QString&, bool, QString&)> TRecorder::TestOpen;

namespace {
// A batch is handed to the system when it reaches this size, and at the end
// of every drain.
constexpr size_t kBatchBytes = 1 << 20;
// The writer drains at least this often between screen ticks.
constexpr auto kWriterPeriod = std::chrono::milliseconds(50);

void appendInt(std::string& out, int64_t v) {
  char buf[24];
  const auto r = std::to_chars(buf, buf + sizeof buf, v);
  out.append(buf, static_cast<size_t>(r.ptr - buf));
}

// Seconds with two decimals ("0.00"), rounded half up from milliseconds.
void appendSeconds(std::string& out, int64_t ms, char separator) {
  const int64_t centis = (std::max<int64_t>(ms, 0) + 5) / 10;
  appendInt(out, centis / 100);
  out.push_back(separator);
  const int64_t frac = centis % 100;
  out.push_back(static_cast<char>('0' + frac / 10));
  out.push_back(static_cast<char>('0' + frac % 10));
}

QString quoted(const QString& name) { return QStringLiteral("„") + name + QStringLiteral("“"); }
}  // namespace

TRecorder::TRecorder(size_t maxEntries)
    : clock_(TestClock ? TestClock : TClock(&TCompareTimer::TickCount64)), queue_(maxEntries) {}

TRecorder::~TRecorder() { Stop(); }

const char* TRecorder::LineEnd() {
#ifdef Q_OS_WIN
  return "\r\n";
#else
  return "\n";
#endif
}

QString TRecorder::HeaderLine(const QDateTime& now, const QLocale& locale) {
  QString date = locale.dateFormat(QLocale::ShortFormat);
  if (!date.contains(QStringLiteral("yyyy"))) date.replace(QStringLiteral("yy"), QStringLiteral("yyyy"));
  QString time = locale.timeFormat(QLocale::LongFormat);
  // The long form ends with the time zone; a record needs the clock time.
  time.remove(QLatin1Char('t'));
  time = time.trimmed();
  return QStringLiteral("--- ") + locale.toString(now.date(), date) + QLatin1Char(' ') +
         locale.toString(now.time(), time) + QStringLiteral(" ---");
}

void TRecorder::Push(double value) { queue_.Push(now(), value); }

bool TRecorder::Start(const QString& fileName) {
  Stop();
  fileName_ = fileName;
  {
    std::lock_guard lock(mutex_);
    problem_.clear();
    toldFailure_ = false;
    toldLost_ = false;
    toldVanished_ = false;
    lostBefore_ = queue_.Lost();
    lostTraced_ = 0;
  }
  failed_ = false;
  notWritten_.store(0, std::memory_order_relaxed);
  const bool append = IsNotFirstSession;
  QString why;
  if (!openFile(append, why)) {
    fail(QStringLiteral("kann nicht geöffnet werden"), errno, why);
    CmdLn("File open error");
    return false;
  }
  whole_ = file_.size();
  int64_t zero = now();
  std::string head;
  if (append) {
    zero -= TimeOffset;
  } else {
    ZNummer = 0;
    TimeOffset = 0;
    if (CSVFile.load(std::memory_order_relaxed)) (head += "sep=;") += LineEnd();
  }
  const QDateTime wall = TestWallClock ? TestWallClock() : QDateTime::currentDateTime();
  (head += HeaderLine(wall, QLocale()).toStdString()) += LineEnd();
  int64_t lines = 0;
  if (!writeBytes(head.data(), static_cast<qint64>(head.size()), lines)) {
    file_.close();
    CmdLn("File open error");
    return false;
  }
  IsNotFirstSession = true;
  ZeroTimestamp = zero;
  CmdLn("File opened");
  stop_ = false;
  writer_ = std::thread([this] { run(); });
  return true;
}

// Opened without blocking and only as a regular file: a named pipe or a
// device named by a project would otherwise hold the UI thread in open(),
// or be written to.
bool TRecorder::openFile(bool append, QString& why) {
  errno = 0;
#ifdef Q_OS_UNIX
  const int fd = TestOpen ? TestOpen(fileName_, append, why) : OpenRecordFile(fileName_, append, why);
  if (fd < 0) return false;
  const QIODevice::OpenMode mode = QIODevice::WriteOnly | QIODevice::Unbuffered | (append ? QIODevice::Append : QIODevice::OpenMode());
  if (!file_.open(fd, mode, QFileDevice::AutoCloseHandle)) {
    ::close(fd);
    return false;
  }
  struct stat st {};
  if (::fstat(fd, &st) == 0) {
    device_ = static_cast<uint64_t>(st.st_dev);
    inode_ = static_cast<uint64_t>(st.st_ino);
  }
  return true;
#else
  why = SpecialFileKind(fileName_);
  if (!why.isEmpty()) {
    why = QStringLiteral("Sie ist ") + why + QStringLiteral(", keine gewöhnliche Datei.");
    return false;
  }
  file_.setFileName(fileName_);
  return file_.open(QIODevice::WriteOnly | QIODevice::Unbuffered | (append ? QIODevice::Append : QIODevice::Truncate));
#endif
}

// Writer thread: a file deleted or replaced while recording would take the
// lines into the void (or into a file nobody looks at). The recording goes
// on in a new file under the name, with a header, and the user is told
// once. What is there under the name now is appended to, never emptied.
void TRecorder::watchFile() {
#ifdef Q_OS_UNIX
  if (failed_ || !file_.isOpen()) return;
  struct stat open {};
  struct stat named {};
  const bool gone = ::fstat(file_.handle(), &open) == 0 && open.st_nlink == 0;
  const int rc = ::stat(QFile::encodeName(fileName_).constData(), &named);
  const bool replaced = rc == 0 && (static_cast<uint64_t>(named.st_dev) != device_ ||
                                    static_cast<uint64_t>(named.st_ino) != inode_);
  const bool missing = rc != 0 && errno == ENOENT;
  if (!gone && !replaced && !missing) return;
  CmdLn("Filerec: file vanished, reopening ", fileName_.toStdString());
  file_.close();
  QString why;
  if (!openFile(true, why)) {
    failed_ = true;
    fail(QStringLiteral("verschwand während der Aufzeichnung und kann nicht neu angelegt werden"), errno, why);
    return;
  }
  whole_ = file_.size();
  std::string head;
  if (whole_ == 0 && CSVFile.load(std::memory_order_relaxed)) (head += "sep=;") += LineEnd();
  const QDateTime wall = TestWallClock ? TestWallClock() : QDateTime::currentDateTime();
  (head += HeaderLine(wall, QLocale()).toStdString()) += LineEnd();
  int64_t lines = 0;
  if (!writeBytes(head.data(), static_cast<qint64>(head.size()), lines)) return;
  const QString message = QStringLiteral("Die Datei ") + quoted(QFileInfo(fileName_).absoluteFilePath()) +
                          QStringLiteral(" wurde während der Aufzeichnung gelöscht oder ersetzt. Die Aufzeichnung "
                                         "geht in einer neuen Datei unter demselben Namen weiter.");
  std::lock_guard lock(mutex_);
  if (toldVanished_) return;
  toldVanished_ = true;
  if (!problem_.empty()) problem_ += ' ';
  problem_ += message.toStdString();
#endif
}

void TRecorder::Stop() {
  if (!writer_.joinable()) return;
  {
    std::lock_guard lock(mutex_);
    stop_ = true;
  }
  wake_.notify_one();
  writer_.join();
  TimeOffset = now() - ZeroTimestamp;
  file_.close();
  CmdLn(file_.error() == QFileDevice::NoError ? "File closed" : "File close error");
}

void TRecorder::Tick() {
  if (!writer_.joinable()) {
    // No file open: what came is dropped.
    queue_.Drain([](const TRecordEntry*, size_t) {});
    return;
  }
  {
    std::lock_guard lock(mutex_);
    ++requested_;
  }
  wake_.notify_one();
}

void TRecorder::Sync() {
  if (!writer_.joinable()) return;
  std::unique_lock lock(mutex_);
  const uint64_t target = ++requested_;
  wake_.notify_one();
  done_.wait(lock, [&] { return served_ >= target || !writer_.joinable(); });
}

std::string TRecorder::TakeProblem() {
  std::lock_guard lock(mutex_);
  std::string told;
  told.swap(problem_);
  const uint64_t lost = queue_.Lost();
  if (lost > lostBefore_ + lostTraced_) {
    lostTraced_ = lost - lostBefore_;
    CmdLn("Filerec: values lost: ", lostTraced_);
    if (!toldLost_) {
      toldLost_ = true;
      if (!told.empty()) told += ' ';
      told += std::to_string(lostTraced_) +
              " Werte gingen verloren, weil die Datei nicht schnell genug geschrieben werden konnte.";
    }
  }
  return told;
}

void TRecorder::run() {
  for (;;) {
    uint64_t serving;
    bool stopping;
    {
      std::unique_lock lock(mutex_);
      wake_.wait_for(lock, kWriterPeriod, [&] { return stop_ || requested_ != served_; });
      serving = requested_;
      stopping = stop_;
    }
    watchFile();
    writeAvailable();
    {
      std::lock_guard lock(mutex_);
      served_ = serving;
    }
    done_.notify_all();
    if (stopping) return;
  }
}

void TRecorder::writeAvailable() {
  const bool csv = CSVFile.load(std::memory_order_relaxed);
  const bool ordinal = HasOrdinal.load(std::memory_order_relaxed);
  const bool stamp = HasTimestamp.load(std::memory_order_relaxed);
  const char sep = csv ? ';' : ' ';
  const char point = DecimalSeparator();
  const char* end = LineEnd();
  batch_.clear();
  batchFirst_ = ZNummer;
  queue_.Drain([&](const TRecordEntry* e, size_t n) {
    for (size_t i = 0; i < n; ++i) {
      if (failed_) {
        notWritten_.fetch_add(n - i, std::memory_order_release);
        return;
      }
      ++ZNummer;
      if (ordinal) {
        appendInt(batch_, ZNummer);
        batch_.push_back(sep);
      }
      if (stamp) {
        appendSeconds(batch_, e[i].Time - ZeroTimestamp, point);
        batch_.push_back(sep);
      }
      AppendFromDouble(batch_, e[i].Value);
      if (csv) batch_.push_back(';');
      batch_ += end;
      if (batch_.size() >= kBatchBytes) writeBatch();
    }
  });
  writeBatch();
}

bool TRecorder::writeBatch() {
  if (batch_.empty() || failed_) return !failed_;
  int64_t lines = 0;
  const bool ok = writeBytes(batch_.data(), static_cast<qint64>(batch_.size()), lines);
  // The numbers of lines that did not reach the file are given again.
  ZNummer = batchFirst_ + lines;
  batch_.clear();
  batchFirst_ = ZNummer;
  return ok;
}

// A short write is retried once for the rest, so the system says why it
// stopped; then the file is cut back to its last whole line. `lines` is
// the number of whole lines that stay.
bool TRecorder::writeBytes(const char* bytes, qint64 size, int64_t& lines) {
  qint64 done = 0;
  int err = 0;
  for (int attempt = 0; done < size && attempt < 2; ++attempt) {
    errno = 0;
    const qint64 n = file_.write(bytes + done, size - done);
    err = errno;
    if (n <= 0) break;
    done += n;
  }
  if (done == size) {
    whole_ += size;
    lines = std::count(bytes, bytes + size, '\n');
    return true;
  }
  qint64 keep = 0;
  lines = 0;
  for (qint64 i = 0; i < done; ++i)
    if (bytes[i] == '\n') {
      keep = i + 1;
      ++lines;
    }
  if (keep < done && !file_.resize(whole_ + keep)) CmdLn("Filerec: cannot cut back to ", whole_ + keep);
  whole_ += keep;
  failed_ = true;
  fail(QStringLiteral("kann nicht geschrieben werden"), err);
  return false;
}

void TRecorder::fail(const QString& what, int err, const QString& given) {
  TFileFailure why = ClassifyFileFailure(err, fileName_, 0, true);
  // Qt reports a full disk as a resource error where errno got lost.
  if (why == TFileFailure::None)
    why = file_.error() == QFileDevice::ResourceError ? TFileFailure::DiskFull : TFileFailure::WriteError;
  QString reason = given.isEmpty() ? FileFailureReason(why, file_.errorString().toStdString()) : given;
#ifdef EFBIG
  // A long run on a FAT-formatted stick meets its 4 GiB limit.
  if (err == EFBIG) reason = QStringLiteral("Die Datei hat die größte Länge erreicht, die das Dateisystem erlaubt.");
#endif
  if (reason.isEmpty()) reason = QStringLiteral("Unbekannter Fehler.");
  const QString message = QStringLiteral("Die Datei ") + quoted(QFileInfo(fileName_).absoluteFilePath()) +
                          QLatin1Char(' ') + what + QStringLiteral(": ") + reason +
                          QStringLiteral(" Bis zum nächsten Verbinden wird nichts aufgezeichnet.");
  CmdLn("Filerec: ", message.toStdString());
  std::lock_guard lock(mutex_);
  if (toldFailure_) return;
  toldFailure_ = true;
  if (!problem_.empty()) problem_ += ' ';
  problem_ += message.toStdString();
}
