// The monitor's text view: what it keeps (lines, their bound, the end it
// follows), what it shows (each character at its place in its colour, long
// lines wrapped, text a plain font cannot show laid out by Qt) and what a
// user does with it (scrolling away from the end and back, choosing text
// with the mouse, copying).
#include <gtest/gtest.h>

#include <QClipboard>
#include <QGlyphRun>
#include <QPainter>
#include <QRawFont>
#include <QScrollBar>
#include <QTest>
#include <QRandomGenerator>
#include <memory>

#include "shell/MonitorSheets.h"
#include "shell/TextView.h"
#include "support/GuiApp.h"
#include "support/UserInput.h"

namespace {

class TextViewTest : public ::testing::Test {
 protected:
  void SetUp() override {
    GuiApp();
    window = std::make_unique<QWidget>();
    window->resize(500, 240);
    view = new TTextView(window.get());
    view->setFont(MonitorFont());
    view->setGeometry(window->rect());
    window->show();
    QApplication::processEvents();
  }
  QImage shot() {
    QApplication::processEvents();
    return view->viewport()->grab().toImage().convertToFormat(QImage::Format_RGB32);
  }
  // The colours within a character's place.
  QSet<QRgb> coloursAt(const QImage& image, const QRect& place) {
    QSet<QRgb> colours;
    for (int y = place.top(); y <= place.bottom(); ++y)
      for (int x = place.left(); x <= place.right(); ++x) colours.insert(image.pixel(x, y) & 0xFFFFFF);
    return colours;
  }

  std::unique_ptr<QWidget> window;
  TTextView* view = nullptr;
};

// What the view keeps is what a plain text field would: "\n" starts a line,
// a text continues the last one, and beyond the bound the first lines give
// way.
TEST_F(TextViewTest, KeepsTheLinesAsAPlainTextFieldWould) {
  struct Case {
    const char* name;
    int maxLines;
    std::vector<QString> appends;
    QString plain;
  };
  const Case cases[] = {
      {"one piece", 0, {"abc"}, "abc"},
      {"continued", 0, {"ab", "c\nde", "f"}, "abc\ndef"},
      {"ends with a line end", 0, {"a\n"}, "a\n"},
      {"empty lines", 0, {"\n\n", "x"}, "\n\nx"},
      {"bounded", 3, {"1\n2\n3\n4\n5"}, "3\n4\n5"},
      {"bounded, piece by piece", 2, {"1\n", "2\n", "3"}, "2\n3"},
  };
  for (const Case& c : cases) {
    view->clear();
    view->setMaximumLineCount(c.maxLines);
    for (const QString& a : c.appends) view->append(a);
    EXPECT_EQ(view->toPlainText(), c.plain) << c.name;
    EXPECT_LE(view->lineCount(), c.maxLines > 0 ? c.maxLines : 1000) << c.name;
  }
  view->setText(QStringLiteral("x\ny"));
  EXPECT_EQ(view->toPlainText(), "x\ny");
  view->clear();
  EXPECT_EQ(view->toPlainText(), "");
  EXPECT_EQ(view->lineCount(), 0);
}

// Every character stands in its cell in its colour, the way the font draws
// it: the view's rows against the font's glyphs drawn one by one at the
// same places on the same ground.
TEST_F(TextViewTest, ShowsEachCharacterAsTheFontDrawsIt) {
  QPalette pal = view->palette();
  pal.setColor(QPalette::Base, QColor(0x47, 0x47, 0x47));
  pal.setColor(QPalette::Text, QColor(0xFF, 0xFF, 0xEC));
  view->setPalette(pal);
  const QColor sent(0x1A, 0x5A, 0xB0);
  view->append(QStringLiteral("Temperatur 21,5 °C |Wert=12\n"));
  view->append(QStringLiteral("→ #5F12,3;"), sent);
  view->append(QStringLiteral(" gut"));
  const QImage image = shot();

  QImage expected(image.size(), QImage::Format_RGB32);
  expected.fill(pal.color(QPalette::Base));
  {
    QPainter p(&expected);
    const QRawFont raw = QRawFont::fromFont(MonitorFont());
    for (int line = 0; line < view->lineCount(); ++line) {
      const QString text = view->line(line);
      for (int column = 0; column < text.size(); ++column) {
        const QRect place = view->characterRect(line, column);
        ASSERT_FALSE(place.isEmpty()) << line << ":" << column;
        const QList<quint32> glyphs = raw.glyphIndexesForString(text.mid(column, 1));
        ASSERT_EQ(glyphs.size(), 1);
        QGlyphRun run;
        run.setRawFont(raw);
        run.setGlyphIndexes(glyphs);
        run.setPositions({QPointF(0, 0)});
        p.save();
        p.setClipRect(place);
        p.setPen(line == 1 && column < 10 ? sent : pal.color(QPalette::Text));
        p.drawGlyphRun(QPointF(place.left(), place.top() + QFontMetricsF(MonitorFont()).ascent()), run);
        p.restore();
      }
    }
  }
  // Rounding of the ascent may move the reference by a row of pixels: the
  // glyphs must match either way.
  int differing = 0;
  for (int y = 0; y < image.height(); ++y)
    for (int x = 0; x < image.width(); ++x) differing += image.pixel(x, y) != expected.pixel(x, y);
  EXPECT_EQ(differing, 0);

  // The sent part is in its colour, the rest in the text colour.
  EXPECT_TRUE(coloursAt(image, view->characterRect(1, 2)).contains(sent.rgb() & 0xFFFFFF));
  EXPECT_FALSE(coloursAt(image, view->characterRect(1, 12)).contains(sent.rgb() & 0xFFFFFF));
}

// A long line wraps at the view's width, after a space where there is one
// and anywhere in a word that does not fit; what it holds is unchanged.
TEST_F(TextViewTest, WrapsLongLinesAtTheViewsWidth) {
  view->setWrapping(true);
  const QString words = QStringLiteral("alpha beta gamma delta ").repeated(8);
  const QString block = QString(150, QLatin1Char('x'));
  view->setText(words + QLatin1Char('\n') + block);
  const int cell = view->characterRect(1, 1).left() - view->characterRect(1, 0).left();
  ASSERT_GT(cell, 0);
  const int columns = (view->viewport()->width() - 8) / cell;

  const std::vector<int> wordRows = view->rowStarts(0);
  ASSERT_GT(wordRows.size(), 1u);
  for (size_t r = 1; r < wordRows.size(); ++r) {
    EXPECT_EQ(words[wordRows[r] - 1], QLatin1Char(' ')) << "row " << r << " begins inside a word";
    EXPECT_LE(wordRows[r] - wordRows[r - 1], columns + 1);
  }
  const std::vector<int> blockRows = view->rowStarts(1);
  ASSERT_EQ(blockRows.size(), static_cast<size_t>((150 + columns - 1) / columns));
  EXPECT_EQ(blockRows[1], columns);
  EXPECT_EQ(view->toPlainText(), words + QLatin1Char('\n') + block);

  view->setWrapping(false);
  EXPECT_EQ(view->rowStarts(1), std::vector<int>{0});
  EXPECT_GT(view->horizontalScrollBar()->maximum(), 0);
}

// Text the plain font cannot place a glyph per character for (combining
// marks, right-to-left script, tabs) is laid out by Qt, shows, and can be
// chosen and copied like the rest.
TEST_F(TextViewTest, LaysOutTextAPlainFontCannotShow) {
  const QString mixed = QStringLiteral("e\u0301t\u00E9 \u05E9\u05DC\u05D5\u05DD\tend");
  view->setText(QStringLiteral("plain\n") + mixed);
  const QImage image = shot();
  EXPECT_EQ(view->laidOutLineCount(), 1);
  // Ink on the laid-out row.
  const QRect row = view->characterRect(1, 0).united(view->characterRect(1, 3));
  EXPECT_GT(coloursAt(image, row).size(), 2);
  view->selectAll();
  EXPECT_EQ(view->selectedText(), QStringLiteral("plain\n") + mixed);

  // Where such a line takes the place of another, nothing of the old one
  // shows through: the same as a view that showed only the new text.
  view->setText(QStringLiteral("plain\n") + QString(40, QLatin1Char('W')));
  shot();
  view->setText(QStringLiteral("plain\n") + mixed);
  TTextView fresh(window.get());
  fresh.setFont(MonitorFont());
  fresh.setGeometry(view->geometry());
  fresh.setText(QStringLiteral("plain\n") + mixed);
  fresh.show();
  fresh.raise();
  QApplication::processEvents();
  EXPECT_EQ(shot(), fresh.viewport()->grab().toImage().convertToFormat(QImage::Format_RGB32));
}

// At the end the view follows what comes; scrolled up, it stays on the
// lines the user reads (even as the first lines give way); back at the end
// it follows again.
TEST_F(TextViewTest, FollowsTheEndUnlessTheUserScrolledAway) {
  view->setMaximumLineCount(200);
  for (int i = 0; i < 100; ++i) view->append(QStringLiteral("Zeile %1\n").arg(i));
  QApplication::processEvents();
  EXPECT_TRUE(view->followsEnd());
  const int rows = view->lineCount() - view->topLine();
  EXPECT_GT(rows, 3);

  UserWheel(view->viewport(), QPoint(50, 50), 3);  // up
  ASSERT_FALSE(view->followsEnd());
  const int top = view->topLine();
  const QString read = view->line(top);
  for (int i = 100; i < 250; ++i) view->append(QStringLiteral("Zeile %1\n").arg(i));
  EXPECT_FALSE(view->followsEnd());
  // 51 lines gave way (251 lines made, 200 kept): the same line is on top.
  EXPECT_EQ(view->line(view->topLine()), read);

  view->setFocus();
  QTest::keyClick(view, Qt::Key_End);
  EXPECT_TRUE(view->followsEnd());
  view->append(QStringLiteral("neu\n"));
  EXPECT_EQ(view->topLine(), view->lineCount() - rows);
  // The bar catches up with a flood within a moment.
  for (int i = 0; i < 50; ++i) view->append(QStringLiteral("mehr\n"));
  QTest::qWait(300);
  EXPECT_EQ(view->verticalScrollBar()->value(), view->verticalScrollBar()->maximum());
  EXPECT_EQ(view->verticalScrollBar()->value(), view->topLine());
}

// A user drags across text, double-clicks a word, takes all, and copies:
// the clipboard gets exactly the chosen characters, with line ends between
// lines; the chosen cells show in the highlight colour.
TEST_F(TextViewTest, ChoosingAndCopyingTextWithTheMouseAndKeys) {
  view->setText(QStringLiteral("#5F12,3; Wert\nTemperatur 21,5\ndritte Zeile"));
  QApplication::processEvents();
  const QRect from = view->characterRect(0, 3);
  const QRect to = view->characterRect(1, 4);
  UserDrag(view->viewport(), from.topLeft() + QPoint(1, from.height() / 2),
           to.topLeft() - from.topLeft() + QPoint(0, 0));
  EXPECT_EQ(view->selectedText(), QStringLiteral("12,3; Wert\nTemp"));
  const QImage image = shot();
  EXPECT_TRUE(coloursAt(image, view->characterRect(0, 5)).contains(view->palette().color(QPalette::Highlight).rgb() & 0xFFFFFF));
  EXPECT_FALSE(coloursAt(image, view->characterRect(2, 0)).contains(view->palette().color(QPalette::Highlight).rgb() & 0xFFFFFF));

  view->setFocus();
  QTest::keyClick(view, Qt::Key_C, Qt::ControlModifier);
  EXPECT_EQ(QApplication::clipboard()->text(), QStringLiteral("12,3; Wert\nTemp"));

  const QRect word = view->characterRect(1, 13);
  UserDoubleClick(view->viewport(), word.center());
  EXPECT_EQ(view->selectedText(), QStringLiteral("21"));

  QTest::keyClick(view, Qt::Key_A, Qt::ControlModifier);
  EXPECT_EQ(view->selectedText(), view->toPlainText());

  // New text replaces the old: nothing stays chosen.
  view->setText(QStringLiteral("neu"));
  EXPECT_EQ(view->selectedText(), "");
}

// Device text is anything: controls, marks, surrogate pairs, right-to-left
// runs, characters no font has, very long lines. Shown at any width,
// wrapped or not, chosen and clicked anywhere, the view keeps exactly what
// it was given and never fails.
TEST_F(TextViewTest, AnyTextAtAnyWidthIsKeptAndShown) {
  const char16_t pieces[] = {u'a', u' ', u'\t', u'\r', u'\n', 0x01, 0x7F, 0x00E4, 0x0301, 0x05D0, 0x0627, 0x200F,
                             0x2028, 0xFFFD, 0x4E2D, 0xFEFF, 0xD83D /* with DE00 */, 0xE000};
  QRandomGenerator random(31);
  view->setMaximumLineCount(50);
  QString kept;
  for (int round = 0; round < 40; ++round) {
    QString text;
    const int length = static_cast<int>(random.bounded(round % 10 == 9 ? 2000 : 120));
    for (int i = 0; i < length; ++i) {
      const char16_t c = pieces[random.bounded(static_cast<quint32>(std::size(pieces)))];
      text += QChar(c);
      if (c == 0xD83D) text += QChar(0xDE00);
    }
    view->append(text);
    kept += text;
    view->setWrapping(round % 3 != 0);
    view->resize(round % 5 == 0 ? 3 : 120 + 37 * (round % 9), 60 + 20 * (round % 4));
    shot();
    view->selectAll();
    UserClick(view->viewport(), QPoint(static_cast<int>(random.bounded(view->viewport()->width() + 1)),
                                       static_cast<int>(random.bounded(view->viewport()->height() + 1))));
    UserDoubleClick(view->viewport(), QPoint(5, 5));
  }
  QStringList lines = kept.split(QLatin1Char('\n'));
  while (lines.size() > 50) lines.removeFirst();
  EXPECT_EQ(view->toPlainText(), lines.join(QLatin1Char('\n')));
}

}  // namespace
