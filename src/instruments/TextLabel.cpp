#include "instruments/TextLabel.h"

#include <QEvent>
#include <QFontMetrics>
#include <QGlyphRun>
#include <QHash>
#include <QPaintEvent>
#include <QPainter>
#include <QRawFont>
#include <array>
#include <bitset>
#include <memory>

#include "instruments/TickRepaint.h"

// The glyphs of the characters below U+0300 (Latin scripts, digits, signs)
// in one font, looked up once: a number or name in them is laid out by
// table and the font's kerning rather than by the text shaper, which costs
// more than all the rest of a display's tick. These characters need no
// shaping beyond kerning.
struct TGlyphTable {
  static constexpr char16_t kLimit = 0x300;
  QRawFont raw;
  qreal ascent = 0;
  qreal descent = 0;
  std::array<quint32, kLimit> glyph{};
  // Where each glyph's ink lies, from its origin on the baseline.
  std::array<QRectF, kLimit> ink{};
  std::bitset<kLimit> looked;

  explicit TGlyphTable(const QFont& font) : raw(QRawFont::fromFont(font)) {
    ascent = raw.ascent();
    descent = raw.descent();
  }
  // False when a character is outside the table or missing in the font.
  bool find(char16_t c, quint32& g) {
    if (c >= kLimit || c < 0x20 || (c >= 0x7F && c < 0xA0)) return false;
    if (!looked[c]) {
      looked[c] = true;
      const QChar qc(c);
      int n = 1;
      quint32 index = 0;
      if (raw.isValid() && raw.glyphIndexesForChars(&qc, 1, &index, &n) && n == 1) {
        glyph[c] = index;
        ink[c] = raw.boundingRect(index);
      }
    }
    if (glyph[c] == 0) return false;
    g = glyph[c];
    return true;
  }

  static std::shared_ptr<TGlyphTable> For(const QFont& font) {
    static QHash<QString, std::shared_ptr<TGlyphTable>> tables;
    const QString key = font.key();
    auto it = tables.find(key);
    if (it != tables.end()) return it.value();
    if (tables.size() >= 64) tables.clear();  // a few fonts are in use; never grow without bound
    auto table = std::make_shared<TGlyphTable>(font);
    tables.insert(key, table);
    return table;
  }
};

TTextLabel::TTextLabel(QWidget* parent, Qt::Alignment alignment) : QWidget(parent), alignment_(alignment) {
  setAttribute(Qt::WA_TransparentForMouseEvents);
}

TTextLabel::~TTextLabel() = default;

void TTextLabel::setText(const QString& text) {
  if (text == text_) return;
  const QRect before = textRect();
  text_ = text;
  layOut();
  // Only where the old or the new text stands: a number changing on every
  // tick repaints a few glyphs, not the whole label.
  TickRepaint::Update(this, before.united(textRect()));
}

void TTextLabel::setAlignment(Qt::Alignment alignment) {
  if (alignment == alignment_) return;
  alignment_ = alignment;
  TickRepaint::Update(this);
}

void TTextLabel::setWordWrap(bool on) {
  if (on == wordWrap_) return;
  wordWrap_ = on;
  layOut();
  TickRepaint::Update(this);
}

void TTextLabel::setBackground(const QColor& colour) {
  // Painted, but not marked opaque: a tick with many instruments repaints
  // the label through its panel (TickRepaint).
  background_ = colour;
  TickRepaint::Update(this);
}

void TTextLabel::changeEvent(QEvent* event) {
  if (event->type() == QEvent::FontChange) {
    table_.reset();
    layOut();
  }
  QWidget::changeEvent(event);
}

void TTextLabel::layOut() {
  run_ = QGlyphRun();
  simple_ = false;
  textWidth_ = 0;
  if (text_.isEmpty()) return;
  if (!table_) table_ = TGlyphTable::For(font());
  QList<quint32> glyphs;
  glyphs.reserve(text_.size());
  for (const QChar c : text_) {
    quint32 g = 0;
    if (!table_->find(c.unicode(), g)) return;
    glyphs.push_back(g);
  }
  // Advances with the font's kerning pairs ("We", "Te"), as the shaper does.
  QList<QPointF> advances(glyphs.size());
  table_->raw.advancesForGlyphIndexes(glyphs.constData(), advances.data(), static_cast<int>(glyphs.size()),
                                      QRawFont::KernedAdvances);
  QList<QPointF> positions;
  positions.reserve(glyphs.size());
  ink_ = QRectF();
  qreal x = 0;
  for (qsizetype i = 0; i < advances.size(); ++i) {
    positions.push_back(QPointF(x, 0));
    ink_ |= table_->ink[text_[i].unicode()].translated(x, 0);
    x += advances[i].x();
  }
  textWidth_ = x;
  // Made once per text, not on every paint.
  run_.setRawFont(table_->raw);
  run_.setGlyphIndexes(glyphs);
  run_.setPositions(positions);
  const QFont f = font();
  run_.setUnderline(f.underline());
  run_.setStrikeOut(f.strikeOut());
  run_.setOverline(f.overline());
  // A wrapped text that fits on one line is that line: no shaper needed.
  simple_ = !wordWrap_ || textWidth_ <= width();
}

bool TTextLabel::PaintsWithin(const QRect& area) const {
  if (text_.isEmpty()) return true;
  if (!simple_ || shortened()) return false;
  const QFont f = font();
  if (f.underline() || f.strikeOut() || f.overline()) return false;
  // A pixel around the ink for its smoothed edges.
  return QRectF(area).contains(ink_.translated(baselineOrigin()).adjusted(-1, -1, 1, 1));
}

qreal TTextLabel::TextWidth() const {
  if (text_.isEmpty()) return 0;
  // Laid out by table, the width is known; otherwise the shaper measures.
  if (!run_.isEmpty()) return textWidth_;
  return QFontMetricsF(font()).horizontalAdvance(text_);
}

void TTextLabel::setElideMode(Qt::TextElideMode mode) {
  if (mode == elide_) return;
  elide_ = mode;
  TickRepaint::Update(this);
}

bool TTextLabel::shortened() const { return elide_ != Qt::ElideNone && !wordWrap_ && TextWidth() > width(); }

QString TTextLabel::ShownText() const {
  if (!shortened()) return text_;
  return QFontMetrics(font()).elidedText(text_, elide_, width());
}

void TTextLabel::resizeEvent(QResizeEvent* event) {
  if (wordWrap_) layOut();  // whether the text fits on one line depends on the width
  QWidget::resizeEvent(event);
  if (elide_ != Qt::ElideNone) TickRepaint::Update(this);  // shortened or whole, by the new width
}

QPointF TTextLabel::baselineOrigin() const {
  qreal x = 0;
  if (alignment_ & Qt::AlignRight)
    x = width() - textWidth_;
  else if (alignment_ & Qt::AlignHCenter)
    x = (width() - textWidth_) / 2;
  qreal top = 0;
  const qreal height = table_->ascent + table_->descent;
  if (alignment_ & Qt::AlignBottom)
    top = this->height() - height;
  else if (alignment_ & Qt::AlignVCenter)
    top = (this->height() - height) / 2;
  return QPointF(x, top + table_->ascent);
}

QRect TTextLabel::textRect() const {
  if (text_.isEmpty()) return QRect();
  if (!simple_ || shortened()) return rect();
  // The label's whole height: the repaint areas of instruments side by side
  // then lie in one band, which Qt joins at no cost; areas of differing
  // heights make joining a thousand of them quadratic.
  const QPointF origin = baselineOrigin();
  // Two pixels on each side for glyphs that reach beyond their advance.
  const QRect glyphs = QRectF(origin.x(), 0, textWidth_, 1).toAlignedRect().adjusted(-2, 0, 2, 0);
  return QRect(glyphs.left(), 0, glyphs.width(), height());
}

void TTextLabel::paintEvent(QPaintEvent* event) {
  QPainter p(this);
  PaintOn(p, event->rect());
}

void TTextLabel::PaintOn(QPainter& p, const QRect& area) const {
  if (background_.isValid()) p.fillRect(area, background_);
  if (text_.isEmpty()) return;
  p.setPen(palette().color(QPalette::WindowText));
  if (shortened()) {
    p.setFont(font());
    p.drawText(rect(), static_cast<int>(alignment_), ShownText());
    return;
  }
  if (!simple_) {
    p.setFont(font());
    p.drawText(rect(), static_cast<int>(alignment_) | (wordWrap_ ? Qt::TextWordWrap : 0), text_);
    return;
  }
  p.drawGlyphRun(baselineOrigin(), run_);
}
