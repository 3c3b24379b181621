/*
 * Judges the file name a recorder is given and opens the file for writing. CheckRecordTarget makes
 * the name absolute, resolves links into an identity and runs its refusals first; only a name that
 * passes them collects reasons to ask the user. OpenRecordFile knows nothing of that verdict: it
 * takes a bare path and, on Unix, checks the file type again on the open descriptor. The functions
 * share no state, so each answer holds for the file system as it was at the call.
 */
#include "instruments/RecordTarget.h"

#include <QDir>
#include <QFileInfo>
#include <cerrno>

#ifdef Q_OS_UNIX
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace {

QString quoted(const QString& s) { return QStringLiteral("„") + s + QStringLiteral("“"); }

#ifdef Q_OS_WIN
constexpr Qt::CaseSensitivity kCase = Qt::CaseInsensitive;
#else
constexpr Qt::CaseSensitivity kCase = Qt::CaseSensitive;
#endif

// The added slash keeps out a neighbour whose name begins alike: /home/proj2/x does not start with
// /home/proj/. Only text is compared, so both paths must be cleaned before, and a folder does not
// lie within itself.
bool within(const QString& path, const QString& folder) {
  const QString f = folder.endsWith(QLatin1Char('/')) ? folder : folder + QLatin1Char('/');
  return path.startsWith(f, kCase);
}

// The file with links resolved; for a file not yet there, its folder
// resolved. A dangling link counts as the file it points to, which is where
// creating it would write.
QString identityOf(const QString& path) {
  const QFileInfo fi(path);
  const QString canonical = fi.canonicalFilePath();
  if (!canonical.isEmpty()) return canonical;
  if (fi.isSymLink()) {
    const QString target = fi.symLinkTarget();
    return target.isEmpty() ? QDir::cleanPath(path) : identityOf(target);
  }
  // Not there yet: the nearest folder above that is there, resolved, and
  // the rest of the name as it stands.
  QString rest = fi.fileName();
  QString above = QDir::cleanPath(fi.absolutePath());
  // Example: /p/link leads to /q, and /p/link/new/r.dat is asked for while "new" does not exist.
  // The first round finds nothing, rest grows to new/r.dat, the second resolves /p/link, and the
  // result is /q/new/r.dat.
  for (;;) {
    const QString resolved = QFileInfo(above).canonicalFilePath();
    if (!resolved.isEmpty()) return QDir::cleanPath(resolved + QLatin1Char('/') + rest);
    const QFileInfo up(above);
    const QString parent = QDir::cleanPath(up.absolutePath());
    // The root is its own parent, so equal paths mean there is nothing further up; without this
    // the loop would not end.
    if (parent == above) return QDir::cleanPath(path);
    rest = up.fileName() + QLatin1Char('/') + rest;
    above = parent;
  }
}

// Identities have their links resolved, so the folder they are compared with needs the same.
// Otherwise a project opened through a linked folder would find its own files outside.
QString canonicalFolder(const QString& folder) {
  const QString c = QFileInfo(folder).canonicalFilePath();
  return c.isEmpty() ? QDir::cleanPath(folder) : c;
}

// The first line of an existing regular file, read without blocking.
QByteArray firstLine(const QString& path) {
  QByteArray head;
#ifdef Q_OS_UNIX
  const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
  if (fd < 0) return head;
  struct stat st {};
  // The type is read from the descriptor, so it belongs to the very file that read() gets.
  if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode)) {
    char buf[512];
    const ssize_t n = ::read(fd, buf, sizeof buf);
    if (n > 0) head = QByteArray(buf, static_cast<qsizetype>(n));
  }
  ::close(fd);
#else
  QFile f(path);
  if (f.open(QIODevice::ReadOnly)) head = f.read(512);
#endif
  // At most 512 bytes were read, so a longer first line comes back cut. An empty result can mean
  // an empty line as well as a file that could not be read.
  const qsizetype end = head.indexOf('\n');
  if (end >= 0) head.truncate(end);
  if (head.endsWith('\r')) head.chop(1);
  return head;
}

}  // namespace

bool LooksLikeRecord(const QByteArray& line) {
  QByteArray l = line;
  if (l.endsWith('\r')) l.chop(1);
  // The shortest header that passes is "--- ---", 7 bytes, where both marks share the one space.
  // What stands between the marks is not checked.
  return l == "sep=;" || (l.size() >= 7 && l.startsWith("--- ") && l.endsWith(" ---"));
}

bool LooksLikeProject(const QByteArray& line) {
  QByteArray l = line;
  if (l.startsWith("\xEF\xBB\xBF")) l.remove(0, 3);
  if (l.endsWith('\r')) l.chop(1);
  // Every character has to fit, not just the beginning: "MXNUMERICDISP" passes, while "MX value"
  // fails on its space and a bare "MX" on its length.
  if (l.size() < 3 || !l.startsWith("MX")) return false;
  for (char c : l)
    if (!((c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_')) return false;
  return true;
}

QString SpecialFileKind(const QString& path) {
#ifdef Q_OS_UNIX
  struct stat st {};
  // stat() follows links, so a link is judged by what it leads to. A failed call gives no kind,
  // just as a regular file does.
  if (::stat(QFile::encodeName(path).constData(), &st) != 0) return {};
  if (S_ISREG(st.st_mode)) return {};
  if (S_ISDIR(st.st_mode)) return QStringLiteral("ein Ordner");
  if (S_ISFIFO(st.st_mode)) return QStringLiteral("eine benannte Pipe (FIFO)");
  if (S_ISCHR(st.st_mode) || S_ISBLK(st.st_mode)) return QStringLiteral("ein Gerät");
  if (S_ISSOCK(st.st_mode)) return QStringLiteral("ein Socket");
  return QStringLiteral("keine gewöhnliche Datei");
#else
  const QFileInfo fi(path);
  if (!fi.exists() || fi.isFile()) return {};
  if (fi.isDir()) return QStringLiteral("ein Ordner");
  return QStringLiteral("keine gewöhnliche Datei");
#endif
}

TRecordTarget CheckRecordTarget(const std::string& fileName, const std::string& projectFolder,
                                const std::string& projectFile, bool overwrite) {
  TRecordTarget t;
  // Absolute, so that every name is shown and compared as the full path
  // (a project opened from the command line may have a relative folder).
  const QString folder = projectFolder.empty() ? QDir::currentPath()
                                               : QDir(QString::fromStdString(projectFolder)).absolutePath();
  const QString name = QString::fromStdString(fileName.empty() ? std::string("record.dat") : fileName);
  const bool absolute = QDir::isAbsolutePath(name);
  // Cleaning also works out "..": with the folder /home/p, the name sub/../../x becomes /home/x,
  // which the folder check below then sees.
  t.Path = QDir::cleanPath(absolute ? name : folder + QLatin1Char('/') + name);
  t.Identity = identityOf(t.Path);
  // Sets the list instead of adding to it, so a refusal carries exactly one reason.
  auto refuse = [&](const QString& why) {
    t.Verdict = TRecordTarget::TVerdict::Refuse;
    t.Reasons = QStringList{why};
    return t;
  };

  // This compares the path before links are resolved. A relative name that climbs out with ".." is
  // refused here; one that leaves only through a link passes and leads to a question further down.
  if (!absolute && !within(t.Path, folder))
    return refuse(QStringLiteral("Der Dateiname ") + quoted(name) + QStringLiteral(" führt aus dem Projektordner hinaus."));

  if (!projectFile.empty()) {
    const QString project = QString::fromStdString(projectFile);
    const QString projectIdentity = identityOf(QFileInfo(project).absoluteFilePath());
    // Comparing identities also finds the project file under another spelling or behind a link.
    if (t.Identity.compare(projectIdentity, kCase) == 0)
      return refuse(quoted(t.Path) + QStringLiteral(" ist die Projektdatei selbst."));
  }
  // Both names count: a link with a harmless name may lead to a .mrdx file, and a link named .mrdx
  // may lead elsewhere.
  if (t.Identity.endsWith(QStringLiteral(".mrdx"), Qt::CaseInsensitive) ||
      t.Path.endsWith(QStringLiteral(".mrdx"), Qt::CaseInsensitive))
    return refuse(quoted(t.Path) + QStringLiteral(" ist eine Projektdatei."));

  const QString kind = SpecialFileKind(t.Identity);
  if (!kind.isEmpty())
    return refuse(quoted(t.Path) + QStringLiteral(" ist ") + kind + QStringLiteral(", keine gewöhnliche Datei."));

  const QFileInfo existing(t.Identity);
  // An empty or missing file has nothing to lose, so it skips both checks of the content.
  const bool holdsSomething = existing.exists() && existing.size() > 0;
  const QByteArray head = holdsSomething ? firstLine(t.Identity) : QByteArray();
  if (holdsSomething && LooksLikeProject(head))
    return refuse(quoted(t.Path) + QStringLiteral(" ist eine Projektdatei."));

  const QString home = canonicalFolder(folder);
  if (!within(t.Identity, home))
    t.Reasons << QStringLiteral("Sie liegt außerhalb des Projektordners ") + quoted(QDir::toNativeSeparators(home)) +
                     QLatin1Char('.');
  else if (absolute)
    t.Reasons << QStringLiteral("Ihr Name ist ein fester Pfad, kein Name im Projektordner.");
  // A file that could not be read has an empty head, which is no record, so it is asked about too.
  // When appending, foreign content is no reason to ask.
  if (overwrite && holdsSomething && !LooksLikeRecord(head))
    t.Reasons << QStringLiteral("Sie enthält etwas anderes als Aufzeichnungen und würde überschrieben.");
  if (!t.Reasons.isEmpty()) t.Verdict = TRecordTarget::TVerdict::Ask;
  return t;
}

QString OutsideProjectFolder(const QString& path, const std::string& projectFolder) {
  const QString folder = projectFolder.empty() ? QDir::currentPath()
                                               : QDir(QString::fromStdString(projectFolder)).absolutePath();
  // absoluteFilePath keeps an absolute path as it is and takes a relative one from the folder.
  const QString identity = identityOf(QDir::cleanPath(QDir(folder).absoluteFilePath(path)));
  return within(identity, canonicalFolder(folder)) ? QString() : identity;
}

int OpenRecordFile(const QString& path, bool append, QString& why) {
  why.clear();
#ifdef Q_OS_UNIX
  // Not O_TRUNC: the type is checked before anything is emptied.
  const int flags = O_WRONLY | O_CREAT | O_NONBLOCK | O_CLOEXEC | O_NOCTTY | (append ? O_APPEND : 0);
  const int fd = ::open(QFile::encodeName(path).constData(), flags, 0666);
  if (fd < 0) {
    if (errno == ENXIO) {  // a named pipe without a reader
      why = QStringLiteral("Sie ist eine benannte Pipe (FIFO), keine gewöhnliche Datei.");
      errno = 0;
    }
    return -1;
  }
  struct stat st {};
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    // The name is looked up again only for the wording. It may lead to something else by now,
    // hence the general sentence when no kind comes back.
    const QString kind = SpecialFileKind(path);
    why = kind.isEmpty() ? QStringLiteral("Sie ist keine gewöhnliche Datei.")
                         : QStringLiteral("Sie ist ") + kind + QStringLiteral(", keine gewöhnliche Datei.");
    ::close(fd);
    errno = 0;
    return -1;
  }
  // Writes to a regular file never wait on a reader; the flag only guarded open().
  ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
  if (!append && ::ftruncate(fd, 0) != 0) {
    // close() may change errno, and the caller reads the cause of the failure from it.
    const int err = errno;
    ::close(fd);
    errno = err;
    return -1;
  }
  return fd;
#else
  Q_UNUSED(path);
  Q_UNUSED(append);
  // TRecorder::openFile does not come here on these platforms; it opens the file through QFile.
  errno = ENOSYS;
  return -1;
#endif
}
