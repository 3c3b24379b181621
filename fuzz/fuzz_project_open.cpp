// Any bytes as a project file opened in the real application (offscreen,
// with the real instrument kinds and the edit surface showing their
// pictures): opening, saving what was opened, opening that again and
// starting a new project must neither crash, hang nor take memory without
// limit. The numbers reach the real setters, so a value that would size a
// text, a picture or a loop beyond reason shows up here.
#include <QApplication>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "editing/EditPanel.h"
#include "project/FileHandling.h"
#include "project/FileLoad.h"
#include "shell/MainForm.h"
#include "shell/StartUp.h"

namespace {

TShell* start() {
  qputenv("QT_QPA_PLATFORM", "offscreen");
  static int argc = 1;
  static char name[] = "fuzz_project_open";
  static char* argv[] = {name, nullptr};
  new QApplication(argc, argv);
  PrepareApplication();
  TShell* shell = GlobalInit();
  shell->MainForm->show();
  shell->FileHandling->Hooks.ShowMessage = [](const QString&) {};
  // Nobody answers "Änderungen speichern?" here: the changes go.
  shell->FileHandling->Hooks.AskSaveChanges = [] { return TFileHandlingHooks::TAnswer::Discard; };
  QApplication::processEvents();
  return shell;
}

// What "Öffnen" does once the file's bytes are read.
void open(TShell* shell, std::string_view bytes) {
  if (!TFileLoad::HoldsProject(bytes)) return;
  shell->FileHandling->DateiReset();
  TFileLoad::LoadProjectText(bytes);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static TShell* shell = start();
  open(shell, std::string_view(reinterpret_cast<const char*>(data), size));
  shell->EditPanel->RefreshPanel();
  bool ok = false;
  const std::string saved = TFileLoad::SaveProjectText(ok);
  open(shell, saved);
  shell->FileHandling->DateiReset();
  return 0;
}
