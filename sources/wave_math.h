// Phase arithmetic shared by the oscillator, its generators and the LFOs.
#pragma once
#include <cstdint>

#include "records/constants.h"
#include "support/floatbits.h"

inline float reducePhase(float phase) { return truncatedRemainder(phase, TWO_PI); }
