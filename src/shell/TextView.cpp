/*
 * Shows a growing text of coloured lines, drawn from glyph positions kept per line, or through
 * QTextLayout where that cannot work. append() and setText() go through addText(), which splits
 * and trims lines, and textChanged(), which places the view and its scroll bars. Painting and hit
 * testing start at top_ and call rowsOf() for the lines they reach; it shapes and wraps on demand
 * and keeps the result for reuse. Selection places hold running line numbers, firstNumber_ plus
 * the index, so they stay right when old lines are dropped. follow_ tells whether the view keeps
 * to the end.
 */
#include "shell/TextView.h"

#include <QApplication>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QFontMetricsF>
#include <QGlyphRun>
#include <QKeyEvent>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollBar>
#include <QTextLayout>
#include <QTimer>
#include <QWheelEvent>
#include <QVarLengthArray>
#include <algorithm>
#include <cmath>
#include <cstring>

// What shape() and wrapRows() work out for one line. It can be dropped at any time and is made
// again from the line's text and colour runs when next needed.
struct TTextView::TShaped {
  // A plain line: a glyph per character, and where each begins (size + 1,
  // the last is the line's end).
  bool plain = true;
  bool cells = false;  // plain, and every glyph one cell wide
  std::vector<quint32> glyphs;
  std::vector<float> x;
  // Any other line, laid out by Qt.
  std::unique_ptr<QTextLayout> layout;
  // Starts at -2, which is neither "no wrapping" nor a possible width, so the first wrapRows()
  // call does its work.
  int wrapWidth = -2;          // what the rows were made for (-1: no wrapping)
  std::vector<int> rowStarts;  // plain lines: the first character of each row
};

// Defined here, where TShaped is complete: destroying or replacing a line's shaped data needs the
// full type.
TTextView::TLine::TLine() = default;
TTextView::TLine::TLine(TLine&&) noexcept = default;
TTextView::TLine& TTextView::TLine::operator=(TLine&&) noexcept = default;
TTextView::TLine::~TLine() = default;

namespace {
// A cache of glyphs for this many lines is plenty for any screen; beyond
// it, lines out of sight give theirs up.
constexpr int MaxShapedLines = 600;

// A no-break space is not among them, so it opens no place to break a row.
bool breaksAfter(QChar c) { return c == QLatin1Char(' ') || c == QLatin1Char('\t'); }

// Characters the plain path cannot place one glyph per character for.
bool needsLayout(QChar c) {
  // Half of a surrogate pair is no character by itself; the pair shares one glyph.
  if (c.isSurrogate()) return true;
  switch (c.category()) {
    case QChar::Mark_NonSpacing:
    case QChar::Mark_SpacingCombining:
    case QChar::Mark_Enclosing:
    case QChar::Other_Control:
    case QChar::Other_Format:
    case QChar::Separator_Line:
    case QChar::Separator_Paragraph:
      return true;
    default:
      break;
  }
  // Text that runs from right to left is not shown in the order it is stored, so adding up
  // advances from the left would misplace it.
  switch (c.direction()) {
    case QChar::DirR:
    case QChar::DirAL:
    case QChar::DirAN:
    case QChar::DirRLE:
    case QChar::DirRLO:
    case QChar::DirRLI:
      return true;
    default:
      return false;
  }
}
}  // namespace

TTextView::TTextView(QWidget* parent) : QAbstractScrollArea(parent) {
  setFocusPolicy(Qt::StrongFocus);
  viewport()->setCursor(Qt::IBeamCursor);
  viewport()->setBackgroundRole(QPalette::Base);
  viewport()->setAttribute(Qt::WA_OpaquePaintEvent);
  // A bar that fills its own ground repaints alone when its range moves,
  // not the sheet beneath it as well.
  verticalScrollBar()->setAutoFillBackground(true);
  horizontalScrollBar()->setAutoFillBackground(true);
  // The timer has to exist before fontChanged() below, which reaches applyBars(), and that stops
  // the timer.
  barTimer_ = new QTimer(this);
  barTimer_->setSingleShot(true);
  connect(barTimer_, &QTimer::timeout, this, [this] { applyBars(); });
  fontChanged();
}

TTextView::~TTextView() = default;

// Rows are not remade here: wrapRows() sees that a line's stored width no longer fits the mode and
// redoes that line when it is next asked for.
void TTextView::setWrapping(bool wrap) {
  if (wrap_ == wrap) return;
  wrap_ = wrap;
  updateScrollBars();
  viewport()->update();
}

// Zero or less means no limit. The view stays on the same lines: with top_ at 50 and 20 lines
// dropped, it moves to 30. A view that follows the end is put there by updateScrollBars() instead.
void TTextView::setMaximumLineCount(int lines) {
  maxLines_ = std::max(lines, 0);
  const qint64 before = firstNumber_;
  trimFront();
  top_ = static_cast<int>(std::max<qint64>(top_ - (firstNumber_ - before), 0));
  updateScrollBars();
  viewport()->update();
}

// Rebuilds all that depends on the font: the ASCII tables, the cell size, the cell pictures, the
// shaped lines and the width estimates. The tables come first, since the rest is worked out from
// them.
void TTextView::fontChanged() {
  raw_ = QRawFont::fromFont(font());
  const QFontMetricsF fm(font());
  rowHeight_ = std::max(1, static_cast<int>(std::ceil(fm.height())));
  ascent_ = static_cast<int>(std::ceil(fm.ascent()));
  averageAdvance_ = static_cast<float>(std::max(1.0, fm.horizontalAdvance(QLatin1Char('0'))));
  asciiPlain_ = raw_.isValid();
  for (int c = 0; c < 128; ++c) {
    asciiGlyph_[c] = 0;
    asciiAdvance_[c] = 0;
    if (c < 0x20 || c == 0x7F || !raw_.isValid()) continue;
    const QChar ch(c);
    quint32 glyph = 0;
    int count = 1;
    // Glyph 0 is the font's "missing" glyph, accepted for the space alone. One printable ASCII
    // character without a glyph clears asciiPlain_, and shape() then gives every line to Qt.
    if (!raw_.glyphIndexesForChars(&ch, 1, &glyph, &count) || count != 1 || (glyph == 0 && c != ' ')) {
      asciiPlain_ = false;
      continue;
    }
    QPointF advance;
    raw_.advancesForGlyphIndexes(&glyph, &advance, 1);
    asciiGlyph_[c] = glyph;
    asciiAdvance_[c] = static_cast<float>(advance.x());
  }
  // A fixed-pitch font: every character one cell of whole pixels (its
  // advance rounded, as terminals do), so that columns line up and a cell
  // is the same picture wherever it stands.
  cellWidth_ = 0;
  // The unrounded advance is kept, because shape() compares characters beyond ASCII with it to
  // tell whether they fill one cell.
  fontAdvance_ = asciiAdvance_[static_cast<int>('0')];
  if (asciiPlain_ && fontAdvance_ >= 1) {
    cellWidth_ = static_cast<int>(std::round(fontAdvance_));
    // One character of another width makes the font proportional, and cellWidth_ stays 0.
    // Otherwise an advance of 7.8, say, becomes a cell of 8, and 80 characters take 640 pixels,
    // not 624.
    for (int c = 0x20; c < 0x7F; ++c)
      if (asciiAdvance_[c] != fontAdvance_) cellWidth_ = 0;
  }
  if (cellWidth_ > 0) {
    for (int c = 0x20; c < 0x7F; ++c) asciiAdvance_[c] = static_cast<float>(cellWidth_);
    averageAdvance_ = static_cast<float>(cellWidth_);
  }
  cells_.clear();
  cellIndex_.clear();
  // Until wrapRows() measures a line, its width is estimated as characters times average advance.
  // This spares shaping lines that are not on show, and the horizontal bar can work with the
  // estimate.
  for (TLine& line : lines_) {
    dropShaped(line);
    line.width = static_cast<int>(std::ceil(line.text.size() * averageAdvance_));
  }
  widestLine_ = 0;
  for (const TLine& line : lines_) widestLine_ = std::max(widestLine_, line.width);
  updateScrollBars();
  viewport()->update();
}

// Index 0 stands for the palette's text colour, so the search begins at 1. The table must already
// hold an entry in slot 0, or the first real colour would be given that index. Runs store these
// indices, so entries must not move or be removed while lines refer to them.
int TTextView::colourIndex(const QColor& colour) {
  if (!colour.isValid()) return 0;
  for (size_t i = 1; i < colours_.size(); ++i)
    if (colours_[i] == colour) return static_cast<int>(i);
  colours_.push_back(colour);
  return static_cast<int>(colours_.size() - 1);
}

// Shaped data of a line that stays in use is released through here, so that shapedCount_ keeps
// matching what evictShaped() has to limit.
void TTextView::dropShaped(TLine& line) {
  if (!line.shaped) return;
  line.shaped.reset();
  --shapedCount_;
}

void TTextView::trimFront() {
  if (maxLines_ <= 0) return;
  bool widestGone = false;
  while (lines_.size() > static_cast<size_t>(maxLines_)) {
    // The whole text is searched for a new widest line just when a dropped one was at least as
    // wide as the known maximum; other drops cannot change it.
    widestGone = widestGone || lines_.front().width >= widestLine_;
    dropShaped(lines_.front());
    lines_.pop_front();
    // The next line moves to index 0, and raising the base by one leaves its running number as it
    // was.
    ++firstNumber_;
  }
  if (widestGone) {
    widestLine_ = 0;
    for (const TLine& line : lines_) widestLine_ = std::max(widestLine_, line.width);
  }
}

// The text continues the last line, and each newline opens another: "ab\ncd" adds "ab" to the last
// line and starts a new one with "cd", while "ab\n" leaves an empty line at the end for the next
// call to fill.
void TTextView::addText(QStringView text, int ci) {
  if (lines_.empty()) lines_.emplace_back();
  qsizetype from = 0;
  while (from <= text.size()) {
    qsizetype end = text.indexOf(QLatin1Char('\n'), from);
    if (end < 0) end = text.size();
    const QStringView piece = text.mid(from, end - from);
    if (!piece.isEmpty()) {
      TLine& line = lines_.back();
      const int at = static_cast<int>(line.text.size());
      const int current = line.runs.empty() ? 0 : line.runs.back().second;
      // A run is a start column and a colour index, and it lasts until the next run. A line
      // without runs is wholly in colour 0. When "ok" in colour 0 is followed by text in colour 3,
      // the runs become (0,0) and (2,3), so that the first run starts at column 0, as painting
      // expects.
      if (ci != current) {
        if (line.runs.empty() && at > 0) line.runs.emplace_back(0, 0);
        if (!line.runs.empty() && line.runs.back().first == at)
          line.runs.back().second = ci;
        else
          line.runs.emplace_back(at, ci);
      }
      line.text.append(piece);
      // The glyphs and rows were made for the shorter text.
      dropShaped(line);
      line.width = static_cast<int>(std::ceil(line.text.size() * averageAdvance_));
      widestLine_ = std::max(widestLine_, line.width);
    }
    if (end == text.size()) break;
    lines_.emplace_back();
    from = end + 1;
  }
  // The limit is applied once, after the whole text is in, so the line count may exceed it for a
  // moment within this call.
  trimFront();
}

// After the text changed: the bars' new ranges, and the view where it
// stood (on the same lines, though earlier ones gave way) or at the end.
void TTextView::textChanged(bool follow, int top, qint64 firstBefore) {
  if (batch_ > 0) {  // the first change of a batch knows where the view stood
    if (!pending_) pending_ = Pending{follow, top, firstBefore};
    return;
  }
  computeLastTop();
  follow_ = follow;
  top_ = follow ? lastTop_ : std::min(static_cast<int>(std::max<qint64>(top - (firstNumber_ - firstBefore), 0)), lastTop_);
  // While the view follows a flood, its bars are brought up to date a few
  // times a second, not on every turn: a bar's repaint costs as much as
  // the text's.
  const qint64 since = barsSynced_.isValid() ? barsSynced_.elapsed() : BarsEveryMs;
  // A timer that is already running is left alone; restarting it on each append would put the bars
  // off for as long as text keeps coming. A view that does not follow the end gets its bars at
  // once.
  if (follow && since < BarsEveryMs) {
    if (!barTimer_->isActive()) barTimer_->start(static_cast<int>(BarsEveryMs - since));
  } else {
    applyBars();
  }
  viewport()->update();
}

// Batches may be nested; within them the text changes, but the view and its bars wait for the
// outermost endBatch().
void TTextView::beginBatch() { ++batch_; }

void TTextView::endBatch() {
  // An end without a beginning does nothing, nor does a batch in which the text did not change. By
  // the time textChanged() is called below, batch_ is 0, so that call is not put off again.
  if (batch_ == 0 || --batch_ > 0 || !pending_) return;
  const Pending p = *pending_;
  pending_.reset();
  textChanged(p.follow, p.top, p.firstBefore);
}

void TTextView::append(QStringView text, const QColor& colour) {
  if (text.isEmpty()) return;
  // These three are taken before addText(), which may drop lines and raise firstNumber_;
  // textChanged() needs the state from before to work out the shift.
  const bool follow = followsEnd();
  const int top = top_;
  const qint64 before = firstNumber_;
  addText(text, colourIndex(colour));
  textChanged(follow, top, before);
}

// A new text: what was chosen is gone; a view at the end stays there.
void TTextView::setText(QStringView text) {
  const bool follow = followsEnd();
  // Numbering goes on behind the old lines, so a place that pointed into the old text cannot come
  // to mean a line of the new one. The value for textChanged() is read afterwards, so replacing
  // the text does not count as lines dropped in front, and the view keeps its line index.
  firstNumber_ += static_cast<qint64>(lines_.size());
  const qint64 before = firstNumber_;
  lines_.clear();
  // Clearing the list destroyed the shaped data without dropShaped(), so the count is set by hand.
  shapedCount_ = 0;
  widestLine_ = 0;
  anchor_ = cursor_ = TPlace{firstNumber_, 0};
  if (!text.isEmpty()) addText(text, 0);
  textChanged(follow, follow ? 0 : top_, before);
}

void TTextView::clear() { setText(QStringView()); }

QString TTextView::toPlainText() const {
  qsizetype size = 0;
  for (const TLine& line : lines_) size += line.text.size() + 1;
  QString all;
  all.reserve(size);
  for (size_t i = 0; i < lines_.size(); ++i) {
    if (i) all += QLatin1Char('\n');
    all += lines_[i].text;
  }
  return all;
}

QString TTextView::line(int index) const {
  return index >= 0 && static_cast<size_t>(index) < lines_.size() ? lines_[index].text : QString();
}

void TTextView::setPlaceholderText(const QString& text) {
  if (placeholder_ == text) return;
  placeholder_ = text;
  viewport()->update();
}

// Counts the lines that currently hold a layout made by Qt. Lines not yet shaped, or dropped
// again, are not included, so the result depends on what has been shown.
int TTextView::laidOutLineCount() const {
  int n = 0;
  for (const TLine& line : lines_) n += line.shaped && !line.shaped->plain;
  return n;
}

// The first character of each row, for either kind of line; empty for an index outside the text.
// It may shape the line, which is why it is not const.
std::vector<int> TTextView::rowStarts(int index) {
  if (index < 0 || static_cast<size_t>(index) >= lines_.size()) return {};
  TLine& line = lines_[static_cast<size_t>(index)];
  rowsOf(line);
  const TShaped& s = *line.shaped;
  if (s.plain) return s.rowStarts;
  std::vector<int> starts;
  for (int r = 0; r < s.layout->lineCount(); ++r) starts.push_back(s.layout->lineAt(r).textStart());
  return starts;
}

// The place of one character in viewport coordinates. The result is empty for lines above the
// view, for columns outside the line and for characters out of sight. All lines from top_ down to
// the wanted one are wrapped on the way, since their rows give its height.
QRect TTextView::characterRect(int index, int column) {
  const int n = static_cast<int>(lines_.size());
  if (index < top_ || index >= n) return {};
  int y = Margin;
  for (int i = top_; i < index; ++i) y += rowsOf(lines_[static_cast<size_t>(i)]) * rowHeight_;
  TLine& line = lines_[static_cast<size_t>(index)];
  const std::vector<int> starts = rowStarts(index);
  const int size = static_cast<int>(line.text.size());
  if (column < 0 || column >= size) return {};
  int row = 0;
  while (row + 1 < static_cast<int>(starts.size()) && starts[static_cast<size_t>(row) + 1] <= column) ++row;
  const TShaped& s = *line.shaped;
  const int left = Margin - horizontalScrollBar()->value();
  QRect rect;
  if (s.plain) {
    // Positions in x run through the whole line, so the row's first one is taken off. With row
    // starts 0 and 10 and cells of 8 pixels, column 12 lies at 96 - 80 = 16.
    const float origin = s.x[static_cast<size_t>(starts[static_cast<size_t>(row)])];
    // Rounded outwards to cover the whole glyph; a QRect made from two points includes the second,
    // hence the - 1.
    rect = QRect(QPoint(left + static_cast<int>(std::floor(s.x[column] - origin)), y + row * rowHeight_),
                 QPoint(left + static_cast<int>(std::ceil(s.x[column + 1] - origin)) - 1, y + (row + 1) * rowHeight_ - 1));
  } else {
    const QTextLine l = s.layout->lineAt(row);
    // In right-to-left text the position after a character lies to its left, so the two are put in
    // order below.
    const qreal x0 = l.cursorToX(column), x1 = l.cursorToX(column + 1);
    rect = QRect(QPoint(left + static_cast<int>(std::min(x0, x1)), y + row * rowHeight_),
                 QPoint(left + static_cast<int>(std::max(x0, x1)) - 1, y + (row + 1) * rowHeight_ - 1));
  }
  return rect.intersects(viewport()->rect()) ? rect : QRect();
}

// ---- glyphs and rows ----

TTextView::TShaped& TTextView::shape(TLine& line) {
  // Shaping is done once per line and reused. It takes the plain path first and gives it up at the
  // first character that does not fit.
  if (line.shaped) return *line.shaped;
  auto s = std::make_unique<TShaped>();
  const qsizetype n = line.text.size();
  s->plain = asciiPlain_;
  if (s->plain) {
    s->glyphs.resize(static_cast<size_t>(n));
    s->x.resize(static_cast<size_t>(n) + 1);
    const QChar* c = line.text.constData();
    float x = 0;
    s->cells = cellWidth_ > 0;
    for (qsizetype i = 0; i < n && s->plain; ++i) {
      const char16_t u = c[i].unicode();
      s->x[i] = x;
      if (u < 128) {
        if (u < 0x20 || u == 0x7F) {
          s->plain = false;
          break;
        }
        s->glyphs[i] = asciiGlyph_[u];
        x += asciiAdvance_[u];
        continue;
      }
      quint32 glyph = 0;
      int count = 1;
      // A glyph the font lacks also goes to Qt, whose layout can take it from another font.
      if (needsLayout(c[i]) || !raw_.glyphIndexesForChars(&c[i], 1, &glyph, &count) || count != 1 || glyph == 0) {
        s->plain = false;
        break;
      }
      QPointF advance;
      raw_.advancesForGlyphIndexes(&glyph, &advance, 1);
      s->glyphs[i] = glyph;
      // A character with the font's usual advance is given the rounded cell, like the ASCII ones.
      // Any other keeps its own advance: the line remains plain, but it can no longer be put
      // together from equal cells.
      if (cellWidth_ > 0 && static_cast<float>(advance.x()) == fontAdvance_) {
        x += static_cast<float>(cellWidth_);
      } else {
        x += static_cast<float>(advance.x());
        s->cells = false;
      }
    }
    if (s->plain) s->x[n] = x;
  }
  s->cells = s->cells && s->plain;
  if (!s->plain) {
    s->glyphs = {};
    s->x = {};
    s->layout = std::make_unique<QTextLayout>(line.text, font(), viewport());
    s->layout->setCacheEnabled(true);
    QList<QTextLayout::FormatRange> formats;
    for (size_t r = 0; r < line.runs.size(); ++r) {
      const int ci = line.runs[r].second;
      // Colour 0 gets no format. Such text takes the pen set in paintLine(), so a change of
      // palette needs no new layout.
      if (ci == 0) continue;
      const int start = line.runs[r].first;
      // The last run reaches to the end of the line.
      const int stop = r + 1 < line.runs.size() ? line.runs[r + 1].first : static_cast<int>(n);
      QTextLayout::FormatRange f;
      f.start = start;
      f.length = stop - start;
      f.format.setForeground(colours_[ci]);
      formats << f;
    }
    s->layout->setFormats(formats);
  }
  line.shaped = std::move(s);
  ++shapedCount_;
  return *line.shaped;
}

int TTextView::textWidth() const { return std::max(1, viewport()->width() - 2 * Margin); }

void TTextView::wrapRows(TLine& line, TShaped& s) {
  const int width = wrap_ ? textWidth() : -1;
  // The rows are still right if the width is the one they were made for. After a resize or a
  // change of mode each line is redone when next asked for, not all at once.
  if (s.wrapWidth == width) return;
  s.wrapWidth = width;
  if (!s.plain) {
    QTextOption option;
    option.setWrapMode(wrap_ ? QTextOption::WrapAtWordBoundaryOrAnywhere : QTextOption::NoWrap);
    s.layout->setTextOption(option);
    s.layout->beginLayout();
    qreal y = 0;
    qreal widest = 0;
    for (QTextLine row = s.layout->createLine(); row.isValid(); row = s.layout->createLine()) {
      if (wrap_) row.setLineWidth(width);
      row.setPosition(QPointF(0, y));
      // Rows are set rowHeight_ apart whatever height Qt would give them, because painting, hit
      // testing and the scroll bar all reckon with rows of that height.
      y += rowHeight_;
      widest = std::max(widest, row.naturalTextWidth());
    }
    s.layout->endLayout();
    // The measured width replaces the estimate. widestLine_ can only grow here; it is worked out
    // afresh when the font changes or the widest line is dropped.
    line.width = static_cast<int>(std::ceil(widest));
    widestLine_ = std::max(widestLine_, line.width);
    return;
  }
  const int n = static_cast<int>(s.glyphs.size());
  line.width = static_cast<int>(std::ceil(s.x[n]));
  widestLine_ = std::max(widestLine_, line.width);
  // Even an empty line has one row.
  s.rowStarts.assign(1, 0);
  if (!wrap_) return;
  // Greedy rows: as many characters as fit, broken after the last space
  // among them when there is one; spaces at a row's end hang over it.
  int start = 0;
  // Example with cells of 10 pixels, a width of 50 and "abc defgh": five characters fit, so end is
  // 5. Going back from there, the space at 3 gives next = 4. The rest is exactly 50 wide, so the
  // loop ends with the rows "abc " and "defgh".
  while (s.x[n] - s.x[start] > width) {
    // A row takes at least one character, even if that is wider than the view; otherwise the loop
    // would not move on.
    int end = start + 1;
    while (end < n && s.x[end + 1] - s.x[start] <= width) ++end;
    int next = end;
    // When a space is the first character that does not fit, all spaces from there stay with this
    // row, and the next one begins with a word.
    if (end < n && breaksAfter(line.text[end])) {
      while (next < n && breaksAfter(line.text[next])) ++next;
    } else {
      // If no space is found, next stays at end and the word is cut there.
      for (int i = end; i > start + 1; --i) {
        if (breaksAfter(line.text[i - 1])) {
          next = i;
          break;
        }
      }
    }
    // Only spaces were left, and these hang over the row's end, so they get no row of their own.
    if (next >= n) break;
    s.rowStarts.push_back(next);
    start = next;
  }
}

// The way in for everyone who needs a line's rows. Afterwards line.shaped is set and its rows fit
// the present width; paintLine(), characterRect() and placeAt() use it without checking again.
int TTextView::rowsOf(TLine& line) {
  TShaped& s = shape(line);
  wrapRows(line, s);
  return s.plain ? static_cast<int>(s.rowStarts.size()) : std::max(1, s.layout->lineCount());
}

int TTextView::visibleRows() const { return std::max(1, (viewport()->height() - 2 * Margin) / rowHeight_); }

// The vertical bar counts lines: its value is the first line shown, its
// end the first line from which the rest fits.
void TTextView::computeLastTop() {
  const int n = static_cast<int>(lines_.size());
  const int rows = visibleRows();
  int lastTop = std::max(0, n - rows);
  // Counts back from the last line until the next one would not fit. With 10 rows visible and the
  // last lines taking 4, 5 and 3 rows from the end upwards, 4 + 5 fit and 3 more do not, so the
  // last two lines remain. The test for used > 0 admits a last line taller than the view.
  if (wrap_) {
    int used = 0;
    lastTop = n;
    while (lastTop > 0) {
      const int r = rowsOf(lines_[lastTop - 1]);
      if (used + r > rows && used > 0) break;
      used += r;
      --lastTop;
    }
    lastTop = std::min(lastTop, std::max(n - 1, 0));
  }
  lastTop_ = lastTop;
}

// For changes of layout, such as font, width or line limit. Unlike textChanged() it brings the
// bars up to date at once.
void TTextView::updateScrollBars() {
  computeLastTop();
  top_ = follow_ ? lastTop_ : std::min(top_, lastTop_);
  applyBars();
}

// Called before the user's input acts on the bars. While a refresh is waiting they still hold old
// values, and scrollContentsBy() would take top_ from those.
void TTextView::syncBarsNow() {
  if (!barTimer_->isActive()) return;
  barTimer_->stop();
  applyBars();
}

void TTextView::applyBars() {
  barTimer_->stop();
  // Setting range or value calls scrollContentsBy(). The flag tells it that this is no move by the
  // user, so top_ and follow_ are left as they are.
  syncing_ = true;
  const int rows = visibleRows();
  // A bar repaints (and the sheet beneath it) on every change it is
  // given, even to what it has: only changes are handed on.
  auto set = [](QScrollBar* bar, int max, int page, int step) {
    if (bar->minimum() != 0 || bar->maximum() != max) bar->setRange(0, max);
    if (bar->pageStep() != page) bar->setPageStep(page);
    if (bar->singleStep() != step) bar->setSingleStep(step);
  };
  set(verticalScrollBar(), lastTop_, rows, 1);
  // After the range, because the bar limits a value to the range it has at that time.
  if (verticalScrollBar()->value() != top_) verticalScrollBar()->setValue(top_);
  const int wide = wrap_ ? 0 : std::max(0, widestLine_ + 2 * Margin - viewport()->width());
  set(horizontalScrollBar(), wide, viewport()->width(), std::max(1, static_cast<int>(averageAdvance_ * 2)));
  syncing_ = false;
  // Restarts the clock by which textChanged() spaces out its refreshes.
  barsSynced_.start();
}

bool TTextView::followsEnd() const { return follow_; }

int TTextView::topLine() const { return top_; }

void TTextView::scrollToEnd() {
  follow_ = true;
  top_ = lastTop_;
  applyBars();
  viewport()->update();
}

void TTextView::evictShaped() {
  // Below the limit nothing is dropped, so scrolling back and forth over a short text shapes each
  // line once.
  if (shapedCount_ <= MaxShapedLines) return;
  const int n = static_cast<int>(lines_.size());
  const int top = topLine();
  // Eight lines on either side are kept so that small scrolls need no new shaping. Visible rows
  // serve as a bound for visible lines, since each line takes at least one row.
  const int keepFrom = std::max(0, top - 8);
  const int keepTo = top + visibleRows() + 8;
  const int tailFrom = std::max(0, n - visibleRows() - 8);  // the scroll bar's end needs these
  for (int i = 0; i < n; ++i)
    if ((i < keepFrom || i > keepTo) && i < tailFrom) dropShaped(lines_[static_cast<size_t>(i)]);
}

// ---- painting ----

std::pair<TTextView::TPlace, TTextView::TPlace> TTextView::selectionRange() const {
  // The cursor may stand before the anchor when the choice was made upwards. Places in lines that
  // have since been dropped move to the start of the first line left; if both were there, the
  // range becomes empty.
  TPlace a = std::min(anchor_, cursor_);
  TPlace b = std::max(anchor_, cursor_);
  const TPlace first{firstNumber_, 0};
  if (a < first) a = first;
  if (b < first) b = first;
  return {a, b};
}

QColor TTextView::colourOf(int colour) const {
  return colour == 0 ? palette().color(QPalette::Text) : colours_[static_cast<size_t>(colour)];
}

// Needs rowsOf() to have been called for this line. There are three ways to draw: Qt's layout,
// whole cells, or glyph runs by colour.
void TTextView::paintLine(QPainter& p, TLine& line, qint64 number, int y, const QRect& area, bool cells) {
  TShaped& s = *line.shaped;
  const QPalette& pal = palette();
  const int left = Margin - horizontalScrollBar()->value();
  const int n = static_cast<int>(line.text.size());
  // The chosen part of this line: [selFrom, selTo), selTo past n when the
  // line's end is chosen too.
  int selFrom = 0, selTo = 0;
  if (hasSelection()) {
    const auto [a, b] = selectionRange();
    if (a.line <= number && number <= b.line) {
      selFrom = a.line == number ? std::min(a.column, n) : 0;
      selTo = b.line == number ? std::min(b.column, n) : n + 1;
    }
  }
  if (!s.plain) {
    QList<QTextLayout::FormatRange> chosen;
    if (selTo > selFrom) {
      QTextLayout::FormatRange f;
      f.start = selFrom;
      f.length = selTo - selFrom;
      f.format.setBackground(pal.color(QPalette::Highlight));
      f.format.setForeground(pal.color(QPalette::HighlightedText));
      chosen << f;
    }
    p.setPen(pal.color(QPalette::Text));
    s.layout->draw(&p, QPointF(left, y), chosen, area);
    return;
  }
  if (cells && s.cells) {
    paintCells(p, line, y, area, selFrom, selTo);
    return;
  }
  QVarLengthArray<QPointF, 256> positions;
  const int rows = static_cast<int>(s.rowStarts.size());
  for (int r = 0; r < rows; ++r) {
    const int rowY = y + r * rowHeight_;
    // QRect::bottom() is the last row of pixels inside the area, hence the + 1.
    if (rowY >= area.bottom() + 1 || rowY + rowHeight_ <= area.top()) continue;
    const int from = s.rowStarts[r];
    const int to = r + 1 < rows ? s.rowStarts[r + 1] : n;
    const float origin = s.x[from];
    // The choice limited to this row; a equals b when none of it lies here.
    const int a = std::clamp(selFrom, from, to);
    const int b = std::clamp(selTo, from, to);
    if (b > a || (selTo > n && r == rows - 1)) {
      const float x0 = s.x[a] - origin;
      const float x1 = s.x[b] - origin + (selTo > n && r == rows - 1 ? averageAdvance_ / 2 : 0);
      p.fillRect(QRectF(left + x0, rowY, x1 - x0, rowHeight_), pal.color(QPalette::Highlight));
    }
    // Runs of one colour: the line's colours, cut where the choice begins
    // and ends.
    int at = from;
    size_t run = 0;
    while (at < to) {
      while (run + 1 < line.runs.size() && line.runs[run + 1].first <= at) ++run;
      int stop = to;
      if (run + 1 < line.runs.size()) stop = std::min(stop, line.runs[run + 1].first);
      // With one colour over columns 0 to 10 and a choice of [3, 7), the loop draws three pieces:
      // 0 to 3, 3 to 7 and 7 to 10. The middle one takes the highlight's text colour.
      const bool chosen = at >= a && at < b;
      if (!chosen && a > at && a < stop) stop = a;
      if (chosen && b < stop) stop = b;
      const int ci = line.runs.empty() ? 0 : line.runs[run].second;
      const QColor colour = chosen ? pal.color(QPalette::HighlightedText) : colourOf(ci);
      positions.resize(stop - at);
      for (int i = at; i < stop; ++i) positions[i - at] = QPointF(s.x[i] - origin, 0);
      QGlyphRun glyphs;
      glyphs.setRawFont(raw_);
      // The run uses both arrays without copying them, so they must stay unchanged until it is
      // drawn.
      glyphs.setRawData(s.glyphs.data() + at, positions.constData(), stop - at);
      p.setPen(colour);
      p.drawGlyphRun(QPointF(left, rowY + ascent_), glyphs);
      at = stop;
    }
  }
}

// The picture of one character on its ground, made on first use. The reference holds until the
// next call, which may add to the store or empty it.
const QImage& TTextView::cell(quint32 glyph, int colour, bool chosen, qreal ratio) {
  // Bit 0 is the choice, the next 19 bits the colour and the rest the glyph: glyph 5 in colour 3,
  // chosen, gives 5 * 1048576 + 6 + 1 = 5242887. Colour indices must stay below 524288 to keep out
  // of the glyph's bits.
  const quint64 key = (static_cast<quint64>(glyph) << 20) | (static_cast<quint64>(colour) << 1) | (chosen ? 1 : 0);
  const auto found = cellIndex_.constFind(key);
  if (found != cellIndex_.constEnd()) return cells_[static_cast<size_t>(*found)];
  if (cells_.size() >= 4096) {  // a text of many scripts: start again
    cells_.clear();
    cellIndex_.clear();
  }
  const QPalette& pal = palette();
  const int r = static_cast<int>(ratio);
  // The picture includes its ground and has no transparency, so paintCells() can copy its bytes
  // without blending.
  QImage image(cellWidth_ * r, rowHeight_ * r, QImage::Format_RGB32);
  image.setDevicePixelRatio(ratio);
  image.fill(pal.color(chosen ? QPalette::Highlight : QPalette::Base));
  {
    QPainter painter(&image);
    painter.setPen(chosen ? pal.color(QPalette::HighlightedText) : colourOf(colour));
    const QPointF origin(0, 0);
    QGlyphRun run;
    run.setRawFont(raw_);
    run.setRawData(&glyph, &origin, 1);
    painter.drawGlyphRun(QPointF(0, ascent_), run);
  }
  // The size before the push is the slot the new picture will take.
  cellIndex_.insert(key, static_cast<int>(cells_.size()));
  cells_.push_back(std::move(image));
  return cells_.back();
}

// Where cells can stand in for Qt's painting: not on a ground that is not
// one colour, nor at a fractional scale.
bool TTextView::cellsUsable() const {
  // At a scale of 1.5 a cell of 7 pixels would be 10.5 device pixels wide, which no picture can
  // be. A patterned ground would not match from one cell to the next.
  const QPalette& pal = palette();
  const qreal ratio = viewport()->devicePixelRatioF();
  return cellWidth_ > 0 && ratio == std::floor(ratio) && ratio >= 1 &&
         pal.brush(QPalette::Base).style() == Qt::SolidPattern &&
         pal.brush(QPalette::Highlight).style() == Qt::SolidPattern;
}

// A row of cells is put together in one picture, on the ground's colour,
// and copied to the screen at once.
void TTextView::paintCells(QPainter& p, TLine& line, int y, const QRect& area, int selFrom, int selTo) {
  const QPalette& pal = palette();
  const qreal ratio = viewport()->devicePixelRatioF();
  // The pictures are made in device pixels, so moving to a screen of another scale makes them all
  // useless.
  if (cellRatio_ != ratio) {
    cells_.clear();
    cellIndex_.clear();
    cellRatio_ = ratio;
  }
  TShaped& s = *line.shaped;
  const int r = static_cast<int>(ratio);
  const int cw = cellWidth_ * r;
  const int ch = rowHeight_ * r;
  const int width = viewport()->width() * r;
  if (rowImage_.width() != width || rowImage_.height() != ch) {
    rowImage_ = QImage(width, ch, QImage::Format_RGB32);
    rowImage_.setDevicePixelRatio(ratio);
  }
  const QRgb ground = pal.color(QPalette::Base).rgb();
  const quint32 space = asciiGlyph_[static_cast<int>(' ')];
  const int left = (Margin - horizontalScrollBar()->value()) * r;
  const int n = static_cast<int>(line.text.size());
  const int rows = static_cast<int>(s.rowStarts.size());
  const qsizetype stride = rowImage_.bytesPerLine();
  for (int row = 0; row < rows; ++row) {
    const int rowY = y + row * rowHeight_;
    if (rowY >= area.bottom() + 1 || rowY + rowHeight_ <= area.top()) continue;
    const int from = s.rowStarts[static_cast<size_t>(row)];
    const int to = row + 1 < rows ? s.rowStarts[static_cast<size_t>(row) + 1] : n;
    rowImage_.fill(ground);
    // Fetched anew for each row, since bits() detaches the image if its data is shared at that
    // time.
    uchar* bits = rowImage_.bits();
    size_t run = 0;
    for (int i = from; i < to; ++i) {
      while (run + 1 < line.runs.size() && line.runs[run + 1].first <= i) ++run;
      const bool chosen = i >= selFrom && i < selTo;
      const quint32 glyph = s.glyphs[static_cast<size_t>(i)];
      if (glyph == space && !chosen) continue;  // the ground is there already
      const int dx = left + (i - from) * cw;
      // Cells partly outside the view are cut. With dx = -3 and a cell of 8, x0 is 0 and x1 is 5:
      // five pixels are copied, beginning at column 3 of the picture. Without this the copy would
      // write outside the row.
      const int x0 = std::max(dx, 0);
      const int x1 = std::min(dx + cw, width);
      if (x0 >= x1) continue;
      const QImage& tile = cell(glyph, line.runs.empty() ? 0 : line.runs[run].second, chosen, ratio);
      const uchar* src = tile.constBits();
      const qsizetype srcStride = tile.bytesPerLine();
      // Both images are RGB32, four bytes per pixel, and as high as a row, so each line of pixels
      // is one copy.
      for (int yy = 0; yy < ch; ++yy)
        std::memcpy(bits + yy * stride + x0 * 4, src + yy * srcStride + (x0 - dx) * 4, static_cast<size_t>(x1 - x0) * 4);
    }
    p.drawImage(QPoint(0, rowY), rowImage_);
    if (selTo > n && row == rows - 1)  // the line's end is chosen too
      p.fillRect(QRect(Margin - horizontalScrollBar()->value() + (to - from) * cellWidth_, rowY, cellWidth_ / 2 + 1,
                       rowHeight_),
                 pal.color(QPalette::Highlight));
  }
}

// The view paints its whole ground itself (rows of cells bring theirs), so
// Qt does not fill it first.
void TTextView::paintEvent(QPaintEvent* event) {
  QPainter p(viewport());
  const QRect area = event->rect();
  const QBrush& ground = palette().brush(QPalette::Base);
  // A single empty line counts as empty too, so the placeholder also shows then.
  const bool empty = lines_.empty() || (lines_.size() == 1 && lines_.front().text.isEmpty());
  if (empty) {
    p.fillRect(area, ground);
    if (!placeholder_.isEmpty()) {
      p.setPen(palette().color(QPalette::PlaceholderText));
      p.drawText(viewport()->rect().adjusted(Margin, Margin, -Margin, -Margin),
                 Qt::AlignLeft | Qt::AlignTop | Qt::TextWordWrap, placeholder_);
    }
    return;
  }
  auto fillBand = [&](int top, int bottom) {  // rows [top, bottom) of the area
    const QRect band = area & QRect(area.left(), top, area.width(), bottom - top);
    if (!band.isEmpty()) p.fillRect(band, ground);
  };
  const bool cells = cellsUsable();
  int y = Margin;
  fillBand(area.top(), y);
  const int n = static_cast<int>(lines_.size());
  // Starts at the first line of the view, not of the area: the heights of the lines above the area
  // are needed to know where it begins.
  for (int i = topLine(); i < n && y <= area.bottom(); ++i) {
    TLine& line = lines_[static_cast<size_t>(i)];
    const int rows = rowsOf(line);
    if (y + rows * rowHeight_ > area.top()) {
      // The ground has to be laid before the glyphs; afterwards it would cover them.
      if (!(cells && line.shaped->cells)) fillBand(y, y + rows * rowHeight_);
      paintLine(p, line, firstNumber_ + i, y, area, cells);
    }
    y += rows * rowHeight_;
  }
  fillBand(y, area.bottom() + 1);
  // After the loop, when the lines just shaped have been counted and are no longer in use.
  evictShaped();
}

void TTextView::resizeEvent(QResizeEvent* event) {
  QAbstractScrollArea::resizeEvent(event);
  // A new width changes the wrapping and a new height the number of visible rows; both move the
  // last possible top line.
  updateScrollBars();
}

// The user moved a bar (or the wheel, a key): the view stands where the bar
// says, and follows the end again once it is there.
void TTextView::scrollContentsBy(int, int dy) {
  // A sideways move has dy = 0 and leaves the top line and the following alone.
  if (!syncing_ && dy != 0) {
    top_ = verticalScrollBar()->value();
    follow_ = top_ >= verticalScrollBar()->maximum();
  }
  viewport()->update();
}

void TTextView::wheelEvent(QWheelEvent* event) {
  syncBarsNow();
  QAbstractScrollArea::wheelEvent(event);
}

void TTextView::changeEvent(QEvent* event) {
  QAbstractScrollArea::changeEvent(event);
  if (event->type() == QEvent::FontChange) fontChanged();
  // The cell pictures contain the palette's colours; shaped lines do not, so they can stay.
  if (event->type() == QEvent::PaletteChange) {
    cells_.clear();
    cellIndex_.clear();
    viewport()->update();
  }
}

// ---- choosing and copying ----

TTextView::TPlace TTextView::placeAt(const QPoint& pos) {
  const int n = static_cast<int>(lines_.size());
  // Places lie between characters: column 0 is before the first, and the text's size is after the
  // last. A point above the text gives the start of the top line, one below it the end of the last
  // line.
  if (n == 0) return TPlace{firstNumber_, 0};
  const int x = pos.x() - Margin + horizontalScrollBar()->value();
  int y = Margin;
  const int top = topLine();
  if (pos.y() < y) return TPlace{firstNumber_ + top, 0};
  for (int i = top; i < n; ++i) {
    TLine& line = lines_[static_cast<size_t>(i)];
    const int rows = rowsOf(line);
    if (pos.y() < y + rows * rowHeight_) {
      const int r = std::clamp((pos.y() - y) / rowHeight_, 0, rows - 1);
      TShaped& s = *line.shaped;
      if (!s.plain) {
        const QTextLine row = s.layout->lineAt(r);
        return TPlace{firstNumber_ + i, row.isValid() ? row.xToCursor(x) : 0};
      }
      const int from = s.rowStarts[static_cast<size_t>(r)];
      const int to = r + 1 < rows ? s.rowStarts[static_cast<size_t>(r) + 1] : static_cast<int>(line.text.size());
      // The point is moved into the line's own coordinates, where the row begins at x[from].
      const float px = static_cast<float>(x) + s.x[from];
      // The nearer gap wins: with cells of 10 pixels, a click at 14 gives column 1 and one at 16
      // gives column 2.
      int column = from;
      while (column < to && (s.x[column] + s.x[column + 1]) / 2 < px) ++column;
      return TPlace{firstNumber_ + i, column};
    }
    y += rows * rowHeight_;
  }
  return TPlace{firstNumber_ + n - 1, static_cast<int>(lines_.back().text.size())};
}

void TTextView::selectWordAt(const TPlace& place) {
  const qint64 i = place.line - firstNumber_;
  // The place may belong to a line that has been dropped since.
  if (i < 0 || i >= static_cast<qint64>(lines_.size())) return;
  const QString& text = lines_[static_cast<size_t>(i)].text;
  auto inWord = [&](int k) { return k >= 0 && k < text.size() && (text[k].isLetterOrNumber() || text[k] == u'_'); };
  int from = std::min(place.column, static_cast<int>(text.size()));
  int to = from;
  // A click on the right half of a word's last letter gives the gap after it. In "foo bar" column
  // 3 is the space, so the search steps back to column 2 and finds "foo".
  if (!inWord(from) && inWord(from - 1)) --from, --to;
  // Away from a word, the present choice is left as it is.
  if (!inWord(from)) return;
  while (inWord(from - 1)) --from;
  while (inWord(to)) ++to;
  anchor_ = TPlace{place.line, from};
  cursor_ = TPlace{place.line, to};
  viewport()->update();
}

QString TTextView::selectedText() const {
  if (!hasSelection()) return {};
  const auto [a, b] = selectionRange();
  QString out;
  // Lines are joined by a newline, with none after the last: from column 2 of "abcd" to column 1
  // of the following "xyz" gives "cd\nx".
  for (qint64 number = a.line; number <= b.line; ++number) {
    const qint64 i = number - firstNumber_;
    if (i < 0 || i >= static_cast<qint64>(lines_.size())) break;
    const QString& text = lines_[static_cast<size_t>(i)].text;
    const int from = number == a.line ? std::min(a.column, static_cast<int>(text.size())) : 0;
    const int to = number == b.line ? std::min(b.column, static_cast<int>(text.size())) : static_cast<int>(text.size());
    out += QStringView(text).mid(from, to - from);
    if (number != b.line) out += QLatin1Char('\n');
  }
  return out;
}

void TTextView::selectAll() {
  if (lines_.empty()) return;
  anchor_ = TPlace{firstNumber_, 0};
  cursor_ = TPlace{firstNumber_ + static_cast<qint64>(lines_.size()) - 1, static_cast<int>(lines_.back().text.size())};
  viewport()->update();
}

void TTextView::copy() const {
  const QString text = selectedText();
  // With nothing chosen the clipboard keeps what it has.
  if (!text.isEmpty()) QApplication::clipboard()->setText(text);
}

void TTextView::keyPressEvent(QKeyEvent* event) {
  syncBarsNow();
  if (event == QKeySequence::Copy) {
    copy();
    return;
  }
  if (event == QKeySequence::SelectAll) {
    selectAll();
    return;
  }
  if (event == QKeySequence::MoveToStartOfDocument || event->key() == Qt::Key_Home) {
    // If the whole text fits, its start is also its end, and the view goes on following.
    follow_ = lastTop_ == 0;
    top_ = 0;
    applyBars();
    viewport()->update();
    return;
  }
  if (event == QKeySequence::MoveToEndOfDocument || event->key() == Qt::Key_End) {
    scrollToEnd();
    return;
  }
  // The remaining keys, such as the arrows and page keys, move the bars, and the view learns of it
  // in scrollContentsBy().
  QAbstractScrollArea::keyPressEvent(event);
}

void TTextView::mousePressEvent(QMouseEvent* event) {
  if (event->button() != Qt::LeftButton) return QAbstractScrollArea::mousePressEvent(event);
  const TPlace place = placeAt(event->position().toPoint());
  // With Shift the old anchor stays, so the choice is extended to the click. Otherwise anchor and
  // cursor meet, which ends the former choice.
  if (!(event->modifiers() & Qt::ShiftModifier)) anchor_ = place;
  cursor_ = place;
  choosing_ = true;
  viewport()->update();
}

void TTextView::mouseMoveEvent(QMouseEvent* event) {
  if (!choosing_) return QAbstractScrollArea::mouseMoveEvent(event);
  const QPoint pos = event->position().toPoint();
  syncBarsNow();
  // Choosing past the top or bottom edge scrolls.
  if (pos.y() < 0) verticalScrollBar()->triggerAction(QAbstractSlider::SliderSingleStepSub);
  if (pos.y() > viewport()->height()) verticalScrollBar()->triggerAction(QAbstractSlider::SliderSingleStepAdd);
  // Taken after the scroll step, so that the choice reaches into the line that has just come into
  // view.
  cursor_ = placeAt(pos);
  viewport()->update();
}

void TTextView::mouseReleaseEvent(QMouseEvent* event) {
  if (event->button() != Qt::LeftButton || !choosing_) return QAbstractScrollArea::mouseReleaseEvent(event);
  choosing_ = false;
  QClipboard* clipboard = QApplication::clipboard();
  // Where the system has a separate selection clipboard, as X11 does, the chosen text goes there
  // for pasting with the middle button, and what was copied before is kept.
  if (hasSelection() && clipboard->supportsSelection()) clipboard->setText(selectedText(), QClipboard::Selection);
}

void TTextView::mouseDoubleClickEvent(QMouseEvent* event) {
  if (event->button() != Qt::LeftButton) return QAbstractScrollArea::mouseDoubleClickEvent(event);
  selectWordAt(placeAt(event->position().toPoint()));
}

void TTextView::contextMenuEvent(QContextMenuEvent* event) {
  QMenu menu(this);
  QAction* copyAction = menu.addAction(QStringLiteral("Kopieren"), this, [this] { copy(); });
  // Shown beside the entry; the key itself is handled in keyPressEvent().
  copyAction->setShortcut(QKeySequence::Copy);
  copyAction->setEnabled(hasSelection());
  QAction* all = menu.addAction(QStringLiteral("Alles auswählen"), this, [this] { selectAll(); });
  all->setShortcut(QKeySequence::SelectAll);
  all->setEnabled(!lines_.empty());
  // Returns when the menu is closed, so the menu can live on the stack.
  menu.exec(event->globalPos());
}
