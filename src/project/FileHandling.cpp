#include "project/FileHandling.h"

#include <QApplication>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QLineEdit>
#include <QMessageBox>
#include <exception>
#include <new>
#include <vector>

#include "instruments/MXElement.h"
#include "link/Port.h"
#include "project/FileLoad.h"
#include "project/ProjectState.h"
#include "base/DebugTrace.h"

TFileHandling* FileHandling = nullptr;

namespace {
const QString kFilter = QStringLiteral("Meridax Projekt (*.mrdx)");
}

TFileHandling::TFileHandling(QWidget* dialogParent)
    : dialogParent_(dialogParent), startFolder_(QDir::currentPath()) {
  TFileLoad::OnMessage = [this](const std::string& text) { message(QString::fromStdString(text)); };
  TFileLoad::OnHidePropertyEditor = [this] {
    if (Hooks.HidePropertyEditor) Hooks.HidePropertyEditor();
  };
}

TFileHandling::~TFileHandling() {
  TFileLoad::OnMessage = nullptr;
  TFileLoad::OnHidePropertyEditor = nullptr;
  // Without a parent nobody else frees them.
  if (OpenDialog && !OpenDialog->parent()) delete OpenDialog;
  if (SaveDialog && !SaveDialog->parent()) delete SaveDialog;
}

// The dialogs are made when first needed: a file dialog starts a thread
// that watches the file system, which start-up has no use for.
QFileDialog* TFileHandling::EnsureOpenDialog() {
  if (!OpenDialog) {
    OpenDialog = new QFileDialog(dialogParent_, QStringLiteral("Öffnen"), startFolder_, kFilter);
    OpenDialog->setAcceptMode(QFileDialog::AcceptOpen);
    OpenDialog->setFileMode(QFileDialog::ExistingFile);
  }
  return OpenDialog;
}

QFileDialog* TFileHandling::EnsureSaveDialog() {
  if (!SaveDialog) {
    SaveDialog = new QFileDialog(dialogParent_, QStringLiteral("Speichern unter"), startFolder_, kFilter);
    SaveDialog->setAcceptMode(QFileDialog::AcceptSave);
    SaveDialog->setFileMode(QFileDialog::AnyFile);
    SaveDialog->setDefaultSuffix(QStringLiteral("mrdx"));
    SaveDialog->setOption(QFileDialog::DontConfirmOverwrite, true);
  }
  return SaveDialog;
}

void TFileHandling::message(const QString& text) {
  if (Hooks.ShowMessage) {
    Hooks.ShowMessage(text);
    return;
  }
  QMessageBox box(QMessageBox::NoIcon, QStringLiteral("Meridax"), text, QMessageBox::Ok);
  box.setTextFormat(Qt::PlainText);
  box.exec();
}

// The dialog is kept between uses, and with it the name chosen last: the
// field is emptied, so what the user types is the whole new name; the
// folder stays the one used last.
void TFileHandling::PrepareOpenDialog() {
  QFileDialog* dialog = EnsureOpenDialog();
  dialog->setDirectory(dialog->directory());
  dialog->selectFile(QString());
  if (auto* name = dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"))) name->clear();
}

namespace {
// A name typed and confirmed with Enter leaves the name field's completion
// list open behind the closed dialog; its next click would only close that
// list, so the user's first click into the panel did nothing.
void closeLeftPopups() {
  while (QWidget* popup = QApplication::activePopupWidget()) popup->close();
}
}  // namespace

std::optional<QString> TFileHandling::chooseOpen() {
  if (Hooks.ChooseOpenFile) return Hooks.ChooseOpenFile();
  PrepareOpenDialog();
  const int result = OpenDialog->exec();
  closeLeftPopups();
  if (result != QDialog::Accepted || OpenDialog->selectedFiles().isEmpty()) return std::nullopt;
  return OpenDialog->selectedFiles().first();
}

std::optional<QString> TFileHandling::chooseSave() {
  if (Hooks.ChooseSaveFile) return Hooks.ChooseSaveFile();
  const int result = EnsureSaveDialog()->exec();
  closeLeftPopups();
  if (result != QDialog::Accepted || SaveDialog->selectedFiles().isEmpty()) return std::nullopt;
  return SaveDialog->selectedFiles().first();
}

// Ports first, then the instruments from the last to the first. Attached
// sub-elements go with their owners.
void TFileHandling::clearProject() {
  if (Hooks.HidePropertyEditor) Hooks.HidePropertyEditor();
  if (Hooks.ClearHistory) Hooks.ClearHistory();  // also frees the instruments only the history kept
  if (Hooks.SetRunPanelVisible) Hooks.SetRunPanelVisible(false);
  TMXPort::ClearPorts();
  DestroyAllElements(Hooks.DestroyElement);
  TMXElementBase::MXElementList.Clear();
  if (Hooks.SetRunPanelVisible) Hooks.SetRunPanelVisible(true);
}

void TFileHandling::DateiReset() {
  if (!ConfirmDiscard()) return;
  clearProject();
  TFileLoad::ProjectFileName.clear();  // ProjectPath stays for the file-selection rows
  TProjectState::MarkSaved();
  if (Hooks.ProjectFileNameChanged) Hooks.ProjectFileNameChanged();
  if (Hooks.SelectEditSheet) Hooks.SelectEditSheet();
}

void TFileHandling::DateiOeffnen() {
  if (!ConfirmDiscard()) return;
  const std::optional<QString> name = chooseOpen();
  if (!name) return;
  OpenFile(name->toStdString());
}

bool TFileHandling::ConfirmDiscard() {
  if (!TProjectState::Modified()) return true;
  TFileHandlingHooks::TAnswer answer = TFileHandlingHooks::TAnswer::Cancel;
  if (Hooks.AskSaveChanges) {
    answer = Hooks.AskSaveChanges();
  } else {
    QMessageBox box(QMessageBox::Question, QStringLiteral("Meridax"), MsgSaveChanges,
                    QMessageBox::Save | QMessageBox::Discard | QMessageBox::Cancel, dialogParent_);
    box.setDefaultButton(QMessageBox::Save);
    box.setEscapeButton(QMessageBox::Cancel);
    const int button = box.exec();
    answer = button == QMessageBox::Save      ? TFileHandlingHooks::TAnswer::Save
             : button == QMessageBox::Discard ? TFileHandlingHooks::TAnswer::Discard
                                              : TFileHandlingHooks::TAnswer::Cancel;
  }
  switch (answer) {
    case TFileHandlingHooks::TAnswer::Save: return DateiSpeichern();  // a cancelled or failed save keeps the project
    case TFileHandlingHooks::TAnswer::Discard: return true;
    default: return false;
  }
}

QString TFileHandling::Caption() const {
  QString caption = QStringLiteral("Meridax");
  if (!TFileLoad::ProjectFileName.empty())
    caption += QStringLiteral(" - ") + QFileInfo(QString::fromStdString(TFileLoad::ProjectFileName)).fileName();
  if (TProjectState::Modified()) caption += QLatin1Char('*');
  return caption;
}

// The file is read and checked before the current project goes: a file that
// cannot be read or holds no project leaves the current project and its name
// as they were, so a following save cannot overwrite that file with an empty
// project.
bool TFileHandling::OpenFile(const std::string& fileName) {
  std::string bytes;
  if (!TFileLoad::ReadProjectFile(fileName, bytes)) {
    message(MsgOpenFailed);
    return false;
  }
  if (!TFileLoad::HoldsProject(bytes)) {
    message(MsgNotAProject);
    return false;
  }
  if (TFileLoad::CountInstruments(bytes) > TFileLoad::MaxInstruments) {
    message(MsgTooManyInstruments());
    return false;
  }
  clearProject();
  TFileLoad::ProjectFileName = fileName;
  TFileLoad::ProjectPath = ExtractPath(fileName);
  if (TFileLoad::OnHidePropertyEditor) TFileLoad::OnHidePropertyEditor();
  bool ok = true;
  bool outOfMemory = false;
  // Hidden while it fills: a visible panel pays for every new instrument
  // with a walk over all the others already on it.
  if (Hooks.SetRunPanelVisible) Hooks.SetRunPanelVisible(false);
  try {
    TFileLoad::LoadProjectText(bytes);
  } catch (const std::bad_alloc&) {
    CmdLn("OpenFile: out of memory");
    ok = false;
    outOfMemory = true;
  } catch (const std::exception& e) {
    CmdLn("OpenFile: ", e.what());
    ok = false;
  }
  if (!ok) {
    // Half a project under the file's name would be saved over the whole
    // one with the next "Speichern": the user gets an empty new project.
    clearProject();
    TFileLoad::ProjectFileName.clear();
  }
  if (Hooks.SetRunPanelVisible) Hooks.SetRunPanelVisible(true);
  TProjectState::MarkSaved();
  if (Hooks.ProjectFileNameChanged) Hooks.ProjectFileNameChanged();
  if (!ok) message(outOfMemory ? MsgOutOfMemory : MsgOpenFailed);
  if (Hooks.SelectEditSheet) Hooks.SelectEditSheet();
  return ok;
}

QString TFileHandling::MsgTooManyInstruments() {
  return QStringLiteral("Fehler beim Öffnen der Datei: ") + FileFailureReason(TFileFailure::TooManyInstruments, {});
}

bool TFileHandling::DateiSpeichernUnter() {
  const std::optional<QString> name = chooseSave();
  if (!name) return false;
  return SaveFileAs(name->toStdString());
}

bool TFileHandling::SaveFileAs(const std::string& fileName) {
  TFileLoad::ProjectFileName = fileName;
  TFileLoad::ProjectPath = ExtractPath(fileName);
  if (Hooks.ProjectFileNameChanged) Hooks.ProjectFileNameChanged();
  return save();
}

bool TFileHandling::DateiSpeichern() {
  if (TFileLoad::ProjectFileName.empty()) return DateiSpeichernUnter();
  return save();
}

bool TFileHandling::save() {
  bool ok = false;
  TFileLoad::SaveProject(ok);
  if (ok) {
    TProjectState::MarkSaved();
    if (Hooks.ProjectFileNameChanged) Hooks.ProjectFileNameChanged();  // the caption loses its "*"
  } else {
    message(SaveFailedMessage(TFileLoad::LastFailure, TFileLoad::LastFailureDetail));
  }
  return ok;
}

QString TFileHandling::FailureReason(TFileFailure failure, const std::string& detail) {
  return FileFailureReason(failure, detail);
}

QString TFileHandling::SaveFailedMessage(TFileFailure failure, const std::string& detail) {
  const QString reason = FailureReason(failure, detail);
  if (reason.isEmpty()) return MsgSaveFailed;  // the file could not be opened, no more known
  // Saving replaces the file only when everything was written.
  return QStringLiteral("Fehler beim Speichern: ") + reason + QStringLiteral(" Die Datei wurde nicht verändert.");
}

std::string TFileHandling::ExtractPath(std::string_view fileName) {
  const size_t sep = fileName.find_last_of("/\\");
  if (sep == std::string_view::npos) return {};
  std::string path(fileName.substr(0, sep + 1));
  CmdLn("Name:", fileName, " Extracted Path:", path);
  return path;
}
