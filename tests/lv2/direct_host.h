// A small LV2 host without lilv, for the tests and benchmarks that want
// only the plugin under their sanitizer or stopwatch: the plugin binary
// opened directly, a worker on its own thread or between blocks, ports
// that start at one of the song's presets, and state kept as the host
// keeps it.
#pragma once
#include <dlfcn.h>
#include <lv2/atom/atom.h>
#include <lv2/atom/util.h>
#include <lv2/core/lv2.h>
#include <lv2/midi/midi.h>
#include <lv2/state/state.h>
#include <lv2/worker/worker.h>

#include <atomic>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "data/preset_data.h"
#include "plugin/ports.h"
#include "plugin/urid_map.h"

namespace directhost {

constexpr uint32_t BLOCK = 256;
constexpr uint32_t MAX_BLOCK = 4096;

inline const LV2_Descriptor* descriptor() {
  // Kept open to the end: the process-wide tables stay reachable.
  static void* module = dlopen(VORNADEL_LV2_BUNDLE "/vornadel.so", RTLD_NOW | RTLD_LOCAL);
  if (!module) return nullptr;
  auto entry = reinterpret_cast<const LV2_Descriptor* (*)(uint32_t)>(dlsym(module, "lv2_descriptor"));
  return entry ? entry(0) : nullptr;
}

// The worker: jobs from run go to a thread of their own (or, with
// `threaded` false, run between two blocks); answers come back to the next run.
class Worker {
 public:
  explicit Worker(bool threaded) {
    schedule_ = {this, &Worker::scheduleWork};
    feature_ = {LV2_WORKER__schedule, &schedule_};
    if (threaded) thread_ = std::thread([this] { loop(); });
  }
  ~Worker() { finish(); }
  // Runs the jobs waiting and ends the thread: before the instance goes, as
  // a host must not remove it while its worker is busy with it.
  void finish() {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      stop_ = true;
    }
    wake_.notify_all();
    if (thread_.joinable()) thread_.join();
  }
  const LV2_Feature* feature() const { return &feature_; }
  void attach(LV2_Handle handle, const LV2_Worker_Interface* iface) {
    handle_ = handle;
    iface_ = iface;
  }
  // Between runs: the jobs (when there is no thread), then the answers.
  void deliver() {
    std::deque<Job> jobs;
    if (!thread_.joinable()) {
      std::lock_guard<std::mutex> lock(mutex_);
      jobs.swap(jobs_);
    }
    for (const Job& job : jobs) doJob(job);
    std::deque<Job> answers;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      answers.swap(answers_);
    }
    for (const Job& a : answers) iface_->work_response(handle_, a.size, a.data);
  }
  int started() const { return started_.load(); }
  int done() const { return done_.load(); }

 private:
  struct Job {
    uint32_t size;
    uint8_t data[64];
  };
  static LV2_Worker_Status scheduleWork(LV2_Worker_Schedule_Handle handle, uint32_t size, const void* data) {
    auto* self = static_cast<Worker*>(handle);
    if (size > sizeof(Job::data)) return LV2_WORKER_ERR_NO_SPACE;
    Job job{size, {}};
    std::memcpy(job.data, data, size);
    {
      std::lock_guard<std::mutex> lock(self->mutex_);
      self->jobs_.push_back(job);
    }
    self->wake_.notify_all();
    return LV2_WORKER_SUCCESS;
  }
  static LV2_Worker_Status respond(LV2_Worker_Respond_Handle handle, uint32_t size, const void* data) {
    auto* self = static_cast<Worker*>(handle);
    Job answer{size, {}};
    std::memcpy(answer.data, data, size);
    std::lock_guard<std::mutex> lock(self->mutex_);
    self->answers_.push_back(answer);
    return LV2_WORKER_SUCCESS;
  }
  void doJob(const Job& job) {
    started_ += 1;
    iface_->work(handle_, &Worker::respond, this, job.size, job.data);
    done_ += 1;
  }
  void loop() {
    std::unique_lock<std::mutex> lock(mutex_);
    for (;;) {
      wake_.wait(lock, [this] { return stop_ || !jobs_.empty(); });
      if (jobs_.empty()) return;
      const Job job = jobs_.front();
      jobs_.pop_front();
      lock.unlock();
      doJob(job);
      lock.lock();
    }
  }

  LV2_Worker_Schedule schedule_{};
  LV2_Feature feature_{};
  LV2_Handle handle_ = nullptr;
  const LV2_Worker_Interface* iface_ = nullptr;
  std::mutex mutex_;
  std::condition_variable wake_;
  std::deque<Job> jobs_;
  std::deque<Job> answers_;
  std::atomic<int> started_{0};
  std::atomic<int> done_{0};
  bool stop_ = false;
  std::thread thread_;
};

// One instance with its ports; the controls start at one of the song's presets.
class Instance {
 public:
  Instance(UridMap& urids, Worker& worker, int preset) : urids_(urids), worker_(worker) {
    const LV2_Descriptor* d = descriptor();
    if (!d) return;
    const LV2_Feature* features[] = {urids.feature(), worker.feature(), nullptr};
    handle_ = d->instantiate(d, 44100.0, VORNADEL_LV2_BUNDLE "/", features);
    if (!handle_) return;
    descriptor_ = d;
    worker.attach(handle_,
                  static_cast<const LV2_Worker_Interface*>(d->extension_data(LV2_WORKER__interface)));
    state_ = static_cast<const LV2_State_Interface*>(d->extension_data(LV2_STATE__interface));
    ports_ = lv2port::paramPorts();
    controls_.resize(ports_.size());
    setPreset(preset);
    for (size_t i = 0; i < ports_.size(); ++i)
      d->connect_port(handle_, lv2port::FIRST_PARAM + static_cast<uint32_t>(i), &controls_[i]);
    midi_.resize(1024);
    d->connect_port(handle_, lv2port::MIDI_IN, midi_.data());
    d->connect_port(handle_, lv2port::OUT_LEFT, left_);
    d->connect_port(handle_, lv2port::OUT_RIGHT, right_);
    d->connect_port(handle_, lv2port::LATENCY, &latency_);
    d->activate(handle_);
  }
  ~Instance() {
    if (!handle_) return;
    if (descriptor_->deactivate) descriptor_->deactivate(handle_);
    descriptor_->cleanup(handle_);
  }
  Instance(const Instance&) = delete;
  Instance& operator=(const Instance&) = delete;

  bool ok() const { return handle_ && state_; }
  void setPreset(int preset) {
    for (size_t i = 0; i < ports_.size(); ++i)
      controls_[i] =
          lv2port::portValue(ports_[i], PRESET_TABLE[PRESET_INSTRUMENTS * ports_[i].param + preset]);
  }
  void setControl(const char* symbol, float value) {
    for (size_t i = 0; i < ports_.size(); ++i)
      if (ports_[i].face.symbol == symbol) controls_[i] = value;
  }
  // One block of `frames` (at most MAX_BLOCK); a note-on of `note` at its start when given.
  void run(int note, uint32_t frames = BLOCK) {
    auto* sequence = reinterpret_cast<LV2_Atom_Sequence*>(midi_.data());
    sequence->atom.type = urids_.id(LV2_ATOM__Sequence);
    sequence->body = {0, 0};
    uint32_t used = sizeof(LV2_Atom_Sequence_Body);
    if (note >= 0) {
      auto* event = reinterpret_cast<LV2_Atom_Event*>(reinterpret_cast<uint8_t*>(sequence + 1));
      event->time.frames = 0;
      event->body = {3, urids_.id(LV2_MIDI__MidiEvent)};
      const uint8_t bytes[3] = {LV2_MIDI_MSG_NOTE_ON, static_cast<uint8_t>(note), 100};
      std::memcpy(event + 1, bytes, 3);
      used += lv2_atom_pad_size(sizeof(LV2_Atom_Event) + 3);
    }
    sequence->atom.size = used;
    worker_.deliver();
    descriptor_->run(handle_, frames);
  }
  // Saved state as the host keeps it: key, value and type.
  struct Saved {
    uint32_t key = 0;
    std::vector<uint8_t> value;
    uint32_t type = 0;
  };
  Saved save() {
    Saved saved;
    state_->save(handle_, &Instance::store, &saved, LV2_STATE_IS_POD | LV2_STATE_IS_PORTABLE, nullptr);
    return saved;
  }
  bool restore(const Saved& saved) {
    return state_->restore(handle_, &Instance::retrieve, const_cast<Saved*>(&saved), 0, nullptr) ==
           LV2_STATE_SUCCESS;
  }
  const float* left() const { return left_; }

 private:
  static LV2_State_Status store(LV2_State_Handle handle, uint32_t key, const void* value, size_t size,
                                uint32_t type, uint32_t) {
    auto* saved = static_cast<Saved*>(handle);
    saved->key = key;
    saved->value.assign(static_cast<const uint8_t*>(value), static_cast<const uint8_t*>(value) + size);
    saved->type = type;
    return LV2_STATE_SUCCESS;
  }
  static const void* retrieve(LV2_State_Handle handle, uint32_t key, size_t* size, uint32_t* type,
                              uint32_t* flags) {
    auto* saved = static_cast<Saved*>(handle);
    if (key != saved->key) return nullptr;
    *size = saved->value.size();
    *type = saved->type;
    *flags = LV2_STATE_IS_POD | LV2_STATE_IS_PORTABLE;
    return saved->value.data();
  }

  UridMap& urids_;
  Worker& worker_;
  const LV2_Descriptor* descriptor_ = nullptr;
  LV2_Handle handle_ = nullptr;
  const LV2_State_Interface* state_ = nullptr;
  std::vector<lv2port::ParamPort> ports_;
  std::vector<float> controls_;
  std::vector<uint64_t> midi_;
  float left_[MAX_BLOCK] = {};
  float right_[MAX_BLOCK] = {};
  float latency_ = 0.0f;
};

}  // namespace directhost
