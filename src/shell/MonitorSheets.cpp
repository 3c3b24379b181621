#include "shell/MonitorSheets.h"

#include <QPlainTextEdit>
#include <QScrollBar>
#include <QTextCursor>

#include "instruments/DrawHelpers.h"
#include "instruments/Shape.h"
#include "link/TermCons.h"

QFont MonitorFont() {
  QFont f(QStringLiteral("Lucida Console"));
  f.setPixelSize(17);
  f.setFixedPitch(true);
  f.setStyleHint(QFont::Monospace);
  return f;
}

namespace {
void sheetBackground(QWidget* w) {
  w->setAutoFillBackground(true);
  QPalette pal = w->palette();
  pal.setColor(QPalette::Window, ToQColor(0xE9DCD1));
  w->setPalette(pal);
}

QPlainTextEdit* monitorMemo(QWidget* parent) {
  auto* memo = new QPlainTextEdit(parent);
  memo->setReadOnly(true);
  memo->setFont(MonitorFont());
  memo->setLineWrapMode(QPlainTextEdit::NoWrap);
  memo->setUndoRedoEnabled(false);
  memo->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
  return memo;
}

// Shows the text as plain text (device bytes are never markup), replacing
// the whole or appending to the last line, and keeps the view at the end.
void showText(QPlainTextEdit* memo, const std::string& text, bool replace) {
  const QString t = QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
  if (replace) {
    memo->setPlainText(t);
  } else if (!t.isEmpty()) {
    QTextCursor end(memo->document());
    end.movePosition(QTextCursor::End);
    end.insertText(t);
  }
  memo->verticalScrollBar()->setValue(memo->verticalScrollBar()->maximum());
}
}  // namespace

TTerminalSheet::TTerminalSheet(QWidget* parent, TTerm& term) : QWidget(parent), term_(term) {
  sheetBackground(this);
  Memo1 = monitorMemo(this);
  Memo1->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
}

void TTerminalSheet::resizeEvent(QResizeEvent*) {
  Memo1->setGeometry(16, 16, std::max(width() - 32, 0), std::max(height() - 32, 0));
}

// A hidden sheet shows nothing: the buffer stays bounded on its own, and
// the sheet takes the whole screen when it is shown again.
void TTerminalSheet::ScreenUpdate() {
  if (!isVisible()) return;
  bool replace = true;
  if (term_.TakeScreenUpdate(text_, replace)) showText(Memo1, text_, replace);
}

void TTerminalSheet::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  term_.ForceReplace();
  ScreenUpdate();
}

TConsoleSheet::TConsoleSheet(QWidget* parent, TCons& cons) : QWidget(parent), cons_(cons) {
  sheetBackground(this);
  Frame = new TShape(this);
  Frame->setBrushColor(0x6C6C6C);
  Frame->setPenVisible(false);
  Memo1 = monitorMemo(this);
  Memo1->setMaximumBlockCount(static_cast<int>(TCons::MaxLines));  // appended lines push the first ones out
  // Long lines wrap at the sheet's width: they are read without scrolling
  // sideways, and the text area lays out only the lines it shows (with no
  // wrapping it measures every line, which a flood makes costly).
  Memo1->setLineWrapMode(QPlainTextEdit::WidgetWidth);
  Memo1->setFrameShape(QFrame::NoFrame);
  QPalette pal = Memo1->palette();
  pal.setColor(QPalette::Base, ToQColor(0x474747));
  pal.setColor(QPalette::Text, ToQColor(0xECFFFF));
  Memo1->setPalette(pal);
}

void TConsoleSheet::resizeEvent(QResizeEvent*) {
  Frame->setGeometry(16, 16, std::max(width() - 32, 0), std::max(height() - 32, 0));
  Memo1->setGeometry(24, 24, std::max(width() - 48, 0), std::max(height() - 48, 0));
}

void TConsoleSheet::ScreenUpdate() {
  if (!isVisible()) return;
  bool replace = true;
  if (cons_.TakeUpdate(text_, replace)) showText(Memo1, text_, replace);
}

void TConsoleSheet::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  cons_.ForceReplace();
  ScreenUpdate();
}
