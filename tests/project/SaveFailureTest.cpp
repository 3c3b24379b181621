// Saving when the disk cannot take the project: the old file must stay byte
// for byte and the failure must be reported with its reason. The disks are
// real: a tiny tmpfs in a mount namespace of a child process (gone with the
// child), or a file-size limit that makes the kernel refuse writes beyond N
// bytes. A save may also die half way (power cut, a kill): the file must
// then be the last whole save.
#include <gtest/gtest.h>

#include <QDir>
#include <QTemporaryDir>
#include <algorithm>
#include <csignal>
#include <cstdio>
#include <fcntl.h>
#include <functional>
#include <poll.h>
#include <random>
#include <string>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include "ProjectTestKinds.h"
#include "support/PrivateDisk.h"

namespace {

class SaveFailureTest : public ProjectFixture {
 protected:
  // About `bytes` of project text: labels with long names.
  static void BuildProject(size_t bytes, const std::string& denom) {
    ClearAll();
    size_t size = 0;
    while (size < bytes) {
      auto* label = TTestLabel::ElemCreate();
      label->SetDenom(denom);
      label->SetSource("#5*2+1");
      size += 220;
    }
  }

  // Saves `oldBytes` of project, makes the disk refuse more than it can
  // take, then saves a larger project over it. Run in a child.
  int SaveOverFullDisk(const std::string& file, size_t oldBytes, const std::function<bool()>& makeDiskFull,
                       TFileFailure expected) {
    TFileLoad::ProjectFileName = file;
    BuildProject(oldBytes, "alt");
    bool ok = false;
    TFileLoad::SaveProject(ok);
    if (!ok) return failed("the first save failed");
    const std::string before = ReadFile(file);
    if (!makeDiskFull()) return kSkip;

    BuildProject(oldBytes + 2048, "neu und etwas laenger");
    TFileLoad::SaveProject(ok);
    if (ok) return failed("a save onto a full disk reported success");
    if (TFileLoad::LastFailure != expected) {
      std::fprintf(stderr, "child: reason %d, detail %s\n", static_cast<int>(TFileLoad::LastFailure),
                   TFileLoad::LastFailureDetail.c_str());
      return failed("wrong reason");
    }
    if (ReadFile(file) != before) return failed("the old file changed");
    const QStringList left = QDir(QString::fromStdString(ExtractFolder(file))).entryList(QDir::Files);
    for (const QString& name : left)
      if (name != QLatin1String("anlage.mrdx") && name != QLatin1String("filler"))
        return failed("a temporary file was left");
    return 0;
  }

  static std::string ExtractFolder(const std::string& file) { return file.substr(0, file.find_last_of('/')); }
};

// Project sizes below and above the 16 KB write buffer: the small one fails
// only in the flush, the large one already in the write.
TEST_F(SaveFailureTest, FullDiskLeavesTheOldFileAndSaysSo) {
  for (const size_t bytes : {size_t{9600}, size_t{40000}}) {
    SCOPED_TRACE(bytes);
    const std::string folder = dir.path().toStdString();
    const int code = inChild([&] {
      if (!mountPrivateTmpfs(folder, 256 * 1024)) return kSkip;
      return SaveOverFullDisk(
          folder + "/anlage.mrdx", bytes, [&] { return fillDisk(folder, 4096); }, TFileFailure::DiskFull);
    });
    if (code == kSkip) GTEST_SKIP() << "no private tmpfs can be mounted here";
    EXPECT_EQ(code, 0);
  }
}

// The kernel refuses writes beyond a file-size limit: the save fails part
// way, whatever the buffer did with the bytes before.
TEST_F(SaveFailureTest, WriteRefusedPartWayLeavesTheOldFile) {
  for (const size_t bytes : {size_t{9600}, size_t{40000}}) {
    SCOPED_TRACE(bytes);
    const std::string file = Path("anlage.mrdx");
    const int code = inChild([&] {
      return SaveOverFullDisk(
          file, bytes,
          [&] {
            std::signal(SIGXFSZ, SIG_IGN);
            const rlimit limit{static_cast<rlim_t>(bytes / 2), RLIM_INFINITY};
            return setrlimit(RLIMIT_FSIZE, &limit) == 0;
          },
          TFileFailure::WriteError);
    });
    EXPECT_EQ(code, 0);
  }
}

// A child saves two projects A and B in turn, without end; it is killed at
// a random moment, 50 times. The project file must each time be A or B
// whole: the rename that ends a save is the only step that touches it.
TEST_F(SaveFailureTest, KilledMidSaveLeavesTheLastWholeSave) {
  const std::string file = Path("anlage.mrdx");
  BuildProject(300000, "A");
  std::vector<TTestLabel*> labels;
  for (TMXElementBase* e : TMXElementBase::MXElementList.Items) labels.push_back(static_cast<TTestLabel*>(e));
  const auto name = [&](bool b) {
    for (TTestLabel* l : labels) l->SetDenom(b ? "Messstelle B mit einem laengeren Namen" : "Messstelle A");
  };
  bool ok = false;
  name(true);
  const std::string b = TFileLoad::SaveProjectText(ok);
  name(false);
  const std::string a = TFileLoad::SaveProjectText(ok);
  ASSERT_TRUE(ok);
  ASSERT_GT(a.size(), 250000u);
  ASSERT_NE(a, b);
  TFileLoad::ProjectFileName = file;
  TFileLoad::SaveProject(ok);
  ASSERT_TRUE(ok);

  std::mt19937 random(20250611);
  std::uniform_int_distribution<int> delayUs(0, 20000);
  int midSave = 0, leftovers = 0, saves = 0, endedAsB = 0;
  for (int round = 0; round < 50; ++round) {
    SCOPED_TRACE(round);
    int pipeFds[2];
    ASSERT_EQ(::pipe(pipeFds), 0);
    std::fflush(nullptr);
    const pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      // Tells the parent each save's begin ('b') and end ('e', or 'f' when
      // it failed), so the parent sees where the kill landed.
      ::close(pipeFds[0]);
      for (bool second = true;; second = !second) {
        name(second);
        (void)!::write(pipeFds[1], "b", 1);
        bool saved = false;
        TFileLoad::SaveProject(saved);
        (void)!::write(pipeFds[1], saved ? "e" : "f", 1);
      }
    }
    ::close(pipeFds[1]);
    pollfd started{pipeFds[0], POLLIN, 0};
    const bool running = ::poll(&started, 1, 10000) == 1;
    if (running) ::usleep(static_cast<useconds_t>(delayUs(random)));
    ::kill(pid, SIGKILL);
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    std::string told;
    char buf[256];
    for (ssize_t n; (n = ::read(pipeFds[0], buf, sizeof buf)) > 0;) told.append(buf, static_cast<size_t>(n));
    ::close(pipeFds[0]);
    ASSERT_TRUE(running) << "the child never started saving";
    ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL);
    EXPECT_EQ(told.find('f'), std::string::npos) << "a save failed: " << told;
    saves += static_cast<int>(std::count(told.begin(), told.end(), 'e'));
    if (told.back() == 'b') ++midSave;

    const std::string now = ReadFile(file);
    ASSERT_TRUE(now == a || now == b) << "the file is neither save whole: " << now.size() << " bytes";
    if (now == b) ++endedAsB;
    // What a save killed between its steps may leave: its temporary file.
    for (const QString& left : QDir(dir.path()).entryList(QDir::Files)) {
      if (left == QLatin1String("anlage.mrdx")) continue;
      ++leftovers;
      ASSERT_TRUE(QFile::remove(dir.filePath(left)));
    }
  }
  std::printf("50 kills: %d in the middle of a save, %d left a temporary file; %d saves completed, %d times B\n",
              midSave, leftovers, saves, endedAsB);
  RecordProperty("KillsMidSave", midSave);
  RecordProperty("TemporaryFilesLeft", leftovers);
  EXPECT_GT(saves, 0) << "no save ever completed: the kills tested nothing";
}

TEST_F(SaveFailureTest, MissingFolderIsNamed) {
  TTestLabel::ElemCreate();
  TFileLoad::ProjectFileName = Path("no/such/folder/anlage.mrdx");
  bool ok = true;
  TFileLoad::SaveProject(ok);
  EXPECT_FALSE(ok);
  EXPECT_EQ(TFileLoad::LastFailure, TFileFailure::NotFound);
  EXPECT_TRUE(QDir(dir.path()).entryList(QDir::Files).isEmpty());
}

}  // namespace
