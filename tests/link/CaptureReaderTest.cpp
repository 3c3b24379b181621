// Reading capture files: good files with every kind of line, damage found
// with its line and reason, foreign and special files refused, gzip.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

#include <QTemporaryDir>
#include <fstream>
#include <string>
#include <vector>

#include "link/CaptureReader.h"

namespace {

const std::string Header = "MXCAP 1 2026-12-17T21:30:00.123+01:00 demo.mrdx\n";

// Every entry as "<us> <id> <tag> <payload>", and how the reading ended.
struct Reading {
  // The payload stands here with its escapes already resolved, so an entry can hold raw control
  // bytes and even a line feed.
  std::vector<std::string> entries;
  std::string error;
};

// Next ends the loop both at a clean end and at damage, so only the error text read afterwards
// tells the two apart. The reader stays with the caller, who can still ask it for ports, losses
// and damage.
Reading readAll(TCaptureReader& reader) {
  Reading r;
  TCaptureEntry e;
  while (reader.Next(e))
    r.entries.push_back(std::to_string(e.Micros) + " " + std::to_string(e.Port) + " " + e.Tag + " " + e.Payload);
  r.error = reader.Error();
  return r;
}

// A refused opening is returned as an error with the prefix "open: ", so it cannot pass for damage
// found while reading. openError receives the bare reason and is left untouched when the opening
// succeeds.
Reading readBytes(const std::string& bytes, std::string* openError = nullptr) {
  TCaptureReader reader;
  std::string why;
  if (!reader.OpenMemory(bytes, why)) {
    if (openError) *openError = why;
    return {{}, "open: " + why};
  }
  return readAll(reader);
}

TEST(CaptureReaderTest, ReadsEveryKindOfLine) {
  // The C++ literal halves the backslashes first: four in the source are two in the file and one
  // in the payload. "Eins" is therefore followed by a backslash and the letter n, not by a line
  // feed. Times may repeat, as 1500 and 3000 do, and port 0 needs no P line.
  const std::string file = Header +
                           "P 1 UDP-Empfang 127.0.0.1:15005\n"
                           "# a comment the writer may leave\n"
                           "0 1 E #5F12.5;\n"
                           "1500 1 E #7SHallo Welt;\n"
                           "1500 0 S #20F1;\n"
                           "2000 1 K temp:23.4 hum:51\n"
                           "P 2 Serielle Schnittstelle /dev/ttyUSB0\n"
                           "2500 2 E #0SEins\\\\n;\n"        // a backslash in the payload
                           "3000 2 K zwei\\nZeilen\\r\\x1B\\x7F\n"  // control bytes escaped
                           "3000 2 K \n"                          // an empty console line
                           "4000 2 K\n"
                           "# Verloren: 17\n";
  TCaptureReader reader;
  std::string why;
  ASSERT_TRUE(reader.OpenMemory(file, why)) << why;
  // The header is parsed by the opening itself, so its time and project name are there before the
  // first Next.
  EXPECT_EQ(reader.StartText(), "2026-12-17T21:30:00.123+01:00");
  EXPECT_EQ(reader.ProjectName(), "demo.mrdx");
  const Reading r = readAll(reader);
  EXPECT_EQ(r.error, "");
  EXPECT_FALSE(reader.Damaged());
  // P lines and comments yield no entry. "3000 2 K " and "4000 2 K" both give an empty payload:
  // the space after the tag may be missing, and readAll puts one in either way.
  EXPECT_EQ(r.entries, (std::vector<std::string>{"0 1 E #5F12.5;", "1500 1 E #7SHallo Welt;", "1500 0 S #20F1;",
                                                 "2000 1 K temp:23.4 hum:51", "2500 2 E #0SEins\\n;",
                                                 "3000 2 K zwei\nZeilen\r\x1B\x7F", "3000 2 K ", "4000 2 K "}));
  EXPECT_EQ(reader.PortDescription(1), "UDP-Empfang 127.0.0.1:15005");
  EXPECT_EQ(reader.PortDescription(2), "Serielle Schnittstelle /dev/ttyUSB0");
  // A port that was never declared has an empty description.
  EXPECT_EQ(reader.PortDescription(3), "");
  // The count comes from the "# Verloren: 17" line, the one comment here that carries a value.
  EXPECT_EQ(reader.Lost(), 17u);
}

// CR LF from a Windows editor ends a line as LF does.
TEST(CaptureReaderTest, CrLfEndsALine) {
  // In the last line an escaped CR stands before the real CR LF. Only the real one belongs to the
  // line end, so the payload keeps its own: "a" and one CR.
  const Reading r = readBytes("MXCAP 1 2026-01-01T00:00:00.000+00:00 p.mrdx\r\nP 1 x\r\n5 1 E #1F1;\r\n6 1 K a\\r\r\n");
  EXPECT_EQ(r.error, "");
  EXPECT_EQ(r.entries, (std::vector<std::string>{"5 1 E #1F1;", "6 1 K a\r"}));
}

TEST(CaptureReaderTest, HeaderWithoutProjectAndWithAnEscapedName) {
  TCaptureReader reader;
  std::string why;
  // A lone "-" stands for no project. The same reader is then opened again, and the second header
  // replaces what the first one left.
  ASSERT_TRUE(reader.OpenMemory("MXCAP 1 2026-01-01T00:00:00.000+00:00 -\n", why)) << why;
  EXPECT_EQ(reader.ProjectName(), "");
  ASSERT_TRUE(reader.OpenMemory("MXCAP 1 2026-01-01T00:00:00.000+00:00 mein projekt\\\\x.mrdx\n", why)) << why;
  // The name runs to the end of the line, spaces included. The doubled backslash is resolved as a
  // pair before the x, so "\x" is not taken for a hex escape.
  EXPECT_EQ(reader.ProjectName(), "mein projekt\\x.mrdx");
}

// Damage ends the reading at its line; what came before it was read.
TEST(CaptureReaderTest, DamageIsToldWithItsLineAndReason) {
  // The tails build on this state: the last time is 10, so 9 runs backwards, and only port 1 is
  // declared, so 3 lacks its P line while 1000 is no valid number at all. A payload of
  // MaxLineBytes exceeds the limit through the "20 1 E " before it, and an overlong line without
  // an end is reported as too long, not as cut off.
  const std::string ok = "P 1 UDP\n10 1 E #1F1;\n";  // lines 2 and 3
  struct Case {
    std::string tail;
    std::string error;
  } cases[] = {
      {"20 1 X #1F2;\n", "Zeile 4: unbekannte Kennung"},
      {"20 1 EE #1F2;\n", "Zeile 4: unbekannte Kennung"},
      {"20 1\n", "Zeile 4: Schnittstellen-Nummer fehlt oder ist ungültig"},
      {"9 1 E #1F2;\n", "Zeile 4: Zeit läuft rückwärts"},
      {"20 3 E #1F2;\n", "Zeile 4: Schnittstelle 3 ohne P-Zeile"},
      {"20 1000 E #1F2;\n", "Zeile 4: Schnittstellen-Nummer fehlt oder ist ungültig"},
      {"20 1 E #1S\\q;\n", "Zeile 4: ungültige Escape-Folge"},
      {"20 1 E #1S\\x4;\n", "Zeile 4: ungültige Escape-Folge"},
      {"20 1 E #1S\\x4a;\n", "Zeile 4: ungültige Escape-Folge"},  // upper-case hex only
      {"20 1 E #1S\\\n", "Zeile 4: ungültige Escape-Folge"},
      {"x20 1 E #1F2;\n", "Zeile 4: unbekannte Zeile"},
      {"\n", "Zeile 4: leere Zeile"},
      {"P 0 null\n", "Zeile 4: ungültige P-Zeile"},
      {"P 1 \\z\n", "Zeile 4: ungültige Escape-Folge"},
      {"20 1 E #1F2;", "Zeile 4: unvollständig, ohne Zeilenende (Datei abgeschnitten?)"},
      {"20 1 E " + std::string(TCaptureReader::MaxLineBytes, 'a') + "\n", "Zeile 4: länger als 1 MiB"},
      {"20 1 E " + std::string(3 * TCaptureReader::MaxLineBytes, 'a'), "Zeile 4: länger als 1 MiB"},
      {"99999999999999999999 1 E #1F2;\n", "Zeile 4: Zeitangabe fehlt oder ist keine Zahl"},
  };
  for (const Case& c : cases) {
    // A good line after the damage is never reached (a cut file has none).
    const std::string after = c.tail.back() == '\n' ? "30 1 E #1F3;\n" : "";
    // Added to a tail without a line feed, the good line would join it and supply the missing line
    // end, and the case would no longer test a cut file.
    const Reading r = readBytes(Header + ok + c.tail + after);
    EXPECT_EQ(r.error, c.error) << c.tail.substr(0, 40);
    // Exactly one entry proves both halves: the line before the damage was delivered, and reading
    // did not resume at time 30.
    EXPECT_EQ(r.entries, std::vector<std::string>{"10 1 E #1F1;"}) << c.tail.substr(0, 40);
  }
}

TEST(CaptureReaderTest, ForeignFilesAreRefusedBeforeAnyEntry) {
  const std::string foreign = "Keine Mitschnitt-Datei (erste Zeile ist nicht „MXCAP 1 …“)";
  struct Case {
    std::string bytes;
    std::string why;
  } cases[] = {
      {"", foreign},
      {"MXNUMERICDISP\r\ndenom \"x\"\r\n", foreign},
      {"sep=;\n1;2\n", foreign},
      {std::string(5 << 20, 'x'), foreign},  // megabytes without a line end
      {"MXCAP 1\n", foreign},
      {"MXCAP 1 2026-01-01T00:00:00.000+00:00\n", foreign},
      {"MXCAP x 2026 p\n", foreign},
      {"MXCAP 1 2026-01-01T00:00:00.000+00:00 -", foreign},  // not even the header's line ends
      {"MXCAP 2 2026-01-01T00:00:00.000+00:00 -\n", "Mitschnitt-Format 2 wird nicht unterstützt (erste Zeile)"},
      {"\x1f\x8b\x08garbage", foreign},
  };
  for (const Case& c : cases) {
    // Declared anew for each case: if an opening succeeds, it stays empty and the comparison below
    // fails, instead of matching the reason of the case before.
    std::string why;
    const Reading r = readBytes(c.bytes, &why);
    EXPECT_EQ(why, c.why) << c.bytes.substr(0, 30);
    EXPECT_TRUE(r.entries.empty());
  }
}

// Each test gets its own fixture and so its own directory, which QTemporaryDir removes with its
// files at the end.
class CaptureFileTest : public ::testing::Test {
 protected:
  std::string path(const std::string& name) { return dir.filePath(QString::fromStdString(name)).toStdString(); }
  void writePlain(const std::string& name, const std::string& bytes) {
    // The stream is a temporary and closes at the end of the statement, so the file is complete
    // when the helper returns.
    std::ofstream(path(name), std::ios::binary) << bytes;
  }
  void writeGzip(const std::string& name, const std::string& bytes) {
    gzFile f = gzopen(path(name).c_str(), "wb");
    // A failed ASSERT leaves only this helper, not the calling test, which then goes on without
    // the file.
    ASSERT_TRUE(f);
    gzwrite(f, bytes.data(), static_cast<unsigned>(bytes.size()));
    // Closing flushes the remaining compressed data and writes the gzip trailer; until then the
    // file is incomplete.
    gzclose(f);
  }
  // Returns the reason in place of "ok", so a failed comparison prints why the file was refused.
  std::string open(const std::string& name, TCaptureReader& reader) {
    std::string why;
    return reader.Open(path(name), why) ? std::string("ok") : why;
  }
  QTemporaryDir dir;
};

// Many lines across the reader's chunks, plain and gzip (known by its
// content, whatever the name says); a gzip file cut short is damage, not
// a clean end.
TEST_F(CaptureFileTest, PlainAndGzipFilesStreamAlike) {
  std::string bytes = Header + "P 1 UDP-Empfang 127.0.0.1:15005\n";
  const int lines = 20000;
  // Times run from 0 to 19999 * 50 = 999950 in steps of 50, and the value repeats the index, so a
  // lost or doubled line shows in the count or the last entry.
  for (int i = 0; i < lines; ++i) bytes += std::to_string(i * 50) + " 1 E #5F" + std::to_string(i) + ";\n";
  writePlain("plain.mxcap", bytes);
  writeGzip("packed.mxcap.gz", bytes);
  writeGzip("packed-without-gz-name.mxcap", bytes);
  for (const char* name : {"plain.mxcap", "packed.mxcap.gz", "packed-without-gz-name.mxcap"}) {
    TCaptureReader reader;
    ASSERT_EQ(open(name, reader), "ok") << name;
    const Reading r = readAll(reader);
    EXPECT_EQ(r.error, "") << name;
    ASSERT_EQ(r.entries.size(), static_cast<size_t>(lines)) << name;
    EXPECT_EQ(r.entries.back(), std::to_string((lines - 1) * 50) + " 1 E #5F" + std::to_string(lines - 1) + ";");
  }

  // Cut in the middle of the compressed stream.
  std::ifstream in(path("packed.mxcap.gz"), std::ios::binary);
  // The extra parentheses around the first iterator keep this from being parsed as a function
  // declaration.
  std::string packed((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  writePlain("cut.mxcap.gz", packed.substr(0, packed.size() / 2));
  TCaptureReader reader;
  // Opening still succeeds, since the first half of the stream is enough to unpack the header; the
  // cut shows only while reading.
  ASSERT_EQ(open("cut.mxcap.gz", reader), "ok");
  const Reading r = readAll(reader);
  EXPECT_TRUE(reader.Damaged());
  // How many lines the first half yields depends on the compression, so only the form of the
  // message and a range for the count are checked.
  EXPECT_NE(r.error.find("Zeile "), std::string::npos) << r.error;
  EXPECT_GT(r.entries.size(), 0u);
  EXPECT_LT(r.entries.size(), static_cast<size_t>(lines));
}

// Missing, unreadable and special files are refused with a reason, and a
// named pipe without a writer does not hold the caller.
TEST_F(CaptureFileTest, MissingAndSpecialFilesAreRefused) {
  // Opening a pipe for reading normally blocks until a writer comes. Mode 0600 lets the owner read
  // it, so the refusal is about the kind of file and not about permission.
  ASSERT_EQ(::mkfifo(path("pipe.mxcap").c_str(), 0600), 0);
  QDir(dir.path()).mkdir(QStringLiteral("folder.mxcap"));
  writePlain("locked.mxcap", Header);
  ::chmod(path("locked.mxcap").c_str(), 0);
  TCaptureReader reader;
  EXPECT_EQ(open("missing.mxcap", reader), "Datei nicht gefunden");
  EXPECT_EQ(open("pipe.mxcap", reader), "ist keine gewöhnliche Datei");
  EXPECT_EQ(open("folder.mxcap", reader), "ist ein Ordner, keine Datei");
  // Root may read a file whatever its mode bits say, so this refusal can only be expected for
  // other users.
  if (::geteuid() != 0) {
    EXPECT_EQ(open("locked.mxcap", reader), "keine Berechtigung zum Lesen");
  }
  std::string why;
  // An empty path has its own reason, distinct from a file that is not found.
  EXPECT_FALSE(reader.Open("", why));
  EXPECT_EQ(why, "Keine Mitschnitt-Datei angegeben");
}

}  // namespace
