#pragma once
// A label that only paints its text: always plain text, and no size hint to
// recompute, so changing the text costs one repaint and nothing else. The
// screen tick changes the number of every display at once; a QLabel would
// also post a layout request to its parent each time.

#include <QColor>
#include <QGlyphRun>
#include <QList>
#include <QPointF>
#include <QString>
#include <QWidget>
#include <memory>

#include "instruments/DrawHelpers.h"

struct TGlyphTable;

class TTextLabel : public QWidget, public TSelfPainting {
  Q_OBJECT
 public:
  explicit TTextLabel(QWidget* parent = nullptr, Qt::Alignment alignment = Qt::AlignLeft | Qt::AlignVCenter);
  ~TTextLabel() override;
  void setText(const QString& text);
  void setAlignment(Qt::Alignment alignment);
  // Wrapped at word boundaries over several lines (laid out by the shaper).
  void setWordWrap(bool on);
  bool wordWrap() const { return wordWrap_; }
  // A label on a plain background paints it itself: then a new text repaints
  // the label alone, not the instrument beneath it.
  void setBackground(const QColor& colour);
  const QString& text() const { return text_; }
  // The width the text takes on one line, in pixels.
  qreal TextWidth() const;
  // A text wider than the label is shown shortened with "…" (one line,
  // ElideNone: cut at the label's edge); text() stays the whole text.
  void setElideMode(Qt::TextElideMode mode);
  // The text as painted: shortened when the elide mode says so.
  QString ShownText() const;
  Qt::Alignment alignment() const { return alignment_; }
  void PaintOn(QPainter& p, const QRect& area) const override;
  bool PaintsAsShown() const override { return true; }
  // With a text laid out by table whose glyphs' ink lies within `area`.
  bool PaintsWithin(const QRect& area) const override;
  bool CoversOpaque() const override { return background_.isValid() && background_.alpha() == 255; }

 protected:
  void paintEvent(QPaintEvent* event) override;
  void changeEvent(QEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;

 private:
  // Glyphs and their positions from the font's table; texts with other
  // characters are left to the text shaper (simple_ false).
  void layOut();
  QPointF baselineOrigin() const;
  // Where the text is painted, within the label.
  QRect textRect() const;
  bool shortened() const;

  QString text_;
  std::shared_ptr<TGlyphTable> table_;
  // The glyphs at their positions, as painted; empty when the text is
  // left to the shaper.
  QGlyphRun run_;
  qreal textWidth_ = 0;
  QRectF ink_;  // of the glyphs, from the text's origin on the baseline
  bool simple_ = false;
  bool wordWrap_ = false;
  Qt::TextElideMode elide_ = Qt::ElideNone;
  Qt::Alignment alignment_;
  QColor background_;
};
