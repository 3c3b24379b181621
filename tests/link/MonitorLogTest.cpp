// The terminal's monitor without widgets: the bounded log of chunks, the
// "Zeilen" and "Hex" renderings, and which port feeds it.
#include <gtest/gtest.h>

#include <QString>
#include <QStringList>
#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "link/MonitorLog.h"
#include "link/MonitorRender.h"
#include "link/Port.h"
#include "link/TermCons.h"

namespace {

using TDir = TMonitorLog::TDir;
using TKind = TMonitorSegment::TKind;

// Everything the log holds, rendered in one view, as the screen's rows.
struct Rendered {
  QString text;  // rows joined by "\n"
  std::vector<TMonitorSegment> segments;
};

Rendered render(TMonitorLog& log, TMonitorView view, bool stamps = false) {
  TMonitorRenderer r;
  r.Reset(view, stamps);
  TMonitorLog::TCursor cursor;
  std::vector<TMonitorLog::TChunk> chunks;
  std::string bytes;
  bool restart = false;
  Rendered out;
  log.Take(cursor, 1 << 20, 1 << 16, chunks, bytes, restart);
  for (const auto& c : chunks) r.Feed(c, bytes.data() + c.Begin, 12 * 3600000 + 34 * 60000 + 56789, out.segments);
  for (const auto& s : out.segments) out.text += s.Text;
  return out;
}

TEST(TMonitorLogTest, TakesWhatIsNewThenStartsAgainAfterClear) {
  TMonitorLog log(1000);
  TMonitorLog::TCursor cursor;
  std::vector<TMonitorLog::TChunk> chunks;
  std::string bytes;
  bool restart = false;
  EXPECT_TRUE(log.Take(cursor, 100, 100, chunks, bytes, restart));  // the first take starts afresh
  EXPECT_TRUE(restart);
  EXPECT_TRUE(chunks.empty());
  EXPECT_FALSE(log.Take(cursor, 100, 100, chunks, bytes, restart));

  log.Add(TDir::Received, "abc", false);
  log.Add(TDir::Sent, "xy", true);
  ASSERT_TRUE(log.Take(cursor, 100, 100, chunks, bytes, restart));
  EXPECT_FALSE(restart);
  ASSERT_EQ(chunks.size(), 2u);
  EXPECT_EQ(bytes, "abcxy");
  EXPECT_EQ(chunks[1].Dir, TDir::Sent);
  EXPECT_TRUE(chunks[1].Whole);
  EXPECT_EQ(chunks[1].Offset, 0u);  // the sent stream's own offset

  log.Add(TDir::Received, "de", false);
  ASSERT_TRUE(log.Take(cursor, 100, 100, chunks, bytes, restart));
  EXPECT_FALSE(restart);
  EXPECT_EQ(bytes, "de");
  EXPECT_EQ(chunks[0].Offset, 3u);

  log.Clear();
  ASSERT_TRUE(log.Take(cursor, 100, 100, chunks, bytes, restart));
  EXPECT_TRUE(restart);
  EXPECT_TRUE(chunks.empty());
  log.Add(TDir::Received, "f", false);
  ASSERT_TRUE(log.Take(cursor, 100, 100, chunks, bytes, restart));
  EXPECT_FALSE(restart);
  EXPECT_EQ(chunks[0].Offset, 0u);
}

// More than a take may hold: only the newest bytes, the oldest chunk cut
// at its front, and the screen starts again.
TEST(TMonitorLogTest, TakesOnlyTheTailWhenMoreCame) {
  TMonitorLog log(1000);
  TMonitorLog::TCursor cursor;
  std::vector<TMonitorLog::TChunk> chunks;
  std::string bytes;
  bool restart = false;
  log.Take(cursor, 10, 10, chunks, bytes, restart);
  log.Add(TDir::Received, "0123456789", false);
  log.Add(TDir::Received, "abcdef", false);
  ASSERT_TRUE(log.Take(cursor, 8, 10, chunks, bytes, restart));
  EXPECT_TRUE(restart);
  EXPECT_EQ(bytes, "89abcdef");
  ASSERT_EQ(chunks.size(), 2u);
  EXPECT_EQ(chunks[0].Offset, 8u);
  EXPECT_EQ(chunks[0].Size, 2u);
}

TEST(TMonitorLogTest, StaysBoundedUnderAFloodAndCountsWhatGaveWay) {
  TMonitorLog log(4096);
  std::atomic<bool> done{false};
  uint64_t added = 0;
  std::thread writer([&] {
    std::string chunk(97, 'x');
    for (int i = 0; i < 20000; ++i) {
      chunk[0] = static_cast<char>('a' + i % 26);
      log.Add(i % 5 == 0 ? TDir::Sent : TDir::Received, chunk, false);
      added += chunk.size();
    }
    log.Add(TDir::Received, std::string(10000, 'z'), false);  // larger than the log
    added += 10000;
    done = true;
  });
  TMonitorLog::TCursor cursor;
  std::vector<TMonitorLog::TChunk> chunks;
  std::string bytes;
  bool restart = false;
  while (!done) {
    log.Take(cursor, 2048, 64, chunks, bytes, restart);
    EXPECT_LE(bytes.size(), 2048u);
    EXPECT_LE(chunks.size(), 64u);
    EXPECT_LE(log.BytesKept(), log.Capacity());
  }
  writer.join();
  EXPECT_LE(log.BytesKept(), 4096u);
  EXPECT_EQ(log.BytesKept() + log.DroppedBytes(), added);
  TMonitorLog::TCursor fresh;  // the loop above may have taken the last chunk already
  ASSERT_TRUE(log.Take(fresh, 1 << 20, 1 << 16, chunks, bytes, restart));
  EXPECT_EQ(bytes, std::string(4096, 'z'));  // the last 4096 bytes of the large chunk
}

TEST(TMonitorLogTest, KeepsAtMostMaxChunks) {
  TMonitorLog log(1 << 20);
  for (size_t i = 0; i < TMonitorLog::MaxChunks + 10; ++i) log.Add(TDir::Received, "x", false);
  EXPECT_EQ(log.ChunksKept(), TMonitorLog::MaxChunks);
  EXPECT_EQ(log.DroppedBytes(), 10u);
}

TEST(TMonitorRenderTest, HexRowsOfAKnownByteString) {
  TMonitorLog log;
  const std::string bytes("#5F12,3;\r\n\x00\x7F\xFF" "ABCDEFGH" "\x01", 22);
  log.Add(TDir::Received, bytes, false);
  log.Add(TDir::Sent, "hi\n", true);
  EXPECT_EQ(render(log, TMonitorView::Hex).text,
            "  00000000  23 35 46 31 32 2C 33 3B  0D 0A 00 7F FF 41 42 43  |#5F12,3;.....ABC|\n"
            "  00000010  44 45 46 47 48 01                                 |DEFGH.|\n"
            "\u2192 00000000  68 69 0A                                          |hi.|");
  // With time stamps: each chunk's first row carries its time, the others
  // keep the column.
  const QStringList rows = render(log, TMonitorView::Hex, true).text.split('\n');
  ASSERT_EQ(rows.size(), 3);
  EXPECT_TRUE(rows[0].startsWith("12:34:56.789   00000000  23 35")) << rows[0].toStdString();
  EXPECT_TRUE(rows[1].startsWith(QString(13, ' ') + "  00000010  44")) << rows[1].toStdString();
  EXPECT_TRUE(rows[2].startsWith("12:34:56.789 \u2192 00000000  68")) << rows[2].toStdString();
}

TEST(TMonitorRenderTest, LinesEndAtLfCrLfAndCr) {
  struct Case {
    std::vector<std::string> chunks;  // received, one read each
    QString rows;
  } cases[] = {
      {{"eins\nzwei\r\ndrei\rvier"}, "eins\nzwei\ndrei\nvier"},
      {{"a\r", "\nb"}, "a\nb"},                  // CR LF split across reads
      {{"a\n\nb\r\rc"}, "a\n\nb\n\nc"},           // empty lines are lines
      {{"ta", "b\tc\x1b[0m"}, "tab\u00B7c\u00B7[0m"},  // control characters shown
      {{"\xC3", "\xA4" "rger \xE2\x82\xAC"}, "\u00E4rger \u20AC"},  // UTF-8 split across reads
      {{"gr\xFC\xDF \x93x"}, "gr\u00FC\u00DF \u00B7x"},              // no UTF-8: Latin-1
      {{"\xE2\x82" "a"}, "\u00E2\u00B7a"},                           // a broken sequence
      {{"\xED\xA0\x80"}, "\u00ED\u00A0\u00B7"},                      // no surrogates: Latin-1 (0xA0 a no-break space)
  };
  for (const Case& c : cases) {
    TMonitorLog log;
    for (const std::string& chunk : c.chunks) log.Add(TDir::Received, chunk, false);
    EXPECT_EQ(render(log, TMonitorView::Lines).text, c.rows) << c.chunks.front();
  }
}

TEST(TMonitorRenderTest, DatagramsDirectionsAndLongRowsEndRows) {
  TMonitorLog log;
  log.Add(TDir::Received, "#1F1;", true);  // a datagram: a row of its own
  log.Add(TDir::Received, "#2F2;", true);
  log.Add(TDir::Received, "halb", false);
  log.Add(TDir::Sent, "ab\r\n", true);
  log.Add(TDir::Received, "fertig\n", false);
  log.Add(TDir::Received, std::string(TMonitorRenderer::MaxRowChars + 3, 'x'), false);
  const Rendered r = render(log, TMonitorView::Lines);
  const QString longRow(TMonitorRenderer::MaxRowChars, 'x');
  EXPECT_EQ(r.text, "#1F1;\n#2F2;\nhalb\n\u2192 ab\nfertig\n" + longRow + "\nxxx");
  // Sent rows are a segment of their own kind (another colour on screen).
  bool sentSeen = false;
  for (const TMonitorSegment& s : r.segments)
    if (s.Kind == TKind::Sent) {
      EXPECT_EQ(s.Text, "\n\u2192 ab");
      sentSeen = true;
    }
  EXPECT_TRUE(sentSeen);
}

TEST(TMonitorRenderTest, TimeStampsStartEveryRow) {
  TMonitorLog log;
  log.Add(TDir::Received, "eins\nzw", false);
  log.Add(TDir::Received, "ei\n", false);
  log.Add(TDir::Sent, "los\n", true);
  EXPECT_EQ(render(log, TMonitorView::Lines, true).text,
            "12:34:56.789 eins\n12:34:56.789 zwei\n12:34:56.789 \u2192 los");
  EXPECT_EQ(TMonitorRenderer::StampText(0), "00:00:00.000");
  EXPECT_EQ(TMonitorRenderer::StampText(25 * 3600000 + 1), "01:00:00.001");
}

// A rendering appended turn by turn gives what one rendering of all gives.
TEST(TMonitorRenderTest, AppendedTurnsMatchOneRendering) {
  TMonitorLog log;
  TMonitorRenderer r;
  r.Reset(TMonitorView::Lines, true);
  TMonitorLog::TCursor cursor;
  std::vector<TMonitorLog::TChunk> chunks;
  std::string bytes;
  bool restart = false;
  QString screen;
  const char* pieces[] = {"a\r", "\nb", "\xC3", "\xA4\n", "x", "y\r\r", "\n"};
  for (const char* piece : pieces) {
    log.Add(TDir::Received, piece, false);
    std::vector<TMonitorSegment> out;
    log.Take(cursor, 1 << 20, 1 << 16, chunks, bytes, restart);
    for (const auto& c : chunks) r.Feed(c, bytes.data() + c.Begin, 0, out);
    for (const auto& s : out) screen += s.Text;
  }
  EXPECT_EQ(screen, render(log, TMonitorView::Lines, true).text.replace("12:34:56.789", "00:00:00.000"));
}

class FedPort : public TMXPort {
 public:
  bool Receives() const override { return true; }
};

// Only the watched port feeds the log and the classic terminal; the
// classic terminal gets control characters as blanks.
TEST(TMonitorLogTest, OnlyTheWatchedPortFeedsIt) {
  TMonitorLog log;
  TTerm term;
  ASSERT_EQ(Monitor, &log);
  auto* a = new FedPort;
  auto* b = new FedPort;
  TMXPort::SetTermOn(true);
  TMXPort::ChooseTermPort(b);
  MonitorReceived(*a, "nicht\n", false);
  MonitorReceived(*b, "ja\r\n", false);
  MonitorSent(*b, "los");
  MonitorSent(*a, "nein");
  EXPECT_EQ(render(log, TMonitorView::Lines).text, "ja\n\u2192 los");
  std::string screen;
  ASSERT_TRUE(term.TakeScreenText(screen));
  EXPECT_EQ(screen, "ja  ");
  TMXPort::SetTermOn(false);
  MonitorReceived(*b, "aus", false);
  EXPECT_EQ(render(log, TMonitorView::Lines).text, "ja\n\u2192 los");
  TMXPort::ClearPorts();
}

}  // namespace
