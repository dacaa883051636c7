// The Player's construction, presets, output calls and the dialog procedure.
#include "app/player.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "data/preset_data.h"
#include "platform/ui_log.h"
#include "support/runtime.h"

namespace {

// Players live as long as the process, as the program's one does.
// (A plain array: it outlives the leak check that runs at exit.)
Player* players[32];
// Counts the Players recorded in players; it stops at 32, and later Players are still created and
// returned but not recorded.
int playerCount = 0;
Player& makePlayer(AudioOutput* output) {
  // heapCreate builds the Player around the given output, so each test's RecordingOutput sees the
  // construction-time addSource calls.
  Player* player = heapCreate<Player>(output);
  if (playerCount < 32) players[playerCount++] = player;
  return *player;
}

// An output that notes what the Player asks of it.
struct RecordingOutput : AudioOutput {
  // Records the window and buffer length it was given and reports success, so the Player carries
  // on as if a device had opened.
  bool open(HWND window, int32_t bufferMs) override {
    calls.push_back("open");
    openedWindow = window;
    openedMs = bufferMs;
    return true;
  }
  void addSource(Instrument* source) override { added.push_back(source); }
  bool start() override {
    calls.push_back("start");
    return true;
  }
  void stop() override { calls.push_back("stop"); }
  bool clear() override {
    calls.push_back("clear");
    return true;
  }
  // Method names in call order; addSource is kept apart in added, so calls shows only open, start,
  // stop and clear.
  std::vector<std::string> calls;
  std::vector<Instrument*> added;
  HWND openedWindow = nullptr;
  int32_t openedMs = 0;
};

TEST(Player, ConstructionRegistersTheSixteenInstrumentsInOrder) {
  RecordingOutput output;
  Player& player = makePlayer(&output);
  EXPECT_EQ(player.output, &output);
  // Asserted rather than expected, so the loop below never reads past the end of added.
  ASSERT_EQ(output.added.size(), 16u);
  for (int i = 0; i < 16; ++i) {
    EXPECT_NE(player.instruments[i], nullptr);
    EXPECT_EQ(output.added[i], player.instruments[i]);
  }
  EXPECT_FALSE(player.looping);
  EXPECT_FALSE(player.playing);
  EXPECT_EQ(player.song, nullptr);
  EXPECT_EQ(player.songPosition, 0u);
  EXPECT_EQ(player.songEnd, 0u);
  player.setLooping();
  EXPECT_TRUE(player.looping);
}

TEST(Player, OpensTheOutputOnTheForegroundWindowForOneSecond) {
  RecordingOutput output;
  Player& player = makePlayer(&output);
  player.openOutput();
  EXPECT_EQ(output.calls, std::vector<std::string>{"open"});
  // The Player is expected to pass GetForegroundWindow() and a 1000 ms buffer to open.
  EXPECT_EQ(output.openedWindow, GetForegroundWindow());
  EXPECT_EQ(output.openedMs, 1000);
}

TEST(Player, StartAndStopDoNothingWhenTheyCannot) {
  RecordingOutput output;
  Player& player = makePlayer(&output);
  player.stop();   // nothing plays
  player.start();  // no song
  EXPECT_FALSE(player.playing);
  EXPECT_TRUE(output.calls.empty());

  // Song is value-initialised; only a non-null song pointer matters for the start guard.
  Song song{};
  player.song = &song;
  player.playing = true;  // already playing
  player.start();
  EXPECT_TRUE(output.calls.empty());
  // A null thread shows that start returned before creating the sequencer thread.
  EXPECT_EQ(player.thread, nullptr);
  player.playing = false;
  player.stop();
  EXPECT_TRUE(output.calls.empty());
  // stopRequested staying false shows that stop returned before signalling a thread.
  EXPECT_FALSE(player.stopRequested);
}

TEST(Player, LoadsPresetPositionsIntoTheFirstFourteenInstruments) {
  RecordingOutput output;
  Player& player = makePlayer(&output);
  // position() reads patches[0], so the test cannot run without at least one patch.
  if (player.instruments[0]->patchCount < 1) GTEST_SKIP() << "instruments have no patch yet";
  uint8_t table[PRESET_TABLE_SIZE];
  // i % 101 keeps each byte within 0..100, so positions run from 0 to 1 in steps of 0.01; for
  // example, byte 50 gives 0.5.
  for (int i = 0; i < PRESET_TABLE_SIZE; ++i) table[i] = static_cast<uint8_t>(i % 101);
  player.loadPresets(table);
  auto position = [&](int instrument, int index) {
    return player.instruments[instrument]->patches[0]->params->params[index].position;
  };
  // Instrument 14 lies past the preset instruments, so loadPresets must leave it as it was.
  const float before14 = position(14, 7);
  for (int index : {0, 1, 100, 258}) {
    for (int instrument = 0; instrument < PRESET_INSTRUMENTS; ++instrument) {
      // The table is interleaved by parameter: the byte for parameter 3 of instrument 2 is at
      // PRESET_INSTRUMENTS * 3 + 2.
      const uint8_t byte = table[PRESET_INSTRUMENTS * index + instrument];
      EXPECT_EQ(position(instrument, index), static_cast<float>(byte) * 0.01f) << index << " " << instrument;
    }
  }
  table[PRESET_INSTRUMENTS * 3 + 2] = 50;
  table[PRESET_INSTRUMENTS * 4 + 2] = 100;
  player.loadPresets(table);
  EXPECT_EQ(position(2, 3), 0.5f);
  EXPECT_EQ(position(2, 4), 1.0f);
  EXPECT_EQ(position(14, 7), before14);
  // Instrument 15 is also untouched and stays at its minimum position of 0.
  EXPECT_EQ(position(15, 7), 0.0f);
}

TEST(DialogProc, StopAndTheCloseBoxEndTheDialogNothingElseDoes) {
  // An arbitrary handle that is never dereferenced here; it is only compared with the handle
  // EndDialog logged.
  HWND dialog = reinterpret_cast<HWND>(uintptr_t{0x4242});
  const struct {
    const char* name;
    UINT message;
    WPARAM wParam;
    INT_PTR handled;
    // handled is dialogProc's return value: TRUE for the close box and IDOK, FALSE otherwise.
    INT_PTR ended;  // -1: EndDialog not called
  } cases[] = {
      {"close box", WM_CLOSE, 0, TRUE, IDCANCEL},
      {"Stop clicked", WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED), TRUE, IDOK},
      {"IDOK, other notification", WM_COMMAND, MAKEWPARAM(IDOK, 5), TRUE, IDOK},
      {"Esc", WM_COMMAND, MAKEWPARAM(IDCANCEL, 0), FALSE, -1},
      {"other command", WM_COMMAND, MAKEWPARAM(0x101, 0), FALSE, -1},
      {"init", WM_INITDIALOG, 0, FALSE, -1},
      {"paint", 0x000F, 0, FALSE, -1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The log is cleared before each case, so any entry found belongs to that case's message.
    endDialogLog().clear();
    EXPECT_EQ(dialogProc(dialog, c.message, c.wParam, 0), c.handled);
    if (c.ended < 0) {
      EXPECT_TRUE(endDialogLog().empty());
    } else {
      ASSERT_EQ(endDialogLog().size(), 1u);
      EXPECT_EQ(endDialogLog()[0].dialog, dialog);
      EXPECT_EQ(endDialogLog()[0].result, c.ended);
    }
  }
}

}  // namespace
