/*
 * Fills and edits a ParamBank: each parameter takes its range from PARAM_TABLE, then positions are
 * written directly, from a target value, or from a preset column of bytes that presetBytesFault
 * can check first.
 */
#include "records/params.h"

#include "data/preset_data.h"
#include "records/preset_bytes.h"

void initParamBank(ParamBank* bank) {
  for (int i = 0; i < PARAM_COUNT; ++i) {
    bank->params[i].minimum = PARAM_TABLE[i].minimum;
    bank->params[i].maximum = PARAM_TABLE[i].maximum;
    bank->params[i].position = 0.0f;
  }
}

int32_t roundParamWide(float x) {
  const float whole = __builtin_truncf(x);
  const float fraction = x - whole;
  // Ties go away from zero only for positives: 2.5 has fraction 0.5 and gives 3, while -2.5 has
  // fraction -0.5 and floors to -3.
  return static_cast<int32_t>(fraction >= 0.5f ? __builtin_ceilf(x) : __builtin_floorf(x));
}

void setPosition(ParamBank* bank, int32_t index, float position) { bank->params[index].position = position; }

void setPositionForValue(ParamBank* bank, int32_t index, double target) {
  const Param& p = bank->params[index];
  // With range 0..10, target 5 gives position 0.5.
  setPosition(bank, index, static_cast<float>((target - p.minimum) / (p.maximum - p.minimum)));
}

void loadPresetColumn(ParamBank* bank, const uint8_t* table, int32_t column) {
  for (int32_t index = 0; index < PARAM_COUNT; ++index)
    setPosition(bank, index, presetPosition(table[PRESET_INSTRUMENTS * index + column]));
}

PresetBytesFault presetBytesFault(const uint8_t* bytes, size_t size, size_t expected) {
  PresetBytesFault fault;
  fault.wrongSize = size != expected;
  // A wrong size skips the byte scan, so badByte stays -1.
  for (size_t i = 0; i < size && !fault.wrongSize; ++i) {
    if (bytes[i] > PRESET_BYTE_MAX) {
      fault.badByte = static_cast<int64_t>(i);
      break;
    }
  }
  return fault;
}
