// Cut, copy, paste and duplicate: the clipboard holds the instruments'
// project-file blocks, readable and pasteable into another project.

#include <QClipboard>
#include <QFile>
#include <QMimeData>
#include <QTemporaryDir>
#include <regex>

#include "editing/Clipboard.h"
#include "editing/EditFixture.h"
#include "editing/InstrumentText.h"
#include "editing/StatusNote.h"
#include "instruments/FileRec.h"
#include "project/FileHandling.h"
#include "shell/MainForm.h"

namespace {

class ClipboardTest : public EditFixture {
 protected:
  void SetUp() override {
    EditFixture::SetUp();
    removeAll();
    shell->FileHandling->Hooks.AskSaveChanges = [] { return TFileHandlingHooks::TAnswer::Discard; };
  }
  // The project's instrument blocks with their positions taken out, and the
  // positions apart.
  static std::vector<std::string> blocksWithoutPositions(const std::string& text, std::vector<QPoint>* positions) {
    std::vector<std::string> out;
    const std::regex position("position x=(-?\\d+) y=(-?\\d+)\n");
    for (std::string b : InstrumentBlocks(text)) {
      std::smatch m;
      if (std::regex_search(b, m, position)) {
        if (positions) positions->emplace_back(std::stoi(m[1]), std::stoi(m[2]));
        b = m.prefix().str() + "position\n" + m.suffix().str();
      }
      out.push_back(b);
    }
    return out;
  }
  QString note() const {
    const auto notes = shell->RunSheet->findChildren<TStatusNote*>();
    return notes.isEmpty() || !notes.front()->isVisible() ? QString() : notes.front()->text();
  }
};

// Copied instruments pasted into a new project and saved: the file holds
// the source's blocks, in the source's order, one grid step further.
TEST_F(ClipboardTest, CopyPasteIntoANewProjectKeepsEveryBlock) {
  TMXElement* display = addWith(form->ButtonAddDigital);
  type(nameField(2), "Druck");
  TMXElement* chart = addWith(form->ButtonAddMultiTimeChart);
  TMXElement* led = addWith(form->ButtonAddLed);
  place(display, 100, 100);
  place(chart, 300, 100);
  place(led, 200, 350);
  click(led);
  click(display, Qt::ControlModifier);
  click(chart, Qt::ControlModifier);
  press(Qt::Key_C, Qt::ControlModifier);
  EXPECT_EQ(note(), "3 Instrumente kopiert.");
  std::vector<QPoint> sourcePositions;
  const auto source = blocksWithoutPositions(projectText(), &sourcePositions);

  const QMimeData* data = QApplication::clipboard()->mimeData();
  ASSERT_TRUE(data->hasFormat(InstrumentMimeType));
  std::string lf = projectText();  // every instrument of the panel, line ends as on Linux
  std::erase(lf, '\r');
  EXPECT_EQ(data->text().toStdString(), lf);
  EXPECT_EQ(data->data(InstrumentMimeType).toStdString(), lf);
  EXPECT_TRUE(data->text().startsWith("MXNUMERICDISP\ndenom \"Druck\"\n"));  // list order, readable

  QTest::keyClick(form, Qt::Key_N, Qt::ControlModifier);
  settle();
  ASSERT_TRUE(instruments().empty());
  UserClick(panel, QPoint(2, 2));
  press(Qt::Key_V, Qt::ControlModifier);
  ASSERT_EQ(instruments().size(), 3u);
  EXPECT_EQ(marked(), instruments());
  QTemporaryDir dir;
  const QString file = dir.filePath("kopie.mrdx");
  ASSERT_TRUE(shell->FileHandling->SaveFileAs(file.toStdString()));
  QFile saved(file);
  ASSERT_TRUE(saved.open(QIODevice::ReadOnly));
  std::vector<QPoint> pastedPositions;
  EXPECT_EQ(blocksWithoutPositions(saved.readAll().toStdString(), &pastedPositions), source);
  ASSERT_EQ(pastedPositions.size(), sourcePositions.size());
  for (size_t i = 0; i < sourcePositions.size(); ++i) EXPECT_EQ(pastedPositions[i], sourcePositions[i] + QPoint(10, 10));

  // Each further paste of the same instruments lands one step further.
  press(Qt::Key_V, Qt::ControlModifier);
  ASSERT_EQ(instruments().size(), 6u);
  EXPECT_EQ(instruments()[3]->pos(), QPoint(110, 110) + QPoint(10, 10));
  undo();
  EXPECT_EQ(instruments().size(), 3u);
}

// Text that holds no instrument block pastes nothing and says so; port
// blocks and stray lines around instrument blocks are passed over.
TEST_F(ClipboardTest, OnlyInstrumentBlocksArePasted) {
  QApplication::clipboard()->setText("Einkaufsliste\nMilch\nMXIRGENDWAS\nsize x=1 y=1\n");
  UserClick(panel, QPoint(2, 2));
  press(Qt::Key_V, Qt::ControlModifier);
  EXPECT_TRUE(instruments().empty());
  EXPECT_EQ(note(), "Nichts eingefügt: Die Zwischenablage enthält keine Instrumente.");
  EXPECT_FALSE(panel->History()->canUndo());

  const size_t ports = TMXPort::PortList.size();
  QApplication::clipboard()->setText(
      "Notiz\r\nMXCOMPORT\r\nbaud 300\r\nMXLED\r\ndenom \"Lampe\"\r\nposition x=40 y=30\r\nfremd 1\r\n");
  press(Qt::Key_V, Qt::ControlModifier);
  ASSERT_EQ(instruments().size(), 1u);
  EXPECT_EQ(instruments()[0]->MXCDenom, "Lampe");
  EXPECT_EQ(instruments()[0]->pos(), QPoint(50, 40));
  EXPECT_EQ(TMXPort::PortList.size(), ports);
}

// The context menu pastes where it was opened; duplicate leaves the
// clipboard alone; cut is copy and delete, undone as one step.
TEST_F(ClipboardTest, PasteAtTheMenuDuplicateAndCut) {
  TMXElement* a = addWith(form->ButtonAddDigital);
  TMXElement* b = addWith(form->ButtonAddLed);
  place(a, 100, 100);
  place(b, 400, 140);
  click(a);
  click(b, Qt::ControlModifier);
  press(Qt::Key_C, Qt::ControlModifier);
  QMenu* menu = menuAt(panel, QPoint(503, 318));
  ASSERT_NE(menu, nullptr);
  EXPECT_EQ(menuTexts(menu), (QStringList{"Einfügen", "Alles auswählen", "Rückgängig", "Wiederholen", "Raster"}));
  choose(menu, "Einfügen");
  ASSERT_EQ(instruments().size(), 4u);
  EXPECT_EQ(instruments()[2]->pos(), QPoint(500, 320));  // the group's top left, on the grid
  EXPECT_EQ(instruments()[3]->pos(), QPoint(800, 360));

  const QString clip = QApplication::clipboard()->text();
  click(a);
  press(Qt::Key_D, Qt::ControlModifier);
  ASSERT_EQ(instruments().size(), 5u);
  EXPECT_EQ(instruments()[4]->pos(), QPoint(110, 110));
  EXPECT_EQ(marked(), std::vector<TMXElement*>{instruments()[4]});
  EXPECT_TRUE(editorShows(instruments()[4]));
  EXPECT_EQ(QApplication::clipboard()->text(), clip);

  const std::string before = projectText();
  choose(menuAt(b, QPoint(5, 5)), "Ausschneiden");
  EXPECT_EQ(instruments().size(), 4u);
  EXPECT_EQ(QApplication::clipboard()->text().toStdString(), BlockText(b));
  undo();
  EXPECT_EQ(projectText(), before);
}

// A recorder pasted beside its original gets a file of its own.
TEST_F(ClipboardTest, APastedRecorderWritesToAFileOfItsOwn) {
  auto* rec = dynamic_cast<TMXFileRec*>(addWith(form->ButtonAddFileRec));
  ASSERT_NE(rec, nullptr);
  click(rec);
  press(Qt::Key_D, Qt::ControlModifier);
  auto* copy = dynamic_cast<TMXFileRec*>(instruments().back());
  ASSERT_NE(copy, rec);
  EXPECT_EQ(rec->FileName, "record.dat");
  EXPECT_EQ(copy->FileName, "record-2.dat");
}

}  // namespace
