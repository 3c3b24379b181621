#pragma once
// The interface sheet's page of a replay ("Wiedergabe"): the capture file
// (typed, or chosen with "…"), the speed, the loop and where in the capture
// to start. A change goes into the port when its edit is done; an open
// replay starts again with it. A start that is no number of seconds is
// refused in its field with the check Connect makes.

#include <QString>
#include <QWidget>
#include <functional>

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class TReplayPort;

class TReplayPage : public QWidget {
  Q_OBJECT
 public:
  // `current`: the port of the selected box, nullptr while it is no replay.
  TReplayPage(std::function<TReplayPort*()> current, QWidget* parent = nullptr);

  // Port to page (a replay's box was selected).
  void ShowPort();
  // One field is done: its value goes into the port.
  void EditingDone(QWidget* field);

  QLineEdit* EditFile;
  QPushButton* ButtonChoose;  // "…": a file dialog
  QComboBox* ComboSpeed;      // the four speeds in the project file's order
  QCheckBox* CheckLoop;
  QLineEdit* EditOffset;      // seconds, "." or ","
  QLabel* LblMessage;         // why the start was refused; empty otherwise

  // Asks for a capture file, starting in `folder`; empty when none was
  // chosen. Tests put their own answer here.
  std::function<QString(const QString& folder)> ChooseFile;
  // The project's folder ("" for a project not yet saved).
  std::function<QString()> ProjectFolder;
  // A setting changed: the port's box shows it and the project is touched.
  std::function<void()> OnChanged;

 private:
  void showRefusal(const std::string& why);
  std::function<TReplayPort*()> current_;
  QWidget* panel_;
  QWidget* offsetFrame_;
};
