// Saving when the disk cannot take the project: the old file must stay byte
// for byte and the failure must be reported with its reason. The disks are
// real: a tiny tmpfs in a mount namespace of a child process (gone with the
// child), or a file-size limit that makes the kernel refuse writes beyond N
// bytes.
#include <gtest/gtest.h>

#include <QDir>
#include <QTemporaryDir>
#include <csignal>
#include <cstdio>
#include <fcntl.h>
#include <functional>
#include <string>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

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
