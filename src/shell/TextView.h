#pragma once
// A read-only view of many lines of device text, for the terminal and the
// console. A flood replaces the whole screen up to 30 times a second, so
// painting a screenful must cost a fraction of a millisecond: a line is
// turned into glyphs once (from a table for ASCII, straight from the font
// for the rest, with no shaping) and a row is one glyph run. Lines a plain
// font cannot show (marks that combine, right-to-left text, controls,
// characters the font lacks) are laid out by Qt, once per line and width.
// It keeps at most MaxLines lines (the first give way), follows the end
// while the view stands there, and offers selection and copying as a text
// field does.

#include <QAbstractScrollArea>
#include <QColor>
#include <QElapsedTimer>
#include <QFont>
#include <QHash>
#include <QImage>
#include <QRawFont>
#include <QString>
#include <QStringView>
#include <deque>
#include <memory>
#include <optional>
#include <vector>

class QTextLayout;
class QTimer;

class TTextView : public QAbstractScrollArea {
  Q_OBJECT
 public:
  explicit TTextView(QWidget* parent = nullptr);
  ~TTextView() override;

  // Long lines wrap at the view's width (at a word boundary where there is
  // one); otherwise they run on and the view scrolls sideways.
  void setWrapping(bool wrap);
  bool wrapping() const { return wrap_; }
  // 0: no limit.
  void setMaximumLineCount(int lines);
  int maximumLineCount() const { return maxLines_; }

  // The text continues the last line; "\n" starts a new one. An invalid
  // colour is the palette's text colour.
  void append(QStringView text, const QColor& colour = QColor());
  // The whole text, as one colour.
  void setText(QStringView text);
  void clear();
  // Changes between these count as one for the scroll bars: a bar repaints
  // (and so does what lies beneath it) whenever its range moves, and a
  // clear followed by new text would move it twice.
  void beginBatch();
  void endBatch();
  class TBatch {
   public:
    explicit TBatch(TTextView* view) : view_(view) { view_->beginBatch(); }
    ~TBatch() { view_->endBatch(); }
    TBatch(const TBatch&) = delete;
    TBatch& operator=(const TBatch&) = delete;

   private:
    TTextView* view_;
  };
  // The lines joined by "\n".
  QString toPlainText() const;
  int lineCount() const { return static_cast<int>(lines_.size()); }
  QString line(int index) const;

  // Shown while the view holds no text.
  void setPlaceholderText(const QString& text);
  QString placeholderText() const { return placeholder_; }

  // The chosen text, as the clipboard gets it; empty when nothing is chosen.
  QString selectedText() const;
  void selectAll();
  void copy() const;
  // The view stands at the last line and follows what comes.
  bool followsEnd() const;
  // The first line shown.
  int topLine() const;
  // Where a line's rows begin (character offsets), and where a character
  // of it stands in the viewport (empty when it is not shown).
  std::vector<int> rowStarts(int line);
  QRect characterRect(int line, int column);
  // How many lines the cache holds laid out by Qt (for tests).
  int laidOutLineCount() const;

 protected:
  void paintEvent(QPaintEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  void scrollContentsBy(int dx, int dy) override;
  void changeEvent(QEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void mouseDoubleClickEvent(QMouseEvent* event) override;
  void contextMenuEvent(QContextMenuEvent* event) override;
  void wheelEvent(QWheelEvent* event) override;

 private:
  // A place in the text: the line's number counted from the first line
  // ever shown (so it survives lines giving way) and a character offset.
  struct TPlace {
    qint64 line = 0;
    int column = 0;
    auto operator<=>(const TPlace&) const = default;
  };
  struct TShaped;
  struct TLine {
    QString text;
    // Where the colour changes: offset and an index into colours_ (0 is
    // the text colour). Empty: the whole line in the text colour.
    std::vector<std::pair<int, int>> runs;
    int width = 0;  // in pixels: estimated, exact once shaped
    std::unique_ptr<TShaped> shaped;  // made when first shown
    TLine();
    TLine(TLine&&) noexcept;
    TLine& operator=(TLine&&) noexcept;
    ~TLine();
  };

  void fontChanged();
  int colourIndex(const QColor& colour);
  void addText(QStringView text, int colour);
  void textChanged(bool follow, int top, qint64 firstBefore);
  void trimFront();
  TShaped& shape(TLine& line);
  void wrapRows(TLine& line, TShaped& s);
  int rowsOf(TLine& line);
  int visibleRows() const;
  int textWidth() const;
  void computeLastTop();
  void updateScrollBars();
  void applyBars();
  void syncBarsNow();
  void scrollToEnd();
  void evictShaped();
  void paintLine(QPainter& p, TLine& line, qint64 number, int y, const QRect& area, bool cells);
  void dropShaped(TLine& line);
  bool cellsUsable() const;
  void paintCells(QPainter& p, TLine& line, int y, const QRect& area, int selFrom, int selTo);
  QColor colourOf(int colour) const;
  const QImage& cell(quint32 glyph, int colour, bool chosen, qreal ratio);
  TPlace placeAt(const QPoint& viewportPos);
  void selectWordAt(const TPlace& place);
  bool hasSelection() const { return anchor_ != cursor_; }
  std::pair<TPlace, TPlace> selectionRange() const;

  std::deque<TLine> lines_;
  qint64 firstNumber_ = 0;  // the number of lines_[0]
  std::vector<QColor> colours_{QColor()};
  bool wrap_ = false;
  int maxLines_ = 0;
  QString placeholder_;
  // From the font: the primary face, ASCII's glyphs and advances, metrics.
  QRawFont raw_;
  quint32 asciiGlyph_[128] = {};
  float asciiAdvance_[128] = {};
  bool asciiPlain_ = false;  // every printable ASCII character has a glyph
  // A fixed-pitch font with a whole-pixel advance is painted from cells:
  // each character, in its colours, is drawn once into a small picture,
  // and a row is put together by copying those (a screenful of glyphs
  // blended one by one costs several times as much).
  int cellWidth_ = 0;  // 0: the font is not one of cells
  float fontAdvance_ = 0;  // the font's own advance of a cell
  std::vector<QImage> cells_;
  QHash<quint64, int> cellIndex_;
  qreal cellRatio_ = 0;  // the device pixel ratio the cells were made for
  QImage rowImage_;
  float averageAdvance_ = 8;
  int rowHeight_ = 17;
  int ascent_ = 13;
  int widestLine_ = 0;  // for the sideways scroll bar
  int shapedCount_ = 0;
  static constexpr int Margin = 4;
  // Selection: the anchor stays where the press was, the cursor moves.
  TPlace anchor_, cursor_;
  bool choosing_ = false;
  // The first line shown and whether the view follows the end: the bars
  // show them, but while following a flood they are brought up to date
  // only every BarsEveryMs.
  int top_ = 0;
  int lastTop_ = 0;  // the first line from which the rest fits
  bool follow_ = true;
  bool syncing_ = false;  // the bars are being set from top_
  static constexpr qint64 BarsEveryMs = 200;
  QTimer* barTimer_ = nullptr;
  QElapsedTimer barsSynced_;
  int batch_ = 0;
  struct Pending {
    bool follow;
    int top;
    qint64 firstBefore;
  };
  std::optional<Pending> pending_;
};
