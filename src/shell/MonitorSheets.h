#pragma once
// The terminal and console sheets: what the first serial port receives, 80
// characters to a line, and what the device prints on channel 0. The
// buffers behind them (TTerm, TCons) are filled by the receive threads; the
// sheets copy them to the screen on the UI thread.

#include <QWidget>
#include <string>

class QPlainTextEdit;
class TCons;
class TShape;
class TTerm;

class TTerminalSheet : public QWidget {
  Q_OBJECT
 public:
  TTerminalSheet(QWidget* parent, TTerm& term);
  // Copies new characters to the screen, as one update (every 10 ms turn
  // while connected, and after "Anzeige Löschen"); nothing while hidden.
  void ScreenUpdate();

  QPlainTextEdit* Memo1;

 protected:
  void resizeEvent(QResizeEvent* event) override;
  void showEvent(QShowEvent* event) override;

 private:
  TTerm& term_;
  std::string text_;  // reused every turn
};

class TConsoleSheet : public QWidget {
  Q_OBJECT
 public:
  TConsoleSheet(QWidget* parent, TCons& cons);
  // Appends what the console got since the last turn (every 10 ms turn
  // while connected, and after a manual receive); nothing while hidden.
  void ScreenUpdate();

  TShape* Frame;
  QPlainTextEdit* Memo1;

 protected:
  void resizeEvent(QResizeEvent* event) override;
  void showEvent(QShowEvent* event) override;

 private:
  TCons& cons_;
  std::string text_;  // reused every turn
};

// Lucida Console 17 pixels high (or its metric-compatible stand-in).
QFont MonitorFont();
