// vornadel-play's command line, keys, status line and file watching. This
// process renders nothing: it compiles, starts engines (child processes),
// plays the sound of the current one on its one stream (the outlet) and
// shows what it plays.
#include <poll.h>
#include <signal.h>
#include <sys/inotify.h>
#include <sys/ioctl.h>
#include <sys/mman.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <map>
#include <memory>
#include <new>
#include <optional>

#include "app/player.h"
#include "records/params.h"
#include "support/detmath.h"
#include "tools/parallel_render.h"
#include "tools/play.h"
#include "tools/play_outlet.h"
#include "tools/snapshots.h"
#include "tools/song_sources.h"

namespace {

constexpr int32_t STATUS_INTERVAL_MS = 250;  // four status lines a second
constexpr int32_t SETTLE_MS = 150;           // an editor's save is several events; wait them out
constexpr int32_t LEVEL_STEPS = 8;           // heights of an instrument's level character
constexpr double LEVEL_FLOOR_DB = -48.0;
constexpr double LOOP_LEAD_SECONDS = 1.0;  // a loop's next round starts this much before it is needed
constexpr double RECONNECT_SECONDS = 1.0;  // between tries to reach a sound server that has gone
constexpr int32_t DEFAULT_COLUMNS = 80;    // when the terminal does not say

const char USAGE[] =
    "usage: vornadel-play [--song FILE] [--presets PATH] [--solo LIST] [--mute LIST]\n"
    "                     [--from PLACE] [--loop A-B] [--watch] [--threads N]\n"
    "  --song FILE     a song text, a Standard MIDI File or a song blob (default: the carried song)\n"
    "  --presets PATH  a folder of .preset files, one .preset file or a 3626-byte table\n"
    "                  (default: the carried presets)\n"
    "  --solo LIST     only these instruments sound, e.g. 4 or 0,2,5-7\n"
    "  --mute LIST     these instruments stay silent\n"
    "  --from PLACE    start at a bar (41) or a time (1:23.5)\n"
    "  --loop A-B      play bars (or times) A to B over and over, B included\n"
    "  --watch         on every save of the song or a preset, compile and play on from the\n"
    "                  same bar (without --song/--presets: music/song.txt and music/presets)\n"
    "  --threads N     threads of the fast-forward (default: one per core)\n"
    "keys: space pause, left/right a bar back/on, q quit\n";

struct Options {
  std::string songPath;
  std::string presetPath;
  bool sounding[INSTRUMENT_COUNT];
  std::string from;
  std::string loopFrom;
  std::string loopTo;
  bool watch = false;
  int32_t threads = 0;
};

Options parseOptions(const std::vector<std::string>& args) {
  Options options;
  bool solo[INSTRUMENT_COUNT] = {};
  bool mute[INSTRUMENT_COUNT] = {};
  bool soloGiven = false;
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& arg = args[i];
    auto value = [&]() -> const std::string& {
      if (i + 1 >= args.size()) throw RenderError{arg + " needs a value"};
      return args[++i];
    };
    if (arg == "--song") {
      options.songPath = value();
    } else if (arg == "--presets") {
      options.presetPath = value();
    } else if (arg == "--solo" || arg == "--mute") {
      const std::string& text = value();
      for (int32_t n : parseInstrumentList(text, arg)) (arg == "--solo" ? solo : mute)[n] = true;
      soloGiven |= arg == "--solo";
    } else if (arg == "--from") {
      options.from = value();
      parseSongPlace(options.from, arg);
    } else if (arg == "--loop") {
      const std::string& text = value();
      const size_t dash = text.find('-');
      if (dash == std::string::npos) throw RenderError{"--loop " + text + ": expected A-B, e.g. 41-44"};
      options.loopFrom = text.substr(0, dash);
      options.loopTo = text.substr(dash + 1);
      parseSongPlace(options.loopFrom, "--loop");
      parseSongPlace(options.loopTo, "--loop");
    } else if (arg == "--watch") {
      options.watch = true;
    } else if (arg == "--threads") {
      const std::string& text = value();
      char* end = nullptr;
      const long n = std::strtol(text.c_str(), &end, 10);
      if (text.empty() || *end || n < 1 || n > INSTRUMENT_COUNT)
        throw RenderError{"--threads " + text + ": expected 1..16"};
      options.threads = static_cast<int32_t>(n);
    } else {
      throw RenderError{"unknown option " + arg + "\n" + USAGE};
    }
  }
  if (!options.from.empty() && !options.loopFrom.empty())
    throw RenderError{"give --from or --loop, not both"};
  for (int32_t i = 0; i < INSTRUMENT_COUNT; ++i) options.sounding[i] = (!soloGiven || solo[i]) && !mute[i];
  if (options.watch) {
    const std::string music = std::string(VORNADEL_SOURCE_DIR) + "/music";
    if (options.songPath.empty()) options.songPath = music + "/song.txt";
    if (options.presetPath.empty()) options.presetPath = music + "/presets";
  }
  return options;
}

// The sources as last compiled without errors.
struct Version {
  SongSource song;
  PresetSource presets;
  SongSchedule firstPass;
};

Version compileVersion(const Options& options) {
  Version version;
  version.song = loadSongSource(options.songPath);
  version.presets = loadPresetSource(options.presetPath);
  version.firstPass = scheduleSong(version.song.blob.data(), 0, 1);
  return version;
}

struct Engine {
  pid_t pid = -1;
  PlayShared* shared = nullptr;
  int64_t startFrame = 0;
  bool afterLoop = false;  // the loop's next round: takes over when the current one ends
  OutletRing* ring = nullptr;
  bool handedOver = false;  // the outlet turns to its ring as soon as it may
};

// Rings for the engines' sound: the current engine's, a pending one's, and
// one the outlet may still play when a pending engine is replaced.
constexpr int32_t OUTLET_RINGS = 3;

double secondsNow() {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<double>(now.tv_sec) + 1e-9 * static_cast<double>(now.tv_nsec);
}

// The terminal without line buffering and echo while the player runs, but
// only while it is ours: a player in the background (started with `&`, or
// after Ctrl-Z and `bg`) plays without keys and leaves the terminal alone.
struct RawTerminal {
  bool active = false;
  bool savedOnce = false;
  termios saved{};
  static bool inForeground() { return isatty(STDIN_FILENO) && tcgetpgrp(STDIN_FILENO) == getpgrp(); }
  void enter() {
    if (active || !inForeground()) return;
    if (!savedOnce && tcgetattr(STDIN_FILENO, &saved) != 0) return;
    savedOnce = true;
    termios raw = saved;
    raw.c_lflag &= ~static_cast<tcflag_t>(ICANON | ECHO);
    raw.c_cc[VMIN] = 0;
    raw.c_cc[VTIME] = 0;
    active = tcsetattr(STDIN_FILENO, TCSANOW, &raw) == 0;
  }
  void leave() {
    if (active) tcsetattr(STDIN_FILENO, TCSANOW, &saved);
    active = false;
  }
};

RawTerminal terminal;
volatile sig_atomic_t interrupted = 0;
volatile sig_atomic_t continued = 0;
volatile sig_atomic_t resized = 1;
void onInterrupt(int) { interrupted = 1; }
void onContinue(int) { continued = 1; }
void onResize(int) { resized = 1; }
// Ctrl-Z: the shell gets its terminal back as it gave it.
void onStop(int) {
  const int error = errno;
  if (terminal.active) tcsetattr(STDIN_FILENO, TCSANOW, &terminal.saved);
  terminal.active = false;
  kill(getpid(), SIGSTOP);
  errno = error;
}
// Signals the player handles; an engine gets their defaults back.
const int HANDLED_SIGNALS[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGTSTP, SIGCONT, SIGWINCH};

int terminalColumns() {
  winsize size{};
  if (ioctl(STDOUT_FILENO, TIOCGWINSZ, &size) == 0 && size.ws_col > 0) return size.ws_col;
  return DEFAULT_COLUMNS;
}

// Columns a UTF-8 text takes (every character one).
int32_t columnsOf(const std::string& text) {
  int32_t n = 0;
  for (unsigned char c : text) n += (c & 0xC0) != 0x80;
  return n;
}

class Session {
 public:
  Session(const Options& options_, Version version_) : options(options_), version(std::move(version_)) {
    statusLine = isatty(STDOUT_FILENO) != 0;
    threads = options.threads > 0 ? options.threads : renderThreadsAvailable();
  }

  int run();

 private:
  void say(const std::string& text) {
    clearStatus();
    std::printf("%s\n", text.c_str());
    std::fflush(stdout);
  }
  void clearStatus() {
    if (statusShown) std::printf("\r\033[K");
    statusShown = false;
  }

  bool startEngine(int64_t startFrame, bool afterLoop = false);
  OutletRing* freeRing();
  void takeOver();
  void endEngine(Engine& engine);
  void checkEngines();
  void engineFailed(const std::string& why, bool started);
  int64_t currentFrame() const { return current.shared ? current.shared->playedFrame.load() : 0; }
  // The place the musician is at: the start of a playback being prepared
  // (a jump, a save, the first start), else where the sound plays.
  int64_t placeFrame() const {
    if (pending.pid > 0 && !pending.afterLoop) return pending.startFrame;
    if (current.pid > 0) return currentFrame();
    return resumeFrame;
  }
  int64_t barFrame(int32_t bar, bool end);
  int32_t currentBar();
  std::string statusText(int32_t columns);
  void sayPresetChanges(const PresetSource& before, const PresetSource& after);
  void jumpBars(int32_t delta);
  void reload(const std::string& why);
  void drawStatus();
  void setUpWatch();
  bool readWatch();
  void readKeys();

  void prepareInstruments();
  void applyEdits(const Version& next);

  const Options& options;
  Version version;
  // The Instruments every engine plays, prepared once, and their snapshots.
  Player* prepared = nullptr;
  std::unique_ptr<SnapshotStore> store;
  bool statusLine;
  bool statusShown = false;
  int32_t threads;
  Engine current;
  Engine pending;
  Outlet outlet;
  OutletRing* rings = nullptr;  // OUTLET_RINGS of them, shared with every engine
  uint32_t ringUses = 0;
  int64_t loopStart = 0;
  int64_t loopEnd = 0;
  bool paused = false;
  bool quit = false;
  int watchFd = -1;
  std::vector<std::string> watchedNames;    // files of interest; "FOLDER/*.preset" for a folder
  std::map<int, std::string> watchFolders;  // inotify watch -> folder
  std::string changed;                      // files saved since the last reload
  double settleUntil = 0.0;
  double lastStatus = 0.0;
  uint64_t lastRenderNanos = 0;
  double lastRenderTime = 0.0;
  double coreShare = 0.0;
  double lastFastForward = 1.0;  // seconds the last fast-forward took
  pid_t measuredPid = -1;
  bool everPlayed = false;
  int exitCode = 0;
  int64_t resumeFrame = 0;  // where to play on when no engine plays
  bool serverGone = false;  // the sound server went away while playing
  double nextReconnect = 0.0;
  int32_t columns = DEFAULT_COLUMNS;
};

bool Session::startEngine(int64_t startFrame, bool afterLoop) {
  // A pending engine the outlet has already turned to plays: it takes
  // over before the newer one replaces it.
  if (pending.pid > 0 && pending.handedOver && !outlet.withdraw(pending.ring)) takeOver();
  if (pending.pid > 0) endEngine(pending);
  OutletRing* ring = freeRing();
  if (!ring) {
    say("vornadel-play: no shared memory for the engine's sound");
    return false;
  }
  void* memory = mmap(nullptr, sizeof(PlayShared), PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0);
  if (memory == MAP_FAILED) {
    say("vornadel-play: no shared memory for the engine");
    return false;
  }
  auto* shared = new (memory) PlayShared();
  shared->paused.store(paused);
  shared->playedFrame.store(startFrame / PUMP_FRAMES * PUMP_FRAMES);
  PlayRequest request;
  request.songBlob = version.song.blob;
  request.prepared = prepared;
  request.store = store.get();
  ring->reset(++ringUses);
  request.ring = ring;
  for (int32_t i = 0; i < INSTRUMENT_COUNT; ++i) request.sounding[i] = options.sounding[i];
  request.startFrame = startFrame / PUMP_FRAMES * PUMP_FRAMES;
  request.endFrame = loopEnd;
  // While an engine plays, the fast-forward leaves it a core.
  request.threads = current.pid > 0 && threads > 1 ? threads - 1 : threads;
  request.yieldToPlaying = current.pid > 0;
  request.loopStart = loopStart;
  std::fflush(nullptr);
  // The engine gets the Instruments as they stand, with no thread inside.
  store->stopFill();
  const pid_t parent = getpid();
  // The engine takes the player's handlers with it until it resets them: a
  // SIGTERM sent before that (a second jump at once) would be lost.
  sigset_t all, before;
  sigfillset(&all);
  sigprocmask(SIG_BLOCK, &all, &before);
  const pid_t pid = fork();
  if (pid != 0) {
    sigprocmask(SIG_SETMASK, &before, nullptr);
    // While the engine plays, one background thread (with a core left for
    // the sound) at most.
    store->startFillAside(std::max(1, threads - 1));
  }
  if (pid < 0) {
    say(std::string("vornadel-play: cannot start an engine: ") + std::strerror(errno));
    munmap(memory, sizeof(PlayShared));
    return false;
  }
  if (pid == 0) {
    if (watchFd >= 0) close(watchFd);
    // The parent ends it (its handlers are not the engine's); an engine
    // never outlives the player, however the player ends.
    for (int handled : HANDLED_SIGNALS) signal(handled, SIG_DFL);
    signal(SIGINT, SIG_IGN);
    prctl(PR_SET_PDEATHSIG, SIGKILL);
    sigprocmask(SIG_SETMASK, &before, nullptr);
    if (getppid() != parent) _exit(0);
    runPlayEngine(request, shared);
  }
  pending = {pid, shared, request.startFrame, afterLoop, ring, false};
  return true;
}

OutletRing* Session::freeRing() {
  if (!rings) {
    void* memory = mmap(nullptr, OUTLET_RINGS * sizeof(OutletRing), PROT_READ | PROT_WRITE,
                        MAP_SHARED | MAP_ANONYMOUS, -1, 0);
    if (memory == MAP_FAILED) return nullptr;
    rings = static_cast<OutletRing*>(memory);
    for (int32_t i = 0; i < OUTLET_RINGS; ++i) new (rings + i) OutletRing();
  }
  for (int32_t i = 0; i < OUTLET_RINGS; ++i) {
    OutletRing* ring = rings + i;
    if (ring != current.ring && ring != pending.ring && ring != outlet.playing()) return ring;
  }
  return nullptr;
}

std::vector<int64_t> marksOf(const Version& version) {
  return barBlocks(version.song, version.firstPass, UNBARRED_MARK_BLOCKS);
}

void Session::prepareInstruments() {
  // The pad tables and the edits' ones are sound computed on this thread.
  setExtendedPrecision();
  prepared = buildPreparedPlayer(version.presets.table.data());
  store = std::make_unique<SnapshotStore>(prepared->instruments, options.sounding, version.firstPass,
                                          marksOf(version));
}

// A saved version: the snapshots of each Instrument whose preset changed
// go, and those of every track past its first changed event.
void Session::applyEdits(const Version& next) {
  const uint8_t* was = version.presets.table.data();
  const uint8_t* now = next.presets.table.data();
  for (int32_t slot = 0; slot < PRESET_INSTRUMENTS; ++slot) {
    for (int32_t index = 0; index < PARAM_COUNT; ++index) {
      if (was[PRESET_INSTRUMENTS * index + slot] == now[PRESET_INSTRUMENTS * index + slot]) continue;
      store->changePreset(slot, now);
      break;
    }
  }
  if (next.song.blob != version.song.blob) store->changeSong(next.firstPass, marksOf(next));
}

// An engine that ended by itself: the sound server is missing or gone, or
// something else failed.
void Session::engineFailed(const std::string& why, bool started) {
  const bool server = why == PLAY_NO_SERVER || why == PLAY_SERVER_LOST;
  if (server && (everPlayed || serverGone)) {
    // Played before: wait for the server and play on from the same place,
    // on a new stream.
    outlet.close();
    if (!serverGone) say("vornadel-play: " + why + "; playing on once it is back");
    serverGone = true;
    nextReconnect = secondsNow() + RECONNECT_SECONDS;
    return;
  }
  if (!everPlayed) {
    std::fprintf(stderr, "vornadel-play: %s\n", why.c_str());
    exitCode = 1;
    quit = true;
    return;
  }
  say(std::string("vornadel-play: ") + (started ? "playback stopped (" : "the new playback did not start (") +
      why + ")");
  if (!options.watch) quit = true;
}

// The pending engine sounds now: the old one ends.
void Session::takeOver() {
  lastFastForward = pending.shared->fastForwardSeconds.load();
  everPlayed = true;
  if (serverGone) say("vornadel-play: the sound server is back");
  serverGone = false;
  endEngine(current);
  current = pending;
  pending = Engine{};
  char line[160];
  int32_t bar = 0, beat = 0;
  const bool bars = barAndBeatAt(version.song, version.firstPass, current.startFrame, &bar, &beat);
  std::snprintf(line, sizeof line, "playing from %s%.3f s (fast-forward %.2f s)",
                bars ? ("bar " + std::to_string(bar) + ", ").c_str() : "",
                static_cast<double>(current.startFrame) / SAMPLE_RATE,
                current.shared->fastForwardSeconds.load());
  say(line);
}

void Session::endEngine(Engine& engine) {
  if (engine.pid <= 0) return;
  kill(engine.pid, SIGTERM);
  waitpid(engine.pid, nullptr, 0);
  munmap(engine.shared, sizeof(PlayShared));
  engine = Engine{};
}

// The pending engine takes over once its fast-forward is done and its first
// blocks are written; an engine that ends by itself is reported.
void Session::checkEngines() {
  if (pending.pid > 0) {
    int status = 0;
    if (waitpid(pending.pid, &status, WNOHANG) == pending.pid) {
      const std::string why = pending.shared->message[0] ? pending.shared->message : "it ended";
      resumeFrame = pending.startFrame;
      if (pending.handedOver) outlet.withdraw(pending.ring);
      munmap(pending.shared, sizeof(PlayShared));
      pending = Engine{};
      engineFailed(why, false);
    } else if (pending.shared->state.load() == PlayShared::FAILED) {
      // Its message is written; it ends at once.
    } else if (pending.shared->state.load() != PlayShared::STARTING && !pending.shared->go.exchange(true) &&
               current.pid > 0) {
      // Its first blocks are written while the old engine still plays.
    } else if (pending.shared->go.load() && !pending.handedOver &&
               (current.pid <= 0 || pending.shared->primed.load())) {
      // They go to its ring, and the outlet turns to it between two
      // periods: at once, or for a loop's next round on the frame after
      // the loop's end.
      pending.shared->play.store(true);
      const bool atLoopEnd = pending.afterLoop && current.pid > 0 && loopEnd > current.startFrame;
      outlet.handOver(
          pending.ring,
          atLoopEnd ? static_cast<uint64_t>(loopEnd - current.startFrame) * OutletRing::FRAME_BYTES : 0);
      pending.handedOver = true;
    } else if (pending.handedOver && pending.ring->reading.load()) {
      takeOver();
    }
  }
  if (current.pid > 0) {
    int status = 0;
    if (waitpid(current.pid, &status, WNOHANG) == current.pid) {
      const std::string why = current.shared->message[0] ? current.shared->message
                              : WIFSIGNALED(status)      ? "signal " + std::to_string(WTERMSIG(status))
                                                         : "exit " + std::to_string(WEXITSTATUS(status));
      resumeFrame = current.shared->playedFrame.load();
      munmap(current.shared, sizeof(PlayShared));
      current = Engine{};
      engineFailed(why, true);
    } else if (loopEnd > 0 && pending.pid <= 0 && !current.shared->loopsItself.load() &&
               static_cast<double>(loopEnd - currentFrame()) <
                   (lastFastForward + LOOP_LEAD_SECONDS) * SAMPLE_RATE) {
      // The next round fast-forwards while this one plays, so it is ready
      // when this one reaches the loop's end.
      startEngine(loopStart, true);
    }
  }
  if (serverGone && current.pid <= 0 && pending.pid <= 0 && secondsNow() >= nextReconnect) {
    int64_t from = resumeFrame;
    int32_t bar = 0, beat = 0;
    try {
      if (barAndBeatAt(version.song, version.firstPass, from, &bar, &beat)) from = barFrame(bar, false);
    } catch (const RenderError&) {
      from = 0;  // past the last bar: from the start
    }
    if (loopEnd > 0 && (from < loopStart || from >= loopEnd)) from = loopStart;
    if (outlet.open()) {
      startEngine(from);
    } else {
      nextReconnect = secondsNow() + RECONNECT_SECONDS;
    }
  }
}

int64_t Session::barFrame(int32_t bar, bool end) {
  SongPlace place;
  place.bar = bar;
  return frameOfPlace(place, version.song, version.firstPass, "bar", end);
}

int32_t Session::currentBar() {
  int32_t bar = 1, beat = 1;
  if (!barAndBeatAt(version.song, version.firstPass, placeFrame(), &bar, &beat)) return 0;
  return bar;
}

// A bar back or on; without bars, two seconds.
void Session::jumpBars(int32_t delta) {
  int64_t frame = 0;
  const int32_t bar = currentBar();
  if (bar > 0) {
    try {
      frame = barFrame(bar + delta < 1 ? 1 : bar + delta, false);
    } catch (const RenderError&) {
      return;  // past the last bar
    }
  } else {
    frame = placeFrame() + delta * 2 * SAMPLE_RATE;
    if (frame < 0) frame = 0;
  }
  // Within a loop the jumps stay inside it: past either end is its start.
  if (loopEnd > 0 && (frame < loopStart || frame >= loopEnd)) frame = loopStart;
  startEngine(frame);
}

// A saved change: compiled, and played from the start of the bar playing now.
void Session::reload(const std::string& why) {
  Version next;
  try {
    next = compileVersion(options);
  } catch (const RenderError& error) {
    say(error.message + "\n(" + why + ": not compiled, the playing version goes on)");
    return;
  } catch (const std::exception& error) {
    say(std::string(error.what()) + "\n(" + why + ": not compiled, the playing version goes on)");
    return;
  }
  for (const std::string& warning : next.presets.warnings) say(warning);
  sayPresetChanges(version.presets, next.presets);
  const int32_t bar = currentBar();
  const int64_t frame = placeFrame();
  applyEdits(next);
  version = std::move(next);
  int64_t from = 0;
  if (loopEnd > 0) {
    // The loop's bars in the new version.
    try {
      loopStart =
          frameOfPlace(parseSongPlace(options.loopFrom, "--loop"), version.song, version.firstPass, "--loop");
      loopEnd = frameOfPlace(parseSongPlace(options.loopTo, "--loop"), version.song, version.firstPass,
                             "--loop", true);
    } catch (const RenderError& error) {
      say(error.message);
    }
    from = loopStart;
  } else if (bar > 0) {
    try {
      from = barFrame(bar, false);
    } catch (const RenderError& error) {
      // The new version is shorter: from its start.
      say(why + ": compiled; bar " + std::to_string(bar) + " is gone (" +
          error.message.substr(error.message.find(": ") + 2) + "), playing from bar 1");
      startEngine(0);
      return;
    }
  } else {
    from = frame;
  }
  say(why + ": compiled, playing on from " +
      (loopEnd > 0 ? "the loop's start"
       : bar > 0   ? "bar " + std::to_string(bar)
                   : "the same time"));
  startEngine(from);
}

// A preset file that is gone (deleted, renamed away): its instruments play
// the carried presets again, and the musician is told.
void Session::sayPresetChanges(const PresetSource& before, const PresetSource& after) {
  for (int32_t i = 0; i < PRESET_INSTRUMENTS; ++i) {
    if (before.definedBy[i].empty() || !after.definedBy[i].empty()) continue;
    say("instrument " + std::to_string(i) + ": " + before.definedBy[i] +
        " is gone; it plays the carried preset now");
  }
}

void Session::drawStatus() {
  if (resized) {
    resized = 0;
    columns = terminalColumns();
  }
  if (current.shared) {
    const double now = secondsNow();
    const uint64_t nanos = current.shared->renderNanos.load();
    // A new engine counts from 0 again.
    if (current.pid != measuredPid) {
      measuredPid = current.pid;
      lastRenderTime = 0.0;
      coreShare = 0.0;
    }
    if (lastRenderTime > 0.0 && now > lastRenderTime && nanos >= lastRenderNanos) {
      coreShare = static_cast<double>(nanos - lastRenderNanos) * 1e-9 / (now - lastRenderTime);
    }
    lastRenderNanos = nanos;
    lastRenderTime = now;
  }
  if (!statusLine) return;
  // One column short of the width: a line that fills it wraps on some terminals.
  const std::string text = statusText(columns - 1);
  if (text.empty()) return;
  std::printf("\r\033[K%s", text.c_str());
  std::fflush(stdout);
  statusShown = true;
}

// The status line in at most `width` columns: the parts that matter least
// go first (the processor share, the loudness, the time), and what is left
// is cut at the width.
std::string Session::statusText(int32_t width) {
  std::string forward;
  if (pending.pid > 0 && !pending.afterLoop) {
    const double total = static_cast<double>(pending.startFrame);
    const double done = static_cast<double>(pending.shared->forwardedFrames.load());
    char text[48];
    std::snprintf(text, sizeof text, "fast-forward %3.0f%%", total > 0.0 ? 100.0 * done / total : 100.0);
    forward = text;
  }
  std::vector<std::string> parts;  // most important first
  if (serverGone) {
    parts.push_back("no sound server; waiting for it");
  } else if (!current.shared) {
    if (forward.empty()) return "";
    int32_t bar = 0, beat = 0;
    if (barAndBeatAt(version.song, version.firstPass, pending.startFrame, &bar, &beat))
      parts.push_back("bar " + std::to_string(bar));
    parts.push_back(forward);
  } else {
    PlayShared* shared = current.shared;
    const int64_t frame = currentFrame();
    int32_t bar = 0, beat = 0;
    char place[32] = "";
    if (barAndBeatAt(version.song, version.firstPass, frame, &bar, &beat))
      std::snprintf(place, sizeof place, "bar %3d.%d", bar, beat);
    const double seconds = static_cast<double>(frame) / SAMPLE_RATE;
    char time[24];
    std::snprintf(time, sizeof time, "%d:%06.3f", static_cast<int>(seconds / 60), std::fmod(seconds, 60.0));
    const float lufs = shared->shortTermLufs.load();
    char loudness[24] = "-inf LUFS";
    if (std::isfinite(lufs)) std::snprintf(loudness, sizeof loudness, "%.1f LUFS", static_cast<double>(lufs));
    // One character per instrument: how loud it was since the last line.
    static const char* const LEVELS[LEVEL_STEPS + 1] = {"·", "▁", "▂", "▃", "▄", "▅", "▆", "▇", "█"};
    std::string meters = "[";
    for (int32_t i = 0; i < INSTRUMENT_COUNT; ++i) {
      const uint32_t bits = shared->peaks[i].exchange(0);
      float peak;
      std::memcpy(&peak, &bits, sizeof peak);
      int32_t step = 0;
      if (peak > 0.0f) {
        // The pump's full scale is a mix sample of 32767 / 4000.
        const double db = 20.0 * std::log10(static_cast<double>(peak) * 4000.0 / 32767.0);
        step = db <= LEVEL_FLOOR_DB
                   ? 1
                   : static_cast<int32_t>(1 + (db - LEVEL_FLOOR_DB) / -LEVEL_FLOOR_DB * (LEVEL_STEPS - 1));
        step = step > LEVEL_STEPS ? LEVEL_STEPS : step;
      }
      meters += options.sounding[i] ? LEVELS[step] : "-";
    }
    meters += "]";
    char share[32];
    std::snprintf(share, sizeof share, "synth %3.0f%% of a core", 100.0 * coreShare);
    if (place[0]) parts.push_back(place);
    if (paused) parts.push_back("(paused)");
    if (!forward.empty()) parts.push_back("(" + forward + ")");
    parts.push_back(meters);
    parts.push_back(time);
    parts.push_back(loudness);
    parts.push_back(share);
  }
  // Drops the least important parts until the line fits, then cuts it.
  std::string line;
  for (size_t keep = parts.size(); keep > 0; --keep) {
    line.clear();
    for (size_t i = 0; i < keep; ++i) line += (i ? "  " : "") + parts[i];
    if (columnsOf(line) <= width) return line;
  }
  std::string cut;
  int32_t used = 0;
  for (size_t i = 0; i < line.size() && used < width; ++i) {
    cut += line[i];
    if (i + 1 >= line.size() || (static_cast<unsigned char>(line[i + 1]) & 0xC0) != 0x80) ++used;
  }
  return width > 0 ? cut : std::string();
}

void Session::setUpWatch() {
  watchFd = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
  if (watchFd < 0) {
    say(std::string("vornadel-play: cannot watch files: ") + std::strerror(errno));
    return;
  }
  // Folders, not files: editors save by writing a new file and renaming it.
  std::vector<std::string> folders;
  auto folderOf = [](const std::string& path) {
    const size_t slash = path.rfind('/');
    return slash == std::string::npos ? std::string(".") : path.substr(0, slash);
  };
  folders.push_back(folderOf(options.songPath));
  watchedNames.push_back(options.songPath);
  if (!options.presetPath.empty()) {
    struct stat info {};
    const bool folder = stat(options.presetPath.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
    folders.push_back(folder ? options.presetPath : folderOf(options.presetPath));
    watchedNames.push_back(folder ? options.presetPath + "/*.preset" : options.presetPath);
  }
  for (const std::string& folder : folders) {
    const int wd =
        inotify_add_watch(watchFd, folder.c_str(), IN_CLOSE_WRITE | IN_MOVED_TO | IN_DELETE | IN_MOVED_FROM);
    if (wd < 0) {
      say("vornadel-play: cannot watch " + folder + ": " + std::strerror(errno));
    } else {
      watchFolders[wd] = folder;
    }
  }
}

}  // namespace

namespace {

// Saves of the watched files since the last call; true when there were any.
bool Session::readWatch() {
  if (watchFd < 0) return false;
  alignas(inotify_event) char buffer[8192];
  bool any = false;
  for (;;) {
    const ssize_t n = read(watchFd, buffer, sizeof buffer);
    if (n <= 0) break;
    for (ssize_t at = 0; at < n;) {
      const auto* event = reinterpret_cast<const inotify_event*>(buffer + at);
      at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
      if (event->len == 0) continue;
      const auto folder = watchFolders.find(event->wd);
      if (folder == watchFolders.end()) continue;
      const std::string name = event->name;
      const std::string path = folder->second + "/" + name;
      for (const std::string& watched : watchedNames) {
        const bool folderOfPresets =
            watched.size() > 9 && watched.compare(watched.size() - 9, 9, "/*.preset") == 0;
        const bool matches =
            folderOfPresets
                ? watched.substr(0, watched.size() - 9) == folder->second && isPresetFileName(name)
                : watched == path || (watched.find('/') == std::string::npos && "./" + watched == path);
        if (!matches) continue;
        if (changed.find(path) == std::string::npos) changed += (changed.empty() ? "" : ", ") + path;
        any = true;
      }
    }
  }
  return any;
}

void Session::readKeys() {
  char keys[16];
  const ssize_t n = read(STDIN_FILENO, keys, sizeof keys);
  for (ssize_t i = 0; i < n; ++i) {
    if (keys[i] == 'q' || keys[i] == 'Q') {
      quit = true;
    } else if (keys[i] == ' ') {
      paused = !paused;
      outlet.pause(paused);
      if (current.shared) current.shared->paused.store(paused);
      if (pending.shared) pending.shared->paused.store(paused);
    } else if (keys[i] == '\033' && i + 2 < n && keys[i + 1] == '[' &&
               (keys[i + 2] == 'C' || keys[i + 2] == 'D')) {
      jumpBars(keys[i + 2] == 'C' ? 1 : -1);
      i += 2;
    }
  }
}

int Session::run() {
  int64_t start = 0;
  try {
    if (!options.from.empty()) {
      start = frameOfPlace(parseSongPlace(options.from, "--from"), version.song, version.firstPass, "--from");
    }
    if (!options.loopFrom.empty()) {
      loopStart =
          frameOfPlace(parseSongPlace(options.loopFrom, "--loop"), version.song, version.firstPass, "--loop");
      loopEnd = frameOfPlace(parseSongPlace(options.loopTo, "--loop"), version.song, version.firstPass,
                             "--loop", true);
      if (loopEnd <= loopStart)
        throw RenderError{"--loop " + options.loopFrom + "-" + options.loopTo + ": an empty loop"};
      start = loopStart;
    }
  } catch (const RenderError& error) {
    std::fprintf(stderr, "vornadel-play: %s\n", error.message.c_str());
    return 1;
  }
  // Closing the terminal (SIGHUP) and SIGQUIT end the player as Ctrl-C and
  // SIGTERM do: engines ended, terminal restored.
  struct sigaction action {};
  action.sa_handler = onInterrupt;
  for (int ending : {SIGINT, SIGTERM, SIGHUP, SIGQUIT}) sigaction(ending, &action, nullptr);
  action.sa_handler = onContinue;
  sigaction(SIGCONT, &action, nullptr);
  action.sa_handler = onResize;
  sigaction(SIGWINCH, &action, nullptr);
  action.sa_handler = onStop;
  sigaction(SIGTSTP, &action, nullptr);
  signal(SIGPIPE, SIG_IGN);
  // Keys only from a terminal: stdin from a file or a pipe is not read.
  terminal.enter();
  if (options.watch) setUpWatch();
  say("vornadel-play: " + version.song.name +
      (options.presetPath.empty() ? "" : ", presets " + options.presetPath) +
      (options.watch ? " (watching for saves)" : "") +
      (terminal.active ? "; keys: space pause, left/right a bar, q quit" : ""));
  if (outlet.open()) {
    prepareInstruments();
    startEngine(start);
  } else {
    engineFailed(PLAY_NO_SERVER, false);
  }
  while (!quit && !interrupted) {
    if (continued) {
      // Back from Ctrl-Z (`fg`: the keys again; `bg`: none).
      continued = 0;
      terminal.active = false;
      terminal.enter();
    }
    if (terminal.active && !RawTerminal::inForeground()) terminal.active = false;
    pollfd fds[2] = {{terminal.active ? STDIN_FILENO : -1, POLLIN, 0}, {watchFd, POLLIN, 0}};
    poll(fds, 2, 50);
    if (fds[0].revents & POLLIN) readKeys();
    if (fds[0].revents & (POLLHUP | POLLERR)) terminal.active = false;
    if (readWatch()) settleUntil = secondsNow() + SETTLE_MS * 1e-3;
    if (!changed.empty() && secondsNow() >= settleUntil) {
      const std::string why = "saved " + changed;
      changed.clear();
      reload(why);
    }
    checkEngines();
    if (current.pid <= 0 && pending.pid <= 0 && !options.watch && !serverGone) quit = true;
    if (secondsNow() - lastStatus >= STATUS_INTERVAL_MS * 1e-3) {
      lastStatus = secondsNow();
      drawStatus();
    }
  }
  endEngine(pending);
  endEngine(current);
  clearStatus();
  terminal.leave();
  std::fflush(stdout);
  return exitCode;
}

}  // namespace

int runPlay(const std::vector<std::string>& args) {
  for (const std::string& arg : args) {
    if (arg == "-h" || arg == "--help") {
      std::fputs(USAGE, stdout);
      return 0;
    }
  }
  Options options;
  try {
    options = parseOptions(args);
  } catch (const RenderError& error) {
    std::fprintf(stderr, "vornadel-play: %s\n", error.message.c_str());
    return 2;
  }
  std::optional<Version> version;
  try {
    version = compileVersion(options);
  } catch (const RenderError& error) {
    std::fprintf(stderr, "%s\n", error.message.c_str());
    return 1;
  } catch (const std::exception& error) {
    std::fprintf(stderr, "vornadel-play: %s\n", error.what());
    return 1;
  }
  for (const std::string& warning : version->presets.warnings) std::fprintf(stderr, "%s\n", warning.c_str());
  Session session(options, std::move(*version));
  return session.run();
}
