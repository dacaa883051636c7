#include "plugin/pad_thread.h"

#include <new>

#ifdef _WIN32
#include <windows.h>
#else
#include <semaphore.h>
#endif

namespace plugincore {
namespace {
// Posts the worker has not yet taken; each wake-up looks at every slot, so
// a post past this many is one it needs no more.
constexpr long MAX_POSTS = 1L << 20;
}  // namespace

// A Windows semaphore, or a POSIX one: both are posted without a lock
// (winpthreads' sem_post takes one, so Windows gets its own).
void PadThread::wake() {
#ifdef _WIN32
  ReleaseSemaphore(semaphore_, 1, nullptr);
#else
  sem_post(static_cast<sem_t*>(semaphore_));
#endif
}

void PadThread::wait() {
#ifdef _WIN32
  WaitForSingleObject(semaphore_, INFINITE);
#else
  while (sem_wait(static_cast<sem_t*>(semaphore_)) != 0) {
  }
#endif
}

PadThread* PadThread::start(Core* core) {
  PadThread* worker = new (std::nothrow) PadThread(core);
  if (!worker) return nullptr;
#ifdef _WIN32
  worker->semaphore_ = CreateSemaphoreA(nullptr, 0, MAX_POSTS, nullptr);
#else
  sem_t* semaphore = new (std::nothrow) sem_t;
  if (semaphore && sem_init(semaphore, 0, 0) != 0) {
    delete semaphore;
    semaphore = nullptr;
  }
  worker->semaphore_ = semaphore;
#endif
  if (!worker->semaphore_) {
    delete worker;
    return nullptr;
  }
#ifdef _WIN32
  worker->thread_ = CreateThread(nullptr, 0, &PadThread::run, worker, 0, nullptr);
  if (!worker->thread_) {
    delete worker;
    return nullptr;
  }
#else
  try {
    worker->thread_ = std::thread(&PadThread::work, worker);
  } catch (...) {
    delete worker;
    return nullptr;
  }
#endif
  return worker;
}

#ifdef _WIN32
unsigned long __stdcall PadThread::run(void* self) {
  static_cast<PadThread*>(self)->work();
  return 0;
}
#endif

PadThread::~PadThread() {
#ifdef _WIN32
  if (thread_) {
    stopping_.store(true, std::memory_order_release);
    wake();
    WaitForSingleObject(thread_, INFINITE);
    CloseHandle(thread_);
  }
#else
  if (thread_.joinable()) {
    stopping_.store(true, std::memory_order_release);
    wake();
    thread_.join();
  }
#endif
  if (!semaphore_) return;
#ifdef _WIN32
  CloseHandle(semaphore_);
#else
  sem_destroy(static_cast<sem_t*>(semaphore_));
  delete static_cast<sem_t*>(semaphore_);
#endif
}

bool PadThread::schedule(const PadJob& job) {
  const int32_t k = job.oscillator;
  if (k < 0 || k >= OSCILLATOR_COUNT || slots_[k].load(std::memory_order_acquire) != IDLE) return false;
  jobs_[k] = job;
  slots_[k].store(QUEUED, std::memory_order_release);
  wake();
  return true;
}

void PadThread::deliver() {
  for (int32_t k = 0; k < OSCILLATOR_COUNT; ++k) {
    if (slots_[k].load(std::memory_order_acquire) != DONE) continue;
    const PadJob job = jobs_[k];
    slots_[k].store(IDLE, std::memory_order_release);
    core_->padBuilt(job);
  }
}

// One post per job, one more to stop: each wake-up looks at every slot.
void PadThread::work() {
  for (;;) {
    wait();
    if (stopping_.load(std::memory_order_acquire)) return;
    for (int32_t k = 0; k < OSCILLATOR_COUNT; ++k)
      if (slots_[k].load(std::memory_order_acquire) == QUEUED) {
        core_->buildPad(jobs_[k]);
        slots_[k].store(DONE, std::memory_order_release);
      }
  }
}

}  // namespace plugincore
