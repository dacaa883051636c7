// Phase arithmetic shared by the oscillator, its generators and the LFOs.
#pragma once
#include <cstdint>

#include "support/floatbits.h"

#include "records/constants.h"

inline float reducePhase(float phase) { return truncatedRemainder(phase, TWO_PI); }
