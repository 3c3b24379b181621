#pragma once
// Real disks that fail: a tiny tmpfs in a mount namespace of a child
// process (gone with the child), filled to the last block, so writes meet
// the kernel's own ENOSPC. Whatever mounts or fills a disk runs in a child
// made by inChild, never in the test process itself.

#include <fcntl.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <functional>
#include <string>

// A child's exit code for "this system offers no private disk": the test
// skips instead of failing.
inline constexpr int kSkip = 77;

inline bool writeProcFile(const char* path, const std::string& text) {
  const int fd = ::open(path, O_WRONLY);
  if (fd < 0) return false;
  const bool ok = ::write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
  ::close(fd);
  return ok;
}

// Runs `body` in a child process and returns its exit code (128 + signal
// when it died). The child's failures are printed to stderr.
inline int inChild(const std::function<int()>& body) {
  std::fflush(nullptr);
  const pid_t pid = fork();
  if (pid == 0) {
    int code = 1;
    try {
      code = body();
    } catch (...) {
      std::fprintf(stderr, "exception in child\n");
    }
    std::fflush(nullptr);
    _exit(code);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

// A child's way to fail: says what went wrong, returns its exit code.
inline int failed(const char* what) {
  std::fprintf(stderr, "child: %s\n", what);
  return 1;
}

// A tmpfs of `bytes` at `where`, visible to this process only: a private
// mount namespace (as root directly, otherwise inside a user namespace).
// False when the system offers neither.
inline bool mountPrivateTmpfs(const std::string& where, size_t bytes) {
  if (geteuid() == 0) {
    if (unshare(CLONE_NEWNS) != 0) return false;
  } else {
    const uid_t uid = geteuid();
    const gid_t gid = getegid();
    if (unshare(CLONE_NEWUSER | CLONE_NEWNS) != 0) return false;
    writeProcFile("/proc/self/setgroups", "deny");
    if (!writeProcFile("/proc/self/uid_map", "0 " + std::to_string(uid) + " 1")) return false;
    if (!writeProcFile("/proc/self/gid_map", "0 " + std::to_string(gid) + " 1")) return false;
  }
  if (mount("none", "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) return false;
  const std::string options = "size=" + std::to_string(bytes);
  return mount("tmpfs", where.c_str(), "tmpfs", 0, options.c_str()) == 0;
}

// Fills the file system at `folder` and then frees `keepFree` bytes, so the
// next file may grow by about that much.
inline bool fillDisk(const std::string& folder, off_t keepFree) {
  const std::string path = folder + "/filler";
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  if (fd < 0) return false;
  static char block[4096] = {};
  off_t size = 0;
  for (;;) {
    const ssize_t n = ::write(fd, block, sizeof block);
    if (n <= 0) break;
    size += n;
  }
  const bool ok = size > keepFree && ::ftruncate(fd, size - keepFree) == 0;
  ::close(fd);
  return ok;
}
