/*
 * Builds the replay settings panel and carries values between its fields and the port that the
 * current_ callback yields. The callback is asked anew on each use, and with no port ShowPort and
 * EditingDone do nothing. ShowPort fills the fields from the port; user edits come back through
 * EditingDone, which compares and sets one value, then calls OnChanged and TakeNewSettings if it
 * differed. Only the start offset is checked here, and its refusal shows as a frame and a message
 * that changes the panel's height.
 */
#include "shell/ReplayPage.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <algorithm>
#include <cmath>

#include "link/Convert.h"
#include "link/ReplayPort.h"
#include "shell/SheetParts.h"

using namespace sheetparts;

namespace {
// The message takes the place of a fifth row, below the four at 48 + 0 to 3 * RowPitch.
constexpr int MessageTop = 48 + 4 * RowPitch;

// Seconds without a needless fraction, with the user's decimal mark.
QString offsetText(double seconds) {
  bool ok = false;
  // For 0 the conversion is skipped and ok stays false, so the field is left empty and shows its
  // placeholder "0"; EditingDone reads an empty text back as 0.0.
  const std::string text = seconds == 0 ? std::string() : GetFromDouble(seconds, ok);
  return ok ? QString::fromStdString(text) : QString();
}
}  // namespace

TReplayPage::TReplayPage(std::function<TReplayPort*()> current, QWidget* parent)
    : QWidget(parent), current_(std::move(current)) {
  panel_ = SettingsPanel(this, 8, QStringLiteral("Wiedergabe"), MessageTop + 20);
  Label(panel_, 16, 56, QStringLiteral("Datei"));
  EditFile = LineEdit(panel_, 48);
  EditFile->resize(128 - 32, 28);
  EditFile->setPlaceholderText(QStringLiteral("Mitschnitt"));
  ButtonChoose = new QPushButton(QStringLiteral("…"), panel_);
  ButtonChoose->setGeometry(96 + 128 - 28, 48, 28, 28);
  ButtonChoose->setToolTip(QStringLiteral("Mitschnitt auswählen"));
  Label(panel_, 16, 56 + RowPitch, QStringLiteral("Tempo"));
  QStringList speeds;
  // ShowPort and EditingDone use the list index as the speed value itself, so the entries must
  // stay in this order.
  for (int32_t s = replay::Tenth; s <= replay::Fastest; ++s) speeds << QString::fromUtf8(replay::SpeedText(s));
  ComboSpeed = ComboBox(panel_, 48 + RowPitch, false, speeds);
  CheckLoop = new QCheckBox(QStringLiteral("Schleife"), panel_);
  CheckLoop->setGeometry(96, 48 + 2 * RowPitch, 128, 28);
  Label(panel_, 16, 56 + 3 * RowPitch, QStringLiteral("Start (s)"));
  EditOffset = LineEdit(panel_, 48 + 3 * RowPitch);
  EditOffset->setPlaceholderText(QStringLiteral("0"));
  offsetFrame_ = RefusalFrame(EditOffset);
  LblMessage = MessageLabel(panel_, MessageTop);

  ChooseFile = [this](const QString& folder) {
    return QFileDialog::getOpenFileName(this, QStringLiteral("Mitschnitt auswählen"), folder,
                                        QStringLiteral("Mitschnitte (*.mxcap *.mxcap.gz);;Alle Dateien (*)"));
  };
  connect(EditFile, &QLineEdit::editingFinished, this, [this] { EditingDone(EditFile); });
  connect(EditOffset, &QLineEdit::editingFinished, this, [this] { EditingDone(EditOffset); });
  // A refused start is checked again as it is typed.
  connect(EditOffset, &QLineEdit::textEdited, this, [this](const QString& text) {
    if (!offsetFrame_->isHidden()) showRefusal(replay::CheckOffset(text.toStdString()));
  });
  // Qt emits activated and clicked for user actions only, so ShowPort can set these fields without
  // writing back to the port.
  connect(ComboSpeed, &QComboBox::activated, this, [this] { EditingDone(ComboSpeed); });
  connect(CheckLoop, &QCheckBox::clicked, this, [this] { EditingDone(CheckLoop); });
  connect(ButtonChoose, &QPushButton::clicked, this, [this] {
    const QString folder = ProjectFolder ? ProjectFolder() : QString();
    const QString chosen = ChooseFile ? ChooseFile(folder.isEmpty() ? QDir::currentPath() : folder) : QString();
    if (chosen.isEmpty()) return;
    // A capture in the project's folder is named relative to it, so the
    // project and its captures can move together.
    QString name = chosen;
    if (!folder.isEmpty()) {
      // With folder /p, /p/a/x.mxcap becomes a/x.mxcap, while /q/x.mxcap would give ../q/x.mxcap
      // and so keeps its full path.
      const QString relative = QDir(folder).relativeFilePath(chosen);
      if (!relative.startsWith(QStringLiteral(".."))) name = relative;
    }
    EditFile->setText(name);
    // setText does not emit editingFinished, so the new name has to be handed on here.
    EditingDone(EditFile);
  });
}

void TReplayPage::ShowPort() {
  TReplayPort* port = current_ ? current_() : nullptr;
  if (!port) return;
  EditFile->setText(QString::fromStdString(port->File));
  ComboSpeed->setCurrentIndex(std::clamp(port->Speed, 0, 3));
  CheckLoop->setChecked(port->Loop);
  EditOffset->setText(offsetText(port->OffsetSeconds));
  showRefusal({});
}

void TReplayPage::EditingDone(QWidget* field) {
  TReplayPort* port = current_ ? current_() : nullptr;
  if (!port) return;
  bool changed = false;
  if (field == EditFile) {
    const std::string file = EditFile->text().toStdString();
    // Compared before the setter runs, since afterwards the two would no longer tell whether the
    // user changed anything.
    changed = file != port->File;
    port->SetFile(file);
    // A name the user typed or chose is the user's yes to read it.
    if (changed && TReplayPort::OutsideProject) port->Agreed = TReplayPort::OutsideProject(port->Resolved());
  } else if (field == ComboSpeed) {
    changed = ComboSpeed->currentIndex() != port->Speed;
    port->SetSpeed(ComboSpeed->currentIndex());
  } else if (field == CheckLoop) {
    changed = CheckLoop->isChecked() != port->Loop;
    port->SetLoop(CheckLoop->isChecked());
  } else if (field == EditOffset) {
    const std::string text = EditOffset->text().trimmed().toStdString();
    const std::string why = replay::CheckOffset(text);
    showRefusal(why);
    if (!why.empty()) return;  // the port keeps its last good start
    bool ok = true;
    const double seconds = text.empty() ? 0.0 : GetDouble(text, ok);
    changed = ok && seconds != port->OffsetSeconds;
    if (ok) port->SetOffset(seconds);
  }
  // editingFinished also comes when a field is merely left; without this return that would count
  // as a change.
  if (!changed) return;
  if (OnChanged) OnChanged();
  port->TakeNewSettings();
}

void TReplayPage::showRefusal(const std::string& why) {
  offsetFrame_->setVisible(!why.empty());
  const QString text = QString::fromStdString(why);
  // The same message needs no new layout, which matters while a refused start is retyped.
  if (LblMessage->text() == text) return;
  LblMessage->setText(text);
  const int height = text.isEmpty() ? 0 : LblMessage->heightForWidth(LblMessage->width());
  LblMessage->resize(LblMessage->width(), height);
  // A message 30 high gives MessageTop + 42; with none the panel returns to the constructor's
  // MessageTop + 20.
  SetPanelHeight(panel_, std::max(MessageTop + 20, MessageTop + height + 12));
}
