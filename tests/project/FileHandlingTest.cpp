// Project commands: new, open, save as, save, driven with file names through
// the hooks; messages are captured instead of shown.
#include <gtest/gtest.h>

#include <QApplication>
#include <QFileDialog>
#include <QLineEdit>
#include <stdexcept>
#include <string>
#include <vector>

#include "ProjectTestKinds.h"
#include "project/FileHandling.h"
#include "project/ProjectState.h"
#include "support/GuiApp.h"

namespace {

// An instrument whose reading fails part-way through a save.
class TFailingKind : public TMXElementBase {
 public:
  TFailingKind() { MXFileLoadSet = FLSet; }
  static TFailingKind* ElemCreate() { return new TFailingKind(); }
  static void FLInit() {
    FLSet = TFLSet::Create("MXFAILING", &ElemCreate);
    FLSet->Add(TFLEString("denom", &TFailingKind::GetDenom, &TFailingKind::SetDenom))
        .Add(TFLEInteger("value", &TFailingKind::GetValue, &TFailingKind::SetValue));
  }
  void GetValue(int32_t&) const { throw std::runtime_error("device gone"); }
  void SetValue(int32_t) {}
  static inline TFLSet* FLSet = nullptr;
};

// An instrument that owns an attached sub-element, as the multi chart does.
class TOwnerKind : public TTestLabel {
 public:
  TOwnerKind() : sub(new TTestGauge()) { sub->IsAttached = true; }
  ~TOwnerKind() override { delete sub; }
  TTestGauge* sub;
};

class FileHandlingTest : public ProjectFixture {
 protected:
  static void SetUpTestSuite() { GuiApp(); }
  void SetUp() override {
    ProjectFixture::SetUp();
    TFailingKind::FLInit();
    handling = std::make_unique<TFileHandling>();
    auto& h = handling->Hooks;
    h.HidePropertyEditor = [this] { log.push_back("hide editor"); };
    h.SetRunPanelVisible = [this](bool v) { log.push_back(v ? "show panel" : "hide panel"); };
    h.SelectEditSheet = [this] { log.push_back("edit sheet"); };
    h.ShowMessage = [this](const QString& text) { messages.push_back(text); };
    h.ChooseOpenFile = [this] { return chosen(); };
    h.ChooseSaveFile = [this] { return chosen(); };
    h.AskSaveChanges = [this] {
      log.push_back("asked");
      return answer;
    };
    TProjectState::MarkSaved();
  }
  void TearDown() override {
    handling.reset();
    ProjectFixture::TearDown();
  }
  std::optional<QString> chosen() {
    ++dialogsShown;
    if (nextChoice.empty()) return std::nullopt;
    return QString::fromStdString(nextChoice);
  }

  std::unique_ptr<TFileHandling> handling;
  std::vector<std::string> log;
  std::vector<QString> messages;
  std::string nextChoice;  // empty: the user cancels
  TFileHandlingHooks::TAnswer answer = TFileHandlingHooks::TAnswer::Discard;
  int dialogsShown = 0;
};

TEST_F(FileHandlingTest, DialogsAreSetUpForProjectFiles) {
#if defined(__SANITIZE_THREAD__)
  GTEST_SKIP() << "a file dialog starts Qt's uninstrumented file-system thread";
#endif
  EXPECT_EQ(handling->OpenDialog, nullptr);  // made when first needed
  QFileDialog* open = handling->EnsureOpenDialog();
  QFileDialog* save = handling->EnsureSaveDialog();
  EXPECT_EQ(open->windowTitle(), "Öffnen");
  EXPECT_EQ(open->nameFilters(), QStringList{"Meridax Projekt (*.mrdx)"});
  EXPECT_EQ(open->fileMode(), QFileDialog::ExistingFile);
  EXPECT_EQ(open->acceptMode(), QFileDialog::AcceptOpen);
  EXPECT_EQ(save->windowTitle(), "Speichern unter");
  EXPECT_EQ(save->nameFilters(), QStringList{"Meridax Projekt (*.mrdx)"});
  EXPECT_EQ(save->defaultSuffix(), "mrdx");
  EXPECT_EQ(save->acceptMode(), QFileDialog::AcceptSave);
  EXPECT_TRUE(save->testOption(QFileDialog::DontConfirmOverwrite));
  EXPECT_EQ(open->directory().absolutePath(), QDir::currentPath());
}

// Each "Öffnen" shows the folder used last with an empty name field, so
// typing gives the whole new name instead of adding to the old one.
TEST_F(FileHandlingTest, OpenDialogForgetsTheLastNameButKeepsTheFolder) {
#if defined(__SANITIZE_THREAD__)
  GTEST_SKIP() << "a file dialog starts Qt's uninstrumented file-system thread";
#endif
  QFileDialog* open = handling->EnsureOpenDialog();
  open->setOption(QFileDialog::DontUseNativeDialog);
  open->setDirectory(dir.path());
  open->selectFile(QString::fromStdString(Path("alt.mrdx")));  // what the user chose last time
  auto* name = open->findChild<QLineEdit*>("fileNameEdit");
  ASSERT_NE(name, nullptr);
  ASSERT_EQ(name->text(), "alt.mrdx");
  handling->PrepareOpenDialog();
  EXPECT_EQ(name->text(), "");
  EXPECT_EQ(open->directory().absolutePath(), QDir(dir.path()).absolutePath());
}

TEST_F(FileHandlingTest, NewProjectClearsEverythingButKeepsTheFolder) {
  TTestPort::ElemCreate();
  TTestLabel::ElemCreate();
  auto* owner = new TOwnerKind();
  TTestGauge::ElemCreate();
  ASSERT_EQ(TMXElementBase::MXElementList.Count(), 4);
  (void)owner;
  TFileLoad::ProjectFileName = "/p/old.mrdx";
  TFileLoad::ProjectPath = "/p/";

  handling->DateiReset();
  EXPECT_TRUE(TMXPort::PortList.empty());
  EXPECT_EQ(TMXElementBase::MXElementList.Count(), 0);
  EXPECT_EQ(TFileLoad::ProjectFileName, "");
  EXPECT_EQ(TFileLoad::ProjectPath, "/p/");
  // The project had unsaved changes: the user was asked first (and discarded them).
  EXPECT_EQ(log, (std::vector<std::string>{"asked", "hide editor", "hide panel", "show panel", "edit sheet"}));
}

TEST_F(FileHandlingTest, SaveOnANewProjectAsksOnceThenSavesToTheSameFile) {
  TTestLabel::ElemCreate()->SetDenom("one");
  const std::string file = Path("anlage.mrdx");
  nextChoice = file;
  handling->DateiSpeichern();
  EXPECT_EQ(dialogsShown, 1);
  EXPECT_EQ(TFileLoad::ProjectFileName, file);
  EXPECT_EQ(TFileLoad::ProjectPath, dir.path().toStdString() + "/");
  EXPECT_NE(ReadFile(file).find("denom \"one\""), std::string::npos);

  Element<TTestLabel>(0)->SetDenom("two");
  handling->DateiSpeichern();  // replaces the file without a question
  EXPECT_EQ(dialogsShown, 1);
  EXPECT_NE(ReadFile(file).find("denom \"two\""), std::string::npos);
  EXPECT_TRUE(messages.empty());
}

TEST_F(FileHandlingTest, CancelledDialogsChangeNothing) {
  TTestLabel::ElemCreate();
  TFileLoad::ProjectFileName = "/p/keep.mrdx";
  handling->DateiOeffnen();
  handling->DateiSpeichernUnter();
  EXPECT_EQ(dialogsShown, 2);
  EXPECT_EQ(TMXElementBase::MXElementList.Count(), 1);
  EXPECT_EQ(TFileLoad::ProjectFileName, "/p/keep.mrdx");
  EXPECT_EQ(log, std::vector<std::string>{"asked"});  // about the unsaved label, before the dialog
  EXPECT_TRUE(messages.empty());
}

// "Neu" and "Öffnen" with unsaved changes ask "Änderungen speichern?":
// Abbrechen keeps everything, Speichern saves first (a cancelled save
// keeps everything too), Verwerfen goes on. Without changes, or once a
// change is undone, nothing is asked.
TEST_F(FileHandlingTest, UnsavedChangesAreNeverLostSilently) {
  const std::string file = Path("anlage.mrdx");
  TTestLabel::ElemCreate()->SetDenom("alt");
  ASSERT_TRUE(handling->SaveFileAs(file));
  EXPECT_FALSE(TProjectState::Modified());
  handling->DateiReset();  // nothing to save: no question
  EXPECT_EQ(log.front(), "hide editor");
  ASSERT_TRUE(handling->OpenFile(file));
  EXPECT_FALSE(TProjectState::Modified());

  Element<TTestLabel>(0)->SetDenom("neu");
  EXPECT_TRUE(TProjectState::Modified());
  Element<TTestLabel>(0)->SetDenom("alt");  // undone: no change
  EXPECT_FALSE(TProjectState::Modified());
  Element<TTestLabel>(0)->SetDenom("neu");

  log.clear();
  answer = TFileHandlingHooks::TAnswer::Cancel;
  handling->DateiReset();
  EXPECT_EQ(log, std::vector<std::string>{"asked"});
  EXPECT_EQ(TMXElementBase::MXElementList.Count(), 1);

  answer = TFileHandlingHooks::TAnswer::Save;  // saves to the project's file, then goes on
  handling->DateiReset();
  EXPECT_NE(ReadFile(file).find("denom \"neu\""), std::string::npos);
  EXPECT_EQ(TMXElementBase::MXElementList.Count(), 0);

  TTestLabel::ElemCreate();  // a new project has no file: Speichern asks for one
  nextChoice.clear();        // and the user cancels that dialog
  const int dialogs = dialogsShown;
  handling->DateiOeffnen();
  EXPECT_EQ(dialogsShown, dialogs + 1);
  EXPECT_EQ(TMXElementBase::MXElementList.Count(), 1);  // nothing lost
  EXPECT_TRUE(TProjectState::Modified());

  answer = TFileHandlingHooks::TAnswer::Discard;
  nextChoice = file;
  handling->DateiOeffnen();
  ASSERT_EQ(TMXElementBase::MXElementList.Count(), 1);
  EXPECT_EQ(Element<TTestLabel>(0)->MXCDenom, "neu");
  EXPECT_FALSE(TProjectState::Modified());
}

TEST_F(FileHandlingTest, CaptionShowsTheFileAndUnsavedChanges) {
  EXPECT_EQ(handling->Caption(), "Meridax");
  TTestLabel::ElemCreate();
  EXPECT_EQ(handling->Caption(), "Meridax*");
  ASSERT_TRUE(handling->SaveFileAs(Path("anlage.mrdx")));
  EXPECT_EQ(handling->Caption(), "Meridax - anlage.mrdx");
  Element<TTestLabel>(0)->SetDenom("x");
  EXPECT_EQ(handling->Caption(), "Meridax - anlage.mrdx*");
}

TEST_F(FileHandlingTest, OpenClearsTheProjectThenLoads) {
  TTestPort::ElemCreate()->SetBaud(300);
  TTestGauge::ElemCreate()->SetDecimal(7);
  ASSERT_TRUE(handling->SaveFileAs(Path("saved.mrdx")));
  TTestLabel::ElemCreate();  // not in the file: must be gone after opening
  log.clear();

  nextChoice = Path("saved.mrdx");
  handling->DateiOeffnen();
  ASSERT_EQ(TMXPort::PortList.size(), 1u);
  EXPECT_EQ(dynamic_cast<TTestPort*>(TMXPort::PortList[0])->Baud, 300);
  ASSERT_EQ(TMXElementBase::MXElementList.Count(), 1);
  EXPECT_EQ(Element<TTestGauge>(0)->Decimal, 7);
  EXPECT_EQ(TFileLoad::ProjectFileName, Path("saved.mrdx"));
  EXPECT_EQ(log.back(), "edit sheet");
  EXPECT_TRUE(messages.empty());
}

// A file that cannot be read, or that holds no project, is not opened: the
// current project and its name stay, so saving cannot overwrite that file
// with an empty project.
TEST_F(FileHandlingTest, FileThatIsNoProjectIsNotOpened) {
  const std::string current = Path("current.mrdx");
  TTestLabel::ElemCreate()->SetDenom("mine");
  ASSERT_TRUE(handling->SaveFileAs(current));
  const std::string notes = Path("notes.mrdx");
  const std::string text = "Einkaufsliste: Milch, Brot, Eier\r\n";  // 34 bytes
  WriteFile(notes, text);
  const std::string binary = Path("picture.mrdx");
  WriteFile(binary, std::string("\x89PNG\r\n\x1a\n\0\0\0\rIHDR", 16));
  struct Case {
    std::string file;
    QString message;
  } cases[] = {
      {notes, "Die Datei ist kein Meridax-Projekt."},
      {binary, "Die Datei ist kein Meridax-Projekt."},
      {Path("nowhere.mrdx"), "Fehler beim Öffnen der Datei."},
  };
  for (const auto& c : cases) {
    messages.clear();
    log.clear();
    EXPECT_FALSE(handling->OpenFile(c.file)) << c.file;
    EXPECT_EQ(messages, std::vector<QString>{c.message}) << c.file;
    ASSERT_EQ(TMXElementBase::MXElementList.Count(), 1) << c.file;
    EXPECT_EQ(Element<TTestLabel>(0)->MXCDenom, "mine");
    EXPECT_EQ(TFileLoad::ProjectFileName, current);
    EXPECT_TRUE(log.empty()) << c.file;  // nothing cleared, no sheet switched
  }
  // Saving afterwards goes to the project's own file; the text file stays.
  handling->DateiSpeichern();
  EXPECT_EQ(ReadFile(notes), text);
  EXPECT_NE(ReadFile(current).find("mine"), std::string::npos);
}

// A file of nothing but line ends is what an empty project saves: it opens.
TEST_F(FileHandlingTest, EmptyProjectFileOpens) {
  const std::string empty = Path("leer.mrdx");
  ASSERT_TRUE(handling->SaveFileAs(empty));
  EXPECT_EQ(ReadFile(empty), "");
  WriteFile(Path("blank.mrdx"), "\r\n  \r\n");
  for (const std::string& file : {empty, Path("blank.mrdx")}) {
    TTestLabel::ElemCreate();
    EXPECT_TRUE(handling->OpenFile(file)) << file;
    EXPECT_EQ(TMXElementBase::MXElementList.Count(), 0);
    EXPECT_EQ(TFileLoad::ProjectFileName, file);
  }
  EXPECT_TRUE(messages.empty());
}

TEST_F(FileHandlingTest, FailedSaveKeepsThePreviousFile) {
  const std::string file = Path("anlage.mrdx");
  TTestLabel::ElemCreate()->SetDenom("old");
  ASSERT_TRUE(handling->SaveFileAs(file));
  const std::string before = ReadFile(file);

  // A setting that cannot be read after the file was opened.
  Element<TTestLabel>(0)->SetDenom("new");
  TFailingKind::ElemCreate();
  EXPECT_FALSE(handling->SaveFileAs(file));
  EXPECT_EQ(ReadFile(file), before);
  EXPECT_EQ(messages, std::vector<QString>{"Fehler beim Speichern: Einstellungen konnten nicht gelesen werden. Die "
                                            "Datei wurde nicht verändert."});
  EXPECT_EQ(TFileLoad::ProjectFileName, file);

  // A folder that does not exist.
  messages.clear();
  const std::string unreachable = Path("no/such/folder/anlage.mrdx");
  handling->DateiSpeichern();
  EXPECT_EQ(messages.size(), 1u);
  EXPECT_FALSE(handling->SaveFileAs(unreachable));
  EXPECT_EQ(TFileLoad::ProjectFileName, unreachable);
  ASSERT_EQ(messages.size(), 2u);
  EXPECT_EQ(messages[1], "Fehler beim Speichern: Ordner nicht gefunden. Die Datei wurde nicht verändert.");
  EXPECT_EQ(ReadFile(file), before);

  // No temporary file is left beside the project.
  EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files), QStringList{"anlage.mrdx"});
}

TEST_F(FileHandlingTest, FormatMessagesReachTheMessageHook) {
  TTestLabel::ElemCreate()->MXFileLoadSet = nullptr;
  EXPECT_TRUE(handling->SaveFileAs(Path("x.mrdx")));
  EXPECT_EQ(messages, std::vector<QString>{"MXFileLoadSet not assigned in Unit uInit!"});
}

// The save message names the reason the file format found.
TEST(SaveFailedMessage, NamesTheReason) {
  const std::pair<TFileFailure, const char*> cases[] = {
      {TFileFailure::DiskFull, "Fehler beim Speichern: Datenträger voll. Die Datei wurde nicht verändert."},
      {TFileFailure::NoPermission, "Fehler beim Speichern: Keine Berechtigung. Die Datei wurde nicht verändert."},
      {TFileFailure::ReadOnly, "Fehler beim Speichern: Datenträger schreibgeschützt. Die Datei wurde nicht verändert."},
      {TFileFailure::WriteError,
       "Fehler beim Speichern: Schreibfehler (File too large). Die Datei wurde nicht verändert."},
      {TFileFailure::CannotOpen, "Fehler beim Speichern: Datei kann nicht geöffnet werden."},
  };
  for (const auto& [failure, text] : cases)
    EXPECT_EQ(TFileHandling::SaveFailedMessage(failure, "File too large"), QString::fromUtf8(text));
}

TEST(ExtractPath, FolderOfAFileName) {
  const std::pair<const char*, const char*> cases[] = {
      {"C:\\Projekte\\Anlage.mrdx", "C:\\Projekte\\"},
      {"C:\\Ordner.alt\\Anlage.mrdx", "C:\\Ordner.alt\\"},  // a dot in a folder name
      {"/home/anna.b/.config/p.mrdx", "/home/anna.b/.config/"},
      {"/data/record", "/data/"},  // no extension
      {"Anlage.mrdx", ""},
      {"Anlage", ""},
      {"", ""},
      {"/", "/"},
  };
  for (const auto& [name, folder] : cases) EXPECT_EQ(TFileHandling::ExtractPath(name), folder) << name;
}

}  // namespace
