/*
 * Reads a capture as a stream of lines and turns its data lines into entries. Open and OpenMemory
 * each put a byte source in place and hand over to start(), which clears the state of an earlier
 * reading and checks the header. Next() then pulls lines through readLine(), which refills one
 * fixed chunk, and sorts them by their first character into data, comment and port lines. A port
 * line must come before the data that names its port, and times may not fall. Damage goes through
 * fail(), which drops the source, so later calls to Next() keep returning false.
 */
#include "link/CaptureReader.h"

#include <zlib.h>

#include <cerrno>
#include <cstring>

#ifndef _WIN32
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace {

// Size of the read chunk and of zlib's own buffer. A line may be longer: readLine() gathers it in
// lineBuf_.
constexpr size_t ChunkBytes = 64 * 1024;
constexpr std::string_view HeaderStart = "MXCAP ";
const char* const ForeignText = "Keine Mitschnitt-Datei (erste Zeile ist nicht „MXCAP 1 …“)";

// gzip or plain: zlib reads a file without the gzip magic as it is.
class TGzSource : public TCaptureSource {
 public:
  // Takes over the open handle; the destructor closes it together with its descriptor.
  explicit TGzSource(gzFile file) : file_(file) {}
  ~TGzSource() override { gzclose(file_); }
  long Read(char* buffer, size_t size) override {
    const int n = gzread(file_, buffer, static_cast<unsigned>(size));
    if (n < 0) return -1;
    if (n == 0) {
      // A gzip stream cut short ends without an error of its own.
      int code = Z_OK;
      (void)gzerror(file_, &code);
      if (code != Z_OK && code != Z_STREAM_END) return -1;
    }
    return n;
  }

 private:
  gzFile file_;
};

class TMemorySource : public TCaptureSource {
 public:
  // Keeps a view, not a copy: the bytes must outlive the reading.
  explicit TMemorySource(std::string_view bytes) : bytes_(bytes) {}
  long Read(char* buffer, size_t size) override {
    // pos_ never passes the end, so the difference cannot wrap. At the end it is 0, and so is the
    // result, which tells the reader to stop.
    const size_t n = std::min(size, bytes_.size() - pos_);
    std::memcpy(buffer, bytes_.data() + pos_, n);
    pos_ += n;
    return static_cast<long>(n);
  }

 private:
  std::string_view bytes_;
  size_t pos_ = 0;
};

// A decimal of 1..maxDigits digits at the front of `text`, up to the next
// blank (or the end with `lastField`); the rest after the blank stays in
// `text`.
bool takeNumber(std::string_view& text, size_t maxDigits, int64_t& value, bool lastField = false) {
  // The callers allow at most 18 digits, which always fit an int64_t. One digit too many stops the
  // loop on a digit where a blank is due, and the number is refused. "1500 2 E abc" gives 1500 and
  // leaves "2 E abc".
  size_t i = 0;
  value = 0;
  while (i < text.size() && text[i] >= '0' && text[i] <= '9' && i < maxDigits) value = value * 10 + (text[i++] - '0');
  if (i == 0) return false;
  if (i == text.size()) {
    text = {};
    // Nothing follows the number: right for a last field, but elsewhere the line lacks its next
    // field.
    return lastField;
  }
  if (text[i] != ' ') return false;
  text.remove_prefix(i + 1);
  return true;
}

// Upper case only, as the writer's Escape produces it; "\x0a" is refused.
int hexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

}  // namespace

TCaptureReader::TCaptureReader() = default;
TCaptureReader::~TCaptureReader() = default;

// Copies the runs between backslashes whole and decodes each escape on its own. On false, `out`
// holds what was decoded up to the bad sequence.
bool TCaptureReader::Unescape(std::string_view text, std::string& out) {
  out.clear();
  size_t i = 0;
  while (i < text.size()) {
    const size_t slash = text.find('\\', i);
    if (slash == std::string_view::npos) {
      out.append(text.substr(i));
      break;
    }
    out.append(text.substr(i, slash - i));
    // A lone backslash at the end has nothing to escape.
    if (slash + 1 >= text.size()) return false;
    const char c = text[slash + 1];
    if (c == '\\') {
      out += '\\';
      i = slash + 2;
    } else if (c == 'n') {
      out += '\n';
      i = slash + 2;
    } else if (c == 'r') {
      out += '\r';
      i = slash + 2;
    } else if (c == 'x' && slash + 3 < text.size() && hexDigit(text[slash + 2]) >= 0 &&
               hexDigit(text[slash + 3]) >= 0) {
      // "\x1B" gives 1 * 16 + 11 = 27. The bounds check in the condition comes before both digits
      // are read, so a cut "\x1" ends in the refusal below.
      out += static_cast<char>(hexDigit(text[slash + 2]) * 16 + hexDigit(text[slash + 3]));
      i = slash + 4;
    } else {
      return false;
    }
  }
  return true;
}

bool TCaptureReader::Open(const std::string& path, std::string& why) {
  source_.reset();
  if (path.empty()) {
    why = "Keine Mitschnitt-Datei angegeben";
    return false;
  }
#ifndef _WIN32
  // Without blocking: a named pipe or a device named here must not hold the
  // caller in open(); only a regular file is read.
  const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) {
    const int e = errno;
    why = e == ENOENT ? "Datei nicht gefunden"
                      : e == EACCES ? "keine Berechtigung zum Lesen" : std::string("lässt sich nicht lesen: ") + std::strerror(e);
    return false;
  }
  // Zeroed, so that a failed fstat leaves a mode that is not a folder and the message below reads
  // defined memory.
  struct stat st {};
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(fd);
    why = S_ISDIR(st.st_mode) ? "ist ein Ordner, keine Datei" : "ist keine gewöhnliche Datei";
    return false;
  }
  const int flags = ::fcntl(fd, F_GETFL);
  // The file is known to be regular now, so reads go back to the ordinary blocking mode.
  if (flags >= 0) ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
  gzFile file = gzdopen(fd, "rb");
  // gzdopen takes over the descriptor only when it succeeds; on failure it is still ours to close.
  if (!file) ::close(fd);
#else
  gzFile file = gzopen(path.c_str(), "rb");
#endif
  if (!file) {
    why = "lässt sich nicht lesen";
    return false;
  }
  // zlib accepts a buffer size only before the first read.
  gzbuffer(file, static_cast<unsigned>(ChunkBytes));
  source_ = std::make_unique<TGzSource>(file);
  return start(why);
}

bool TCaptureReader::OpenMemory(std::string_view bytes, std::string& why) {
  source_ = std::make_unique<TMemorySource>(bytes);
  return start(why);
}

// Makes the reader fit for reuse: all results of an earlier file are cleared before the new source
// is touched. On failure the source is dropped, so Next() returns false at once.
bool TCaptureReader::start(std::string& why) {
  chunk_.resize(ChunkBytes);
  chunkBegin_ = chunkEnd_ = 0;
  sourceDone_ = false;
  lineBuf_.clear();
  line_ = 0;
  lastMicros_ = 0;
  error_.clear();
  start_.clear();
  project_.clear();
  ports_.clear();
  lost_ = 0;
  // A foreign file is known by its first bytes: no need to look for the end
  // of a line that may be a megabyte of something else.
  while (chunkEnd_ < HeaderStart.size() && !sourceDone_) {
    // A source may return fewer bytes than asked for, so the pieces are joined until the six
    // header bytes are there. They stay in the chunk, and readLine() starts with them.
    const long n = source_->Read(chunk_.data() + chunkEnd_, chunk_.size() - chunkEnd_);
    if (n <= 0) sourceDone_ = true;
    else chunkEnd_ += static_cast<size_t>(n);
  }
  if (std::string_view(chunk_.data(), chunkEnd_).substr(0, HeaderStart.size()) != HeaderStart) {
    why = ForeignText;
    source_.reset();
    return false;
  }
  std::string_view header;
  if (!readLine(header) || !parseHeader(header, why)) {
    // parseHeader returns false without a reason of its own when a field is missing.
    if (why.empty()) why = ForeignText;
    source_.reset();
    return false;
  }
  return true;
}

// Expects "MXCAP 1 <start> <project>". The start text ends at the first blank; the rest, blanks
// included, is the project name.
bool TCaptureReader::parseHeader(std::string_view text, std::string& why) {
  text.remove_prefix(HeaderStart.size());
  const size_t v = text.find(' ');
  const std::string_view version = text.substr(0, v);
  if (version != "1") {
    // A short number is named in the message as an unsupported format; anything else in its place
    // marks a foreign file.
    bool digits = !version.empty() && version.size() < 10;
    for (const char c : version) digits = digits && c >= '0' && c <= '9';
    why = digits ? "Mitschnitt-Format " + std::string(version) + " wird nicht unterstützt (erste Zeile)" : ForeignText;
    return false;
  }
  if (v == std::string_view::npos) return false;
  text.remove_prefix(v + 1);
  const size_t s = text.find(' ');
  if (s == 0 || s == std::string_view::npos || s + 1 >= text.size()) return false;
  start_.assign(text.substr(0, s));
  const std::string_view project = text.substr(s + 1);
  // "-" stands for no project; project_ stays empty as start() left it.
  if (project == "-") return true;
  if (!Unescape(project, project_)) {
    why = "Zeile 1: ungültige Escape-Folge";
    return false;
  }
  return true;
}

// Returns false so that callers can leave with `return fail(...)`. line_ must already count the
// bad line, which is why readLine() raises it before it fails.
bool TCaptureReader::fail(std::string reason) {
  error_ = "Zeile " + std::to_string(line_) + ": " + std::move(reason);
  source_.reset();
  return false;
}

// Hands out a view into the chunk or into lineBuf_. It holds only until the next call, which may
// overwrite either; callers copy what they keep.
bool TCaptureReader::readLine(std::string_view& text) {
  if (!source_) return false;
  lineBuf_.clear();
  for (;;) {
    const char* begin = chunk_.data() + chunkBegin_;
    const size_t avail = chunkEnd_ - chunkBegin_;
    if (const void* lf = std::memchr(begin, '\n', avail)) {
      const size_t len = static_cast<size_t>(static_cast<const char*>(lf) - begin);
      ++line_;
      // The limit counts the whole line, with the part gathered from earlier chunks and a CR
      // before the LF.
      if (lineBuf_.size() + len > MaxLineBytes) return fail("länger als 1 MiB");
      chunkBegin_ += len + 1;
      if (lineBuf_.empty()) {
        text = std::string_view(begin, len);  // no copy: it lies whole in the chunk
      } else {
        lineBuf_.append(begin, len);
        text = lineBuf_;
      }
      // A file that went through a Windows editor: its CR LF ends a line as
      // LF does (a CR of the payload itself is written as "\r").
      if (!text.empty() && text.back() == '\r') text.remove_suffix(1);
      return true;
    }
    // No LF in the rest of the chunk: it moves to lineBuf_ before the chunk is refilled from its
    // start. If 10 bytes of a 50-byte line end the chunk, those 10 wait here and the other 40 are
    // appended on a later pass.
    lineBuf_.append(begin, avail);
    chunkBegin_ = chunkEnd_ = 0;
    // Checked before reading on, so a file without line ends cannot fill the memory.
    if (lineBuf_.size() > MaxLineBytes) {
      ++line_;
      return fail("länger als 1 MiB");
    }
    if (sourceDone_) {
      if (lineBuf_.empty()) {
        source_.reset();
        return false;  // the end, cleanly
      }
      ++line_;
      return fail("unvollständig, ohne Zeilenende (Datei abgeschnitten?)");
    }
    const long n = source_->Read(chunk_.data(), chunk_.size());
    if (n < 0) {
      ++line_;
      return fail("Datei beschädigt oder abgeschnitten");
    }
    if (n == 0) sourceDone_ = true;
    chunkEnd_ = static_cast<size_t>(n);
  }
}

bool TCaptureReader::parsePortLine(std::string_view text) {
  text.remove_prefix(2);  // "P "
  int64_t id = 0;
  if (!takeNumber(text, 3, id) || id < 1 || id > MaxPortId) return fail("ungültige P-Zeile");
  std::string description;
  if (!Unescape(text, description)) return fail("ungültige Escape-Folge");
  // Ports are indexed by id, so slot 0 stays empty. With ids up to MaxPortId the vector holds at
  // most 1000 strings.
  if (ports_.size() <= static_cast<size_t>(id)) ports_.resize(static_cast<size_t>(id) + 1);
  // A port described again (a writer that started anew) takes the newer text.
  ports_[static_cast<size_t>(id)] = description.empty() ? std::string("Schnittstelle") : std::move(description);
  return true;
}

bool TCaptureReader::parseData(std::string_view text, TCaptureEntry& entry) {
  int64_t micros = 0, id = 0;
  if (!takeNumber(text, 18, micros)) return fail("Zeitangabe fehlt oder ist keine Zahl");
  if (!takeNumber(text, 3, id)) return fail("Schnittstellen-Nummer fehlt oder ist ungültig");
  // The tag is one character, followed by a blank or the end of the line: "12 0 E" is a valid
  // entry with an empty payload.
  if (text.empty() || (text.size() > 1 && text[1] != ' ')) return fail("unbekannte Kennung");
  const char tag = text[0];
  if (tag != 'E' && tag != 'K' && tag != 'S') return fail("unbekannte Kennung");
  // Equal times are allowed; several records can fall in one microsecond.
  if (micros < lastMicros_) return fail("Zeit läuft rückwärts");
  // Id 0 means all ports and needs no P line. An empty slot marks a port never described, since
  // parsePortLine stores a default text for an empty description.
  if (id != 0 && (static_cast<size_t>(id) >= ports_.size() || ports_[static_cast<size_t>(id)].empty()))
    return fail("Schnittstelle " + std::to_string(id) + " ohne P-Zeile");
  if (!Unescape(text.size() > 2 ? text.substr(2) : std::string_view(), entry.Payload))
    return fail("ungültige Escape-Folge");
  // Reached only when the line is good. Until here a bad line may have changed the entry's
  // payload, but not its time, port or tag.
  lastMicros_ = micros;
  entry.Micros = micros;
  entry.Port = static_cast<int32_t>(id);
  entry.Tag = tag;
  return true;
}

bool TCaptureReader::Next(TCaptureEntry& entry) {
  std::string_view text;
  while (readLine(text)) {
    if (text.empty()) return fail("leere Zeile");
    const char c = text.front();
    if (c >= '0' && c <= '9') return parseData(text, entry);
    if (c == '#') {
      constexpr std::string_view lost = "# Verloren: ";
      if (text.substr(0, lost.size()) == lost) {
        int64_t n = 0;
        std::string_view rest = text.substr(lost.size());
        // Several such lines add up. One whose number cannot be read is passed over like any other
        // comment.
        if (takeNumber(rest, 18, n, true)) lost_ += static_cast<uint64_t>(n);
      }
      continue;
    }
    if (c == 'P' && text.size() > 2 && text[1] == ' ') {
      if (!parsePortLine(text)) return false;
      continue;
    }
    return fail("unbekannte Zeile");
  }
  return false;
}

std::string TCaptureReader::PortDescription(int32_t id) const {
  // The sign is tested first, because a negative id cast to size_t would become a huge index.
  if (id < 0 || static_cast<size_t>(id) >= ports_.size()) return {};
  return ports_[static_cast<size_t>(id)];
}
