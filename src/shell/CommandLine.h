#pragma once
// The command line: `meridax [Optionen] [Projekt.mrdx]`. Read before the
// window system is touched, so --help, --version and a wrong call answer on
// a machine without a display too.

#include <QString>
#include <QStringList>

struct TCommandLine {
  enum class TAction { Start, Help, Version, Error };
  TAction Action = TAction::Start;
  QString Project;     // the project file to open, as given; empty: none
  bool Run = false;    // start on "Ausführen"
  bool Connect = false;  // open the project, go to "Ausführen" and connect
  QString Screenshot;  // a PNG of the window with the project, then quit
  // Help or version text (standard output), or the error (standard error).
  QString Text;
  // For Help, Version and Error: what the program returns without starting.
  int ExitCode = 0;
};

// A wrong call (unknown option, a file that cannot be opened) returns this.
constexpr int CommandLineErrorExit = 2;

// Reads the arguments; the first is the program. Qt's own options
// (-platform, -style, ...) pass unread to the application.
TCommandLine ParseCommandLine(const QStringList& arguments);

// The German help text of --help.
QString CommandLineHelp();
