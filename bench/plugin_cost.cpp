// Processor time per second of audio of LV2 instruments holding a chord,
// ours beside others, in one host and one run. Every plugin and block size
// gets its own instance; the rounds visit them in turn (each round starting
// one further along), so a busy moment of the machine falls on all of them.
// Only the audio thread's own processor time counts: the worker runs on a
// thread of its own, as in a host.
// Run:  build/native/bench/vornadel_plugin_cost [--seconds S] [--rounds R]
//         [--block N]... [--notes N] [--flush-denormals] [--plugin
//         'LABEL|URI[|preset=FILE][|symbol=value]...']...
// Without --plugin: our pad and lead at 16 voices, then the two plugins of
// docs/performance.md in their default patches.
#include <lilv/lilv.h>
#include <lv2/atom/atom.h>
#include <lv2/midi/midi.h>
#include <time.h>
#include <xmmintrin.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "tests/lv2/direct_host.h"

namespace {

constexpr double RATE_HZ = 44100.0;
constexpr int FIRST_NOTE = 48;  // C3; 16 notes reach D#4
constexpr uint8_t VELOCITY = 100;
constexpr double WARM_UP_S = 1.0;
constexpr size_t ATOM_BYTES = 8192;

struct Setting {
  std::string symbol;
  float value;
};

struct PluginChoice {
  std::string label;
  std::string uri;
  std::string preset;  // a preset file, applied before the settings
  std::vector<Setting> settings;
};

[[noreturn]] void fail(const std::string& message) {
  std::fprintf(stderr, "vornadel_plugin_cost: %s\n", message.c_str());
  std::exit(2);
}

double threadSeconds() {
  timespec t{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) + 1e-9 * static_cast<double>(t.tv_nsec);
}

std::vector<std::string> split(const std::string& text, char by) {
  std::vector<std::string> parts;
  size_t start = 0;
  for (;;) {
    const size_t end = text.find(by, start);
    parts.push_back(text.substr(start, end - start));
    if (end == std::string::npos) return parts;
    start = end + 1;
  }
}

double number(const std::string& text, const char* what) {
  char* end = nullptr;
  const double value = std::strtod(text.c_str(), &end);
  if (text.empty() || *end != '\0' || !(value > 0.0)) fail(std::string("bad ") + what + ": '" + text + "'");
  return value;
}

PluginChoice parseChoice(const std::string& text) {
  const std::vector<std::string> parts = split(text, '|');
  if (parts.size() < 2 || parts[0].empty() || parts[1].empty())
    fail("--plugin wants 'LABEL|URI[|preset=FILE][|symbol=value]...', got '" + text + "'");
  PluginChoice choice{parts[0], parts[1], {}, {}};
  for (size_t i = 2; i < parts.size(); ++i) {
    const size_t eq = parts[i].find('=');
    if (eq == std::string::npos || eq == 0) fail("--plugin: '" + parts[i] + "' is not symbol=value");
    const std::string key = parts[i].substr(0, eq);
    const std::string value = parts[i].substr(eq + 1);
    if (key == "preset") {
      choice.preset = value;
      continue;
    }
    char* end = nullptr;
    const float v = std::strtof(value.c_str(), &end);
    if (value.empty() || *end != '\0') fail("--plugin: '" + parts[i] + "' has no number");
    choice.settings.push_back({key, v});
  }
  return choice;
}

std::vector<PluginChoice> defaultChoices() {
  const std::string presets = VORNADEL_LV2_PRESETS;
  return {parseChoice(std::string("ours, pad|") + lv2port::PLUGIN_URI + "|preset=" + presets +
                      "/06-pad.ttl|polyphony=16"),
          parseChoice(std::string("ours, lead|") + lv2port::PLUGIN_URI + "|preset=" + presets +
                      "/09-lead.ttl|polyphony=16"),
          parseChoice("mda JX10|http://drobilla.net/plugins/mda/JX10"),
          parseChoice("synthv1|http://synthv1.sourceforge.net/lv2")};
}

// The lilv world, the URIs it is asked about and the features every instance gets.
struct Host {
  LilvWorld* world = lilv_world_new();
  UridMap urids;
  LilvNode* audio = lilv_new_uri(world, LILV_URI_AUDIO_PORT);
  LilvNode* control = lilv_new_uri(world, LILV_URI_CONTROL_PORT);
  LilvNode* atom = lilv_new_uri(world, LV2_ATOM__AtomPort);
  LilvNode* input = lilv_new_uri(world, LILV_URI_INPUT_PORT);
  LilvNode* midi = lilv_new_uri(world, LV2_MIDI__MidiEvent);
  LilvNode* cv = lilv_new_uri(world, LV2_CORE__CVPort);
  LilvNode* optional = lilv_new_uri(world, LV2_CORE__connectionOptional);

  Host() {
    lilv_world_load_all(world);  // LV2_PATH: the installed plugins
    for (const char* dir : {VORNADEL_LV2_BUNDLE "/", VORNADEL_LV2_PRESETS "/"}) {
      LilvNode* bundle = lilv_new_file_uri(world, nullptr, dir);
      lilv_world_load_bundle(world, bundle);
      lilv_node_free(bundle);
    }
  }
  ~Host() {
    for (LilvNode* n : {audio, control, atom, input, midi, cv, optional}) lilv_node_free(n);
    lilv_world_free(world);
  }
  Host(const Host&) = delete;
  Host& operator=(const Host&) = delete;
};

// One plugin at one block size, its notes held from the first block on.
class Player {
 public:
  Player(Host& host, const PluginChoice& choice, uint32_t block, int notes)
      : host_(host), label_(choice.label), block_(block), notes_(notes), worker_(true) {
    LilvNode* uri = lilv_new_uri(host.world, choice.uri.c_str());
    plugin_ = lilv_plugins_get_by_uri(lilv_world_get_all_plugins(host.world), uri);
    lilv_node_free(uri);
    if (!plugin_)
      fail(choice.label + ": no LV2 plugin " + choice.uri + " (installed? see docs/performance.md)");
    const LV2_Feature* features[] = {host.urids.feature(), worker_.feature(), nullptr};
    instance_ = lilv_plugin_instantiate(plugin_, RATE_HZ, features);
    if (!instance_) fail(choice.label + ": " + choice.uri + " would not instantiate");
    worker_.attach(lilv_instance_get_handle(instance_),
                   static_cast<const LV2_Worker_Interface*>(
                       lilv_instance_get_extension_data(instance_, LV2_WORKER__interface)));
    connectPorts();
    if (!choice.preset.empty()) applyPreset(choice.preset);
    for (const Setting& s : choice.settings) {
      if (!setControl(s.symbol.c_str(), s.value)) fail(choice.label + ": no control port '" + s.symbol + "'");
    }
    lilv_instance_activate(instance_);
  }
  ~Player() {
    lilv_instance_deactivate(instance_);
    worker_.finish();
    lilv_instance_free(instance_);
  }
  Player(const Player&) = delete;
  Player& operator=(const Player&) = delete;

  const std::string& label() const { return label_; }
  uint32_t block() const { return block_; }

  // Presses the chord, then plays until the attacks are past. Settings
  // that wait for the worker (our pad tables) take over in the block after
  // its answer, so the chord waits for them too.
  void start() {
    fillEvents(false);
    run();
    while (worker_.done() < worker_.started()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    fillEvents(false);
    run();
    fillEvents(true);
    run();
    play(WARM_UP_S);
  }
  // Processor seconds of this thread per second of audio, over about `seconds`.
  double play(double seconds) {
    const auto blocks = static_cast<uint32_t>(std::ceil(seconds * RATE_HZ / block_));
    const double begin = threadSeconds();
    for (uint32_t b = 0; b < blocks; ++b) {
      fillEvents(false);
      run();
    }
    return (threadSeconds() - begin) / (blocks * block_ / RATE_HZ);
  }
  // Whether the chord still sounds: the largest sample of the next block, untimed.
  float peak() {
    fillEvents(false);
    run();
    float peak = 0.0f;
    for (const std::vector<float>& out : outputs_)
      for (float x : out) peak = std::max(peak, std::fabs(x));
    return peak;
  }

 private:
  void connectPorts() {
    const uint32_t count = lilv_plugin_get_num_ports(plugin_);
    controls_.assign(count, 0.0f);
    std::vector<float> mins(count), maxs(count), defaults(count);
    lilv_plugin_get_port_ranges_float(plugin_, mins.data(), maxs.data(), defaults.data());
    for (uint32_t i = 0; i < count; ++i) {
      const LilvPort* port = lilv_plugin_get_port_by_index(plugin_, i);
      const bool in = lilv_port_is_a(plugin_, port, host_.input);
      void* buffer = nullptr;
      if (lilv_port_is_a(plugin_, port, host_.control)) {
        controls_[i] = !std::isnan(defaults[i]) ? defaults[i] : !std::isnan(mins[i]) ? mins[i] : 0.0f;
        buffer = &controls_[i];
      } else if (lilv_port_is_a(plugin_, port, host_.audio)) {
        std::vector<float>& list = (in ? silence_ : outputs_).emplace_back(block_, 0.0f);
        buffer = list.data();
      } else if (lilv_port_is_a(plugin_, port, host_.atom)) {
        std::vector<uint64_t>& b = atoms_.emplace_back(ATOM_BYTES / sizeof(uint64_t), 0);
        buffer = b.data();
        if (in && lilv_port_supports_event(plugin_, port, host_.midi) && !events_) {
          events_ = reinterpret_cast<LV2_Atom_Sequence*>(b.data());
          eventsAt_ = atoms_.size() - 1;
        } else
          atomOutputs_.push_back(reinterpret_cast<LV2_Atom*>(b.data()));
      } else if (!lilv_port_is_a(plugin_, port, host_.cv) &&
                 !lilv_port_has_property(plugin_, port, host_.optional)) {
        fail(label_ + ": port " + std::to_string(i) + " is of a kind this host does not know");
      } else {
        buffer = silence_.emplace_back(block_, 0.0f).data();
      }
      symbols_.emplace_back(lilv_node_as_string(lilv_port_get_symbol(plugin_, port)));
      lilv_instance_connect_port(instance_, i, buffer);
    }
    if (!events_) fail(label_ + ": no MIDI input");
  }

  bool setControl(const char* symbol, float value) {
    for (size_t i = 0; i < symbols_.size(); ++i)
      if (symbols_[i] == symbol) {
        controls_[i] = value;
        return true;
      }
    return false;
  }
  static void setPortValue(const char* symbol, void* self, const void* value, uint32_t size, uint32_t type) {
    // A preset file's integer literals arrive as Int, its decimals as Float.
    auto* player = static_cast<Player*>(self);
    UridMap& u = player->host_.urids;
    if (size == sizeof(float) && type == u.id(LV2_ATOM__Float))
      player->setControl(symbol, *static_cast<const float*>(value));
    else if (size == sizeof(int32_t) && (type == u.id(LV2_ATOM__Int) || type == u.id(LV2_ATOM__Bool)))
      player->setControl(symbol, static_cast<float>(*static_cast<const int32_t*>(value)));
    else if (size == sizeof(double) && type == u.id(LV2_ATOM__Double))
      player->setControl(symbol, static_cast<float>(*static_cast<const double*>(value)));
    else if (size == sizeof(int64_t) && type == u.id(LV2_ATOM__Long))
      player->setControl(symbol, static_cast<float>(*static_cast<const int64_t*>(value)));
    else
      fail(player->label_ + ": the preset's value of '" + symbol + "' is not a number");
  }
  void applyPreset(const std::string& file) {
    LilvState* state = lilv_state_new_from_file(host_.world, host_.urids.map(), nullptr, file.c_str());
    if (!state) fail(label_ + ": cannot read the preset " + file);
    const LV2_Feature* features[] = {host_.urids.feature(), nullptr};
    lilv_state_restore(state, instance_, &Player::setPortValue, this, 0, features);
    lilv_state_free(state);
  }

  void run() {
    worker_.deliver();
    lilv_instance_run(instance_, block_);
  }
  void fillEvents(bool pressNotes) {
    events_->atom.type = host_.urids.id(LV2_ATOM__Sequence);
    events_->atom.size = sizeof(LV2_Atom_Sequence_Body);
    events_->body = {0, 0};
    if (pressNotes)
      for (int n = 0; n < notes_; ++n) {
        // Written through the buffer's own bytes: the sequence header alone has no room.
        uint8_t* at =
            reinterpret_cast<uint8_t*>(atoms_[eventsAt_].data()) + sizeof(LV2_Atom) + events_->atom.size;
        const LV2_Atom_Event head{{0}, {3, host_.urids.id(LV2_MIDI__MidiEvent)}};
        const uint8_t bytes[3] = {LV2_MIDI_MSG_NOTE_ON, static_cast<uint8_t>(FIRST_NOTE + n), VELOCITY};
        std::memcpy(at, &head, sizeof head);
        std::memcpy(at + sizeof head, bytes, 3);
        events_->atom.size += lv2_atom_pad_size(sizeof(LV2_Atom_Event) + 3);
      }
    // An output sequence's size tells the plugin how much room there is.
    for (LV2_Atom* out : atomOutputs_) {
      out->type = host_.urids.id(LV2_ATOM__Chunk);
      out->size = ATOM_BYTES - sizeof(LV2_Atom);
    }
  }

  Host& host_;
  std::string label_;
  uint32_t block_;
  int notes_;
  directhost::Worker worker_;
  const LilvPlugin* plugin_ = nullptr;
  LilvInstance* instance_ = nullptr;
  std::vector<float> controls_;
  std::vector<std::string> symbols_;
  std::deque<std::vector<float>> silence_, outputs_;
  std::deque<std::vector<uint64_t>> atoms_;
  LV2_Atom_Sequence* events_ = nullptr;
  size_t eventsAt_ = 0;
  std::vector<LV2_Atom*> atomOutputs_;
};

}  // namespace

int main(int argc, char** argv) {
  double seconds = 5.0;
  int rounds = 7;
  int notes = 16;
  std::vector<uint32_t> blocks;
  std::vector<PluginChoice> choices;
  bool flush = false;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--flush-denormals") {
      flush = true;
      continue;
    }
    if (i + 1 >= argc) fail("unknown or incomplete option '" + arg + "'");
    const std::string value = argv[++i];
    if (arg == "--seconds")
      seconds = number(value, "--seconds");
    else if (arg == "--rounds")
      rounds = static_cast<int>(number(value, "--rounds"));
    else if (arg == "--notes")
      notes = std::min(static_cast<int>(number(value, "--notes")), 128 - FIRST_NOTE);
    else if (arg == "--block") {
      const double b = number(value, "--block");
      if (b != std::floor(b) || b > directhost::MAX_BLOCK) fail("--block wants 1 to 4096 frames");
      blocks.push_back(static_cast<uint32_t>(b));
    } else if (arg == "--plugin")
      choices.push_back(parseChoice(value));
    else
      fail("unknown option '" + arg + "'");
  }
  if (blocks.empty()) blocks = {128, 4096};
  // Some plugins start a GUI toolkit even without their UI; no display is needed for sound.
  setenv("QT_QPA_PLATFORM", "offscreen", 0);
  if (choices.empty()) choices = defaultChoices();

  // Many hosts run their audio thread with denormals flushed to zero and
  // treated as zero; a plugin that leaves them on pays for them otherwise.
  // Ours sets its own mode for each run, so only the others can differ.
  if (flush) _mm_setcsr(_mm_getcsr() | 0x8040);
  Host host;
  std::vector<std::unique_ptr<Player>> players;
  for (uint32_t block : blocks)
    for (const PluginChoice& choice : choices)
      players.push_back(std::make_unique<Player>(host, choice, block, notes));
  for (auto& p : players) p->start();

  std::vector<std::vector<double>> costs(players.size());
  for (int r = 0; r < rounds; ++r)
    for (size_t k = 0; k < players.size(); ++k) {
      const size_t p = (k + static_cast<size_t>(r)) % players.size();
      costs[p].push_back(players[p]->play(seconds));
    }

  std::printf("%d notes from C3, velocity %d, %d rounds of %.1f s of audio at %.0f Hz%s\n\n", notes, VELOCITY,
              rounds, seconds, RATE_HZ, flush ? ", denormals flushed" : "");
  std::printf(
      "| plugin | block | ms of processor per s of audio, median | lowest to highest | real-time factor | "
      "peak dBFS |\n");
  std::printf("| --- | --- | --- | --- | --- | --- |\n");
  for (size_t p = 0; p < players.size(); ++p) {
    std::vector<double> c = costs[p];
    std::sort(c.begin(), c.end());
    const double median = c[c.size() / 2];
    std::printf("| %s | %u | %.2f | %.2f to %.2f | %.0fx | %.1f |\n", players[p]->label().c_str(),
                players[p]->block(), 1e3 * median, 1e3 * c.front(), 1e3 * c.back(), 1.0 / median,
                20.0 * std::log10(std::max(players[p]->peak(), 1e-9f)));
  }
  return 0;
}
