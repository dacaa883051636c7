// Placeholder bodies so the tree links while this area is being written; delete when it lands.
#include "sources/generators.h"
#include "sources/noise.h"
#include "sources/oscillator.h"

void initTwoOverPi() { }
void buildWaveTables() { }
float bandTableEntry(int32_t /*band*/, int32_t /*index*/) { return {}; }
void genSine(float* /*phase*/, float /*inc*/, const void* /*extra*/, int32_t /*count*/, float* /*out*/, uint8_t /*ring*/, float /*drive*/, GainRamp* /*ramp*/) { }
void genSawUp(float* /*phase*/, float /*inc*/, const void* /*extra*/, int32_t /*count*/, float* /*out*/, uint8_t /*ring*/, float /*drive*/, GainRamp* /*ramp*/) { }
void genSawDown(float* /*phase*/, float /*inc*/, const void* /*extra*/, int32_t /*count*/, float* /*out*/, uint8_t /*ring*/, float /*drive*/, GainRamp* /*ramp*/) { }
void genPulse(float* /*phase*/, float /*inc*/, const void* /*extra*/, int32_t /*count*/, float* /*out*/, uint8_t /*ring*/, float /*drive*/, GainRamp* /*ramp*/) { }
void genTriangle(float* /*phase*/, float /*inc*/, const void* /*extra*/, int32_t /*count*/, float* /*out*/, uint8_t /*ring*/, float /*drive*/, GainRamp* /*ramp*/) { }
void genPad(float* /*phase*/, float /*inc*/, const void* /*extra*/, int32_t /*count*/, float* /*out*/, uint8_t /*ring*/, float /*drive*/, GainRamp* /*ramp*/) { }
void genBand(float* /*phase*/, float /*inc*/, const void* /*extra*/, int32_t /*count*/, float* /*out*/, uint8_t /*ring*/, float /*drive*/, GainRamp* /*ramp*/) { }
void fmSine(float* /*phase*/, float /*inc*/, const void* /*extra*/, float /*depth*/, int32_t /*count*/, float* /*out*/, float /*drive*/, GainRamp* /*ramp*/) { }
void fmSawUp(float* /*phase*/, float /*inc*/, const void* /*extra*/, float /*depth*/, int32_t /*count*/, float* /*out*/, float /*drive*/, GainRamp* /*ramp*/) { }
void fmSawDown(float* /*phase*/, float /*inc*/, const void* /*extra*/, float /*depth*/, int32_t /*count*/, float* /*out*/, float /*drive*/, GainRamp* /*ramp*/) { }
void fmPulse(float* /*phase*/, float /*inc*/, const void* /*extra*/, float /*depth*/, int32_t /*count*/, float* /*out*/, float /*drive*/, GainRamp* /*ramp*/) { }
void fmTriangle(float* /*phase*/, float /*inc*/, const void* /*extra*/, float /*depth*/, int32_t /*count*/, float* /*out*/, float /*drive*/, GainRamp* /*ramp*/) { }
void fmPad(float* /*phase*/, float /*inc*/, const void* /*extra*/, float /*depth*/, int32_t /*count*/, float* /*out*/, float /*drive*/, GainRamp* /*ramp*/) { }
void fmBand(float* /*phase*/, float /*inc*/, const void* /*extra*/, float /*depth*/, int32_t /*count*/, float* /*out*/, float /*drive*/, GainRamp* /*ramp*/) { }
double sineAt(float /*phase*/) { return {}; }
double sawUpAt(float /*phase*/) { return {}; }
double sawDownAt(float /*phase*/) { return {}; }
double pulseAt(float /*width*/, float /*phase*/) { return {}; }
double triangleAt(float /*phase*/) { return {}; }
double bandAt(int32_t /*band*/, float /*phase*/) { return {}; }
void buildNoiseTable() { }
void buildPhaseTable() { }
void initNoiseModule(NoiseModule* /*module*/, Patch* /*patch*/) { }
bool noiseFinished(const NoiseModule* /*module*/, const Voice* /*voice*/) { return {}; }
bool renderNoise(NoiseModule* /*module*/, const Voice* /*voice*/, NoiseState* /*state*/, StereoBlock /*block*/) { return {}; }
void initOscillatorModule(OscillatorModule* /*module*/, int32_t /*k*/, Patch* /*patch*/) { }
void startNote(const OscillatorModule* /*module*/, OscillatorState* /*state*/) { }
bool isSilent(const OscillatorModule* /*module*/, const Voice* /*voice*/, const OscillatorState* /*state*/) { return {}; }
void prepareChannel(const OscillatorModule* /*module*/, const Voice* /*voice*/, OscillatorState* /*state*/, Channel /*channel*/,
                    float /*panSpread*/, float /*detuneSpread*/) { }
bool render(OscillatorModule* /*module*/, OscillatorState* /*state*/, float* /*block*/, int32_t /*sampleRate*/) { return {}; }
void commitChannel(OscillatorState* /*state*/, Channel /*channel*/) { }
float* sineTable = nullptr;
int32_t waveTableUsers = 0;
float TWO_OVER_PI = 0.0f;
float* noiseTable = nullptr;
float* phaseTable = nullptr;
int32_t phaseIndex = 0;
