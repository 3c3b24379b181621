/*
 * Turns logged chunks into text segments tagged by kind, either as decoded lines or as hex rows.
 * Feed hands a chunk to feedLines or feedHex, which open rows with startRow and append through
 * push, where neighbours of one kind are joined. In the line view an open row, a CR awaiting its
 * LF and a half-read UTF-8 sequence carry over to the next chunk, so chunks must be fed in the
 * order they were logged. Reset drops that state.
 */
#include "link/MonitorRender.h"

namespace {
constexpr char16_t Dot = u'\u00B7';  // a control character, shown
constexpr int64_t DayMs = 24 * 60 * 60 * 1000;

// Whether byte `b` may stand at position `index` (1..3) of the UTF-8
// sequence that `lead` begins: no overlong forms, no surrogates, nothing
// beyond U+10FFFF.
bool continuationOk(unsigned char lead, int index, unsigned char b) {
  if ((b & 0xC0) != 0x80) return false;
  if (index != 1) return true;
  // A second byte outside these bounds would make an overlong form (after E0 or F0), a surrogate
  // (ED A0 begins U+D800) or a value past U+10FFFF (F4 90).
  if (lead == 0xE0) return b >= 0xA0;
  if (lead == 0xED) return b <= 0x9F;
  if (lead == 0xF0) return b >= 0x90;
  if (lead == 0xF4) return b <= 0x8F;
  return true;
}

// Bytes a sequence beginning with `lead` has in all; 0 for no lead byte.
int sequenceLength(unsigned char lead) {
  // C0 and C1 could only begin overlong forms, F5 and above only values past U+10FFFF.
  if (lead >= 0xC2 && lead <= 0xDF) return 2;
  if (lead >= 0xE0 && lead <= 0xEF) return 3;
  if (lead >= 0xF0 && lead <= 0xF4) return 4;
  return 0;
}
}  // namespace

void TMonitorRenderer::Reset(TMonitorView view, bool stamps) {
  view_ = view;
  stamps_ = stamps;
  anyRow_ = false;
  rowOpen_ = false;
  afterCr_ = false;
  rowChars_ = 0;
  pendingLen_ = 0;
  pendingNeed_ = 0;
}

QString TMonitorRenderer::StampText(int64_t localMs) {
  int64_t t = localMs % DayMs;
  // The remainder keeps the sign: -1 stays -1, becomes 86399999 here and shows as 23:59:59.999.
  if (t < 0) t += DayMs;
  const auto two = [](int64_t v) { return QStringLiteral("%1").arg(v, 2, 10, QLatin1Char('0')); };
  return two(t / 3600000) + QLatin1Char(':') + two(t / 60000 % 60) + QLatin1Char(':') + two(t / 1000 % 60) +
         QLatin1Char('.') + QStringLiteral("%1").arg(t % 1000, 3, 10, QLatin1Char('0'));
}

// hexdump -C's layout: built in place, as a flood renders thousands a turn.
QString TMonitorRenderer::HexRow(uint64_t offset, const unsigned char* bytes, int count) {
  static const char digits[] = "0123456789ABCDEF";
  // The longest row takes 86: 16 offset digits, 2 blanks, 49 for the hex bytes, 2 up to the bar,
  // 16 characters and the closing bar. This holds only while count is at most HexBytesPerRow.
  char16_t row[128];
  int n = 0;
  int width = 8;
  while (width < 16 && (offset >> (4 * width)) != 0) ++width;
  for (int k = width - 1; k >= 0; --k) row[n++] = static_cast<char16_t>(digits[(offset >> (4 * k)) & 0x0F]);
  row[n++] = u' ';
  row[n++] = u' ';
  for (int j = 0; j < HexBytesPerRow; ++j) {
    if (j == HexBytesPerRow / 2) row[n++] = u' ';
    if (j < count) {
      row[n++] = static_cast<char16_t>(digits[bytes[j] >> 4]);
      row[n++] = static_cast<char16_t>(digits[bytes[j] & 0x0F]);
    } else {
      row[n++] = u' ';
      row[n++] = u' ';
    }
    row[n++] = u' ';
  }
  row[n++] = u' ';
  row[n++] = u'|';
  for (int j = 0; j < count; ++j) row[n++] = bytes[j] >= 0x20 && bytes[j] < 0x7F ? bytes[j] : u'.';
  row[n++] = u'|';
  return QString(reinterpret_cast<const QChar*>(row), n);
}

void TMonitorRenderer::push(TMonitorSegment::TKind kind, const QString& text) {
  if (!out_->empty() && out_->back().Kind == kind)
    out_->back().Text += text;
  else
    out_->push_back({kind, text});
}

void TMonitorRenderer::push(TMonitorSegment::TKind kind, QChar c) {
  if (!out_->empty() && out_->back().Kind == kind)
    out_->back().Text += c;
  else
    out_->push_back({kind, QString(c)});
}

void TMonitorRenderer::startRow(bool firstOfChunk) {
  using K = TMonitorSegment::TKind;
  const K lead = stamps_ ? K::Stamp : dirKind();
  // The break goes before a row, not after it, so an ended row leaves no empty one on screen. It
  // takes the kind of what follows, to share its segment.
  if (anyRow_) push(lead, QChar(u'\n'));
  if (stamps_) {
    // A chunk's further rows in "Hex" keep the column, without the time.
    push(K::Stamp, firstOfChunk ? StampText(localMs_) + QLatin1Char(' ') : QString(13, QLatin1Char(' ')));
  }
  if (dir_ == TMonitorLog::TDir::Sent)
    push(K::Sent, SentMark);
  else if (view_ == TMonitorView::Hex)
    push(K::Received, QStringLiteral("  "));
  anyRow_ = true;
  rowOpen_ = true;
  rowChars_ = 0;
}

void TMonitorRenderer::put(char32_t cp) {
  if (cp < 0x20 || (cp >= 0x7F && cp < 0xA0) || cp == 0x2028 || cp == 0x2029) cp = Dot;
  if (!rowOpen_) startRow();
  const int width = cp > 0xFFFF ? 2 : 1;
  // Counted in UTF-16 units, without stamp or mark: at 511, a character of 2 units moves whole to
  // the next row.
  if (rowChars_ + width > MaxRowChars) {
    endRow();
    startRow();
  }
  if (cp > 0xFFFF) {
    // U+1F600 gives v = 0xF600 and the surrogate pair D83D DE00.
    const char32_t v = cp - 0x10000;
    push(dirKind(), QChar(static_cast<char16_t>(0xD800 + (v >> 10))));
    push(dirKind(), QChar(static_cast<char16_t>(0xDC00 + (v & 0x3FF))));
  } else {
    push(dirKind(), QChar(static_cast<char16_t>(cp)));
  }
  rowChars_ += width;
}

// An unfinished sequence that will not be finished: its bytes as Latin-1.
void TMonitorRenderer::flushPending() {
  const int n = pendingLen_;
  pendingLen_ = 0;
  pendingNeed_ = 0;
  // E2 82 left alone shows as "â·", since 82 lies in the Latin-1 control range.
  for (int i = 0; i < n; ++i) put(pending_[i]);
}

void TMonitorRenderer::Feed(const TMonitorLog::TChunk& chunk, const char* data, int64_t localMs,
                            std::vector<TMonitorSegment>& out) {
  out_ = &out;
  localMs_ = localMs;
  const auto* bytes = reinterpret_cast<const unsigned char*>(data);
  if (view_ == TMonitorView::Hex)
    feedHex(chunk, bytes);
  else
    feedLines(chunk, bytes);
  out_ = nullptr;
}

void TMonitorRenderer::feedHex(const TMonitorLog::TChunk& chunk, const unsigned char* data) {
  dir_ = chunk.Dir;
  // A chunk of 20 bytes at stream offset 100 gives rows at 64 and 74 (hex), with 16 and 4 bytes.
  for (size_t i = 0; i < chunk.Size; i += HexBytesPerRow) {
    startRow(i == 0);
    const int n = static_cast<int>(std::min<size_t>(HexBytesPerRow, chunk.Size - i));
    push(dirKind(), HexRow(chunk.Offset + i, data + i, n));
  }
  endRow();
}

void TMonitorRenderer::feedLines(const TMonitorLog::TChunk& chunk, const unsigned char* data) {
  if (chunk.Dir != dir_) {
    // The other side's bytes begin a row of their own.
    flushPending();
    endRow();
    afterCr_ = false;
    dir_ = chunk.Dir;
  }
  for (size_t i = 0; i < chunk.Size; ++i) {
    const unsigned char b = data[i];
    if (afterCr_) {
      afterCr_ = false;
      if (b == '\n') continue;  // the LF of a CR LF
    }
    if (b == '\n' || b == '\r') {
      // Done before the row ends, so that a broken-off sequence still shows in the row it came in.
      flushPending();
      if (!rowOpen_) startRow();  // an empty line is a line
      endRow();
      afterCr_ = b == '\r';
      continue;
    }
    if (pendingLen_ > 0) {
      if (continuationOk(pending_[0], pendingLen_, b)) {
        pending_[pendingLen_++] = b;
        if (pendingLen_ == pendingNeed_) {
          // The mask strips the length bits from the lead byte: E2 82 AC gives 2, then 0x82, then
          // 0x20AC, the euro sign.
          char32_t cp = pending_[0] & (0xFF >> (pendingNeed_ + 1));
          for (int k = 1; k < pendingNeed_; ++k) cp = (cp << 6) | (pending_[k] & 0x3F);
          pendingLen_ = 0;
          pendingNeed_ = 0;
          put(cp);
        }
        continue;
      }
      // The byte at hand is not used up and is judged afresh below: C3 41 shows as "Ã", then "A".
      flushPending();
    }
    if (b < 0x80) {
      put(b);
    } else if (const int need = sequenceLength(b); need > 0) {
      pending_[0] = b;
      pendingLen_ = 1;
      pendingNeed_ = need;
    } else {
      put(b);  // Latin-1
    }
  }
  // Otherwise row and sequence stay open for the next chunk. With afterCr_ cleared, an LF that
  // begins the next message makes an empty row instead of pairing with this one's CR.
  if (chunk.Whole) {
    flushPending();
    endRow();
    afterCr_ = false;
  }
}
