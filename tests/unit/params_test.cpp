/*
 * Checks the parameter bank and parameter table: a fresh bank's values, the clamped mapping from
 * position to value, integer rounding of values, choice names against the program's own numbering,
 * and the size and byte check on preset bytes. Values come from a position scaled into each row's
 * minimum to maximum range, and integer values round that result.
 */
#include "records/params.h"

#include <gtest/gtest.h>

#include <vector>

#include "data/preset_data.h"
#include "records/constants.h"
#include "records/preset_bytes.h"
#include "sources/oscillator.h"

TEST(ParamBank, FreshBankSitsAtMinimum) {
  ParamBank bank;
  initParamBank(&bank);
  // value is compared with each row's own minimum, so a fresh bank gives every parameter the
  // lowest value of its range.
  for (int i = 0; i < PARAM_COUNT; ++i) EXPECT_EQ(value(&bank, i), bank.params[i].minimum) << i;
}

TEST(ParamBank, ValueClampsToRange) {
  struct Case {
    float minimum, maximum, position;
    double expected;
  };
  // value = minimum + (maximum − minimum)·position, clamped to the range: −20..20 at 0.5 gives 0,
  // and positions −0.5 and 1.5 clamp to the ends. The first case widens 0.46f to double, as the
  // mapping does.
  const Case cases[] = {{0, 13, 0.46f, 13 * static_cast<double>(0.46f)},
                        {0, 4, 1.0f, 4},
                        {0, 4, 1.5f, 4},
                        {-8, 8, -0.5f, -8},
                        {-20, 20, 0.5f, 0}};
  for (const Case& c : cases) EXPECT_DOUBLE_EQ(paramValue({c.minimum, c.maximum, c.position}), c.expected);
}

TEST(ParamBank, IntegerRounding) {
  struct Case {
    float x;
    int32_t expected;
  };
  // Positive halves round up and negative fractions go down: −0.2 gives −1 and −2.5 gives −3.
  // 0.49999997f must stay 0, which adding 0.5 in float would not give, since that sum rounds to 1.
  const Case cases[] = {{2.5f, 3},
                        {2.49f, 2},
                        {-0.2f, -1},
                        {-2.5f, -3},
                        {-3.0f, -3},
                        {5.98f, 6},
                        {0.0f, 0},
                        {-0.0f, 0},
                        {0.49999997f, 0},
                        {4194303.5f, 4194304},
                        {-4194303.5f, -4194304},
                        {8388607.0f, 8388607},
                        {-8388608.0f, -8388608},
                        {1.0e9f, 1000000000}};
  for (const Case& c : cases) EXPECT_EQ(roundParam(c.x), c.expected) << c.x;
  // 13·0.46 = 5.98 rounds to 6; 4·0.25 = 1 exactly.
  EXPECT_EQ(paramIntValue({0, 13, 0.46f}), 6);
  EXPECT_EQ(paramIntValue({0, 4, 0.25f}), 1);
}

// A choice's names are the numbers the program gives its choices: a preset
// that says `pad` must reach the oscillator as WAVE_PAD.
TEST(ParamTable, ChoiceNamesFollowTheProgramsNumbering) {
  struct Case {
    ParamKind kind;
    int32_t number;
    const char* name;
  };
  const Case cases[] = {{KIND_WAVEFORM, WAVE_OFF, "off"},
                        {KIND_WAVEFORM, WAVE_SAW_DOWN, "saw_down"},
                        {KIND_WAVEFORM, WAVE_PAD, "pad"},
                        {KIND_WAVEFORM, WAVE_TABLE7, "table7"},
                        {KIND_OSC_MODE, OSC_RING, "ring"},
                        {KIND_OSC_MODE, OSC_FM, "fm"},
                        {KIND_SWITCH, 1, "on"},
                        {KIND_ENV_SELECT, 4, "env4"}};
  for (const Case& c : cases) {
    const ParamChoices choices = paramChoices(c.kind);
    // The assert ends the test before names is indexed past its count.
    ASSERT_LT(c.number, choices.count) << c.name;
    EXPECT_STREQ(choices.names[c.number], c.name);
  }
  EXPECT_EQ(paramChoices(KIND_WAVEFORM).count, WAVE_TABLE7 + 1);
  EXPECT_EQ(paramChoices(KIND_CONTINUOUS).count, 0);
  // Every row the program reads as a choice counts its choices from 0.
  for (int i = 0; i < PARAM_COUNT; ++i) {
    // A choice row must start at 0 so its rounded value indexes the names from the first one.
    if (!isChoice(PARAM_TABLE[i].kind)) continue;
    EXPECT_EQ(PARAM_TABLE[i].minimum, 0.0f) << i;
  }
}

// The one check of preset bytes: a table and one instrument's column, the
// first byte above 100 however many follow, and a size that is not the
// expected one (no byte is read then).
TEST(PresetBytes, FaultIsTheSizeOrTheFirstByteAbove100) {
  // Every byte at PRESET_BYTE_MAX passes, both as a whole table and as one PARAM_COUNT column.
  std::vector<uint8_t> table(PRESET_TABLE_SIZE, PRESET_BYTE_MAX);
  EXPECT_FALSE(presetBytesFault(table.data(), table.size(), PRESET_TABLE_SIZE).any());
  EXPECT_FALSE(presetBytesFault(table.data(), PARAM_COUNT, PARAM_COUNT).any());
  table[PRESET_TABLE_SIZE - 1] = 255;
  table[700] = 101;
  // Of the two bad bytes, 101 at 700 and 255 at the end, only the first is reported.
  EXPECT_EQ(presetBytesFault(table.data(), table.size(), PRESET_TABLE_SIZE).badByte, 700);
  // The column check reads only PARAM_COUNT bytes, so the bad bytes further on go unseen.
  EXPECT_FALSE(presetBytesFault(table.data(), PARAM_COUNT, PARAM_COUNT).any());
  const PresetBytesFault shorter = presetBytesFault(table.data(), table.size() - 1, PRESET_TABLE_SIZE);
  EXPECT_TRUE(shorter.wrongSize);
  // With a wrong size no byte is checked, so byte 700 is not reported and badByte stays −1.
  EXPECT_EQ(shorter.badByte, -1);
  // One byte too many is also a wrong size, not only too few.
  EXPECT_TRUE(presetBytesFault(table.data(), PARAM_COUNT + 1, PARAM_COUNT).wrongSize);
}
