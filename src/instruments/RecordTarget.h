#pragma once
// Where a file recorder may write. A project file may come from anyone, so
// the file it names is judged before anything is opened: a relative name
// stays inside the project's folder, a name outside it (or an absolute one)
// needs the user's yes, a project file is never written, only regular
// files are opened, and an existing file that holds something other than
// records is not emptied without a yes.
//
// Opening never blocks: a named pipe without a reader, or a device, would
// hold the caller in open() until someone reads it.

#include <QString>
#include <QStringList>
#include <string>

struct TRecordTarget {
  enum class TVerdict { Ok, Ask, Refuse };
  TVerdict Verdict = TVerdict::Ok;
  // The file as the user reads it: absolute and cleaned.
  QString Path;
  // The same file with links resolved: two targets are one file when their
  // identities are equal.
  QString Identity;
  // Why the user is asked, or why the file is refused (German sentences).
  QStringList Reasons;
};

// fileName: the recorder's setting ("" means "record.dat"); projectFolder:
// the project's folder with its trailing separator ("" for a project not
// yet saved: the working folder); projectFile: the project's own file
// ("" when none); overwrite: the session would empty the file.
TRecordTarget CheckRecordTarget(const std::string& fileName, const std::string& projectFolder,
                                const std::string& projectFile, bool overwrite);

// For a file a project names for reading: its identity (links resolved)
// when it lies outside `projectFolder` ("" for a project not yet saved: the
// working folder), "" when it lies inside.
QString OutsideProjectFolder(const QString& path, const std::string& projectFolder);

// The first line of a file the recorder wrote: "sep=;" or a run header
// ("--- 14.12.2025 13:45:12 ---").
bool LooksLikeRecord(const QByteArray& firstLine);
// The first line of a project file: the name of a block ("MXNUMERICDISP").
bool LooksLikeProject(const QByteArray& firstLine);

// Opens a record file for writing without blocking, appending or emptying
// it. Only a regular file is kept open; anything else is closed again and
// refused with `why` set (German). Returns the descriptor, or -1 with errno
// set (0 when refused for its type).
int OpenRecordFile(const QString& path, bool append, QString& why);

// What kind of file a path is, for the refusal: "" for a regular file or
// none, otherwise a German phrase ("ein Ordner", "eine benannte Pipe", ...).
QString SpecialFileKind(const QString& path);
