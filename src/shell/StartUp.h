#pragma once
// Start-up: creates the long-lived objects in their fixed order, wires them
// together and runs the application.

#include <QString>
#include <memory>

#include "shell/LinkStatus.h"

class QApplication;
class TCaptureControl;
class TCons;
class TConsoleSheet;
class TEditPanel;
class TFileHandling;
class TFormAbout;
class TInterfaceSheet;
class TMonitorLog;
class TMainForm;
class TRunSheet;
class TSheetSelect;
class TTerm;
class TTerminal;
class TTerminalSheet;

// Everything start-up creates, for the shell and for tests.
struct TShell {
  TMainForm* MainForm = nullptr;
  TRunSheet* RunSheet = nullptr;
  TSheetSelect* SheetSelect = nullptr;
  TTerminal* Terminal = nullptr;
  TFormAbout* FormAbout = nullptr;
  TTerm* Term = nullptr;
  TMonitorLog* Monitor = nullptr;  // what the terminal's monitor shows
  TCons* Cons = nullptr;
  TTerminalSheet* TerminalSheet = nullptr;
  TConsoleSheet* ConsoleSheet = nullptr;
  TFileHandling* FileHandling = nullptr;
  TEditPanel* EditPanel = nullptr;
  TInterfaceSheet* InterfaceSheet = nullptr;
  TLinkStatus LinkStatus;
  TCaptureControl* Capture = nullptr;  // the run page's "Mitschnitt"
};

// Qt's German translations, the font substitutions and the locale's
// decimal separator; once per process.
void PrepareApplication();
// Qt's own German texts; false when they are not installed.
bool LoadQtTranslations();
// Builds the main window and every global object; the caller shows it.
TShell* GlobalInit();
// Frees what GlobalInit made (tests).
void GlobalShutdown();
extern TShell* Shell;

// One picture per sheet into `dir` (make screenshot), then quits.
void TakeSheetScreenshots(TShell* shell, const QString& dir);

// The program: reads the command line, then runs the window (shell/Launch.cpp).
int RunMeridax(int argc, char* argv[]);
