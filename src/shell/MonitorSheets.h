#pragma once
// The terminal and console sheets. The terminal is a serial monitor for
// every port kind: the port it watches is chosen in a list, and it shows
// what that port received (and, marked, what was sent) in one of three
// views, with time stamps, a pause and saving; a line below sends raw text
// to the port. The console shows what the device prints on channel 0. The
// buffers behind them (TTerm, TMonitorLog, TCons) are filled by the
// receive threads; the sheets copy them to the screen on the UI thread.

#include <QElapsedTimer>
#include <QString>
#include <QWidget>
#include <functional>
#include <string>
#include <vector>

#include "link/MonitorLog.h"
#include "link/MonitorRender.h"

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QTimer;
class TCons;
class TMXPort;
class TShape;
class TTerm;
class TTextView;

// The lines sent from the terminal, for Up and Down in its send line: at
// most MaxEntries, none the same as the one before.
class TSendHistory {
 public:
  static constexpr size_t MaxEntries = 100;
  // A line sent: becomes the newest entry (unless empty or the same as the
  // newest); browsing starts again below it.
  void Add(const QString& line);
  // Up: the next older entry into `line`; `line` (what the field holds) is
  // kept as the draft when browsing starts. False at the oldest.
  bool Older(QString& line);
  // Down: the next newer entry, or past the newest the draft. False when
  // not browsing.
  bool Newer(QString& line);
  const std::vector<QString>& Entries() const { return entries_; }

 private:
  std::vector<QString> entries_;
  size_t pos_ = 0;  // entries_.size(): not browsing
  QString draft_;
};

class TTerminalSheet : public QWidget {
  Q_OBJECT
 public:
  // Rows the screen keeps, and what an update takes from the log at most:
  // the newest bytes only, when more came. A turn takes TurnBytes (a flood
  // costs a turn a few milliseconds), a rebuild the user asked for (another
  // view, time stamps, resuming, the sheet shown) TailBytes.
  static constexpr int MaxScreenRows = 2000;
  static constexpr size_t TurnBytes = 8 * 1024;
  static constexpr size_t TailBytes = 64 * 1024;
  static constexpr size_t TailChunks = 4096;
  // At most this often a turn changes the screen (about 30 times a second:
  // laying out text is what a terminal's repaint costs). A bench sets 0 to
  // weigh it against a repaint every turn.
  static inline int MinUpdateMs = 33;

  TTerminalSheet(QWidget* parent, TTerm& term, TMonitorLog& log);
  // Copies what is new to the screen, as one update, in the chosen view;
  // nothing while hidden or paused.
  void ScreenUpdate();
  // The receive turn's (and the sheet's own timer's) update: ScreenUpdate
  // at most every MinUpdateMs.
  void Turn();
  // "Anzeige Löschen": the log, the classic buffer and the screen.
  void ClearScreen();
  // The port list, the reasons shown and the send line's state follow the
  // registry and the link.
  void RefreshState();
  // "Senden" (and Enter): the line as UTF-8 and the chosen line end, raw,
  // to the watched port only.
  void SendLine();
  // "Speichern": what is shown, as UTF-8 text; false with the reason.
  bool SaveShown(const QString& file, QString& why) const;
  TMonitorView View() const;
  // The line end the combo stands for.
  QByteArray LineEnd() const;
  // Why nothing shows, or why the send line is off; empty when it is not.
  QString EmptyReason() const;
  QString SendReason() const;

  // Tool row.
  QComboBox* ComboPort;
  QComboBox* ComboView;
  QCheckBox* CheckStamps;
  QCheckBox* CheckPause;
  QPushButton* ButtonSave;
  TTextView* Memo1;
  // Send row.
  QLineEdit* EditSend;
  QComboBox* ComboLineEnd;
  QPushButton* ButtonSend;
  QLabel* LabelSendReason;
  TSendHistory History;

  // The save dialog's answer (an empty text: cancelled) and the message
  // for a file that cannot be written; tests replace them.
  std::function<QString()> AskSaveName;
  std::function<void(const QString&)> ShowMessage;

 protected:
  void showEvent(QShowEvent* event) override;
  void hideEvent(QHideEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void buildToolRow();
  void buildSendRow();
  void restartView();
  void stampsFollowView();
  void updateFromLog();
  void takeUpdate(bool wait);
  void saveClick();
  void refreshPorts();

  TTerm& term_;
  TMonitorLog& log_;
  TMonitorRenderer renderer_;
  TMonitorLog::TCursor cursor_;
  std::vector<TMonitorLog::TChunk> chunks_;  // reused every turn
  std::string bytes_;
  std::vector<TMonitorSegment> segments_;
  std::string text_;
  std::vector<TMXPort*> portItems_;
  QStringList portTexts_;
  bool rebuildAsked_ = true;  // the next update may take TailBytes
  QTimer* timer_;
  QElapsedTimer sinceUpdate_;
};

class TConsoleSheet : public QWidget {
  Q_OBJECT
 public:
  // At most this often a turn changes the screen, as on the terminal: a
  // flood then costs a layout and a repaint 30 times a second, not 100.
  static inline int MinUpdateMs = 33;

  TConsoleSheet(QWidget* parent, TCons& cons);
  // Shows what the console got since the last update at once (after a
  // manual receive, "Löschen"); nothing while hidden.
  void ScreenUpdate();
  // The receive turn's (and the sheet's own timer's) update: ScreenUpdate
  // at most every MinUpdateMs.
  void Turn();

  TShape* Frame;
  TTextView* Memo1;

 protected:
  void resizeEvent(QResizeEvent* event) override;
  void showEvent(QShowEvent* event) override;
  void hideEvent(QHideEvent* event) override;

 private:
  TCons& cons_;
  std::string text_;  // reused every turn
  // Shows what the last skipped turn left once the receive turns stop.
  QTimer* timer_;
  QElapsedTimer sinceUpdate_;
};

// Lucida Console 17 pixels high (or its metric-compatible stand-in).
QFont MonitorFont();
