// The player's one stream on the sound server, which outlives the engines:
// each engine hands its sound to the player through a ring in shared
// memory, and the player's outlet thread plays one ring at a time into the
// device. A new version takes over between two periods of the same stream,
// so its first frame follows the old version's last frame with no gap.
#pragma once
#include <atomic>
#include <cstdint>
#include <thread>

#include "platform/sound_devices.h"

// Sound from one engine to the outlet: one writer (the engine's device
// feeder), one reader (the outlet), no locks.
struct OutletRing {
  static constexpr uint32_t FRAME_BYTES = 4;  // 16-bit stereo
  // 160 ms: what carries the sound while the engine's feeder waits for a
  // core (a jump does not wait for it: the outlet leaves the old ring's
  // rest unplayed).
  static constexpr uint32_t BYTES = 16 * 1764;
  std::atomic<uint64_t> written{0};  // engine: bytes put in
  std::atomic<uint64_t> taken{0};    // outlet: bytes handed to the device
  std::atomic<uint64_t> played{0};   // outlet: of those, what the device has played
  std::atomic<bool> reading{false};  // outlet: this ring is the one that sounds
  std::atomic<uint32_t> use{0};      // player: which engine's ring it is (new for each)
  uint8_t bytes[BYTES];

  // Empty again for the next engine.
  void reset(uint32_t engine) {
    written.store(0);
    taken.store(0);
    played.store(0);
    reading.store(false);
    use.store(engine);
  }
};

// The engine's side: its device's feeder writes here instead of the server.
class OutletStream final : public PlaybackStream {
 public:
  explicit OutletStream(OutletRing* ring) : ring_(ring) {}
  bool write(const uint8_t* bytes, DWORD length) override;
  uint64_t heldBytes() override;

 private:
  OutletRing* ring_;
};

class Outlet {
 public:
  ~Outlet() { close(); }
  // The device on the sound server and the thread that feeds it; false
  // when no sound server is reachable.
  bool open();
  void close();
  bool isOpen() const { return buffer_ != nullptr; }
  // `next` sounds from now on (once it holds a period), or, with `atBytes`,
  // once the ring playing now has handed out that many bytes: a known frame
  // of the old version.
  void handOver(OutletRing* next, uint64_t atBytes = 0);
  // A ring that is not to sound after all; false when it already sounds.
  bool withdraw(OutletRing* ring);
  // Paused: the ring that sounds keeps its place and the stream plays
  // silence, from the next period on.
  void pause(bool paused) { paused_.store(paused); }
  OutletRing* playing() const { return playing_.load(); }

 private:
  void run();
  bool take(OutletRing* from, uint32_t limit);
  void writeDevice(const uint8_t* bytes, uint32_t length, OutletRing* from);
  void accountPlayed(uint64_t devicePlayed);
  void silencePlayed(DWORD from, DWORD to);

  IDirectSound8* device_ = nullptr;
  IDirectSoundBuffer* buffer_ = nullptr;
  uint32_t size_ = 0;
  std::thread thread_;
  std::atomic<bool> quit_{false};
  std::atomic<bool> paused_{false};
  std::atomic<OutletRing*> playing_{nullptr};
  std::atomic<OutletRing*> next_{nullptr};
  std::atomic<uint64_t> nextAt_{0};
  // Outlet thread only: where the next bytes go in the device's ring, all
  // bytes written so far, and what each recent write held, so that a
  // ring's played bytes leave out the silence written between its own.
  uint32_t writeAt_ = 0;
  uint64_t writtenTotal_ = 0;
  struct Span {
    uint64_t end;  // writtenTotal_ after it
    uint32_t bytes;
    OutletRing* ring;  // null: silence
    uint32_t use;
  };
  static constexpr uint32_t SPANS = 64;
  Span spans_[SPANS] = {};
  uint32_t spanCount_ = 0;
  uint32_t spanFirst_ = 0;
};
