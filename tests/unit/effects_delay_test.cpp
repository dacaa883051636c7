#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <vector>

#include "dsp/delay.h"
#include "effects_fixture.h"

namespace {

struct DelayRig {
  Patch* patch;
  DelayModule module{};
  DelayState state{};
  TestBlock input;
  TestBlock output;

  // Times in whole milliseconds (positions of the 0..1000 range), feedback position.
  DelayRig(int leftMs, int rightMs, float feedback)
      : patch(makePatch({{param::DELAY_LEFT_MS, leftMs / 1000.0f},
                         {param::DELAY_RIGHT_MS, rightMs / 1000.0f},
                         {param::DELAY_FEEDBACK, feedback}})) {
    initDelayModule(&module, patch);
    initDelayState(&state);
  }
  ~DelayRig() {
    heapFree(state.lineLeft);
    heapFree(state.lineRight);
  }
  void run() {
    prepareDelay(&module, &state, 44100);
    processDelay(output.pair(), input.pair(), &module, &state);
  }
};

TEST(Delay, PrepareMakesFourSecondLinesOnce) {
  DelayRig rig(10, 10, 0.5f);
  prepareDelay(&rig.module, &rig.state, 44100);
  EXPECT_EQ(rig.module.sampleRate, 44100);
  EXPECT_EQ(rig.state.capacity, 176400);
  ASSERT_NE(rig.state.lineLeft, nullptr);
  EXPECT_EQ(rig.state.lineLeft[176399], 0.0f);
  EXPECT_EQ(rig.state.writeLeft, 0);
  EXPECT_EQ(rig.state.readRight, 1);
  float* line = rig.state.lineLeft;
  rig.state.writeLeft = 17;
  prepareDelay(&rig.module, &rig.state, 44100);
  EXPECT_EQ(rig.state.lineLeft, line);
  EXPECT_EQ(rig.state.writeLeft, 17);
}

TEST(Delay, ImpulseEchoesAtLMinusOneThenEveryL) {
  // 10 ms at 44100 Hz: L = 441. The right channel has its own time and stays silent.
  DelayRig rig(10, 23, 0.5f);
  const std::map<int, float> echoes = {{0, 1.0f}, {440, 0.5f}, {881, 0.25f}, {1322, 0.125f}};
  rig.input.left[0] = 1.0f;
  for (int b = 0; b < 6; ++b) {
    rig.run();
    for (int i = 0; i < BLOCK_SIZE; ++i) {
      const int frame = b * BLOCK_SIZE + i;
      const auto echo = echoes.find(frame);
      ASSERT_EQ(rig.output.left[i], echo == echoes.end() ? 0.0f : echo->second) << frame;
      ASSERT_EQ(rig.output.right[i], 0.0f) << frame;
    }
    rig.input.fill(0.0f, 0.0f);
  }
}

TEST(Delay, ZeroMillisecondsReadsTheValueJustWritten) {
  // L = 0: both indices settle at 0, so y = x + g (x + previous line[0]).
  DelayRig rig(0, 0, 0.5f);
  rig.input.fill(1.0f, 0.0f);
  rig.run();
  const float expected[] = {1.0f, 1.75f, 1.875f, 1.9375f};
  for (int i = 0; i < 4; ++i) EXPECT_EQ(rig.output.left[i], expected[i]) << i;
  EXPECT_EQ(rig.state.writeLeft, 0);
  EXPECT_EQ(rig.state.readLeft, 0);
}

TEST(Delay, NoFeedbackPassesTheInput) {
  DelayRig rig(7, 300, 0.0f);
  TestSignal signal;
  for (int b = 0; b < 4; ++b) {
    signal.fill(rig.input, 0.9f);
    rig.run();
    for (int i = 0; i < BLOCK_SIZE; ++i) {
      ASSERT_EQ(rig.output.left[i], rig.input.left[i]);
      ASSERT_EQ(rig.output.right[i], rig.input.right[i]);
    }
  }
}

// The line frame by frame, written out plainly: what the block loop must equal
// bit for bit, however it groups the frames.
struct ReferenceLine {
  std::vector<float> line = std::vector<float>(176400, 0.0f);
  uint32_t w = 0, r = 1;
  float frame(float x, uint32_t length, float feedback) {
    const double v = static_cast<double>(feedback) * (static_cast<double>(line[w]) + x);
    float stored = static_cast<float>(v);
    uint32_t bits;
    std::memcpy(&bits, &stored, sizeof bits);
    if ((bits & 0x7F800000u) == 0) stored = 0.0f;
    line[w] = stored;
    const float y = x + line[r];
    if (++w >= length) w = 0;
    if (++r >= length) r = 0;
    return y;
  }
};

TEST(Delay, BlocksEqualFrameByFrameThroughWrapsAndTimeChanges) {
  // Times that wrap inside blocks, the 0 ms line, a read one slot ahead of the
  // write (1 ms = 44 slots, shorter than a block), and times shrinking below the
  // current indices. Input with subnormal products, zeros and large values.
  const int times[][2] = {{10, 3}, {1, 0}, {7, 1000}, {0, 2}, {999, 5}, {3, 3}, {250, 1}};
  DelayRig rig(times[0][0], times[0][1], 0.93f);
  ReferenceLine left, right;
  TestSignal signal;
  for (int b = 0; b < 120; ++b) {
    const int* t = times[(b / 6) % 7];
    setPosition(rig.patch->params, param::DELAY_LEFT_MS, t[0] / 1000.0f);
    setPosition(rig.patch->params, param::DELAY_RIGHT_MS, t[1] / 1000.0f);
    signal.fill(rig.input, b % 3 == 0 ? 1e-38f : 0.9f);
    if (b % 5 == 0) rig.input.left[b % BLOCK_SIZE] = 3.0e5f;
    if (b % 7 == 0) rig.input.fill(0.0f, -0.0f);
    if (b == 54) {
      // A read index just behind the write index: it meets slots written a
      // moment earlier in the same block.
      rig.state.writeLeft = 100;
      rig.state.readLeft = 98;
      left.w = 100;
      left.r = 98;
    }
    rig.run();
    const uint32_t lengthLeft = static_cast<uint32_t>(t[0]) * 441u / 10u;
    const uint32_t lengthRight = static_cast<uint32_t>(t[1]) * 441u / 10u;
    for (int i = 0; i < BLOCK_SIZE; ++i) {
      const float expectLeft = left.frame(rig.input.left[i], lengthLeft, 0.93f);
      const float expectRight = right.frame(rig.input.right[i], lengthRight, 0.93f);
      ASSERT_EQ(std::memcmp(&rig.output.left[i], &expectLeft, sizeof(float)), 0) << b << " " << i;
      ASSERT_EQ(std::memcmp(&rig.output.right[i], &expectRight, sizeof(float)), 0) << b << " " << i;
    }
  }
}

}  // namespace
