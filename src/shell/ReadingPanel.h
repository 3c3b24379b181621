#pragma once
// The "Lesen" panel of a receiving port's page (serial, UDP receive, MQTT):
// whether the port reads instructions ("Befehle") or plain lines
// ("Zeilen"), and for lines the decimal mark, the first channel and the
// table that gives each name a channel. Every change goes into the port's
// TLineReading at once (its thread picks it up before its next chunk, so
// nothing reopens); a value that cannot work is refused with a red mark and
// a message, the port keeping its last good one. Names the port's thread
// learns while connected reach the table through the sheet's receive turn.

#include <QString>
#include <QTableWidget>
#include <QWidget>
#include <functional>
#include <string>
#include <vector>

#include "link/LineReader.h"

class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class TMXPort;

// The name table; it tells whether the user is editing a cell.
class TNameTable : public QTableWidget {
  Q_OBJECT
 public:
  using QTableWidget::QTableWidget;
  bool Editing() const { return state() == QAbstractItemView::EditingState; }
};

class TReadingPanel : public QWidget {
  Q_OBJECT
 public:
  // On `page` at (8, 0), as wide as the page's two columns; `port` gives
  // the port whose page is shown (nullptr: none).
  TReadingPanel(QWidget* page, std::function<TMXPort*()> port);

  // Port to panel: every field, the table and the counters; refusals go.
  void ShowPort();
  // The table anew from the port, unless the user is editing a cell or
  // naming a new row (then at the next call).
  void RefreshNames();
  // The note of the dropped lines and fields, when it changed.
  void RefreshCounters();
  // Not empty: the whole panel is off and says why (MQTT's "Kanal im
  // Thema" reads its own way).
  void SetBlockedHint(const QString& hint);
  bool Blocked() const { return !hint_.isEmpty(); }

  // The panel's height changed (a message came or went).
  std::function<void()> OnResized;
  // The port's format changed (its box says "Zeilen").
  std::function<void()> OnFormatChanged;

  QComboBox* ComboFormat;
  QComboBox* ComboDecimal;
  QLineEdit* EditFirstChannel;
  TNameTable* TableNames;  // "Name", "Kanal"
  QPushButton* ButtonAdd;
  QPushButton* ButtonRemove;
  QLabel* LblHint;      // why the panel is off; grey
  QLabel* LblCounters;  // dropped lines and fields; grey
  QLabel* LblMessage;   // why a value was refused; red

  static constexpr int Width = 480;
  static constexpr int MinHeight = 280;

  // Why a text cannot be a first channel (or a name's channel); empty when
  // it can.
  static std::string CheckChannelText(const QString& text);

 private:
  void formatDone();
  void decimalDone();
  void firstChannelDone();
  void namesEdited();
  void addRow();
  void removeRow();
  void fillNames(const std::vector<TChannelName>& names);
  void enableFields();
  void showMessages();
  void relayout();

  std::function<TMXPort*()> port_;
  QWidget* firstFrame_;          // the red mark around the first channel
  std::string firstRefusal_;     // why the typed first channel was refused
  std::string namesRefusal_;     // why the last table edit was refused
  QString hint_;
  int pendingRow_ = -1;          // a row added, not named yet
  bool filling_ = false;         // the table is being filled: no edits
  bool namesStale_ = false;      // the port's table changed while a cell was edited
  QString counters_;
  std::vector<QWidget*> linesOnly_;  // enabled only while "Zeilen" is chosen
};
