/*
 * Turns the argument list into one TCommandLine value; nothing is printed or ended here, the value
 * says what to do, with which text and exit code. A single QCommandLineParser knows the program's
 * options and Qt's, so an unknown option can be told from one meant for QApplication. The answers
 * come in a fixed order: a line that does not parse, then help, version, the project file and last
 * the options that may depend on it. The first error found wins and leaves through fail().
 */
#include "shell/CommandLine.h"

#include <QCommandLineParser>
#include <QFileInfo>

#include "shell/Version.h"

namespace {

// Qt's own options, taken by QApplication: known here so that they are not
// refused as unknown.
const char* const kQtValueOptions[] = {"platform", "platformpluginpath", "platformtheme", "plugin",
                                       "qwindowgeometry", "qwindowicon", "qwindowtitle", "session",
                                       "display", "geometry", "style", "stylesheet"};
// Kept apart from the options with a value, because those swallow the next argument. In "-style
// fusion a.mrdx" the word fusion belongs to -style and one file remains; were style listed here,
// fusion would count as a second project file.
const char* const kQtFlagOptions[] = {"reverse", "widgetcount", "nograb", "dograb", "sync"};

// Starts from a fresh value, so an error never carries a Project or a flag that was read before
// it.
TCommandLine fail(const QString& why) {
  TCommandLine line;
  line.Action = TCommandLine::TAction::Error;
  line.ExitCode = CommandLineErrorExit;
  line.Text = QStringLiteral("meridax: ") + why + QStringLiteral("\n„meridax --help“ zeigt die Optionen.\n");
  return line;
}

// Why the project file cannot be opened; empty when it can. Only a plain
// file is read: a pipe or device would block the start or never end.
QString whyNotOpenable(const QString& path) {
  // The order picks the message: a path that does not exist is also no folder, no plain file and
  // not readable, so exists() comes first. QFileInfo follows symbolic links, so a link to a plain
  // file passes.
  const QFileInfo info(path);
  if (!info.exists()) return QStringLiteral("Datei nicht gefunden: %1").arg(path);
  if (info.isDir()) return QStringLiteral("%1 ist ein Ordner, keine Projektdatei").arg(path);
  if (!info.isFile()) return QStringLiteral("%1 ist keine gewöhnliche Datei").arg(path);
  if (!info.isReadable()) return QStringLiteral("Datei nicht lesbar: %1").arg(path);
  return QString();
}

}  // namespace

// Written by hand, not made by the parser: a new option in ParseCommandLine needs its line here
// too, and the 2 at the end repeats CommandLineErrorExit.
QString CommandLineHelp() {
  return QStringLiteral(
      "Aufruf: meridax [Optionen] [Projekt.mrdx]\n"
      "\n"
      "Meridax beobachtet und steuert ein Gerät, etwa eine Mikrocontroller-Platine,\n"
      "über serielle Schnittstellen, UDP und MQTT. Ohne Projekt startet es mit\n"
      "einem Beispielpanel.\n"
      "\n"
      "Optionen:\n"
      "  -h, --help                  zeigt diese Hilfe und endet\n"
      "  -v, --version               zeigt die Version und endet\n"
      "      --run                   startet auf der Seite „Ausführen“\n"
      "      --connect               öffnet das Projekt, geht auf „Ausführen“ und\n"
      "                              verbindet (etwa für einen Laborrechner, der nach\n"
      "                              einem Stromausfall weiter aufzeichnen soll)\n"
      "      --screenshot DATEI.png  speichert ein Bild des Fensters mit dem Projekt\n"
      "                              und endet\n"
      "\n"
      "Umgebung:\n"
      "  MERIDAX_MQTT_PASSWORD       das Passwort der MQTT-Schnittstellen\n"
      "\n"
      "Eine unbekannte Option oder eine Projektdatei, die sich nicht öffnen lässt,\n"
      "beendet Meridax mit dem Rückgabewert 2.\n");
}

TCommandLine ParseCommandLine(const QStringList& arguments) {
  QCommandLineParser parser;
  // "-platform xcb" as Qt writes its options; "-h" stays "-h".
  parser.setSingleDashWordOptionMode(QCommandLineParser::ParseAsLongOptions);
  const QCommandLineOption help(QStringList{QStringLiteral("h"), QStringLiteral("help")});
  const QCommandLineOption version(QStringList{QStringLiteral("v"), QStringLiteral("version")});
  const QCommandLineOption run(QStringLiteral("run"));
  const QCommandLineOption connect(QStringLiteral("connect"));
  // The value name is what makes an option take a value; run and connect have none and are plain
  // flags.
  const QCommandLineOption screenshot(QStringLiteral("screenshot"), QString(), QStringLiteral("DATEI.png"));
  parser.addOptions({help, version, run, connect, screenshot});
  for (const char* name : kQtValueOptions) {
    QCommandLineOption option(QString::fromLatin1(name), QString(), QStringLiteral("wert"));
    option.setFlags(QCommandLineOption::HiddenFromHelp);
    parser.addOption(option);
  }
  for (const char* name : kQtFlagOptions) {
    QCommandLineOption option(QString::fromLatin1(name));
    option.setFlags(QCommandLineOption::HiddenFromHelp);
    parser.addOption(option);
  }

  // parse() only reports, where process() would print and end the program by itself. The parser
  // takes the first entry as the program's name and wants at least that, so an empty list gets
  // one.
  if (!parser.parse(arguments.isEmpty() ? QStringList{QStringLiteral("meridax")} : arguments)) {
    const QStringList unknown = parser.unknownOptionNames();
    if (!unknown.isEmpty()) {
      const QString& name = unknown.first();
      // The parser gives names without their dashes. They are put back by length: "x" becomes
      // "-x", "foo" becomes "--foo", even if it was typed as "-foo".
      const QString dashes = name.size() == 1 ? QStringLiteral("-") : QStringLiteral("--");
      return fail(QStringLiteral("unbekannte Option „%1%2“").arg(dashes, name));
    }
    // No unknown name, yet a failure: a value is lacking, or a flag was given one, as in --run=1.
    for (const QString& arg : arguments.mid(1)) {
      if (arg == QStringLiteral("--screenshot") || arg == QStringLiteral("-screenshot"))
        return fail(QStringLiteral("--screenshot braucht den Namen einer PNG-Datei"));
    }
    return fail(QStringLiteral("die Befehlszeile ist nicht lesbar (%1)").arg(parser.errorText()));
  }

  TCommandLine line;
  // Asked before the files are looked at, so "--help gone.mrdx" still shows the help with exit
  // code 0. With both options set, help wins.
  if (parser.isSet(help)) {
    line.Action = TCommandLine::TAction::Help;
    line.Text = CommandLineHelp();
    return line;
  }
  if (parser.isSet(version)) {
    line.Action = TCommandLine::TAction::Version;
    line.Text = QStringLiteral("Meridax %1\n").arg(MeridaxVersionLong());
    return line;
  }
  const QStringList files = parser.positionalArguments();
  if (files.size() > 1) return fail(QStringLiteral("nur eine Projektdatei auf einmal (%1 angegeben)").arg(files.size()));
  if (!files.isEmpty()) {
    // Kept as typed, so a relative path still depends on the working directory.
    line.Project = files.first();
    const QString why = whyNotOpenable(line.Project);
    if (!why.isEmpty()) return fail(why);
  }
  line.Connect = parser.isSet(connect);
  // --connect implies --run, so Run alone tells whether to start on that page; --run by itself
  // needs no project.
  line.Run = parser.isSet(run) || line.Connect;
  if (line.Connect && line.Project.isEmpty())
    return fail(QStringLiteral("--connect braucht eine Projektdatei"));
  if (parser.isSet(screenshot)) {
    // Only the ending is tested, not whether the file can be written: "Bild.PNG" passes,
    // "bild.jpg" is refused.
    line.Screenshot = parser.value(screenshot);
    if (!line.Screenshot.endsWith(QStringLiteral(".png"), Qt::CaseInsensitive))
      return fail(QStringLiteral("--screenshot braucht den Namen einer PNG-Datei, nicht „%1“").arg(line.Screenshot));
  }
  return line;
}
