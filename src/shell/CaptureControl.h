#pragma once
// The run page's "Mitschnitt" group: a switch that captures the session
// into a file (chosen with "…", or a default beside the project with the
// date and time in its name), and while it runs the file's name, the
// instructions written and, in red, those lost. Switching off, closing the
// project or the program ends the capture and writes what is queued.

#include <QString>
#include <QWidget>
#include <functional>

#include "link/CaptureWriter.h"

class QLabel;
class QTimer;
class QToolButton;
class TTerminal;
struct TShell;

class TCaptureControl : public QWidget {
  Q_OBJECT
 public:
  TCaptureControl(QWidget* parent, TTerminal& terminal);
  ~TCaptureControl() override;

  QToolButton* Switch;  // checkable "Mitschnitt"
  QToolButton* Choose;  // "…"
  QLabel* FileLabel;
  QLabel* CountLabel;
  QLabel* LostLabel;  // red, shown only when something was lost

  // The project's file ("" for a new project): where the default goes.
  std::function<QString()> ProjectFile;

  // The dialogs, replaceable by tests. ChooseFile returns "" when the user
  // cancels; AskReplace is asked before an existing capture is replaced.
  static std::function<QString(QWidget* parent, const QString& suggestion)> ChooseFile;
  static std::function<bool(QWidget* parent, const QString& question)> AskReplace;
  static std::function<void(QWidget* parent, const QString& text)> ShowProblem;

  // `<project>-YYYYMMDD-HHMMSS.mxcap` beside the project, or in the user's
  // documents folder ("mitschnitt-…") for a project without a file.
  static QString DefaultPath(const QString& projectFile, const QDateTime& when);

  // True when the capture runs afterwards.
  bool StartCapture();
  void StopCapture();
  bool Capturing() const { return writer_.Running(); }
  const TCaptureWriter& Writer() const { return writer_; }
  // The labels follow the writer (every 250 ms while capturing).
  void Refresh();

 private:
  void chooseClicked();
  void switchToggled(bool on);
  void showFile(const QString& path);

  TTerminal& terminal_;
  TCaptureWriter writer_;
  QTimer* timer_;
  QString chosen_;          // the file from "…"; empty: the default
  bool replaceAsked_ = false;  // the dialog already asked about replacing it
};

// Start-up: the group at the right of the "Ausführen" page, fed with the
// project's file; "Neu" and "Öffnen" end a capture.
void AddCaptureControl(TShell& shell);
