#pragma once
// How the terminal sheet's monitor shows the chunks of its log, free of
// widgets (the sheet puts the segments on screen, the tests read them):
//
// - "Zeilen": the device's own lines. LF, CR LF and a lone CR end a line
//   (a CR LF split across two reads too); a datagram's or message's end and
//   a change of direction end the row as well. Control characters show as
//   "·"; bytes that are no valid UTF-8 show as Latin-1 ("·" for its control
//   range); a row longer than MaxRowChars goes on in the next row.
// - "Hex": each chunk in rows of 16 bytes: the offset in its direction's
//   stream, the bytes in hex, the printable ASCII between bars.
//
// With time stamps each row starts with the local time of the chunk its
// first byte came in ("hh:mm:ss.zzz "); sent rows are marked with "→ "
// (received rows with two blanks in "Hex", so the columns stay aligned).

#include <QString>
#include <cstdint>
#include <vector>

#include "link/MonitorLog.h"

enum class TMonitorView : int32_t {
  Classic = 0,  // "80 Zeichen je Zeile": the classic terminal (TTerm)
  Lines = 1,    // "Zeilen"
  Hex = 2,      // "Hex"
};

struct TMonitorSegment {
  enum class TKind : uint8_t { Received, Sent, Stamp };
  TKind Kind = TKind::Received;
  QString Text;  // rows are separated by "\n"; the first continues the last row shown
};

class TMonitorRenderer {
 public:
  static constexpr int MaxRowChars = 512;
  static constexpr int HexBytesPerRow = 16;
  static inline const QString SentMark = QStringLiteral("\u2192 ");

  // Starts afresh (an empty screen).
  void Reset(TMonitorView view, bool stamps);
  TMonitorView View() const { return view_; }
  bool Stamps() const { return stamps_; }

  // Renders one chunk, its bytes at `data`, received or sent at `localMs`
  // (local wall-clock milliseconds), appending to `out`.
  void Feed(const TMonitorLog::TChunk& chunk, const char* data, int64_t localMs,
            std::vector<TMonitorSegment>& out);

  // "hh:mm:ss.zzz" of local wall-clock milliseconds.
  static QString StampText(int64_t localMs);
  // One hex row of up to 16 bytes at stream offset `offset`.
  static QString HexRow(uint64_t offset, const unsigned char* bytes, int count);

 private:
  void feedLines(const TMonitorLog::TChunk& chunk, const unsigned char* data);
  void feedHex(const TMonitorLog::TChunk& chunk, const unsigned char* data);
  void startRow(bool firstOfChunk = true);
  void endRow() { rowOpen_ = false; }
  void put(char32_t codePoint);
  void flushPending();
  void push(TMonitorSegment::TKind kind, const QString& text);
  void push(TMonitorSegment::TKind kind, QChar c);
  TMonitorSegment::TKind dirKind() const {
    return dir_ == TMonitorLog::TDir::Sent ? TMonitorSegment::TKind::Sent : TMonitorSegment::TKind::Received;
  }

  TMonitorView view_ = TMonitorView::Lines;
  bool stamps_ = false;
  bool anyRow_ = false;   // a row was started since Reset
  bool rowOpen_ = false;  // the last row takes more characters
  bool afterCr_ = false;  // a CR ended the last row: an LF right after it is its pair
  TMonitorLog::TDir dir_ = TMonitorLog::TDir::Received;  // of the row (or chunk) at hand
  int rowChars_ = 0;
  int64_t localMs_ = 0;  // of the chunk at hand
  unsigned char pending_[4] = {};  // an unfinished UTF-8 sequence
  int pendingLen_ = 0;
  int pendingNeed_ = 0;  // bytes the sequence needs in all
  std::vector<TMonitorSegment>* out_ = nullptr;
};
