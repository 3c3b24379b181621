#pragma once
// Project files: one text block (a settings set) per port and instrument,
// one "key value" line per setting. Every kind of port and instrument builds
// one TFLSet at start-up in its class-level FLInit:
//
//   void TMXRemoteLabel::FLInit() {
//     using K = TMXRemoteLabel;
//     FLSetRemoteLabel = TFLSet::Create("MXREMOTELABEL", &K::ElemCreate);
//     FLSetRemoteLabel->Add(TFLEString("denom", &K::GetDenom, &K::SetDenom, ""))
//         .Add(TFLEIntXY("position", &K::GetLeft, &K::SetLeft, &K::GetTop, &K::SetTop, {0, 0}))
//         .Add(TFLEFont("font", &K::GetFont, &K::SetFont, TMXFont{.Size = 12}))
//         .Add(TFLEInteger("framewidth", &K::GetFrameWidth, &K::SetFrameWidth, 6));
//   }
//
// Entries are listed in file order. The last argument, the kind's default,
// is optional; it documents the table and lets tests compare it with what a
// new object holds (DefaultMismatches). Loading creates every object through
// its set's constructor, so missing or unreadable values keep the object's
// own defaults.
//
// Everything here runs on the UI thread; nothing takes a lock.

#include <QString>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <typeinfo>
#include <utility>
#include <vector>

#include "project/FileEntries.h"
#include "project/FontValue.h"
#include "project/Methods.h"

// One kind's settings set: the block name, the constructor of a new object
// with the kind's defaults, and the entries in file order. Built once at
// start-up; FLSetList owns it.
class TFLSet {
 public:
  // Makes a set, appends it to FLSetList and makes it CurrSet. `ctor` is the
  // kind's ElemCreate: no arguments, returns a new port or instrument.
  template <class F>
  static TFLSet* Create(std::string token, F ctor);

  // Appends an entry (to be written after the ones added before).
  template <class E>
    requires std::is_base_of_v<TFLEintrag, std::remove_cvref_t<E>>
  TFLSet& Add(E&& entry) {
    FLEintragListe.push_back(std::make_unique<std::remove_cvref_t<E>>(std::forward<E>(entry)));
    return *this;
  }

  // Writes the block of TFileLoad::CurrentItem.
  void SaveSet() const;
  // Creates a new object and reads its block's settings, up to the next
  // block head (handed back) or the end of the text.
  void LoadSet() const;

  // Keys whose declared default differs from what `fresh` holds.
  std::vector<std::string> DefaultMismatches(const TFLItem& fresh) const;

  std::string FLSetToken;
  std::vector<std::unique_ptr<TFLEintrag>> FLEintragListe;
  std::function<TFLItem()> FLElemConstructor;
  const std::type_info* KindType = nullptr;  // the class FLElemConstructor makes
  bool MakesPort = false;                    // a port's set, not an instrument's
};

// Why reading or writing a project file failed; the commands turn it into
// the user's message.
enum class TFileFailure {
  None,
  CannotOpen,     // the file could not be opened (no more specific reason known)
  NotFound,       // the file or its folder does not exist
  NoPermission,   // the system refused access
  ReadOnly,       // the file system is mounted read-only
  DiskFull,       // no space left (or the user's quota is used up)
  WriteError,     // another error while writing or committing
  ReadError,      // another error while reading
  NotBuilt,       // a setting could not be read from an object: nothing was written
  NotAProject,    // the file holds text, but no block that any set recognises
  TooManyInstruments,  // more instrument blocks than TFileLoad::MaxInstruments: nothing was made
  OutOfMemory,         // memory ran out while the objects were made
};

// Why a file could not be opened, written or read: the system's error
// number where it says so exactly, else what can be seen from outside (the
// folder, the free space, the rights). None when nothing explains it.
TFileFailure ClassifyFileFailure(int err, const QString& fileName, qint64 bytesNeeded, bool writing);
// The reason in the user's words ("Datenträger voll."), or empty when
// nothing more than "it failed" is known.
QString FileFailureReason(TFileFailure failure, const std::string& detail);

// The project file itself: module-level state and operations, no instances.
// Saving goes through a temporary file beside the target that replaces it
// only when every byte was written, flushed and synced, so a failed save
// (a full disk, a lost permission) leaves the old file byte for byte.
class TFileLoad {
 public:
  TFileLoad() = delete;

  // Starts an empty FLSetList, freeing the sets of an earlier Init: call it
  // once at start-up, before any kind builds its set or any object exists.
  // The kinds then build their sets in the order in which block heads are
  // to be tried: the port kinds (InitPortSets), then the instrument kinds.
  static void Init();

  // ok false: the file could not be read or written (nothing changed on disk);
  // LastFailure tells why. LoadProject creates nothing from a file that
  // holds no project (TFileFailure::NotAProject).
  static void SaveProject(bool& ok);
  static void LoadProject(bool& ok);

  // The whole file's bytes, or false with LastFailure set.
  static bool ReadProjectFile(const std::string& fileName, std::string& bytes);
  // True when the text holds at least one block head that a set recognises,
  // or nothing but blanks and line ends (the file of an empty project).
  static bool HoldsProject(std::string_view text);

  // The most instruments a project may hold; a file with more is refused
  // before anything is made. Far beyond a real panel (a few hundred fill
  // several screens), and what the program still opens in seconds and in a
  // few hundred MB (an idle instrument costs 10 to 30 KB, bench_chart_cost
  // and bench_open_project), while a small hostile file of millions of
  // 13-byte block heads would otherwise exhaust the memory.
  static constexpr size_t MaxInstruments = 10'000;
  // The instrument blocks in the text, counted up to MaxInstruments + 1.
  static size_t CountInstruments(std::string_view text);

  // The same on texts in memory: the whole file's bytes. Quiet: no message
  // for an instrument without a set (a look at the project, not a save).
  static std::string SaveProjectText(bool& ok, bool quiet = false);
  static void LoadProjectText(std::string_view text);

  // Line input and output of the running load or save.
  static void WriteLine(std::string_view text);
  static void ReadLine(std::string& line, bool& ok);
  static void RestoreLine(const std::string& line);

  // The set built for exactly this object's class, or nullptr.
  static TFLSet* SetOfKind(const std::type_info& kind);

  static std::string ProjectFileName;  // UTF-8; empty for a new project
  static std::string ProjectPath;      // folder with its trailing separator, or empty
  static std::vector<std::unique_ptr<TFLSet>> FLSetList;
  static TFLSet* CurrSet;
  static TFLItem CurrentItem;  // valid during a save or a load only
  static bool LineRestored;
  static std::string LineCache;
  static TFileFailure LastFailure;
  static std::string LastFailureDetail;  // the system's own words, for the message

  // Set by the shell: hide the property editor before a load; show a message
  // to the user (the UI's message box). Unset hooks are skipped.
  static std::function<void()> OnHidePropertyEditor;
  static std::function<void(const std::string& text)> OnMessage;
  // Tests: runs before a load makes each port or instrument, and may throw
  // (memory running out at the n-th instrument).
  static std::function<void()> BeforeCreate;

  static constexpr std::string_view MsgSetNotAssigned = "MXFileLoadSet not assigned in Unit uInit!";
};

template <class F>
TFLSet* TFLSet::Create(std::string token, F ctor) {
  auto set = std::make_unique<TFLSet>();
  set->FLSetToken = std::move(token);
  using K = std::remove_pointer_t<std::invoke_result_t<F>>;
  set->KindType = &typeid(K);
  set->MakesPort = std::is_base_of_v<TMXPort, K>;
  set->FLElemConstructor = [ctor]() -> TFLItem {
    K* object = ctor();
    if constexpr (std::is_base_of_v<TMXPort, K>)
      return TFLItem(static_cast<TMXPort*>(object));
    else
      return TFLItem(static_cast<TMXElementBase*>(object));
  };
  TFLSet* raw = set.get();
  TFileLoad::FLSetList.push_back(std::move(set));
  TFileLoad::CurrSet = raw;
  return raw;
}
