// The session capture's file: exact bytes for a known input on a fake clock
// (plain and gzip), a full queue that counts its losses and leaves whole
// lines, and the paths it refuses.

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

#include <QTemporaryDir>
#include <atomic>
#include <fstream>
#include <future>
#include <sstream>
#include <string>

#include "link/CaptureWriter.h"

namespace {

// The whole file, decompressed when it is gzip (gzread reads plain files too).
std::string ReadCapture(const std::string& path) {
  gzFile f = gzopen(path.c_str(), "rb");
  // A marker instead of an empty string, so a missing file fails the comparison with a readable
  // text.
  if (!f) return "<cannot open>";
  std::string out;
  char buf[65536];
  int n = 0;
  while ((n = gzread(f, buf, sizeof buf)) > 0) out.append(buf, static_cast<size_t>(n));
  gzclose(f);
  return out;
}

// Reads the file without decompressing it, so a gzip header stays visible. A file that cannot be
// opened gives an empty string.
std::string RawBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

// Time stands still until a test adds to now, which makes the times in the file exact. The
// function from Clock() keeps a pointer to this object, so the clock has to be declared before the
// writer that uses it and so outlive it.
struct FakeClock {
  std::atomic<int64_t> now{1'000'000};
  TCaptureWriter::TMicroClock Clock() {
    return [this] { return now.load(); };
  }
};

// The parameter is the file name; its ending alone decides between plain and gzip.
class CaptureWriterTest : public ::testing::TestWithParam<const char*> {
 protected:
  QTemporaryDir dir;
  std::string Path(const char* name) const { return dir.filePath(QString::fromUtf8(name)).toStdString(); }
};

TEST_P(CaptureWriterTest, KnownSessionGivesExactlyTheseBytes) {
  FakeClock clock;
  TCaptureWriter writer(clock.Clock());
  const std::string path = Path(GetParam());
  // Only the addresses of these two count, as keys that tell the ports apart; their values are
  // never used.
  int udp = 0, serial = 0;
  writer.DescribePort(&udp, "UDP-Empfang 127.0.0.1:15005");
  writer.DescribePort(&serial, "Serielle Schnittstelle /dev/pts/3");
  ASSERT_EQ(writer.Start(path, "Prüfstand\\2.mrdx", "2026-12-17T21:30:00.123+01:00"), "");

  writer.Received(&udp, "#5F12,3;");
  clock.now += 15;
  writer.Received(nullptr, "#0SHallo Welt;");  // the "Eingang" field: no port
  clock.now += 5;
  // Values and texts of plain lines are recorded as instructions: channel 10 with 0.1 becomes
  // "#10F0.10000000000000001;", with 17 significant digits so that the same double can be read
  // back.
  writer.ReceivedValue(&serial, 10, 0.1);
  writer.ReceivedValue(&serial, 11, -2.5e300);
  writer.ReceivedText(&serial, 12, "a\\b c");
  clock.now += 10;
  // Control characters and DEL come out escaped, while the two UTF-8 bytes of "ä" pass unchanged.
  writer.ConsoleLine(&serial, std::string("Tab\there\r\n\x7f\x01\xc3\xa4", 14));
  clock.now += 1'000'000;
  writer.Sent(nullptr, "#25STest;");
  // The line feed must be escaped, or this record would break into two lines.
  writer.Sent(&udp, "roh\n");
  // A port removed and another made at its address: a new id.
  writer.ForgetPort(&udp);
  writer.DescribePort(&udp, "UDP-Empfang 127.0.0.1:16000");
  clock.now += 1;
  writer.Received(&udp, "#1F1;");
  writer.Stop();

  // Times are microseconds since Start: 15, 15 + 5 = 20, 20 + 10 = 30, then 1000030 and 1000031. A
  // port's "P" line stands directly before its first record, not at the top, and id 0 means no
  // port. The backslash of the project name is doubled in the file, hence four in this literal.
  EXPECT_EQ(ReadCapture(path),
            "MXCAP 1 2026-12-17T21:30:00.123+01:00 Prüfstand\\\\2.mrdx\n"
            "P 1 UDP-Empfang 127.0.0.1:15005\n"
            "0 1 E #5F12,3;\n"
            "15 0 E #0SHallo Welt;\n"
            "P 2 Serielle Schnittstelle /dev/pts/3\n"
            "20 2 E #10F0.10000000000000001;\n"
            "20 2 E #11F-2.5000000000000001e+300;\n"
            "20 2 E #12Sa\\\\b c;\n"
            "30 2 K Tab\\x09here\\r\\n\\x7F\\x01ä\n"
            "1000030 0 S #25STest;\n"
            "1000030 1 S roh\\n\n"
            "P 3 UDP-Empfang 127.0.0.1:16000\n"
            "1000031 3 E #1F1;\n");
  // Nine data records; the header and the three "P" lines do not count.
  EXPECT_EQ(writer.Written(), 9u);
  EXPECT_EQ(writer.Lost(), 0u);
  EXPECT_EQ(writer.WriteError(), "");
  // Compressed exactly when the name says so.
  EXPECT_EQ(RawBytes(path).rfind("\x1f\x8b", 0) == 0, std::string(GetParam()).ends_with(".gz"));
}

INSTANTIATE_TEST_SUITE_P(PlainAndGzip, CaptureWriterTest, ::testing::Values("s.mxcap", "s.mxcap.gz"));

TEST(CaptureWriter, WithoutProjectAndWithoutDataOnlyTheHeader) {
  QTemporaryDir dir;
  const std::string path = dir.filePath("leer.mxcap").toStdString();
  TCaptureWriter writer;
  // An empty project name is written as "-", so the header keeps its last field.
  ASSERT_EQ(writer.Start(path, "", "2026-01-01T00:00:00.000Z"), "");
  EXPECT_TRUE(writer.Running());
  writer.Stop();
  EXPECT_FALSE(writer.Running());
  EXPECT_EQ(ReadCapture(path), "MXCAP 1 2026-01-01T00:00:00.000Z -\n");
}

TEST(CaptureWriter, HeaderIsOnDiskAtOnceAndDataWithinTheFlushTime) {
  QTemporaryDir dir;
  const std::string path = dir.filePath("live.mxcap").toStdString();
  TCaptureWriter writer;
  ASSERT_EQ(writer.Start(path, "p.mrdx"), "");
  // Read without waiting: the header must be there when Start returns. No start time was passed,
  // so only the two ends of the line can be checked.
  const std::string head = RawBytes(path);
  EXPECT_TRUE(head.starts_with("MXCAP 1 ")) << head;
  EXPECT_TRUE(head.ends_with(" p.mrdx\n")) << head;
  writer.Received(nullptr, "#1F1;");
  // Flushed at least every 200 ms; a second is plenty on a loaded machine.
  std::string now;
  // The search text begins after the time, which comes from the real clock here. 100 rounds of 10
  // ms make the second.
  for (int i = 0; i < 100 && now.find(" 0 E #1F1;\n") == std::string::npos; ++i) {
    usleep(10'000);
    now = RawBytes(path);
  }
  EXPECT_NE(now.find(" 0 E #1F1;\n"), std::string::npos);
  writer.Stop();
}

TEST(CaptureWriter, AFullQueueCountsWhatItLosesAndTheFileKeepsWholeLines) {
  QTemporaryDir dir;
  const std::string path = dir.filePath("voll.mxcap").toStdString();
  FakeClock clock;
  // The 2 is the number of blocks the queue may fill.
  TCaptureWriter writer(clock.Clock(), 2);
  std::promise<void> open;
  std::shared_future<void> gate = open.get_future().share();
  // Holds back the writing until the promise is set, so no block becomes free while the test fills
  // the queue. A shared future, because the lambda has to be copyable.
  writer.BatchGate = [gate] { gate.wait(); };
  ASSERT_EQ(writer.Start(path, "", "T"), "");
  // A record of "#1F1;" takes 32 bytes of a 64 KiB block: 2048 fit in each.
  constexpr int sent = 5000;
  // 2 * 2048 = 4096 records fit, so 5000 - 4096 = 904 are lost.
  constexpr int kept = 2 * 2048;
  for (int i = 0; i < sent; ++i) writer.Received(nullptr, "#1F1;");
  EXPECT_EQ(writer.Lost(), uint64_t(sent - kept));
  // Must come before Stop, which still has the held blocks to write out.
  open.set_value();
  writer.Stop();

  const std::string text = ReadCapture(path);
  ASSERT_TRUE(text.ends_with("\n"));
  std::istringstream lines(text);
  std::string line;
  int data = 0;
  std::string last;
  while (std::getline(lines, line)) {
    // The clock never moves and no port is given, so each data line starts with time 0 and id 0;
    // header and loss line are passed over.
    if (line.starts_with("0 0 E ")) {
      EXPECT_EQ(line, "0 0 E #1F1;");
      ++data;
    }
    last = line;
  }
  EXPECT_EQ(data, kept);
  // The loss is noted once the kept records are written, as the last line "# Verloren: 904".
  EXPECT_EQ(last, "# Verloren: " + std::to_string(sent - kept));
  EXPECT_EQ(writer.Written(), uint64_t(kept));
}

TEST(CaptureWriter, RefusesWhatItMustNotWriteAndReplacesAnOldCapture) {
  QTemporaryDir dir;
  const std::string base = dir.path().toStdString();
  {
    // Each temporary stream closes at the end of its statement, so both files are complete before
    // a writer looks at them.
    std::ofstream(base + "/notizen.mxcap") << "meine Notizen\n";
    std::ofstream(base + "/alt.mxcap") << "MXCAP 1 2020-01-01T00:00:00.000Z -\n1 0 E #1F1;\n";
  }
  // Root writes anywhere a plain folder is closed; sysfs refuses even root.
  const std::string readOnly = geteuid() == 0 ? std::string("/sys") : base + "/zu";
  if (geteuid() != 0) {
    ::mkdir(readOnly.c_str(), 0500);
  }
  const struct {
    std::string path;
    std::string reason;  // how the refusal begins
  } refused[] = {
      {base + "/fehlt/x.mxcap", "Ordner nicht gefunden: " + base + "/fehlt"},
      {base + "/notizen.mxcap", "Die Datei ist kein Mitschnitt und wird nicht überschrieben"},
      {base, "Keine gewöhnliche Datei"},
      {readOnly + "/x.mxcap", "keine Schreibberechtigung"},
      {"", "Kein Dateiname angegeben"},
  };
  for (const auto& c : refused) {
    TCaptureWriter writer;
    EXPECT_EQ(writer.Start(c.path, "p"), c.reason) << c.path;
    EXPECT_FALSE(writer.Running());
  }
  // The refused file must keep its content byte for byte.
  EXPECT_EQ(RawBytes(base + "/notizen.mxcap"), "meine Notizen\n");

  // The content decides, not the name: all three end in .mxcap, but only this one starts with a
  // capture header.
  EXPECT_EQ(TCaptureWriter::Existing(base + "/alt.mxcap"), TCaptureWriter::TExisting::Capture);
  EXPECT_EQ(TCaptureWriter::Existing(base + "/neu.mxcap"), TCaptureWriter::TExisting::None);
  EXPECT_EQ(TCaptureWriter::Existing(base + "/notizen.mxcap"), TCaptureWriter::TExisting::Other);
  TCaptureWriter writer;
  ASSERT_EQ(writer.Start(base + "/alt.mxcap", "p", "T"), "");
  writer.Stop();
  // The old record is gone: a capture is replaced, not appended to.
  EXPECT_EQ(ReadCapture(base + "/alt.mxcap"), "MXCAP 1 T p\n");
  // Gives the owner write access again before the temporary folder is removed.
  if (geteuid() != 0) ::chmod(readOnly.c_str(), 0700);
}

}  // namespace
