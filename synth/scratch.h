// The 16-byte aligned scratch pair that the effect chain keeps for the
// life of the program (allocated on first use, never on later blocks).
#pragma once
#include <cstdint>

#include "records/constants.h"

// Heap blocks are only 8-byte aligned, so each raw block holds 16 spare
// bytes in front of its BLOCK_SIZE floats plus a little slack.
constexpr int32_t SCRATCH_RAW_BYTES = 1088;

// Frees the old raw blocks if any, allocates two new ones and points each
// scratch entry at the first 16-byte boundary inside its raw block. The
// contents are undefined.
void allocScratchPair(void* raw[2], float* scratch[2]);
