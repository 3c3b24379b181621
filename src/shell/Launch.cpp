// The program's run: the command line, the window's first size and place,
// the project named on the command line, and the picture modes.

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QIcon>
#include <QTimer>
#include <cstdio>
#include <functional>

#include "base/DebugTrace.h"
#include "editing/EditPanel.h"
#include "project/FileHandling.h"
#include "project/ProjectState.h"
#include "shell/CommandLine.h"
#include "shell/MainForm.h"
#include "shell/RunSheet.h"
#include "shell/StartUp.h"
#include "shell/TabBar.h"
#include "shell/Version.h"
#include "shell/WindowSize.h"

namespace {

// Runs `then` once the window has painted for the first time (or after a
// second, should it never paint, as when started minimised).
class TAfterFirstPaint : public QObject {
 public:
  TAfterFirstPaint(QWidget* window, std::function<void()> then) : QObject(window), then_(std::move(then)) {
    window->installEventFilter(this);
    QTimer::singleShot(1000, this, [this] { fire(); });
  }

 protected:
  bool eventFilter(QObject*, QEvent* event) override {
    if (event->type() == QEvent::Paint) QMetaObject::invokeMethod(this, [this] { fire(); }, Qt::QueuedConnection);
    return false;
  }

 private:
  void fire() {
    if (!then_) return;
    parent()->removeEventFilter(this);
    const std::function<void()> then = std::move(then_);
    then_ = nullptr;
    then();
  }
  std::function<void()> then_;
};

const QElapsedTimer& StartClock() {
  static QElapsedTimer clock = [] {
    QElapsedTimer c;
    c.start();
    return c;
  }();
  return clock;
}

long ResidentKiB() {
  QFile status(QStringLiteral("/proc/self/status"));
  if (!status.open(QIODevice::ReadOnly)) return 0;
  for (const QByteArray& line : status.readAll().split('\n'))
    if (line.startsWith("VmRSS:")) return line.mid(6).trimmed().split(' ').value(0).toLong();
  return 0;
}

// The window with the project as a PNG (--screenshot); false when it could
// not be written.
bool saveWindowPicture(TShell* shell, const QString& file) {
  for (int i = 0; i < 5; ++i) QApplication::processEvents();
  return shell->MainForm->grab().save(file, "PNG");
}

void print(std::FILE* stream, const QString& text) {
  std::fputs(text.toLocal8Bit().constData(), stream);
  std::fflush(stream);
}
}  // namespace

int RunMeridax(int argc, char* argv[]) {
  StartClock();
  QStringList arguments;
  for (int i = 0; i < argc; ++i) arguments << QString::fromLocal8Bit(argv[i]);
  // Help, version and a wrong call are answered without a window.
  const TCommandLine line = ParseCommandLine(arguments);
  if (line.Action != TCommandLine::TAction::Start) {
    print(line.Action == TCommandLine::TAction::Error ? stderr : stdout, line.Text);
    return line.ExitCode;
  }

  QApplication::setApplicationName(QStringLiteral("Meridax"));
  QApplication::setApplicationVersion(MeridaxVersion());
  QApplication::setDesktopFileName(QStringLiteral("meridax"));
  QApplication app(argc, argv);
  QApplication::setWindowIcon(QIcon::fromTheme(QStringLiteral("meridax")));
  PrepareApplication();
  TShell* shell = GlobalInit();
  TMainForm* form = shell->MainForm;
  if (line.Run) form->MenuBar->SetTabIndex(0);
  PlaceMainWindow(form, !line.Run);
  form->show();
  // SecondInit: once the event loop has caught up, the pictures are taken
  // again from the instruments as they are now painted.
  QTimer::singleShot(0, [shell] {
    CmdLn("SecondInit");
    shell->EditPanel->RefreshPanel();
    shell->RunSheet->ScrollBox1->update();
  });
  // Start-up measurement (bench): the times to the first painted window and
  // to the painted project, and the memory then; the program leaves after.
  const bool probe = qEnvironmentVariableIsSet("MERIDAX_STARTUP_PROBE");
  int rc = 0;
  // The project opens once the window has painted: the program shows at
  // once, whatever the project's size. The window then grows to hold it.
  new TAfterFirstPaint(form, [shell, form, line, probe, &rc] {
    if (probe) std::printf("first-paint-ms %lld\n", static_cast<long long>(StartClock().elapsed()));
    bool opened = false;
    // Taking a picture, nobody is there to close a message box: why the
    // project did not open goes to standard error.
    if (!line.Screenshot.isEmpty())
      shell->FileHandling->Hooks.ShowMessage = [](const QString& text) { print(stderr, QStringLiteral("meridax: ") + text + '\n'); };
    if (!line.Project.isEmpty()) {
      opened = shell->FileHandling->OpenFile(line.Project.toStdString());
      if (line.Run) form->MenuBar->SetTabIndex(0);  // opening shows the edit sheet
      PlaceMainWindow(form, !line.Run);
    }
    if (line.Connect && opened) form->ButtonConnectClick();
    if (!line.Screenshot.isEmpty() && !line.Project.isEmpty() && !opened) {
      rc = CommandLineErrorExit;
      QTimer::singleShot(0, [] { QApplication::quit(); });
    } else if (!line.Screenshot.isEmpty()) {
      // Connected, the values need a moment to arrive.
      QTimer::singleShot(line.Connect ? 3000 : 300, [shell, line, &rc] {
        if (!saveWindowPicture(shell, line.Screenshot)) {
          print(stderr, QStringLiteral("meridax: Bild nicht gespeichert: %1\n").arg(line.Screenshot));
          rc = 1;
        }
        if (shell->Terminal) shell->MainForm->ButtonDisconnectClick();
        TProjectState::MarkSaved();  // nothing was changed by hand: closing asks nothing
        QApplication::quit();
      });
    }
    if (!probe) return;
    QTimer::singleShot(0, [shell] {
      shell->MainForm->repaint();
      std::printf("project-painted-ms %lld\nrss-kib %ld\n", static_cast<long long>(StartClock().elapsed()),
                  ResidentKiB());
      std::fflush(stdout);
      QApplication::exit(0);
    });
  });
  const QString screenshotDir = qEnvironmentVariable("MERIDAX_SCREENSHOT_DIR");
  if (!screenshotDir.isEmpty())
    QTimer::singleShot(300, [shell, screenshotDir] { TakeSheetScreenshots(shell, screenshotDir); });
  const int exitCode = app.exec();
  GlobalShutdown();
  return rc != 0 ? rc : exitCode;
}
