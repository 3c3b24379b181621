#pragma once
// A second busy process beside a bench: a child that spins on one core
// until the bench is done with it, so a figure can be told quiet and
// loaded.

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

namespace bench {

class SpinningProcess {
 public:
  SpinningProcess() {
    pid_ = ::fork();
    if (pid_ == 0) {
      volatile unsigned long n = 0;
      for (;;) n = n + 1;
    }
  }
  ~SpinningProcess() {
    if (pid_ <= 0) return;
    ::kill(pid_, SIGKILL);
    ::waitpid(pid_, nullptr, 0);
  }
  SpinningProcess(const SpinningProcess&) = delete;
  SpinningProcess& operator=(const SpinningProcess&) = delete;

 private:
  pid_t pid_ = -1;
};

}  // namespace bench
