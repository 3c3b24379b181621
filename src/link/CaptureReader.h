#pragma once
// Reads a capture file ("MXCAP 1 …"): what ports received and sent during a
// session, line by line with its time, so a replay can hand it to the
// decoder again. The file is streamed in chunks (plain or gzip, told by its
// content), never loaded whole; a line longer than MaxLineBytes, a damaged
// or truncated file end a reading with the 1-based line number and a German
// reason. A file whose first line is not a capture header is refused before
// any entry is read.
//
// No widgets, no threads of its own: the replay port's thread owns one.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

// One data line.
struct TCaptureEntry {
  int64_t Micros = 0;  // since the capture began
  int32_t Port = 0;    // 0: all ports
  char Tag = 'E';      // 'E' received, 'K' console line, 'S' sent
  std::string Payload;  // unescaped
};

// Where the bytes come from: a file (plain or gzip) or memory (tests, the
// fuzzer). Read returns the bytes read, 0 at the end, -1 on damage.
class TCaptureSource {
 public:
  virtual ~TCaptureSource() = default;
  virtual long Read(char* buffer, size_t size) = 0;
};

class TCaptureReader {
 public:
  static constexpr size_t MaxLineBytes = size_t{1} << 20;
  static constexpr int32_t MaxPortId = 999;

  TCaptureReader();
  ~TCaptureReader();
  TCaptureReader(const TCaptureReader&) = delete;
  TCaptureReader& operator=(const TCaptureReader&) = delete;

  // Opens the file and reads its header. False with `why` (German) for a
  // file that is missing, unreadable, not a regular file or no capture.
  bool Open(const std::string& path, std::string& why);
  // The same over bytes in memory (kept by the caller while reading).
  bool OpenMemory(std::string_view bytes, std::string& why);

  // The next data line (comments and port lines are taken on the way).
  // False at the end of the file or at the first damage: Damaged() tells
  // which, Error() why ("Zeile 17: unbekannte Kennung").
  bool Next(TCaptureEntry& entry);

  bool Damaged() const { return !error_.empty(); }
  const std::string& Error() const { return error_; }
  // The line last read, 1-based (the header is line 1).
  int64_t LineNumber() const { return line_; }

  // From the header.
  const std::string& StartText() const { return start_; }
  const std::string& ProjectName() const { return project_; }
  // A port's description from its P line; empty when there was none yet.
  std::string PortDescription(int32_t id) const;
  // "# Verloren: <n>" of the writer, 0 when the file says nothing of it.
  uint64_t Lost() const { return lost_; }

  // Reverses the file's escapes (\\ \n \r \xHH) into `out`; false on any
  // other backslash sequence.
  static bool Unescape(std::string_view text, std::string& out);

 private:
  bool start(std::string& why);
  // The next line without its LF into line_ text; false at the end or on
  // damage (error_ set).
  bool readLine(std::string_view& text);
  bool fail(std::string reason);
  bool parseHeader(std::string_view text, std::string& why);
  bool parsePortLine(std::string_view text);
  bool parseData(std::string_view text, TCaptureEntry& entry);

  std::unique_ptr<TCaptureSource> source_;
  std::vector<char> chunk_;
  size_t chunkBegin_ = 0;
  size_t chunkEnd_ = 0;
  bool sourceDone_ = false;
  std::string lineBuf_;  // a line that spans chunks
  int64_t line_ = 0;
  int64_t lastMicros_ = 0;
  std::string error_;
  std::string start_;
  std::string project_;
  std::vector<std::string> ports_;  // index = id; empty: no P line
  uint64_t lost_ = 0;
};
