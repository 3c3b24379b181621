#pragma once
// The life of a port's receive thread, shared by the serial and the UDP
// receive port. The thread opens its device itself, so the device object
// lives and dies on it, and reports the outcome; the port's Connect waits for
// that report. Receiving starts with Go; a stop request ends every wait.
// A derived class runs its device in Body and must call RequestStop and Wait
// in its own destructor, before its members go.

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>

#ifdef __linux__
#include <pthread.h>
#endif

class TPortThread {
 public:
  TPortThread() = default;
  virtual ~TPortThread() = default;
  TPortThread(const TPortThread&) = delete;
  TPortThread& operator=(const TPortThread&) = delete;

  // Starts the thread; returns once Body has reported its device opened
  // (true) or failed (false, why tells the reason).
  bool Open(std::string& why) {
    Worker = std::thread([this] {
      NameThisThread();
      Body();
    });
    std::unique_lock<std::mutex> lock(Mutex);
    Signal.wait(lock, [this] { return OpenDone; });
    why = OpenError;
    return OpenOk;
  }

  void Go() {
    {
      std::lock_guard<std::mutex> lock(Mutex);
      GoFlag = true;
    }
    Signal.notify_all();
  }

  void RequestStop() {
    {
      std::lock_guard<std::mutex> lock(Mutex);
      StopFlag = true;
      OnStopRequested();
    }
    StopRequested.store(true, std::memory_order_release);
    Signal.notify_all();
  }

  // Waits until the thread has ended.
  void Wait() {
    if (Worker.joinable()) Worker.join();
  }

 protected:
  // The thread: open the device, ReportOpen, WaitForGo, then receive until
  // Stopping.
  virtual void Body() = 0;
  // Runs under Mutex when a stop is requested (drop queued work).
  virtual void OnStopRequested() {}
  // The thread's name as debuggers and the system's tools show it (at most
  // 15 characters).
  virtual const char* ThreadName() const { return "mx-port"; }

  void ReportOpen(bool ok, const std::string& why) {
    {
      std::lock_guard<std::mutex> lock(Mutex);
      OpenOk = ok;
      if (!ok) OpenError = why;
      OpenDone = true;
    }
    Signal.notify_all();
  }
  // False when a stop came before the go.
  bool WaitForGo() {
    std::unique_lock<std::mutex> lock(Mutex);
    Signal.wait(lock, [this] { return GoFlag || StopFlag; });
    return !StopFlag;
  }
  void WaitForStop() {
    std::unique_lock<std::mutex> lock(Mutex);
    Signal.wait(lock, [this] { return StopFlag; });
  }
  // Waits for a stop request at most `ms` milliseconds; true when it came.
  bool WaitForStopFor(int ms) {
    std::unique_lock<std::mutex> lock(Mutex);
    return Signal.wait_for(lock, std::chrono::milliseconds(ms), [this] { return StopFlag; });
  }
  bool Stopping() const { return StopRequested.load(std::memory_order_acquire); }

  std::mutex Mutex;  // guards the flags below and what derived classes queue

 private:
  void NameThisThread() {
#ifdef __linux__
    pthread_setname_np(pthread_self(), ThreadName());
#endif
  }

  std::condition_variable Signal;
  bool OpenDone = false;
  bool OpenOk = false;
  std::string OpenError;
  bool GoFlag = false;
  bool StopFlag = false;
  std::atomic<bool> StopRequested{false};
  std::thread Worker;
};
