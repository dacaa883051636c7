// Snapshots of the Instruments' complete state: taken while an Instrument
// renders ahead on its own (each Instrument by one thread at a time, so a
// track's snapshots need no lock), cut into pieces shared with the snapshot
// before wherever nothing changed.
#include "tools/snapshots.h"

// The fill aside forks: only where a process can be copied (not in the
// Windows and the web builds of the library, which fill on threads).
#if !defined(_WIN32) && !defined(__EMSCRIPTEN__)
#define VORNADEL_FILL_ASIDE 1
#include <fcntl.h>
#include <sched.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <system_error>
#include <unordered_map>

#include "app/pads.h"
#include "app/player.h"
#include "app/song.h"
#include "support/detmath.h"
#include "support/runtime.h"
#include "synth/instrument.h"
#include "synth/voice.h"
#include "synth/warmup.h"
#include "tools/song_sources.h"

namespace {

const uint8_t ZERO_PIECE[SnapshotStore::PIECE_BYTES] = {};

bool allZero(const uint8_t* bytes, int32_t count) {
  return std::memcmp(bytes, ZERO_PIECE, static_cast<size_t>(count)) == 0;
}

int32_t piecesOf(int32_t bytes) {
  return (bytes + SnapshotStore::PIECE_BYTES - 1) / SnapshotStore::PIECE_BYTES;
}

void send(Instrument* instrument, const ScheduledEvent& event) {
  if (event.status == STATUS_NOTE_ON) {
    instrument->noteOn(event.note, event.velocity);
  } else {
    instrument->noteOff(event.note);
  }
}

#ifdef VORNADEL_FILL_ASIDE
// A snapshot on its way back from a fill aside: this, then per block of the
// record its address and size, then per piece a PieceTag, then the bytes of
// each piece tagged NEW.
struct SentImage {
  int32_t slot;
  int32_t voicesUsed;
  int32_t count;
  int32_t pieces;
  int64_t block;
  int64_t before;  // the snapshot the SAME pieces are shared with (-1: none)
};
struct SentBlock {
  uint64_t address;
  int64_t bytes;
};
enum PieceTag : uint8_t { ZERO, SAME, NEW };
constexpr int PIPE_BYTES = 1 << 20;  // the most an unprivileged process may ask for

// The lowest a process can ask for, in a session of its own: that
// session's share of a core is then the smallest too. Each step may be
// refused.
void lowestPriority() {
  const int group = open("/proc/self/autogroup", O_WRONLY | O_CLOEXEC);
  if (group >= 0) {
    const char nice[] = "19";
    [[maybe_unused]] const ssize_t written = write(group, nice, sizeof nice - 1);
    close(group);
  }
  setpriority(PRIO_PROCESS, 0, 19);
  const sched_param none{};
  sched_setscheduler(0, SCHED_IDLE, &none);
}

bool readAll(int from, void* bytes, size_t count) {
  auto* to = static_cast<uint8_t*>(bytes);
  while (count > 0) {
    const ssize_t got = read(from, to, count);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) return false;
    to += got;
    count -= static_cast<size_t>(got);
  }
  return true;
}

bool writeAll(int to, const uint8_t* bytes, size_t count) {
  while (count > 0) {
    const ssize_t put = write(to, bytes, count);
    if (put < 0 && errno == EINTR) continue;
    if (put <= 0) return false;
    bytes += put;
    count -= static_cast<size_t>(put);
  }
  return true;
}

#endif

// The first event due at or after `block`.
size_t firstEventAt(const std::vector<ScheduledEvent>& events, int64_t block) {
  return static_cast<size_t>(
      std::lower_bound(events.begin(), events.end(), block,
                       [](const ScheduledEvent& event, int64_t at) { return event.block < at; }) -
      events.begin());
}

}  // namespace

SnapshotStore::SnapshotStore(Instrument* const* instruments, const bool* sounding_,
                             const SongSchedule& schedule, std::vector<int64_t> marks_, int64_t budgetBytes)
    : marks(std::move(marks_)), planBlocks(schedule.blocks), budget(budgetBytes) {
  for (int32_t slot = 0; slot < INSTRUMENT_COUNT; ++slot) {
    slots[slot] = instruments[slot];
    sounding[slot] = sounding_[slot];
  }
  for (const ScheduledEvent& event : schedule.events) {
    if (event.track < INSTRUMENT_COUNT) tracks[event.track].events.push_back(event);
  }
  for (int32_t slot = 0; slot < INSTRUMENT_COUNT; ++slot) {
    mapOwners(slot);
    take(slot);
  }
}

SnapshotStore::~SnapshotStore() { stopFill(); }

int64_t SnapshotStore::stateBytes(const Instrument* instrument) {
  int64_t bytes = 0;
  const HeapRecord* record = instrument->memory;
  for (int32_t i = 0; i < record->count; ++i) bytes += record->blocks[i].bytes;
  return bytes;
}

bool SnapshotStore::isMark(int64_t block) const {
  return std::binary_search(marks.begin(), marks.end(), block);
}

// The blocks createVoice makes for each voice, and those of the channels
// past 0 (their blocks and effect chains), which only exist.
void SnapshotStore::mapOwners(int32_t slot) {
  const Instrument* instrument = slots[slot];
  std::unordered_map<const void*, int32_t> owner;
  for (int32_t ch = 1; ch < CHANNEL_COUNT; ++ch) {
    const EffectState* effects = instrument->effects[ch];
    for (const void* block :
         {static_cast<const void*>(instrument->channelBlock[ch].left),
          static_cast<const void*>(instrument->channelBlock[ch].right), static_cast<const void*>(effects),
          static_cast<const void*>(effects->chorus), static_cast<const void*>(effects->phaser),
          static_cast<const void*>(effects->reverb), static_cast<const void*>(effects->delay),
          static_cast<const void*>(effects->distortion)}) {
      owner[block] = STILL;
    }
    for (const float* buffer : effects->reverb->buffers) owner[buffer] = STILL;
  }
  for (int32_t v = 0; v < VOICE_COUNT; ++v) {
    const Voice* voice = instrument->voices[v];
    const VoiceState* state = voice->state;
    for (const void* block :
         {static_cast<const void*>(voice), static_cast<const void*>(state),
          static_cast<const void*>(state->filterStates[0]), static_cast<const void*>(state->noiseState),
          static_cast<const void*>(state->oscStates[0]), static_cast<const void*>(state->envStates[0]),
          static_cast<const void*>(state->lfoTime[0])}) {
      owner[block] = v;
    }
  }
  const HeapRecord* record = instrument->memory;
  std::vector<int32_t>& owners = tracks[slot].owners;
  owners.assign(static_cast<size_t>(record->count), -1);
  for (int32_t i = 0; i < record->count; ++i) {
    const auto found = owner.find(record->blocks[i].address);
    if (found != owner.end()) owners[static_cast<size_t>(i)] = found->second;
  }
}

SnapshotStore::Piece SnapshotStore::makePiece(const uint8_t* bytes, int32_t count) {
  held += count;
  std::atomic<int64_t>* counter = &held;
  return Piece(new std::vector<uint8_t>(bytes, bytes + count), [counter](const std::vector<uint8_t>* piece) {
    *counter -= static_cast<int64_t>(piece->size());
    delete piece;
  });
}

std::shared_ptr<const SnapshotStore::Layout> SnapshotStore::shareLayout(Layout made, const Image* before) {
  if (before && before->layout->addresses == made.addresses && before->layout->sizes == made.sizes)
    return before->layout;
  const int64_t bytes = static_cast<int64_t>(sizeof(Layout) + made.addresses.capacity() * sizeof(void*) +
                                             made.sizes.capacity() * sizeof(int32_t));
  held += bytes;
  std::atomic<int64_t>* counter = &held;
  return std::shared_ptr<const Layout>(new Layout(std::move(made)), [counter, bytes](const Layout* layout) {
    *counter -= bytes;
    delete layout;
  });
}

// Compared with the nearest snapshot before it: a piece that has not changed
// since is shared, an all-zero piece is left out, only the rest is copied.
void SnapshotStore::take(int32_t slot) {
  Track& track = tracks[slot];
  const HeapRecord* record = slots[slot]->memory;
  Image image;
  image.block = track.at;
  auto after = std::upper_bound(track.images.begin(), track.images.end(), track.at,
                                [](int64_t at, const Image& other) { return at < other.block; });
  const Image* before = after == track.images.begin() ? nullptr : &*(after - 1);
  if (before && before->block == track.at) return;
  Layout made;
  made.addresses.reserve(static_cast<size_t>(record->count));
  made.sizes.reserve(static_cast<size_t>(record->count));
  for (int32_t i = 0; i < record->count; ++i) {
    made.addresses.push_back(record->blocks[i].address);
    made.sizes.push_back(record->blocks[i].bytes);
  }
  image.layout = shareLayout(std::move(made), before);
  const Layout& layout = *image.layout;
  const bool sameLayout = before && before->layout == image.layout;
  // The list to its size at once: growing by doubling left as much room
  // unused as the snapshots' own bytes.
  size_t pieceCount = 0;
  for (int32_t size : layout.sizes) pieceCount += static_cast<size_t>(piecesOf(size));
  image.pieces.reserve(pieceCount);
  image.voicesUsed = slots[slot]->slotsUsed;
  size_t index = 0;
  for (int32_t i = 0; i < record->count; ++i) {
    const auto* bytes = static_cast<const uint8_t*>(layout.addresses[i]);
    const int32_t size = layout.sizes[i];
    if (sameLayout && track.owners[static_cast<size_t>(i)] >= image.voicesUsed) {
      const auto first = before->pieces.begin() + static_cast<std::ptrdiff_t>(index);
      image.pieces.insert(image.pieces.end(), first, first + piecesOf(size));
      index += static_cast<size_t>(piecesOf(size));
      continue;
    }
    for (int32_t p = 0; p < piecesOf(size); ++p, ++index) {
      const uint8_t* from = bytes + p * PIECE_BYTES;
      const int32_t count = std::min(PIECE_BYTES, size - p * PIECE_BYTES);
      const Piece* old = sameLayout ? &before->pieces[index] : nullptr;
      if (old && *old && std::memcmp((*old)->data(), from, static_cast<size_t>(count)) == 0) {
        image.pieces.push_back(*old);
      } else if (allZero(from, count)) {
        image.pieces.emplace_back();
      } else {
        image.pieces.push_back(makePiece(from, count));
      }
    }
  }
  image.charge = Charge(&held, static_cast<int64_t>(image.pieces.capacity() * sizeof(Piece)));
#ifdef VORNADEL_FILL_ASIDE
  if (sendTo >= 0) sendBack(slot, image, before);
#endif
  track.images.insert(after, std::move(image));
}

#ifdef VORNADEL_FILL_ASIDE
void SnapshotStore::sendBack(int32_t slot, const Image& image, const Image* before) {
  const bool shares = before && before->pieces.size() == image.pieces.size();
  SentImage head{slot,
                 image.voicesUsed,
                 static_cast<int32_t>(image.layout->addresses.size()),
                 static_cast<int32_t>(image.pieces.size()),
                 image.block,
                 shares ? before->block : -1};
  // Kept by each thread from one snapshot to the next (see receive).
  thread_local std::vector<uint8_t> message;
  message.resize(sizeof head);
  std::memcpy(message.data(), &head, sizeof head);
  const Layout& layout = *image.layout;
  for (size_t i = 0; i < layout.addresses.size(); ++i) {
    const SentBlock block{reinterpret_cast<uint64_t>(layout.addresses[i]), layout.sizes[i]};
    const auto* bytes = reinterpret_cast<const uint8_t*>(&block);
    message.insert(message.end(), bytes, bytes + sizeof block);
  }
  for (size_t i = 0; i < image.pieces.size(); ++i) {
    const Piece& piece = image.pieces[i];
    message.push_back(!piece ? ZERO : shares && before->pieces[i] == piece ? SAME : NEW);
  }
  for (size_t i = 0; i < image.pieces.size(); ++i) {
    if (message[sizeof head + layout.addresses.size() * sizeof(SentBlock) + i] == NEW)
      message.insert(message.end(), image.pieces[i]->begin(), image.pieces[i]->end());
  }
  std::lock_guard<std::mutex> one(sending);
  // The player has gone, or stopped this fill: nothing more to do.
  if (!writeAll(sendTo, message.data(), message.size())) _exit(0);
}

void SnapshotStore::receive(int from) {
  // Kept from one snapshot to the next: a fresh megabyte each time would
  // cost more in page faults than the copy.
  std::vector<uint8_t> bytes;
  for (;;) {
    SentImage head{};
    if (!readAll(from, &head, sizeof head)) return;
    if (head.slot < 0 || head.slot >= INSTRUMENT_COUNT || head.count < 0 || head.pieces < 0) return;
    Image image;
    image.block = head.block;
    image.voicesUsed = head.voicesUsed;
    image.pieces.reserve(static_cast<size_t>(head.pieces));
    std::vector<SentBlock> blocks(static_cast<size_t>(head.count));
    std::vector<uint8_t> tags(static_cast<size_t>(head.pieces));
    if (!readAll(from, blocks.data(), blocks.size() * sizeof(SentBlock))) return;
    if (!readAll(from, tags.data(), tags.size())) return;
    Layout made;
    made.addresses.reserve(blocks.size());
    made.sizes.reserve(blocks.size());
    for (const SentBlock& block : blocks) {
      made.addresses.push_back(reinterpret_cast<void*>(block.address));
      made.sizes.push_back(static_cast<int32_t>(block.bytes));
    }
    const Image* before = head.before >= 0 ? imageAt(head.slot, head.before) : nullptr;
    image.layout = shareLayout(std::move(made), before);
    bool whole = head.before < 0 || (before && before->pieces.size() == tags.size());
    // The new pieces' bytes in one read.
    size_t index = 0;
    size_t total = 0;
    for (int32_t size : image.layout->sizes) {
      for (int32_t p = 0; p < piecesOf(size); ++p, ++index) {
        if (index >= tags.size()) return;
        if (tags[index] == NEW) total += static_cast<size_t>(std::min(PIECE_BYTES, size - p * PIECE_BYTES));
      }
    }
    if (bytes.size() < total) bytes.resize(total);
    if (!readAll(from, bytes.data(), total)) return;
    const uint8_t* next = bytes.data();
    index = 0;
    for (int32_t size : image.layout->sizes) {
      for (int32_t p = 0; p < piecesOf(size); ++p, ++index) {
        const int32_t count = std::min(PIECE_BYTES, size - p * PIECE_BYTES);
        if (tags[index] == NEW) {
          if (whole) image.pieces.push_back(makePiece(next, count));
          next += count;
        } else if (tags[index] == SAME && whole && before) {
          image.pieces.push_back(before->pieces[index]);
        } else {
          whole = whole && tags[index] == ZERO;
          image.pieces.emplace_back();
        }
      }
    }
    if (!whole || index != tags.size() || imageAt(head.slot, image.block)) continue;
    image.charge = Charge(&held, static_cast<int64_t>(image.pieces.capacity() * sizeof(Piece)));
    std::vector<Image>& images = tracks[head.slot].images;
    const auto after = std::upper_bound(images.begin(), images.end(), image.block,
                                        [](int64_t at, const Image& other) { return at < other.block; });
    images.insert(after, std::move(image));
  }
}
#endif

void SnapshotStore::restore(int32_t slot, const Image& image) {
  // Voices that neither the Instrument now nor the snapshot ever started are as built in both.
  const int32_t started = std::max(slots[slot]->slotsUsed, image.voicesUsed);
  const std::vector<int32_t>& owners = tracks[slot].owners;
  size_t index = 0;
  const Layout& layout = *image.layout;
  for (size_t i = 0; i < layout.addresses.size(); ++i) {
    auto* bytes = static_cast<uint8_t*>(layout.addresses[i]);
    const int32_t size = layout.sizes[i];
    if (owners[i] >= started) {
      index += static_cast<size_t>(piecesOf(size));
      continue;
    }
    for (int32_t p = 0; p < piecesOf(size); ++p, ++index) {
      uint8_t* to = bytes + p * PIECE_BYTES;
      const size_t count = static_cast<size_t>(std::min(PIECE_BYTES, size - p * PIECE_BYTES));
      const Piece& piece = image.pieces[index];
      if (piece) {
        std::memcpy(to, piece->data(), count);
      } else {
        std::memset(to, 0, count);
      }
    }
  }
  Track& track = tracks[slot];
  track.at = image.block;
  track.cursor = firstEventAt(track.events, image.block);
}

// Block by block as ParallelRender renders an Instrument: the events due
// before a block, then the block (into a buffer nobody reads).
void SnapshotStore::forward(int32_t slot, int64_t block, const std::atomic<bool>* stop) {
  Track& track = tracks[slot];
  Instrument* instrument = slots[slot];
  float left[PUMP_FRAMES];
  float right[PUMP_FRAMES];
  while (track.at < block) {
    if (stop && stop->load(std::memory_order_relaxed)) return;
    while (track.cursor < track.events.size() && track.events[track.cursor].block <= track.at) {
      send(instrument, track.events[track.cursor++]);
    }
    if (sounding[slot]) {
      std::fill(left, left + PUMP_FRAMES, 0.0f);
      std::fill(right, right + PUMP_FRAMES, 0.0f);
      instrument->render({left, right});
    }
    ++track.at;
    if (isMark(track.at) && held.load(std::memory_order_relaxed) < budget) take(slot);
  }
}

const SnapshotStore::Image& SnapshotStore::nearestImage(const Track& track, int64_t block) {
  const auto after = std::upper_bound(track.images.begin(), track.images.end(), block,
                                      [](int64_t at, const Image& image) { return at < image.block; });
  return *(after - 1);  // block 0 is always held
}

// Restores when that saves rendering, or when the Instrument is not at a
// block of the plan (an edit, or events sent ahead by sendEventsOf).
void SnapshotStore::bringTo(int32_t slot, int64_t block, const std::atomic<bool>* stop) {
  Track& track = tracks[slot];
  const Image& nearest = nearestImage(track, block);
  const bool usable =
      track.at >= nearest.block && track.at <= block && track.cursor == firstEventAt(track.events, track.at);
  if (!usable) restore(slot, nearest);
  forward(slot, block, stop);
}

void SnapshotStore::runAll(int64_t block, int32_t threads, const std::atomic<bool>* stop) {
  // The longest way first, so the last one taken is a short one.
  int32_t order[INSTRUMENT_COUNT];
  int64_t way[INSTRUMENT_COUNT];
  for (int32_t slot = 0; slot < INSTRUMENT_COUNT; ++slot) {
    order[slot] = slot;
    const Track& track = tracks[slot];
    const int64_t from = std::max(nearestImage(track, block).block, track.at <= block ? track.at : 0);
    way[slot] = sounding[slot] ? block - from : 0;
  }
  std::stable_sort(order, order + INSTRUMENT_COUNT, [&way](int32_t a, int32_t b) { return way[a] > way[b]; });
  std::atomic<int32_t> next{0};
  auto work = [&] {
    for (;;) {
      const int32_t taken = next.fetch_add(1);
      if (taken >= INSTRUMENT_COUNT) return;
      bringTo(order[taken], block, stop);
    }
  };
  std::vector<std::thread> helpers;
  for (int32_t t = 1; t < threads; ++t) {
    try {
      helpers.emplace_back([&work] {
        // Every thread that computes sound sets the FPU's precision first.
        setExtendedPrecision();
        work();
      });
    } catch (const std::system_error&) {
      break;  // no more threads: those there are do the work
    }
  }
  work();
  for (std::thread& helper : helpers) helper.join();
}

void SnapshotStore::seek(int64_t block, int32_t threads) {
  stopFill();
  runAll(block, threads, nullptr);
}

void SnapshotStore::sendEventsOf(int64_t block) {
  for (int32_t slot = 0; slot < INSTRUMENT_COUNT; ++slot) {
    Track& track = tracks[slot];
    if (track.at != block) continue;
    while (track.cursor < track.events.size() && track.events[track.cursor].block <= block) {
      send(slots[slot], track.events[track.cursor++]);
    }
  }
}

const SnapshotStore::Image* SnapshotStore::imageAt(int32_t slot, int64_t block) const {
  const std::vector<Image>& images = tracks[slot].images;
  const auto found = std::lower_bound(images.begin(), images.end(), block,
                                      [](const Image& image, int64_t at) { return image.block < at; });
  return found != images.end() && found->block == block ? &*found : nullptr;
}

void SnapshotStore::takeHere() {
  stopFill();
  for (int32_t slot = 0; slot < INSTRUMENT_COUNT; ++slot) {
    const Track& track = tracks[slot];
    if (track.at >= 0 && track.cursor == firstEventAt(track.events, track.at)) take(slot);
  }
}

int64_t SnapshotStore::heldBefore(int64_t block) const {
  int64_t earliest = block;
  for (const Track& track : tracks) earliest = std::min(earliest, nearestImage(track, block).block);
  return earliest;
}

bool SnapshotStore::holdsAll(int64_t block) const {
  for (int32_t slot = 0; slot < INSTRUMENT_COUNT; ++slot) {
    if (!imageAt(slot, block)) return false;
  }
  return true;
}

void SnapshotStore::restoreAll(int64_t block) {
  for (int32_t slot = 0; slot < INSTRUMENT_COUNT; ++slot) restore(slot, *imageAt(slot, block));
}

void SnapshotStore::playBlock(int64_t block) {
  sendEventsOf(block);
  for (Track& track : tracks) {
    if (track.at == block) ++track.at;
  }
}

void SnapshotStore::instrumentsMoved() {
  stopFill();
  for (Track& track : tracks) track.at = -1;
}

void SnapshotStore::followed(int64_t block, bool takeMark) {
  if (block > planBlocks) {
    for (Track& track : tracks) track.at = -1;
    return;
  }
  for (Track& track : tracks) {
    track.at = block;
    track.cursor = firstEventAt(track.events, block);
  }
  if (!takeMark || !isMark(block) || full()) return;
  for (int32_t slot = 0; slot < INSTRUMENT_COUNT; ++slot) take(slot);
}

void SnapshotStore::startFill(int32_t threads) {
  stopFill();
  const int64_t last = marks.empty() ? 0 : std::min(marks.back(), planBlocks);
  filler = std::thread([this, threads, last] {
    setExtendedPrecision();
    runAll(last, threads, &stopping);
  });
}

#ifdef VORNADEL_FILL_ASIDE
void SnapshotStore::startFillAside(int32_t threads, bool lowest) {
  stopFill();
  const int64_t last = marks.empty() ? 0 : std::min(marks.back(), planBlocks);
  int pipeEnds[2];
  // Without a pipe or a process there is no pre-pass: seeks render further.
  if (pipe2(pipeEnds, O_CLOEXEC) != 0) return;
  const pid_t parent = getpid();
  std::fflush(nullptr);
  // No handler of this process may run in the copy (one restores the
  // terminal): they wait until the copy has put them back.
  sigset_t all;
  sigset_t before;
  sigfillset(&all);
  sigprocmask(SIG_BLOCK, &all, &before);
  const pid_t pid = fork();
  if (pid == 0) {
    close(pipeEnds[0]);
    for (int sig = 1; sig < NSIG; ++sig) signal(sig, SIG_DFL);
    sigset_t none;
    sigemptyset(&none);
    sigprocmask(SIG_SETMASK, &none, nullptr);
    // It ends with the process that wants its snapshots.
    prctl(PR_SET_PDEATHSIG, SIGKILL);
    if (getppid() != parent) _exit(0);
    setsid();
    if (lowest) lowestPriority();  // the helpers of runAll inherit it
    setExtendedPrecision();
    sendTo = pipeEnds[1];
    runAll(last, threads, nullptr);
    _exit(0);
  }
  sigprocmask(SIG_SETMASK, &before, nullptr);
  close(pipeEnds[1]);
  // A snapshot or so at a time in the pipe: fewer turns between the two.
  fcntl(pipeEnds[0], F_SETPIPE_SZ, PIPE_BYTES);
  if (pid < 0) {
    close(pipeEnds[0]);
    return;
  }
  fillerPid = pid;
  filler = std::thread([this, from = pipeEnds[0]] {
    // Copying what arrives is light; the engine's threads go first.
    setpriority(PRIO_PROCESS, static_cast<id_t>(syscall(SYS_gettid)), 19);
    receive(from);
    close(from);
  });
}
#else
void SnapshotStore::startFillAside(int32_t threads, bool) { startFill(threads); }
#endif

void SnapshotStore::stopFill() {
#ifdef VORNADEL_FILL_ASIDE
  if (fillerPid > 0) {
    kill(fillerPid, SIGKILL);
    finishFill();
    return;
  }
#endif
  stopping = true;
  finishFill();
  stopping = false;
}

void SnapshotStore::finishFill() {
  if (filler.joinable()) filler.join();
#ifdef VORNADEL_FILL_ASIDE
  if (fillerPid > 0) {
    waitpid(fillerPid, nullptr, 0);
    fillerPid = -1;
  }
#endif
}

void SnapshotStore::changePreset(int32_t slot, const uint8_t* table) {
  stopFill();
  Track& track = tracks[slot];
  Instrument* instrument = slots[slot];
  restore(slot, track.images.front());
  loadInstrumentPreset(instrument, table, slot);
  for (int32_t p = 0; p < instrument->patchCount; ++p) precomputePatchPads(instrument->patches[p]);
  prepareForPlayback(instrument);
  mapOwners(slot);
  track.images.clear();
  take(slot);
}

void SnapshotStore::replaceInstrument(int32_t slot, Instrument* instrument) {
  stopFill();
  slots[slot] = instrument;
  Track& track = tracks[slot];
  track.images.clear();
  track.at = 0;
  track.cursor = 0;
  mapOwners(slot);
  take(slot);
}

void SnapshotStore::changeSong(const SongSchedule& schedule, std::vector<int64_t> marks_) {
  stopFill();
  std::vector<ScheduledEvent> events[INSTRUMENT_COUNT];
  for (const ScheduledEvent& event : schedule.events) {
    if (event.track < INSTRUMENT_COUNT) events[event.track].push_back(event);
  }
  for (int32_t slot = 0; slot < INSTRUMENT_COUNT; ++slot) {
    Track& track = tracks[slot];
    const std::vector<ScheduledEvent>& now = events[slot];
    const std::vector<ScheduledEvent>& was = track.events;
    // A snapshot at block b has heard the events before b: it stays while
    // the first event that differs is due at b or later.
    size_t same = 0;
    while (same < now.size() && same < was.size() && now[same].block == was[same].block &&
           now[same].status == was[same].status && now[same].note == was[same].note &&
           now[same].velocity == was[same].velocity) {
      ++same;
    }
    int64_t changed = INT64_MAX;
    if (same < now.size()) changed = now[same].block;
    if (same < was.size()) changed = std::min(changed, was[same].block);
    while (track.images.size() > 1 && track.images.back().block > changed) track.images.pop_back();
    const bool clean = track.at >= 0 && track.cursor == firstEventAt(was, track.at);
    if (!clean || track.at > changed || track.cursor > same) track.at = -1;
    track.events = now;
    if (track.at >= 0) track.cursor = firstEventAt(track.events, track.at);
  }
  marks = std::move(marks_);
  planBlocks = schedule.blocks;
}

std::vector<int64_t> SnapshotStore::snapshotBlocks(int32_t slot) const {
  std::vector<int64_t> blocks;
  for (const Image& image : tracks[slot].images) blocks.push_back(image.block);
  return blocks;
}

std::vector<int64_t> barBlocks(const SongSource& song, const SongSchedule& firstPass,
                               int64_t fallbackBlocks) {
  std::vector<int64_t> blocks;
  const int64_t end = firstPass.passEnds.empty() ? firstPass.blocks : firstPass.passEnds[0];
  if (song.grid.ticksPerStep == 0) {
    for (int64_t block = 0; block < end; block += fallbackBlocks) blocks.push_back(block);
    return blocks;
  }
  for (int32_t bar = 1;; ++bar) {
    int64_t frame = -1;
    try {
      frame = frameOfPlace(SongPlace{bar, 0.0}, song, firstPass, "bar");
    } catch (const RenderError&) {
      break;
    }
    blocks.push_back(frame / PUMP_FRAMES);
  }
  return blocks;
}

Player* buildPreparedPlayer(const uint8_t* presetTable) {
  Player* player = heapCreate<Player>();
  player->loadPresets(presetTable);
  player->precomputePads();
  for (Instrument* instrument : player->instruments) prepareForPlayback(instrument);
  return player;
}
