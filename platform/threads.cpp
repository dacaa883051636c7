// Threads, Sleep and ExitProcess on POSIX threads.
#include "platform/threads.h"

#include <pthread.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <cstdio>
#include <mutex>

#include "platform/sound_devices.h"
#include "platform/standin.h"
#include "platform/terminal.h"

struct StandinThread {
  pthread_t id;
  LPTHREAD_START_ROUTINE start;
  LPVOID parameter;
  std::mutex mutex;
  std::condition_variable finished;
  bool done = false;
  DWORD exitCode = 0;
  std::atomic<pid_t> kernelId{0};
  // The level the program asked for; the kernel's nice value follows it
  // only where the process may raise its priority.
  std::atomic<int> priority{THREAD_PRIORITY_NORMAL};
  // One reference for the handle, one for the running thread.
  std::atomic<int> references{2};
};

namespace {

std::atomic<int> creationsToFail{0};
thread_local SleepCount sleeps{0, 0};

void dropReference(StandinThread* thread) {
  if (thread->references.fetch_sub(1) == 1) delete thread;
}

void* threadMain(void* argument) {
  auto* thread = static_cast<StandinThread*>(argument);
#ifdef SYS_gettid
  thread->kernelId = static_cast<pid_t>(syscall(SYS_gettid));
#else
  thread->kernelId = getpid();  // WebAssembly: no kernel thread ids, one process
#endif
  const DWORD code = thread->start(thread->parameter);
  {
    std::lock_guard<std::mutex> lock(thread->mutex);
    thread->done = true;
    thread->exitCode = code;
  }
  thread->finished.notify_all();
  dropReference(thread);
  return nullptr;
}

}  // namespace

HANDLE CreateThread(SECURITY_ATTRIBUTES*, SIZE_T stackSize, LPTHREAD_START_ROUTINE start, LPVOID parameter,
                    DWORD, LPDWORD threadId) {
  int failing = creationsToFail.load();
  while (failing > 0 && !creationsToFail.compare_exchange_weak(failing, failing - 1)) {
  }
  if (failing > 0) return nullptr;
  auto* thread = new StandinThread;
  thread->start = start;
  thread->parameter = parameter;
  pthread_attr_t attributes;
  pthread_attr_init(&attributes);
  pthread_attr_setdetachstate(&attributes, PTHREAD_CREATE_DETACHED);
  if (stackSize != 0) pthread_attr_setstacksize(&attributes, stackSize);
  const int failed = pthread_create(&thread->id, &attributes, threadMain, thread);
  pthread_attr_destroy(&attributes);
  if (failed) {
    delete thread;
    return nullptr;
  }
  if (threadId) *threadId = static_cast<DWORD>(reinterpret_cast<uintptr_t>(thread));
  return thread;
}

// Time-critical maps to the strongest nice level the process may take; an
// unprivileged process keeps its level (a real-time class could starve the
// sound server's feeder on a small machine, so none is used).
BOOL SetThreadPriority(HANDLE thread, int priority) {
  if (!thread) return FALSE;
  thread->priority.store(priority);
  const int nice = priority >= THREAD_PRIORITY_TIME_CRITICAL ? TIME_CRITICAL_NICE : -2 * priority;
  pid_t id = thread->kernelId.load();
  for (int tries = 0; id == 0 && tries < 100; ++tries) {
    Sleep(1);
    id = thread->kernelId.load();
  }
  if (id == 0) return FALSE;
  return setpriority(PRIO_PROCESS, static_cast<id_t>(id), nice) == 0 ? TRUE : FALSE;
}

int GetThreadPriority(HANDLE thread) {
  return thread ? thread->priority.load() : THREAD_PRIORITY_ERROR_RETURN;
}

DWORD WaitForSingleObject(HANDLE thread, DWORD milliseconds) {
  if (!thread) return WAIT_FAILED;
  std::unique_lock<std::mutex> lock(thread->mutex);
  if (milliseconds == INFINITE) {
    thread->finished.wait(lock, [thread] { return thread->done; });
    return WAIT_OBJECT_0;
  }
  const bool done = thread->finished.wait_for(lock, std::chrono::milliseconds(milliseconds),
                                              [thread] { return thread->done; });
  return done ? WAIT_OBJECT_0 : WAIT_TIMEOUT;
}

BOOL CloseHandle(HANDLE thread) {
  if (!thread) return FALSE;
  dropReference(thread);
  return TRUE;
}

void Sleep(DWORD milliseconds) {
  sleeps.calls += 1;
  sleeps.milliseconds += milliseconds;
  timespec delay{static_cast<time_t>(milliseconds / 1000), static_cast<long>(milliseconds % 1000) * 1000000L};
  while (nanosleep(&delay, &delay) != 0 && errno == EINTR) {
  }
}

void ExitProcess(UINT exitCode) {
  restoreTerminal();
  reportUnderruns();
  std::fflush(nullptr);
  // Like the Windows call: the other threads end with the process, without
  // running anyone's destructors.
  _exit(static_cast<int>(exitCode));
}

void failThreadCreations(int count) { creationsToFail.store(count); }

SleepCount sleepsOnThisThread() { return sleeps; }
