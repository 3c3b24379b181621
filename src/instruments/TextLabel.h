#pragma once
// A label that only paints its text: always plain text, and no size hint to
// recompute, so changing the text costs one repaint and nothing else. The
// screen tick changes the number of every display at once; a QLabel would
// also post a layout request to its parent each time.

#include <QColor>
#include <QString>
#include <QWidget>

class TTextLabel : public QWidget {
  Q_OBJECT
 public:
  explicit TTextLabel(QWidget* parent = nullptr, Qt::Alignment alignment = Qt::AlignLeft | Qt::AlignVCenter);
  void setText(const QString& text);
  // A label on a plain background paints it itself: then a new text repaints
  // the label alone, not the instrument beneath it.
  void setBackground(const QColor& colour);
  const QString& text() const { return text_; }
  Qt::Alignment alignment() const { return alignment_; }

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  QString text_;
  Qt::Alignment alignment_;
  QColor background_;
};
