/*
 * Joins the run page's capture switch to a TCaptureWriter, which the terminal feeds once
 * SetCapture has handed it over. A click on the switch, or a direct call, reaches StartCapture,
 * which settles the path, asks before replacing a capture, starts the writer and only then
 * attaches it. While it runs, a timer calls Refresh, which updates the counts and ends the capture
 * on a write error. StopCapture detaches the terminal before it stops the writer. The writer's
 * Running() is the one record of whether a capture is on.
 */
#include "shell/CaptureControl.h"

#include <QDateTime>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QLabel>
#include <QMessageBox>
#include <QStandardPaths>
#include <QTimer>
#include <QStackedWidget>
#include <QToolButton>

#include "link/Terminal.h"
#include "project/FileHandling.h"
#include "project/FileLoad.h"
#include "shell/MainForm.h"
#include "shell/StartUp.h"

namespace {

// Grouped the German way whatever the system's locale: 1234567 becomes 1.234.567.
QString counted(uint64_t n) { return QLocale(QLocale::German).toString(static_cast<qulonglong>(n)); }

}  // namespace

std::function<QString(QWidget*, const QString&)> TCaptureControl::ChooseFile = [](QWidget* parent,
                                                                                   const QString& suggestion) {
  // The dialog asks itself before an existing file is replaced.
  return QFileDialog::getSaveFileName(parent, QStringLiteral("Mitschnitt speichern"), suggestion,
                                      QStringLiteral("Mitschnitte (*.mxcap *.mxcap.gz)"));
};

std::function<bool(QWidget*, const QString&)> TCaptureControl::AskReplace = AskJaNein;

std::function<void(QWidget*, const QString&)> TCaptureControl::ShowProblem = [](QWidget* parent,
                                                                                 const QString& text) {
  // Plain text, because the box would otherwise guess the format and could read a file name with
  // angle brackets as markup.
  QMessageBox box(QMessageBox::Warning, QStringLiteral("Meridax"), text, QMessageBox::Ok, parent);
  box.setTextFormat(Qt::PlainText);
  box.exec();
};

TCaptureControl::TCaptureControl(QWidget* parent, TTerminal& terminal)
    : QWidget(parent), terminal_(terminal), timer_(new QTimer(this)) {
  // Fixed places within the 420 x 90 that AddCaptureControl gives the group: the file label ends
  // at 146 + 270 = 416.
  Switch = new QToolButton(this);
  Switch->setText(QStringLiteral("Mitschnitt"));
  Switch->setCheckable(true);
  Switch->setGeometry(8, 18, 100, 30);
  Switch->setToolTip(QStringLiteral("Alle empfangenen und gesendeten Befehle in eine Datei schreiben"));
  Choose = new QToolButton(this);
  Choose->setText(QStringLiteral("…"));
  Choose->setGeometry(108, 18, 30, 30);
  Choose->setToolTip(QStringLiteral("Datei für den Mitschnitt wählen"));
  FileLabel = new QLabel(this);
  FileLabel->setTextFormat(Qt::PlainText);
  FileLabel->setGeometry(146, 18, 270, 30);
  CountLabel = new QLabel(this);
  CountLabel->setTextFormat(Qt::PlainText);
  CountLabel->setGeometry(8, 54, 130, 24);
  LostLabel = new QLabel(this);
  LostLabel->setTextFormat(Qt::PlainText);
  LostLabel->setGeometry(146, 54, 130, 24);
  QPalette red = LostLabel->palette();
  red.setColor(QPalette::WindowText, Qt::red);
  LostLabel->setPalette(red);
  LostLabel->hide();

  timer_->setInterval(250);
  connect(timer_, &QTimer::timeout, this, &TCaptureControl::Refresh);
  connect(Choose, &QToolButton::clicked, this, &TCaptureControl::chooseClicked);
  connect(Switch, &QToolButton::toggled, this, &TCaptureControl::switchToggled);
}

// The terminal holds a pointer to writer_, which dies with this object, so it is detached first.
// The terminal must therefore outlive this control.
TCaptureControl::~TCaptureControl() {
  terminal_.SetCapture(nullptr);
  writer_.Stop();
}

QString TCaptureControl::DefaultPath(const QString& projectFile, const QDateTime& when) {
  const QString stamp = when.toString(QStringLiteral("yyyyMMdd-HHmmss"));
  if (projectFile.isEmpty()) {
    QString folder = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    if (folder.isEmpty()) folder = QDir::homePath();
    return QDir(folder).filePath(QStringLiteral("mitschnitt-") + stamp + QStringLiteral(".mxcap"));
  }
  // Only the last suffix is dropped: "pumpe.v2.mrdx" gives "pumpe.v2-", then the stamp and
  // ".mxcap".
  const QFileInfo project(projectFile);
  return project.dir().filePath(project.completeBaseName() + QLatin1Char('-') + stamp + QStringLiteral(".mxcap"));
}

void TCaptureControl::chooseClicked() {
  const QString project = ProjectFile ? ProjectFile() : QString();
  const QString suggestion = chosen_.isEmpty() ? DefaultPath(project, QDateTime::currentDateTime()) : chosen_;
  const QString file = ChooseFile(window(), suggestion);
  if (file.isEmpty()) return;
  chosen_ = file;
  // The save dialog has already asked about an existing file, so the next StartCapture does not
  // ask again. A cancelled dialog returns above and keeps the earlier choice.
  replaceAsked_ = true;
  showFile(file);
}

void TCaptureControl::showFile(const QString& path) {
  // A long project name is shortened in the middle: the date and time at
  // the end stay readable; the whole path is in the tooltip.
  FileLabel->setText(FileLabel->fontMetrics().elidedText(QFileInfo(path).fileName(), Qt::ElideMiddle,
                                                         FileLabel->width()));
  FileLabel->setToolTip(path);
}

void TCaptureControl::switchToggled(bool on) {
  // Nothing to do when the switch merely follows a capture that already runs or has ended.
  if (on == Capturing()) return;
  if (on) {
    if (!StartCapture()) {
      // A refused or failed start puts the switch back; blocked signals keep this from entering
      // the slot again.
      const QSignalBlocker block(Switch);
      Switch->setChecked(false);
    }
  } else {
    StopCapture();
  }
}

bool TCaptureControl::StartCapture() {
  if (Capturing()) return true;
  const QString project = ProjectFile ? ProjectFile() : QString();
  const QString path = chosen_.isEmpty() ? DefaultPath(project, QDateTime::currentDateTime()) : chosen_;
  const std::string native = QFile::encodeName(path).toStdString();
  if (TCaptureWriter::Existing(native) == TCaptureWriter::TExisting::Capture && !replaceAsked_ &&
      !AskReplace(window(), QStringLiteral("Den Mitschnitt „%1“ ersetzen?").arg(QFileInfo(path).fileName()))) {
    return false;
  }
  replaceAsked_ = false;  // a second capture into the same file asks again
  // Start returns the reason for a failure, or an empty string when the capture runs.
  const std::string why =
      writer_.Start(native, project.isEmpty() ? std::string() : QFileInfo(project).fileName().toStdString());
  if (!why.empty()) {
    // Both values go into one arg() call, so a "%2" inside the path stays as it is and is not
    // replaced by the reason.
    ShowProblem(window(), QStringLiteral("Der Mitschnitt lässt sich nicht anlegen:\n%1\n%2")
                              .arg(path, QString::fromStdString(why)));
    return false;
  }
  terminal_.SetCapture(&writer_);
  showFile(path);
  {
    // Needed when the start came from code and not from a click on the switch.
    const QSignalBlocker block(Switch);
    Switch->setChecked(true);
  }
  timer_->start();
  Refresh();
  return true;
}

void TCaptureControl::StopCapture() {
  timer_->stop();
  if (!Capturing()) return;
  terminal_.SetCapture(nullptr);
  writer_.Stop();
  {
    const QSignalBlocker block(Switch);
    Switch->setChecked(false);
  }
  // Shows the final counts after the queue is written. Capturing() is false by now, so this
  // Refresh cannot call StopCapture again.
  Refresh();
  // Read after Stop, so an error in the last queued writes is reported too. The message comes last
  // because it waits for the user, and by then the timer, terminal and switch are settled.
  if (const std::string why = writer_.WriteError(); !why.empty())
    ShowProblem(window(), QStringLiteral("Der Mitschnitt „%1“ ist unvollständig:\n%2")
                              .arg(QString::fromStdString(writer_.Path()), QString::fromStdString(why)));
}

void TCaptureControl::Refresh() {
  CountLabel->setText(QStringLiteral("Befehle: %1").arg(counted(writer_.Written())));
  const uint64_t lost = writer_.Lost();
  LostLabel->setText(QStringLiteral("Verloren: %1").arg(counted(lost)));
  LostLabel->setVisible(lost > 0);
  // A disk that fails while capturing ends it, with the reason.
  if (Capturing() && !writer_.WriteError().empty()) StopCapture();
}

// The main form, the terminal and the file handling must exist before this call, as all three are
// used at once.
void AddCaptureControl(TShell& shell) {
  QWidget* runPage = shell.MainForm->Notebook1->widget(0);
  auto* control = new TCaptureControl(runPage, *shell.Terminal);
  // Right of the "Manuelle Befehle" group.
  control->setGeometry(512, 0, 420, 90);
  // Asked anew at each start or choice, so a project saved under another name changes the next
  // default path.
  control->ProjectFile = [] { return QString::fromStdString(TFileLoad::ProjectFileName); };
  shell.Capture = control;
  auto& hooks = shell.FileHandling->Hooks;
  // The hook set earlier moves into `before` and runs after the capture has ended. Code that later
  // assigns ClearHistory without keeping this one would leave the capture running.
  hooks.ClearHistory = [control, before = std::move(hooks.ClearHistory)] {
    control->StopCapture();
    if (before) before();
  };
}
