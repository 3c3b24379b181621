#include "project/FileHandling.h"

#include <QDir>
#include <QFileDialog>
#include <QMessageBox>
#include <vector>

#include "instruments/MXElementBase.h"
#include "link/Port.h"
#include "project/FileLoad.h"
#include "shell/DebugTrace.h"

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

std::optional<QString> TFileHandling::chooseOpen() {
  if (Hooks.ChooseOpenFile) return Hooks.ChooseOpenFile();
  if (EnsureOpenDialog()->exec() != QDialog::Accepted || OpenDialog->selectedFiles().isEmpty()) return std::nullopt;
  return OpenDialog->selectedFiles().first();
}

std::optional<QString> TFileHandling::chooseSave() {
  if (Hooks.ChooseSaveFile) return Hooks.ChooseSaveFile();
  if (EnsureSaveDialog()->exec() != QDialog::Accepted || SaveDialog->selectedFiles().isEmpty()) return std::nullopt;
  return SaveDialog->selectedFiles().first();
}

// Ports first, then the instruments from the last to the first. Attached
// sub-elements go with their owners.
void TFileHandling::clearProject() {
  if (Hooks.HidePropertyEditor) Hooks.HidePropertyEditor();
  if (Hooks.SetRunPanelVisible) Hooks.SetRunPanelVisible(false);
  TMXPort::ClearPorts();
  const std::vector<TMXElementBase*> elements = TMXElementBase::MXElementList.Items;
  for (auto it = elements.rbegin(); it != elements.rend(); ++it) {
    TMXElementBase* element = *it;
    // An owner destroyed before may have taken this one with it.
    if (!TMXElementBase::MXElementList.Contains(element) || element->IsAttached) continue;
    if (Hooks.DestroyElement)
      Hooks.DestroyElement(element);
    else
      DestroyElement(element);
  }
  TMXElementBase::MXElementList.Clear();
  if (Hooks.SetRunPanelVisible) Hooks.SetRunPanelVisible(true);
}

void TFileHandling::DateiReset() {
  clearProject();
  TFileLoad::ProjectFileName.clear();  // ProjectPath stays for the file-selection rows
  if (Hooks.ProjectFileNameChanged) Hooks.ProjectFileNameChanged();
  if (Hooks.SelectEditSheet) Hooks.SelectEditSheet();
}

void TFileHandling::DateiOeffnen() {
  const std::optional<QString> name = chooseOpen();
  if (!name) return;
  OpenFile(name->toStdString());
}

// The project is cleared before the file is read, so a file that cannot be
// read leaves an empty project under the new name.
bool TFileHandling::OpenFile(const std::string& fileName) {
  clearProject();
  TFileLoad::ProjectFileName = fileName;
  TFileLoad::ProjectPath = ExtractPath(fileName);
  if (Hooks.ProjectFileNameChanged) Hooks.ProjectFileNameChanged();
  bool ok = false;
  TFileLoad::LoadProject(ok);
  if (!ok) message(MsgOpenFailed);
  if (Hooks.SelectEditSheet) Hooks.SelectEditSheet();
  return ok;
}

void TFileHandling::DateiSpeichernUnter() {
  const std::optional<QString> name = chooseSave();
  if (!name) return;
  SaveFileAs(name->toStdString());
}

bool TFileHandling::SaveFileAs(const std::string& fileName) {
  TFileLoad::ProjectFileName = fileName;
  TFileLoad::ProjectPath = ExtractPath(fileName);
  if (Hooks.ProjectFileNameChanged) Hooks.ProjectFileNameChanged();
  return save();
}

void TFileHandling::DateiSpeichern() {
  if (TFileLoad::ProjectFileName.empty()) {
    DateiSpeichernUnter();
    return;
  }
  save();
}

bool TFileHandling::save() {
  bool ok = false;
  TFileLoad::SaveProject(ok);
  if (!ok) message(MsgSaveFailed);
  return ok;
}

std::string TFileHandling::ExtractPath(std::string_view fileName) {
  const size_t sep = fileName.find_last_of("/\\");
  if (sep == std::string_view::npos) return {};
  std::string path(fileName.substr(0, sep + 1));
  CmdLn("Name:", fileName, " Extracted Path:", path);
  return path;
}
