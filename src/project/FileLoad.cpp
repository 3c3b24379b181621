/*
 * Turns the project into text blocks and back, and moves that text to and from disk. A block is a
 * head line naming a set, followed by one line per entry with its key and value. Saving points
 * CurrentItem at each port or element in turn and lets its set append to a shared output buffer,
 * which SaveProject then writes out. Loading reads and checks the bytes first; LoadProjectText
 * then finds the heads and LoadSet consumes the lines below them through a shared read position.
 * Both directions use static state, so one save or load must end before the next begins.
 */
#include "project/FileLoad.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLocale>
#include <QSaveFile>
#include <QStorageInfo>
#include <QString>
#include <cerrno>
#include <exception>
#include <limits>
#include <new>

#ifdef Q_OS_UNIX
#include <unistd.h>
#endif

#include "link/Convert.h"
#include "link/TextOps.h"
#include "project/LineText.h"
#include "base/DebugTrace.h"

std::string TFileLoad::ProjectFileName;
std::string TFileLoad::ProjectPath;
// Owns the sets. Their order matters when reading, because the first set whose token begins a head
// line gets the block.
std::vector<std::unique_ptr<TFLSet>> TFileLoad::FLSetList;
TFLSet* TFileLoad::CurrSet = nullptr;
TFLItem TFileLoad::CurrentItem;
bool TFileLoad::LineRestored = false;
// Holds the one line handed back by RestoreLine; it counts only while LineRestored is true.
std::string TFileLoad::LineCache;
TFileFailure TFileLoad::LastFailure = TFileFailure::None;
std::string TFileLoad::LastFailureDetail;
std::function<void()> TFileLoad::OnHidePropertyEditor;
std::function<void(const std::string&)> TFileLoad::OnMessage;
std::function<void()> TFileLoad::BeforeCreate;

namespace {
// The text being read (with the position of the next line) or written.
std::string_view gInput;
// Offset in gInput of the next unread line; a value at or past the size means the end of the text.
size_t gInputPos = 0;
std::string gOutput;

using namespace filetext;

// Clears CurrentItem when a save or load ends, also by an exception.
struct CurrentItemReset {
  ~CurrentItemReset() { TFileLoad::CurrentItem = TFLItem(); }
};

// Forgets the text being read when a load ends, also by an exception.
struct InputReset {
  // gInput is only a view of the caller's text, so it must not outlive the load.
  ~InputReset() {
    gInput = {};
    gInputPos = 0;
    TFileLoad::LineRestored = false;
  }
};

// The system's error number where it tells the reason exactly; otherwise
// what can be seen from outside: the folder, the free space, the rights.
TFileFailure classify(int err, const QString& fileName, qint64 bytesNeeded, bool writing) {
  // An errno of 0, or one not listed here, falls through to the checks on the file system below.
  switch (err) {
    case ENOSPC:
#ifdef EDQUOT
    // A used-up quota counts as a full disk; the guard is there because the constant does not
    // exist on every platform.
    case EDQUOT:
#endif
      return TFileFailure::DiskFull;
    case EACCES:
    case EPERM:
      return TFileFailure::NoPermission;
    case EROFS:
      return TFileFailure::ReadOnly;
    case ENOENT:
    case ENOTDIR:
      return TFileFailure::NotFound;
    default:
      break;
  }
  const QFileInfo info(fileName);
  const QDir folder = info.absoluteDir();
  // A missing file is a failure only when reading, since a save may create it.
  if (!folder.exists() || (!writing && !info.exists())) return TFileFailure::NotFound;
  if (writing) {
    const QStorageInfo storage(folder.absolutePath());
    if (storage.isValid() && storage.isReady()) {
      if (storage.isReadOnly()) return TFileFailure::ReadOnly;
      // Asks for 4096 bytes more than the data: a text of 10000 bytes needs 14096 available. A
      // negative figure means the free space is unknown, and the test is skipped.
      if (storage.bytesAvailable() >= 0 && storage.bytesAvailable() < bytesNeeded + 4096) return TFileFailure::DiskFull;
    }
    // The folder itself must be writable, because QSaveFile creates a temporary file beside the
    // target; an existing target must be writable too.
    if (!QFileInfo(folder.absolutePath()).isWritable() || (info.exists() && !info.isWritable()))
      return TFileFailure::NoPermission;
  } else if (!info.isReadable()) {
    return TFileFailure::NoPermission;
  }
  // None means that no cause was found; the callers in this file then put in a general failure of
  // their own.
  return TFileFailure::None;
}

// Called with None at the start of a save or read, so that a reason from an earlier attempt does
// not linger.
void setFailure(TFileFailure failure, const QString& detail = {}) {
  TFileLoad::LastFailure = failure;
  TFileLoad::LastFailureDetail = detail.toStdString();
  CmdLn("file failure: ", static_cast<int>(failure), " ", TFileLoad::LastFailureDetail);
}

void message(std::string_view text) {
  CmdLn(text);
  if (TFileLoad::OnMessage) TFileLoad::OnMessage(std::string(text));
}
}  // namespace

QString FileFailureReason(TFileFailure failure, const std::string& detail) {
  switch (failure) {
    case TFileFailure::DiskFull: return QStringLiteral("Datenträger voll.");
    case TFileFailure::NoPermission: return QStringLiteral("Keine Berechtigung.");
    case TFileFailure::ReadOnly: return QStringLiteral("Datenträger schreibgeschützt.");
    case TFileFailure::NotFound: return QStringLiteral("Ordner nicht gefunden.");
    case TFileFailure::NotBuilt: return QStringLiteral("Einstellungen konnten nicht gelesen werden.");
    case TFileFailure::TooManyInstruments:
      // The German locale groups digits with a dot, so a limit of 10000 would read "10.000".
      return QStringLiteral("Die Datei enthält mehr als %1 Instrumente.")
          .arg(QLocale(QLocale::German).toString(static_cast<qulonglong>(TFileLoad::MaxInstruments)));
    case TFileFailure::OutOfMemory: return QStringLiteral("Nicht genug Arbeitsspeicher.");
    case TFileFailure::WriteError: {
      QString reason = QStringLiteral("Schreibfehler");
      if (!detail.empty()) reason += QStringLiteral(" (") + QString::fromStdString(detail) + QLatin1Char(')');
      return reason + QLatin1Char('.');
    }
    // Covers CannotOpen, ReadError and NotAProject as well as None. The empty text tells
    // SaveFailedMessage to use its general wording.
    default: return {};
  }
}

TFileFailure ClassifyFileFailure(int err, const QString& fileName, qint64 bytesNeeded, bool writing) {
  return classify(err, fileName, bytesNeeded, writing);
}

// ---- sets -----------------------------------------------------------------

void TFLSet::SaveSet() const {
  // CurrentItem must already be set, since the entries' Save gets no item passed to it.
  TFileLoad::WriteLine(FLSetToken);
  for (const auto& entry : FLEintragListe) {
    std::string line = entry->FLEintragToken;
    line.push_back(' ');
    line += entry->Save();
    TFileLoad::WriteLine(line);
  }
}

void TFLSet::LoadSet() const {
  CmdLn("LoadSet");
  // Runs before the constructor, so the hook can act, or throw, before anything is made for this
  // block.
  if (TFileLoad::BeforeCreate) TFileLoad::BeforeCreate();
  // Without a constructor the item is empty, but the block's lines are still read and offered to
  // the entries.
  TFileLoad::CurrentItem = FLElemConstructor ? FLElemConstructor() : TFLItem();
  std::string line;
  bool ok = false;
  for (;;) {
    TFileLoad::ReadLine(line, ok);
    if (!ok) break;
    if (line.empty()) continue;
    // Any line starting with 'M' ends the block, so no entry token may begin with that letter. The
    // line is handed back for LoadProjectText to test as the next head.
    if (line.front() == 'M') {
      TFileLoad::RestoreLine(line);
      break;
    }
    size_t keyEnd = 0;
    while (keyEnd < line.size() && !isBlank(line[keyEnd])) ++keyEnd;
    // The key runs up to the first blank: "Width 120" gives "Width". Load still receives the whole
    // line, key included.
    const std::string_view key(line.data(), keyEnd);
    // A key that no entry knows is passed over, and reading goes on with the next line.
    for (const auto& entry : FLEintragListe) {
      if (entry->FLEintragToken == key) {
        entry->Load(line);
        break;
      }
    }
  }
  CmdLn("Loaded");
}

std::vector<std::string> TFLSet::DefaultMismatches(const TFLItem& fresh) const {
  std::vector<std::string> keys;
  // The entries work on CurrentItem, so it is swapped for the fresh item during the comparison and
  // put back afterwards.
  const TFLItem saved = TFileLoad::CurrentItem;
  TFileLoad::CurrentItem = fresh;
  for (const auto& entry : FLEintragListe) {
    const auto def = entry->DefaultText();
    // An entry without a default text is left out of the comparison.
    if (def && *def != entry->Save()) keys.push_back(entry->FLEintragToken);
  }
  TFileLoad::CurrentItem = saved;
  return keys;
}

// ---- the file -------------------------------------------------------------

void TFileLoad::Init() {
  FLSetList.clear();
  // CurrSet would otherwise point at a set just destroyed.
  CurrSet = nullptr;
}

// Matches the exact type only: an object of a derived class does not find the set of its base.
// Sets without a KindType are skipped.
TFLSet* TFileLoad::SetOfKind(const std::type_info& kind) {
  for (const auto& set : FLSetList)
    if (set->KindType && *set->KindType == kind) return set.get();
  return nullptr;
}

void TFileLoad::WriteLine(std::string_view text) {
  gOutput.append(trimTrailJunk(text));
  gOutput.append("\r\n");
}

// Lines end at LF; the CR of a CR LF pair is dropped, so files written with
// either line end read the same.
void TFileLoad::ReadLine(std::string& line, bool& ok) {
  // A line handed back is delivered once, without moving gInputPos.
  if (LineRestored) {
    LineRestored = false;
    line = LineCache;
    ok = true;
    return;
  }
  // At the end ok turns false and line keeps its old content. A final LF adds no empty line after
  // it.
  if (gInputPos >= gInput.size()) {
    ok = false;
    return;
  }
  const size_t lf = gInput.find('\n', gInputPos);
  const size_t end = lf == std::string_view::npos ? gInput.size() : lf;
  std::string_view text = gInput.substr(gInputPos, end - gInputPos);
  // For "AB\r\nC" the LF is at 3, so "AB" is returned and the position becomes 4; then "C" is
  // returned and the position becomes 5, the size, which ends the reading.
  gInputPos = lf == std::string_view::npos ? gInput.size() : lf + 1;
  if (!text.empty() && text.back() == '\r') text.remove_suffix(1);
  line.assign(text);
  ok = true;
  CmdLn("ReadLine:", line);
}

// There is room for one line only; a second call before the next ReadLine replaces the first line.
void TFileLoad::RestoreLine(const std::string& line) {
  CmdLn("RestoreLine");
  LineCache = line;
  LineRestored = true;
}

// Returns the whole text, or an empty one with ok false when something threw. An empty text with
// ok true is also possible: a project without ports and elements.
std::string TFileLoad::SaveProjectText(bool& ok, bool quiet) {
  ok = true;
  gOutput.clear();
  CurrentItemReset reset;
  try {
    // Ports are written first, so a load, which goes from top to bottom, meets them before the
    // instruments.
    for (TMXPort* port : TMXPort::PortList) {
      // A port made outside project loading may not name its set.
      const TFLSet* set = port->FLSetPort ? port->FLSetPort : SetOfKind(typeid(*port));
      if (!set) continue;
      CmdLn("SavePort");
      CurrentItem = TFLItem(port);
      set->SaveSet();
    }
    for (TMXElementBase* element : TMXElementBase::MXElementList.Items) {
      if (element->IsAttached) continue;  // its owner saves its settings
      if (!element->MXFileLoadSet) {
        // The element is missing from the text, yet ok stays true; quiet suppresses the message.
        if (!quiet) message(MsgSetNotAssigned);
        continue;
      }
      CurrentItem = TFLItem(element);
      element->MXFileLoadSet->SaveSet();
    }
  } catch (const std::exception& e) {
    CmdLn("SaveProject: ", e.what());
    ok = false;
  }
  std::string text;
  // Moves the text out without a copy and leaves the buffer empty for the next save.
  text.swap(gOutput);
  if (!ok) text.clear();
  return text;
}

// Every step is checked: a write that took fewer bytes, a flush or sync
// that failed (a full disk shows here, as late as the sync on some file
// systems) cancels the commit, so the old file is never replaced by a
// partial one.
void TFileLoad::SaveProject(bool& ok) {
  ok = false;
  setFailure(TFileFailure::None);
  const QString name = QString::fromStdString(ProjectFileName);
  if (ProjectFileName.empty()) {
    setFailure(TFileFailure::CannotOpen);
    return;
  }
  QSaveFile file(name);
  // Cleared first, so an old error number is not taken for the reason of this failure.
  errno = 0;
  if (!file.open(QIODevice::WriteOnly)) {
    // Copied at once, because the trace output that follows may change errno.
    const int err = errno;
    CmdLn("SaveProject: cannot open ", ProjectFileName);
    const TFileFailure why = classify(err, name, 0, true);
    setFailure(why == TFileFailure::None ? TFileFailure::CannotOpen : why, file.errorString());
    return;
  }
  bool built = false;
  const std::string text = SaveProjectText(built);
  if (!built) {
    // Opening only created the temporary file, so cancelling here leaves the old project file as
    // it was.
    file.cancelWriting();
    setFailure(TFileFailure::NotBuilt);
    return;
  }
  const qint64 size = static_cast<qint64>(text.size());
  int err = 0;
  bool good = true;
  // Runs an action only while all earlier ones succeeded, so err keeps the error number of the
  // first failure.
  auto step = [&](auto&& action) {
    if (!good) return;
    errno = 0;
    good = action();
    if (!good) err = errno;
  };
  step([&] { return file.write(text.data(), size) == size; });
  step([&] { return file.flush() && file.error() == QFileDevice::NoError; });
#ifdef Q_OS_UNIX
  // Flush only hands the data to the system; fsync waits for the disk, so the rename in commit
  // does not get ahead of the content.
  step([&] { return ::fsync(file.handle()) == 0; });
#endif
  step([&] { return file.size() == size; });
  if (!good) {
    // Fetched before cancelWriting, which sets an error text of its own.
    const QString detail = file.errorString();
    // Qt reports a full disk as a resource error where errno got lost.
    TFileFailure why = file.error() == QFileDevice::ResourceError ? TFileFailure::DiskFull : classify(err, name, size, true);
    file.cancelWriting();
    setFailure(why == TFileFailure::None ? TFileFailure::WriteError : why, detail);
    return;
  }
  step([&] { return file.commit(); });  // replaces the old file only now
  if (!good) {
    const TFileFailure why = classify(err, name, size, true);
    setFailure(why == TFileFailure::None ? TFileFailure::WriteError : why, file.errorString());
    return;
  }
  ok = true;
}

bool TFileLoad::ReadProjectFile(const std::string& fileName, std::string& bytes) {
  setFailure(TFileFailure::None);
  bytes.clear();
  const QString name = QString::fromStdString(fileName);
  QFile file(name);
  errno = 0;
  if (fileName.empty() || !file.open(QIODevice::ReadOnly)) {
    const int err = errno;
    CmdLn("LoadProject: cannot open ", fileName);
    // With an empty name open was never called, so there is no error number to classify.
    const TFileFailure why = fileName.empty() ? TFileFailure::NotFound : classify(err, name, 0, false);
    setFailure(why == TFileFailure::None ? TFileFailure::CannotOpen : why, file.errorString());
    return false;
  }
  CmdLn("fileopen");
  errno = 0;
  const QByteArray data = file.readAll();
  // readAll returns whatever it got, so only the error state tells a broken read from a short or
  // empty file.
  if (file.error() != QFileDevice::NoError) {
    const TFileFailure why = classify(errno, name, 0, false);
    setFailure(why == TFileFailure::None ? TFileFailure::ReadError : why, file.errorString());
    return false;
  }
  bytes.assign(data.constData(), static_cast<size_t>(data.size()));
  return true;
}

// True when a line begins with a known set's token, or when the text is blank throughout. The
// blank case is needed because an empty project is saved as an empty text and must open again.
bool TFileLoad::HoldsProject(std::string_view text) {
  if (text.starts_with("\xEF\xBB\xBF")) text.remove_prefix(3);
  bool blank = true;
  size_t pos = 0;
  while (pos < text.size()) {
    const size_t lf = text.find('\n', pos);
    const size_t end = lf == std::string_view::npos ? text.size() : lf;
    const std::string_view line = text.substr(pos, end - pos);
    // Without a final LF this becomes size + 1, which ends the loop.
    pos = end + 1;
    if (!line.empty() && line.front() == 'M') {
      for (const auto& set : FLSetList) {
        // WriteLine trims the end of the head when saving, so the token has to be trimmed the same
        // way to match.
        const std::string_view token = trimTrailJunk(set->FLSetToken);
        if (!token.empty() && line.starts_with(token)) return true;
      }
    }
    if (blank)
      for (char c : line)
        if (!isTrailJunk(c)) {
          blank = false;
          break;
        }
  }
  return blank;
}

// Stops at MaxInstruments + 1, so the result is exact up to the limit and beyond it says only "too
// many", which is what the callers compare for.
size_t TFileLoad::CountInstruments(std::string_view text) {
  if (text.starts_with("\xEF\xBB\xBF")) text.remove_prefix(3);
  size_t count = 0;
  size_t pos = 0;
  // The heads as the load reads them: a line beginning with a set's name,
  // the first such set deciding.
  while (pos < text.size() && count <= MaxInstruments) {
    const size_t lf = text.find('\n', pos);
    const size_t end = lf == std::string_view::npos ? text.size() : lf;
    const std::string_view line = text.substr(pos, end - pos);
    pos = end + 1;
    // Every line starting with 'M' can be tested here without following the blocks, because
    // LoadSet hands such lines back as well.
    if (line.empty() || line.front() != 'M') continue;
    for (const auto& set : FLSetList) {
      const std::string_view token = trimTrailJunk(set->FLSetToken);
      if (!token.empty() && line.starts_with(token)) {
        // Sets that make ports do not count towards the limit.
        if (!set->MakesPort) ++count;
        break;
      }
    }
  }
  return count;
}

// Adds to whatever project exists and catches nothing: after an exception the items made so far
// remain, and clearing them is up to the caller.
void TFileLoad::LoadProjectText(std::string_view text) {
  // A byte-order mark (some editors add one) would hide the first block head.
  if (text.starts_with("\xEF\xBB\xBF")) text.remove_prefix(3);
  gInput = text;
  gInputPos = 0;
  LineRestored = false;
  LineCache.clear();
  InputReset inputReset;
  CurrentItemReset itemReset;
  std::string line;
  bool ok = false;
  for (;;) {
    ReadLine(line, ok);
    if (!ok) break;
    // Also skips the lines under a head that no set recognises, up to the next line with 'M'.
    if (line.empty() || line.front() != 'M') continue;
    for (const auto& set : FLSetList) {
      const std::string_view token = trimTrailJunk(set->FLSetToken);
      // A prefix is enough, so with tokens "MA" and "MAB" the longer one must come first in the
      // list, or "MA" would take its blocks.
      if (!token.empty() && std::string_view(line).starts_with(token)) {
        set->LoadSet();
        break;
      }
    }
  }
}

void TFileLoad::LoadProject(bool& ok) {
  ok = false;
  if (OnHidePropertyEditor) OnHidePropertyEditor();
  std::string bytes;
  // ReadProjectFile has already recorded the reason.
  if (!ReadProjectFile(ProjectFileName, bytes)) return;
  if (!HoldsProject(bytes)) {
    setFailure(TFileFailure::NotAProject);
    return;
  }
  if (CountInstruments(bytes) > MaxInstruments) {
    setFailure(TFileFailure::TooManyInstruments);
    return;
  }
  // bad_alloc derives from std::exception, so its handler must stay ahead of the general one to
  // keep its own reason.
  try {
    LoadProjectText(bytes);
  } catch (const std::bad_alloc&) {
    CmdLn("LoadProject: out of memory");
    setFailure(TFileFailure::OutOfMemory);
    return;
  } catch (const std::exception& e) {
    CmdLn("LoadProject: ", e.what());
    setFailure(TFileFailure::ReadError, QString::fromUtf8(e.what()));
    return;
  }
  ok = true;
}
