// Project files beyond what the program takes, opened in the real
// application: a file with more instruments than the limit is refused
// before anything is made, and memory running out while a project's
// instruments are made ends in a refused file with its message, not in a
// crash. The instruments are counted as the load reads their blocks.

#include <gtest/gtest.h>

#include <QFile>
#include <QTemporaryDir>
#include <new>

#include "instruments/TimeChart.h"
#include "support/ShellFixture.h"

namespace {

class ProjectLimitsTest : public ShellFixture {
 protected:
  void SetUp() override {
    ShellFixture::SetUp();
    shell->FileHandling->Hooks.ShowMessage = [this](const QString& text) { messages.push_back(text); };
    shell->FileHandling->Hooks.AskSaveChanges = [] { return TFileHandlingHooks::TAnswer::Discard; };
  }
  void TearDown() override {
    TFileLoad::BeforeCreate = nullptr;
    ShellFixture::TearDown();
  }
  QString write(const QString& name, const std::string& text) {
    const QString path = dir.filePath(name);
    QFile f(path);
    EXPECT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(text.data(), static_cast<qint64>(text.size()));
    return path;
  }
  static std::string repeat(const std::string& block, size_t n) {
    std::string text;
    text.reserve(block.size() * n);
    for (size_t i = 0; i < n; ++i) text += block;
    return text;
  }

  QTemporaryDir dir;
  std::vector<QString> messages;
};

TEST_F(ProjectLimitsTest, InstrumentsAreCountedAsTheLoadReadsTheirBlocks) {
  constexpr size_t kMax = TFileLoad::MaxInstruments;
  const struct {
    const char* what;
    std::string text;
    size_t count;
  } cases[] = {
      {"empty", "", 0},
      {"one block with its settings", "MXLED\r\nsize x=50 y=50\r\n", 1},
      {"behind a byte-order mark", "\xEF\xBB\xBFMXLED\r\n", 1},
      {"ports are no instruments", "MXCOMPORT\r\nMXUDPRECV\r\nMXUDPSEND\r\n", 0},
      {"a four-curve chart is one, its curve elements are not blocks", "MXMULTITIMECHART\r\nsource2 \"#6\"\r\n", 1},
      {"heads no set names, and lines that only hold a name", "MXNOSUCHKIND\r\n MXLED\r\ndenom MXLED\r\n", 0},
      {"a head that begins with a set's name is read as that set", "MXLEDS\r\nMXTIMECHARTX\n", 2},
      {"at the limit", repeat("MXLED\r\n", kMax), kMax},
      {"one over", repeat("MXLED\n", kMax + 1), kMax + 1},
      {"far over: counted no further", repeat("MXTIMECHART\r\n", 3 * kMax), kMax + 1},
  };
  for (const auto& c : cases) EXPECT_EQ(TFileLoad::CountInstruments(c.text), c.count) << c.what;
}

// One instrument over the limit: refused with its message before the open
// project is touched, also by the file format's own load.
TEST_F(ProjectLimitsTest, AFileOverTheLimitIsRefusedWithItsMessage) {
  const QString small = write(QStringLiteral("small.mrdx"), "MXLED\r\nMXTIMECHART\r\n");
  ASSERT_TRUE(shell->FileHandling->OpenFile(small.toStdString()));
  const int before = TMXElementBase::MXElementList.Count();

  const std::string hostile = repeat("MXLED\r\n", TFileLoad::MaxInstruments) + "MXTIMECHART\r\n";
  const QString big = write(QStringLiteral("big.mrdx"), hostile);
  EXPECT_FALSE(shell->FileHandling->OpenFile(big.toStdString()));
  ASSERT_EQ(messages.size(), 1u);
  EXPECT_EQ(messages[0], TFileHandling::MsgTooManyInstruments());
  EXPECT_EQ(messages[0], QStringLiteral("Fehler beim Öffnen der Datei: Die Datei enthält mehr als 10.000 Instrumente."));
  EXPECT_EQ(TMXElementBase::MXElementList.Count(), before) << "the open project stays";
  EXPECT_EQ(TFileLoad::ProjectFileName, small.toStdString()) << "a save still goes to its own file";

  TFileLoad::ProjectFileName = big.toStdString();
  bool ok = true;
  TFileLoad::LoadProject(ok);
  EXPECT_FALSE(ok);
  EXPECT_EQ(TFileLoad::LastFailure, TFileFailure::TooManyInstruments);
  EXPECT_EQ(TMXElementBase::MXElementList.Count(), before) << "nothing made";
}

// Memory runs out at the hundredth chart: the file is refused with the
// reason, the program goes on, and the same file opens once memory is there.
TEST_F(ProjectLimitsTest, MemoryRunningOutWhileLoadingRefusesTheFile) {
  const QString file = write(QStringLiteral("charts.mrdx"), repeat("MXTIMECHART\r\nposition x=10 y=10\r\n", 200));
  int made = 0;
  TFileLoad::BeforeCreate = [&made] {
    if (++made == 100) throw std::bad_alloc();
  };
  EXPECT_FALSE(shell->FileHandling->OpenFile(file.toStdString()));
  ASSERT_EQ(messages.size(), 1u);
  EXPECT_EQ(messages[0], QStringLiteral("Fehler beim Öffnen der Datei: Nicht genug Arbeitsspeicher."));
  // No half project is left under the file's name for "Speichern" to write
  // over the whole one: the panel is a new, empty project.
  EXPECT_EQ(TMXElementBase::MXElementList.Count(), 0);
  EXPECT_TRUE(TFileLoad::ProjectFileName.empty());
  for (int i = 0; i < 3; ++i) QApplication::processEvents();
  form->repaint();

  made = 0;
  TFileLoad::ProjectFileName = file.toStdString();
  bool ok = true;
  TFileLoad::LoadProject(ok);
  EXPECT_FALSE(ok);
  EXPECT_EQ(TFileLoad::LastFailure, TFileFailure::OutOfMemory);

  TFileLoad::BeforeCreate = nullptr;
  messages.clear();
  ASSERT_TRUE(shell->FileHandling->OpenFile(file.toStdString()));
  EXPECT_TRUE(messages.empty());
  EXPECT_EQ(TMXElementBase::MXElementList.Count(), 200);
}

}  // namespace
