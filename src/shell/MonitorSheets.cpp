#include "shell/MonitorSheets.h"

#include <QPlainTextEdit>
#include <QScrollBar>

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

// Replaces the text as plain text (device bytes are never markup) and keeps
// the view at the end.
void showText(QPlainTextEdit* memo, const std::string& text) {
  memo->setPlainText(QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())));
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

void TTerminalSheet::ScreenUpdate() {
  std::string text;
  if (term_.TakeScreenText(text)) showText(Memo1, text);
}

TConsoleSheet::TConsoleSheet(QWidget* parent, TCons& cons) : QWidget(parent), cons_(cons) {
  sheetBackground(this);
  Frame = new TShape(this);
  Frame->setBrushColor(0x6C6C6C);
  Frame->setPenVisible(false);
  Memo1 = monitorMemo(this);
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
  std::string text;
  if (cons_.TakeText(text)) showText(Memo1, text);
}
