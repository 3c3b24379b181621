#pragma once
// A watch over a named pipe for the length of a scope: if nothing ended it
// within 5 s (an open() that waits for a reader), it opens the pipe for
// reading so the waiting call returns and the test fails instead of hanging.

#include <fcntl.h>
#include <unistd.h>

#include <QFile>
#include <QString>
#include <atomic>
#include <chrono>
#include <thread>

class TPipeRescuer {
 public:
  explicit TPipeRescuer(const QString& pipe)
      : thread_([this, name = QFile::encodeName(pipe)] {
          for (int i = 0; i < 500 && !done_; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
          if (done_) return;
          rescued_ = true;
          const int fd = ::open(name.constData(), O_RDONLY);
          std::this_thread::sleep_for(std::chrono::milliseconds(500));
          if (fd >= 0) ::close(fd);
        }) {}
  ~TPipeRescuer() { Done(); }
  TPipeRescuer(const TPipeRescuer&) = delete;
  TPipeRescuer& operator=(const TPipeRescuer&) = delete;

  // The call under watch returned; true when it had to be rescued.
  bool Done() {
    done_ = true;
    if (thread_.joinable()) thread_.join();
    return rescued_;
  }

 private:
  std::atomic<bool> done_{false}, rescued_{false};
  std::thread thread_;
};
