#pragma once
// The project commands of the main window: new project, open, save as and
// save, with their file dialogs and German messages. The commands' logic is
// split from the dialogs (OpenFile, SaveFileAs take a file name), so it runs
// without a user. Where the commands reach other parts of the window (the
// property editor, the run panel, the tab bar, the caption) they call hooks
// that the shell fills in; unset hooks are skipped.

#include <QString>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "project/FileLoad.h"

class QFileDialog;
class QWidget;
class TMXElementBase;

struct TFileHandlingHooks {
  std::function<void()> HidePropertyEditor;
  std::function<void(bool visible)> SetRunPanelVisible;  // hidden while the panel is emptied or filled
  std::function<void()> SelectEditSheet;                  // tab 1, "Bearbeiten"
  std::function<void()> ProjectFileNameChanged;           // e.g. the window caption
  // Forgets the edit history: a project cleared for "Neu" or "Öffnen"
  // starts a new one (the old steps would act on instruments gone).
  std::function<void()> ClearHistory;
  // Destroys one instrument that is not attached; default: DestroyElement.
  std::function<void(TMXElementBase* element)> DestroyElement;
  // Shows a message to the user; default: a modal message box.
  std::function<void(const QString& text)> ShowMessage;
  // Ask for a file name; nullopt when the user cancels. Default: the dialogs.
  std::function<std::optional<QString>()> ChooseOpenFile;
  std::function<std::optional<QString>()> ChooseSaveFile;
  // "Änderungen speichern?"; default: a message box with Speichern,
  // Verwerfen and Abbrechen.
  enum class TAnswer { Save, Discard, Cancel };
  std::function<TAnswer()> AskSaveChanges;
};

class TFileHandling {
 public:
  // The dialogs belong to `dialogParent` (the run sheet) and start in the
  // working directory. Routes the file format's messages and its request to
  // hide the property editor through the hooks.
  explicit TFileHandling(QWidget* dialogParent = nullptr);
  ~TFileHandling();
  TFileHandling(const TFileHandling&) = delete;
  TFileHandling& operator=(const TFileHandling&) = delete;

  // "Neu" and "Öffnen" ask first whether unsaved changes are to be saved.
  void DateiReset();
  void DateiOeffnen();
  // True when they were written.
  bool DateiSpeichernUnter();
  bool DateiSpeichern();

  // Before the project is replaced (new, open, closing the window): when it
  // has unsaved changes, asks whether to save them. True when the action
  // may go on (saved, discarded, or nothing to save).
  bool ConfirmDiscard();
  // The window caption: "Meridax", the file's name, and "*" while there are
  // unsaved changes.
  QString Caption() const;

  // The commands after the dialog; true on success (messages are shown).
  bool OpenFile(const std::string& fileName);
  bool SaveFileAs(const std::string& fileName);

  // The folder part of a file name with its trailing separator ("/" or
  // "\"), or "" when the name has none.
  static std::string ExtractPath(std::string_view fileName);

  static inline const QString MsgOpenFailed = QStringLiteral("Fehler beim Öffnen der Datei.");
  static inline const QString MsgNotAProject = QStringLiteral("Die Datei ist kein Meridax-Projekt.");
  // A file over the instrument limit, and memory running out while the
  // instruments are made.
  static QString MsgTooManyInstruments();
  static inline const QString MsgOutOfMemory = QStringLiteral("Fehler beim Öffnen der Datei: Nicht genug Arbeitsspeicher.");
  static inline const QString MsgSaveChanges = QStringLiteral("Änderungen speichern?");
  static inline const QString MsgSaveFailed = QStringLiteral("Fehler beim Speichern: Datei kann nicht geöffnet werden.");
  // The save message for the reason the file format reports.
  static QString SaveFailedMessage(TFileFailure failure, const std::string& detail);
  // The reason in the user's words ("Datenträger voll."), or empty when
  // nothing more than "it failed" is known.
  static QString FailureReason(TFileFailure failure, const std::string& detail);

  TFileHandlingHooks Hooks;
  // Made on first use.
  QFileDialog* EnsureOpenDialog();
  // Before each open: the last folder, no file name.
  void PrepareOpenDialog();
  QFileDialog* EnsureSaveDialog();
  QFileDialog* OpenDialog = nullptr;
  QFileDialog* SaveDialog = nullptr;

 private:
  QWidget* dialogParent_;
  QString startFolder_;
  void clearProject();
  bool save();
  void message(const QString& text);
  std::optional<QString> chooseOpen();
  std::optional<QString> chooseSave();
};

// The one instance, created by the shell at start-up.
extern TFileHandling* FileHandling;
