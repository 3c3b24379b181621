// Any text as a recorder's file name, judged against a project folder that
// holds what a hostile project could aim at: its own project file, another
// one, a named pipe, a folder, a file of the user's, records, and links out
// of the folder. Whatever the name, a file that may be written without the
// user's yes lies inside the folder, is no project file and no special
// file; and judging never blocks, crashes or writes anything.
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <sys/stat.h>

#include "instruments/RecordTarget.h"

namespace {

struct Scene {
  QTemporaryDir root;
  QString project, elsewhere;
  Scene() {
    project = root.filePath(QStringLiteral("projekt"));
    elsewhere = root.filePath(QStringLiteral("anderswo"));
    QDir().mkpath(project + QStringLiteral("/daten"));
    QDir().mkpath(elsewhere);
    put(project + QStringLiteral("/p.mrdx"), "MXLED\r\n");
    put(project + QStringLiteral("/arbeit.txt"), "Kapitel 1\n");
    put(project + QStringLiteral("/alt.dat"), "--- 1.1.2026 10:00:00 ---\n1 2\n");
    put(elsewhere + QStringLiteral("/bashrc"), "export PATH=/bin\n");
    ::mkfifo(QFile::encodeName(project + QStringLiteral("/rohr")).constData(), 0600);
    QFile::link(elsewhere + QStringLiteral("/bashrc"), project + QStringLiteral("/verweis.dat"));
    QFile::link(elsewhere, project + QStringLiteral("/aussen"));
  }
  static void put(const QString& path, const char* text) {
    QFile f(path);
    if (f.open(QIODevice::WriteOnly)) f.write(text);
  }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static Scene scene;
  if (size == 0) return 0;
  const bool overwrite = data[0] & 1;
  const std::string name(reinterpret_cast<const char*>(data) + 1, size - 1);
  const std::string folder = scene.project.toStdString() + "/";
  const TRecordTarget t = CheckRecordTarget(name, folder, folder + "p.mrdx", overwrite);
  if (t.Verdict != TRecordTarget::TVerdict::Ok) return 0;
  const QString home = QFileInfo(scene.project).canonicalFilePath() + QLatin1Char('/');
  if (!t.Identity.startsWith(home)) std::abort();                       // outside, without a yes
  if (t.Identity.endsWith(QStringLiteral(".mrdx"), Qt::CaseInsensitive)) std::abort();  // a project file
  if (!SpecialFileKind(t.Identity).isEmpty()) std::abort();             // a pipe, a folder, a device
  return 0;
}
