// The parameter table: name, module number, range and kind of each of the
// 259 parameters. It is the one place parameter names, ranges and the names
// of their choices live.
#pragma once
#include <cstdint>

constexpr int PARAM_COUNT = 259;

// How the program reads a parameter's value, and so how a preset line or a
// plugin port shows it. A choice is a whole number that picks one of a list
// of names (paramChoices); value n is names[n].
enum ParamKind : uint8_t {
  KIND_CONTINUOUS,   // a real value in the parameter's units
  KIND_INTEGER,      // rounded to a whole number (octaves, semitones, voices, milliseconds)
  KIND_VOICE_COUNT,  // polyphony: compared as a real number with the voices sounding
  KIND_SWITCH,       // off, on
  KIND_WAVEFORM,     // oscillator and LFO shapes, numbered as Waveform
  KIND_OSC_MODE,
  KIND_NOISE_MODE,
  KIND_PAD_PROFILE,
  KIND_PAN_LAW,
  KIND_ROUTING,     // the filters in series or in parallel
  KIND_COMBINE,     // how an LFO joins the one before it
  KIND_ENV_SELECT,  // none or one of the four envelopes
  KIND_LFO_SELECT,  // none or one of the four LFOs
};

struct ParamInfo {
  const char* name;  // nullptr for rows that nothing reads
  int32_t block;     // oscillator 0..2, LFO or envelope 1..4; -1 when global
  float minimum;
  float maximum;
  ParamKind kind;
};

extern const ParamInfo PARAM_TABLE[PARAM_COUNT];

struct ParamChoices {
  const char* const* names;
  int32_t count;  // 0 for the kinds that are numbers
};

inline bool isChoice(ParamKind kind) { return kind >= KIND_SWITCH; }
// The names of a choice kind's values, in value order.
ParamChoices paramChoices(ParamKind kind);
