// Ranges are single-precision floats; 0.01f and 0.1f are the float values of 0.01 and 0.1.
#include "data/param_table.h"

// Row n describes parameter n, and the trailing number on each row is that n, so inserting or
// moving a row renumbers every row after it. PARAM_COUNT fixes the size: an extra row fails to
// compile, and a missing one leaves a zero-filled row at the end. Each oscillator has a run of 23
// rows (17..39, 40..62, 63..85), so the same field sits 23 rows apart across oscillators:
// osc_level is 17 + 9 = 26, then 49 and 72. Rows whose name is nullptr still carry a range and a
// kind.
const ParamInfo PARAM_TABLE[PARAM_COUNT] = {
    {"volume", -1, -20.0f, 20.0f, KIND_CONTINUOUS},             // 0
    {"flt_routing", -1, 0.0f, 1.0f, KIND_ROUTING},              // 1
    {"polyphony", -1, 1.0f, 16.0f, KIND_VOICE_COUNT},           // 2
    {"glide_time", -1, 0.0f, 1.0f, KIND_CONTINUOUS},            // 3
    {"unison_detune", -1, 0.0f, 1.0f, KIND_CONTINUOUS},         // 4
    {"unison_voices", -1, 1.0f, 9.0f, KIND_INTEGER},            // 5
    {nullptr, -1, 0.0f, 11.0f, KIND_CONTINUOUS},                // 6
    {nullptr, -1, 0.0f, 1.0f, KIND_CONTINUOUS},                 // 7
    {nullptr, -1, 0.0f, 1.0f, KIND_CONTINUOUS},                 // 8
    {nullptr, -1, 0.0f, 1.0f, KIND_CONTINUOUS},                 // 9
    {nullptr, -1, 0.0f, 1.0f, KIND_CONTINUOUS},                 // 10
    {nullptr, -1, 0.0f, 1.0f, KIND_CONTINUOUS},                 // 11
    {nullptr, -1, 0.0f, 1.0f, KIND_CONTINUOUS},                 // 12
    {nullptr, -1, 0.0f, 1.0f, KIND_CONTINUOUS},                 // 13
    {nullptr, -1, 0.0f, 1.0f, KIND_CONTINUOUS},                 // 14
    {nullptr, -1, 0.0f, 1.0f, KIND_CONTINUOUS},                 // 15
    {nullptr, -1, 0.0f, 1.0f, KIND_CONTINUOUS},                 // 16
    {"osc_mode", 0, 0.0f, 2.0f, KIND_OSC_MODE},                 // 17
    {"osc_waveform", 0, 0.0f, 13.0f, KIND_WAVEFORM},            // 18
    {"osc_drive", 0, 1.0f, 10.0f, KIND_CONTINUOUS},             // 19
    {"osc_pulse_width", 0, 0.01f, 0.5f, KIND_CONTINUOUS},       // 20
    {"osc_pwm_rate", 0, 0.0f, 2.0f, KIND_CONTINUOUS},           // 21
    {"osc_phase_left", 0, 0.0f, 1.0f, KIND_CONTINUOUS},         // 22
    {"osc_phase_right", 0, 0.0f, 1.0f, KIND_CONTINUOUS},        // 23
    {"osc_pad_harmonics", 0, 0.0f, 10.0f, KIND_CONTINUOUS},     // 24
    {"osc_fm_depth", 0, 0.0f, 3.0f, KIND_CONTINUOUS},           // 25
    {"osc_level", 0, 0.0f, 1.0f, KIND_CONTINUOUS},              // 26
    {"osc_level_lfo", 0, 0.0f, 4.0f, KIND_LFO_SELECT},          // 27
    {"osc_level_env", 0, 0.0f, 4.0f, KIND_ENV_SELECT},          // 28
    {"osc_fixed_pitch", 0, 0.0f, 100.0f, KIND_CONTINUOUS},      // 29
    {"osc_pitch_lfo", 0, 0.0f, 4.0f, KIND_LFO_SELECT},          // 30
    {"osc_pitch_env", 0, 0.0f, 4.0f, KIND_ENV_SELECT},          // 31
    {"osc_octave", 0, -8.0f, 8.0f, KIND_INTEGER},               // 32
    {"osc_semitone", 0, -12.0f, 12.0f, KIND_INTEGER},           // 33
    {"osc_fine_left", 0, -1.0f, 1.0f, KIND_CONTINUOUS},         // 34
    {"osc_fine_right", 0, -1.0f, 1.0f, KIND_CONTINUOUS},        // 35
    {"osc_pan", 0, 0.0f, 1.0f, KIND_CONTINUOUS},                // 36
    {"osc_pan_law", 0, 0.0f, 1.0f, KIND_PAN_LAW},               // 37
    {"osc_pan_lfo", 0, 0.0f, 4.0f, KIND_LFO_SELECT},            // 38
    {"osc_pan_env", 0, 0.0f, 4.0f, KIND_ENV_SELECT},            // 39
    {"osc_mode", 1, 0.0f, 2.0f, KIND_OSC_MODE},                 // 40
    {"osc_waveform", 1, 0.0f, 13.0f, KIND_WAVEFORM},            // 41
    {"osc_drive", 1, 1.0f, 10.0f, KIND_CONTINUOUS},             // 42
    {"osc_pulse_width", 1, 0.01f, 0.5f, KIND_CONTINUOUS},       // 43
    {"osc_pwm_rate", 1, 0.0f, 2.0f, KIND_CONTINUOUS},           // 44
    {"osc_phase_left", 1, 0.0f, 1.0f, KIND_CONTINUOUS},         // 45
    {"osc_phase_right", 1, 0.0f, 1.0f, KIND_CONTINUOUS},        // 46
    {"osc_pad_harmonics", 1, 0.0f, 10.0f, KIND_CONTINUOUS},     // 47
    {"osc_fm_depth", 1, 0.0f, 3.0f, KIND_CONTINUOUS},           // 48
    {"osc_level", 1, 0.0f, 1.0f, KIND_CONTINUOUS},              // 49
    {"osc_level_lfo", 1, 0.0f, 4.0f, KIND_LFO_SELECT},          // 50
    {"osc_level_env", 1, 0.0f, 4.0f, KIND_ENV_SELECT},          // 51
    {"osc_fixed_pitch", 1, 0.0f, 100.0f, KIND_CONTINUOUS},      // 52
    {"osc_pitch_lfo", 1, 0.0f, 4.0f, KIND_LFO_SELECT},          // 53
    {"osc_pitch_env", 1, 0.0f, 4.0f, KIND_ENV_SELECT},          // 54
    {"osc_octave", 1, -8.0f, 8.0f, KIND_INTEGER},               // 55
    {"osc_semitone", 1, -12.0f, 12.0f, KIND_INTEGER},           // 56
    {"osc_fine_left", 1, -1.0f, 1.0f, KIND_CONTINUOUS},         // 57
    {"osc_fine_right", 1, -1.0f, 1.0f, KIND_CONTINUOUS},        // 58
    {"osc_pan", 1, 0.0f, 1.0f, KIND_CONTINUOUS},                // 59
    {"osc_pan_law", 1, 0.0f, 1.0f, KIND_PAN_LAW},               // 60
    {"osc_pan_lfo", 1, 0.0f, 4.0f, KIND_LFO_SELECT},            // 61
    {"osc_pan_env", 1, 0.0f, 4.0f, KIND_ENV_SELECT},            // 62
    {"osc_mode", 2, 0.0f, 2.0f, KIND_OSC_MODE},                 // 63
    {"osc_waveform", 2, 0.0f, 13.0f, KIND_WAVEFORM},            // 64
    {"osc_drive", 2, 1.0f, 10.0f, KIND_CONTINUOUS},             // 65
    {"osc_pulse_width", 2, 0.01f, 0.5f, KIND_CONTINUOUS},       // 66
    {"osc_pwm_rate", 2, 0.0f, 2.0f, KIND_CONTINUOUS},           // 67
    {"osc_phase_left", 2, 0.0f, 1.0f, KIND_CONTINUOUS},         // 68
    {"osc_phase_right", 2, 0.0f, 1.0f, KIND_CONTINUOUS},        // 69
    {"osc_pad_harmonics", 2, 0.0f, 10.0f, KIND_CONTINUOUS},     // 70
    {"osc_fm_depth", 2, 0.0f, 3.0f, KIND_CONTINUOUS},           // 71
    {"osc_level", 2, 0.0f, 1.0f, KIND_CONTINUOUS},              // 72
    {"osc_level_lfo", 2, 0.0f, 4.0f, KIND_LFO_SELECT},          // 73
    {"osc_level_env", 2, 0.0f, 4.0f, KIND_ENV_SELECT},          // 74
    {"osc_fixed_pitch", 2, 0.0f, 100.0f, KIND_CONTINUOUS},      // 75
    {"osc_pitch_lfo", 2, 0.0f, 4.0f, KIND_LFO_SELECT},          // 76
    {"osc_pitch_env", 2, 0.0f, 4.0f, KIND_ENV_SELECT},          // 77
    {"osc_octave", 2, -8.0f, 8.0f, KIND_INTEGER},               // 78
    {"osc_semitone", 2, -12.0f, 12.0f, KIND_INTEGER},           // 79
    {"osc_fine_left", 2, -1.0f, 1.0f, KIND_CONTINUOUS},         // 80
    {"osc_fine_right", 2, -1.0f, 1.0f, KIND_CONTINUOUS},        // 81
    {"osc_pan", 2, 0.0f, 1.0f, KIND_CONTINUOUS},                // 82
    {"osc_pan_law", 2, 0.0f, 1.0f, KIND_PAN_LAW},               // 83
    {"osc_pan_lfo", 2, 0.0f, 4.0f, KIND_LFO_SELECT},            // 84
    {"osc_pan_env", 2, 0.0f, 4.0f, KIND_ENV_SELECT},            // 85
    {"noise_mode", -1, 0.0f, 6.0f, KIND_NOISE_MODE},            // 86
    {"noise_level", -1, 0.0f, 1.0f, KIND_CONTINUOUS},           // 87
    {"noise_level_lfo", -1, 0.0f, 4.0f, KIND_LFO_SELECT},       // 88
    {"noise_level_env", -1, 0.0f, 4.0f, KIND_ENV_SELECT},       // 89
    {"noise_pan", -1, 0.0f, 1.0f, KIND_CONTINUOUS},             // 90
    {"noise_pan_law", -1, 0.0f, 1.0f, KIND_PAN_LAW},            // 91
    {"noise_pan_lfo", -1, 0.0f, 4.0f, KIND_LFO_SELECT},         // 92
    {"noise_pan_env", -1, 0.0f, 4.0f, KIND_ENV_SELECT},         // 93
    {"ignore_notes", -1, 0.0f, 3.0f, KIND_SWITCH},              // 94
    {nullptr, -1, 1.0f, 8.0f, KIND_CONTINUOUS},                 // 95
    {nullptr, -1, 40.0f, 300.0f, KIND_CONTINUOUS},              // 96
    {nullptr, -1, 0.0f, 1.0f, KIND_CONTINUOUS},                 // 97
    {nullptr, -1, 1.0f, 32.0f, KIND_CONTINUOUS},                // 98
    {nullptr, -1, 0.0f, 1.0f, KIND_CONTINUOUS},                 // 99
    {nullptr, -1, 0.0f, 3.0f, KIND_CONTINUOUS},                 // 100
    {nullptr, -1, 1.0f, 16.0f, KIND_CONTINUOUS},                // 101
    {nullptr, -1, 0.0f, 2.0f, KIND_CONTINUOUS},                 // 102
    {nullptr, -1, 0.0f, 1.0f, KIND_CONTINUOUS},                 // 103
    {nullptr, -1, 0.0f, 1.0f, KIND_CONTINUOUS},                 // 104
    {nullptr, -1, 0.0f, 1.0f, KIND_CONTINUOUS},                 // 105
    {nullptr, -1, 0.0f, 1.0f, KIND_CONTINUOUS},                 // 106
    {nullptr, -1, 0.0f, 1.0f, KIND_CONTINUOUS},                 // 107
    {nullptr, -1, 0.0f, 1.0f, KIND_CONTINUOUS},                 // 108
    {nullptr, -1, 0.0f, 1.0f, KIND_CONTINUOUS},                 // 109
    {nullptr, -1, 0.0f, 1.0f, KIND_CONTINUOUS},                 // 110
    {nullptr, -1, 0.0f, 1.0f, KIND_CONTINUOUS},                 // 111
    {nullptr, -1, 0.0f, 1.0f, KIND_CONTINUOUS},                 // 112
    {nullptr, -1, 0.0f, 1.0f, KIND_CONTINUOUS},                 // 113
    {nullptr, -1, 0.0f, 1.0f, KIND_CONTINUOUS},                 // 114
    {nullptr, -1, 0.0f, 1.0f, KIND_CONTINUOUS},                 // 115
    {nullptr, -1, 0.0f, 1.0f, KIND_CONTINUOUS},                 // 116
    {nullptr, -1, 0.0f, 1.0f, KIND_CONTINUOUS},                 // 117
    {nullptr, -1, 0.0f, 1.0f, KIND_CONTINUOUS},                 // 118
    {nullptr, -1, 0.0f, 1.0f, KIND_CONTINUOUS},                 // 119
    {nullptr, -1, 0.0f, 1.0f, KIND_CONTINUOUS},                 // 120
    {nullptr, -1, 0.0f, 1.0f, KIND_CONTINUOUS},                 // 121
    {nullptr, -1, 0.0f, 1.0f, KIND_CONTINUOUS},                 // 122
    {nullptr, -1, 0.0f, 1.0f, KIND_CONTINUOUS},                 // 123
    {nullptr, -1, 0.0f, 1.0f, KIND_CONTINUOUS},                 // 124
    {nullptr, -1, 0.0f, 1.0f, KIND_CONTINUOUS},                 // 125
    {nullptr, -1, 0.0f, 1.0f, KIND_CONTINUOUS},                 // 126
    {nullptr, -1, 0.0f, 1.0f, KIND_CONTINUOUS},                 // 127
    {nullptr, -1, 0.0f, 1.0f, KIND_CONTINUOUS},                 // 128
    {nullptr, -1, 0.0f, 1.0f, KIND_CONTINUOUS},                 // 129
    {nullptr, -1, 0.0f, 1.0f, KIND_CONTINUOUS},                 // 130
    {nullptr, -1, 0.0f, 1.0f, KIND_CONTINUOUS},                 // 131
    {nullptr, -1, 0.0f, 1.0f, KIND_CONTINUOUS},                 // 132
    {nullptr, -1, 0.0f, 1.0f, KIND_CONTINUOUS},                 // 133
    {nullptr, -1, 0.0f, 1.0f, KIND_CONTINUOUS},                 // 134
    {nullptr, -1, 0.0f, 1.0f, KIND_CONTINUOUS},                 // 135
    {"lfo_shape", 1, 0.0f, 13.0f, KIND_WAVEFORM},               // 136
    {"lfo_retrigger", 1, 0.0f, 1.0f, KIND_SWITCH},              // 137
    {"lfo_rate", 1, 0.0f, 8.0f, KIND_CONTINUOUS},               // 138
    {"lfo_amount", 1, 0.0f, 1.0f, KIND_CONTINUOUS},             // 139
    {"lfo_shape", 2, 0.0f, 13.0f, KIND_WAVEFORM},               // 140
    {"lfo_retrigger", 2, 0.0f, 1.0f, KIND_SWITCH},              // 141
    {"lfo_rate", 2, 0.0f, 8.0f, KIND_CONTINUOUS},               // 142
    {"lfo_amount", 2, 0.0f, 1.0f, KIND_CONTINUOUS},             // 143
    {"lfo_shape", 3, 0.0f, 13.0f, KIND_WAVEFORM},               // 144
    {"lfo_retrigger", 3, 0.0f, 1.0f, KIND_SWITCH},              // 145
    {"lfo_rate", 3, 0.0f, 8.0f, KIND_CONTINUOUS},               // 146
    {"lfo_amount", 3, 0.0f, 1.0f, KIND_CONTINUOUS},             // 147
    {"lfo_shape", 4, 0.0f, 13.0f, KIND_WAVEFORM},               // 148
    {"lfo_retrigger", 4, 0.0f, 1.0f, KIND_SWITCH},              // 149
    {"lfo_rate", 4, 0.0f, 8.0f, KIND_CONTINUOUS},               // 150
    {"lfo_amount", 4, 0.0f, 1.0f, KIND_CONTINUOUS},             // 151
    {"env_attack", 1, 0.0f, 1.0f, KIND_CONTINUOUS},             // 152
    {"env_decay", 1, 0.0f, 1.0f, KIND_CONTINUOUS},              // 153
    {"env_sustain", 1, 0.0f, 1.0f, KIND_CONTINUOUS},            // 154
    {"env_release", 1, 0.0f, 1.0f, KIND_CONTINUOUS},            // 155
    {"env_curve", 1, 0.0f, 1.0f, KIND_CONTINUOUS},              // 156
    {"env_peak", 1, 0.0f, 1.0f, KIND_CONTINUOUS},               // 157
    {"env_attack", 2, 0.0f, 1.0f, KIND_CONTINUOUS},             // 158
    {"env_decay", 2, 0.0f, 1.0f, KIND_CONTINUOUS},              // 159
    {"env_sustain", 2, 0.0f, 1.0f, KIND_CONTINUOUS},            // 160
    {"env_release", 2, 0.0f, 1.0f, KIND_CONTINUOUS},            // 161
    {"env_curve", 2, 0.0f, 1.0f, KIND_CONTINUOUS},              // 162
    {"env_peak", 2, 0.0f, 1.0f, KIND_CONTINUOUS},               // 163
    {"env_attack", 3, 0.0f, 1.0f, KIND_CONTINUOUS},             // 164
    {"env_decay", 3, 0.0f, 1.0f, KIND_CONTINUOUS},              // 165
    {"env_sustain", 3, 0.0f, 1.0f, KIND_CONTINUOUS},            // 166
    {"env_release", 3, 0.0f, 1.0f, KIND_CONTINUOUS},            // 167
    {"env_curve", 3, 0.0f, 1.0f, KIND_CONTINUOUS},              // 168
    {"env_peak", 3, 0.0f, 1.0f, KIND_CONTINUOUS},               // 169
    {"env_attack", 4, 0.0f, 1.0f, KIND_CONTINUOUS},             // 170
    {"env_decay", 4, 0.0f, 1.0f, KIND_CONTINUOUS},              // 171
    {"env_sustain", 4, 0.0f, 1.0f, KIND_CONTINUOUS},            // 172
    {"env_release", 4, 0.0f, 1.0f, KIND_CONTINUOUS},            // 173
    {"env_curve", 4, 0.0f, 1.0f, KIND_CONTINUOUS},              // 174
    {"env_peak", 4, 0.0f, 1.0f, KIND_CONTINUOUS},               // 175
    {"flt_lp_enable", -1, 0.0f, 1.0f, KIND_SWITCH},             // 176
    {"flt_lp_cutoff", -1, 4.0f, 100.0f, KIND_CONTINUOUS},       // 177
    {"flt_lp_resonance", -1, 0.1f, 1.0f, KIND_CONTINUOUS},      // 178
    {"flt_lp_cutoff_lfo", -1, 0.0f, 4.0f, KIND_LFO_SELECT},     // 179
    {"flt_lp_cutoff_env", -1, 0.0f, 4.0f, KIND_ENV_SELECT},     // 180
    {"flt_lp_resonance_lfo", -1, 0.0f, 4.0f, KIND_LFO_SELECT},  // 181
    {"flt_lp_resonance_env", -1, 0.0f, 4.0f, KIND_ENV_SELECT},  // 182
    {"flt_hp_enable", -1, 0.0f, 1.0f, KIND_SWITCH},             // 183
    {"flt_hp_cutoff", -1, 4.0f, 100.0f, KIND_CONTINUOUS},       // 184
    {"flt_hp_resonance", -1, 0.1f, 1.0f, KIND_CONTINUOUS},      // 185
    {"flt_hp_cutoff_lfo", -1, 0.0f, 4.0f, KIND_LFO_SELECT},     // 186
    {"flt_hp_cutoff_env", -1, 0.0f, 4.0f, KIND_ENV_SELECT},     // 187
    {"flt_hp_resonance_lfo", -1, 0.0f, 4.0f, KIND_LFO_SELECT},  // 188
    {"flt_hp_resonance_env", -1, 0.0f, 4.0f, KIND_ENV_SELECT},  // 189
    {"flt_bp_enable", -1, 0.0f, 1.0f, KIND_SWITCH},             // 190
    {"flt_bp_cutoff", -1, 4.0f, 100.0f, KIND_CONTINUOUS},       // 191
    {"flt_bp_gain", -1, -20.0f, 20.0f, KIND_CONTINUOUS},        // 192
    {"flt_bp_resonance", -1, 0.0f, 1.0f, KIND_CONTINUOUS},      // 193
    {"flt_bp_cutoff_lfo", -1, 0.0f, 4.0f, KIND_LFO_SELECT},     // 194
    {"flt_bp_cutoff_env", -1, 0.0f, 4.0f, KIND_ENV_SELECT},     // 195
    {"flt_notch_enable", -1, 0.0f, 1.0f, KIND_SWITCH},          // 196
    {"flt_notch_cutoff", -1, 4.0f, 100.0f, KIND_CONTINUOUS},    // 197
    {"flt_notch_resonance", -1, 0.0f, 1.0f, KIND_CONTINUOUS},   // 198
    {"flt_notch_cutoff_lfo", -1, 0.0f, 4.0f, KIND_LFO_SELECT},  // 199
    {"flt_notch_cutoff_env", -1, 0.0f, 4.0f, KIND_ENV_SELECT},  // 200
    {nullptr, -1, 0.0f, 1.0f, KIND_CONTINUOUS},                 // 201
    {nullptr, -1, 0.0f, 1.0f, KIND_CONTINUOUS},                 // 202
    {nullptr, -1, 0.1f, 5.0f, KIND_CONTINUOUS},                 // 203
    {nullptr, -1, 0.0f, 1.0f, KIND_CONTINUOUS},                 // 204
    {nullptr, -1, 0.0f, 1.0f, KIND_CONTINUOUS},                 // 205
    {nullptr, -1, 5.0f, 50.0f, KIND_CONTINUOUS},                // 206
    {nullptr, -1, 5.0f, 50.0f, KIND_CONTINUOUS},                // 207
    {nullptr, -1, 0.01f, 5.0f, KIND_CONTINUOUS},                // 208
    {nullptr, -1, 0.01f, 5.0f, KIND_CONTINUOUS},                // 209
    {nullptr, -1, 0.0f, 1.0f, KIND_CONTINUOUS},                 // 210
    {"phaser_enable", -1, 0.0f, 1.0f, KIND_SWITCH},             // 211
    {nullptr, -1, 0.0f, 1.0f, KIND_CONTINUOUS},                 // 212
    {"phaser_rate", -1, 0.0f, 10.0f, KIND_CONTINUOUS},          // 213
    {"phaser_feedback", -1, 0.0f, 1.0f, KIND_CONTINUOUS},       // 214
    {"dist_enable", -1, 0.0f, 1.0f, KIND_SWITCH},               // 215
    {"dist_mode", -1, 0.0f, 1.0f, KIND_CONTINUOUS},             // 216
    {"dist_drive", -1, 0.0f, 1.0f, KIND_CONTINUOUS},            // 217
    {"dist_bits", -1, 0.0f, 1.0f, KIND_CONTINUOUS},             // 218
    {"dist_rate", -1, 0.0f, 1.0f, KIND_CONTINUOUS},             // 219
    {"delay_enable", -1, 0.0f, 1.0f, KIND_SWITCH},              // 220
    {"delay_left_ms", -1, 0.0f, 1000.0f, KIND_INTEGER},         // 221
    {"delay_right_ms", -1, 0.0f, 1000.0f, KIND_INTEGER},        // 222
    {"delay_feedback", -1, 0.0f, 1.0f, KIND_CONTINUOUS},        // 223
    {"reverb_enable", -1, 0.0f, 1.0f, KIND_SWITCH},             // 224
    {"reverb_room", -1, 0.0f, 1.0f, KIND_CONTINUOUS},           // 225
    {"reverb_damp", -1, 0.0f, 1.0f, KIND_CONTINUOUS},           // 226
    {"reverb_wet", -1, 0.0f, 1.0f, KIND_CONTINUOUS},            // 227
    {"reverb_dry", -1, 0.0f, 1.0f, KIND_CONTINUOUS},            // 228
    {"reverb_width", -1, 0.0f, 1.0f, KIND_CONTINUOUS},          // 229
    {nullptr, -1, 0.0f, 1.0f, KIND_CONTINUOUS},                 // 230
    {nullptr, -1, -20.0f, 20.0f, KIND_CONTINUOUS},              // 231
    {nullptr, -1, -20.0f, 20.0f, KIND_CONTINUOUS},              // 232
    {nullptr, -1, -20.0f, 20.0f, KIND_CONTINUOUS},              // 233
    {nullptr, -1, -20.0f, 20.0f, KIND_CONTINUOUS},              // 234
    {nullptr, -1, -20.0f, 20.0f, KIND_CONTINUOUS},              // 235
    {nullptr, -1, 0.0f, 4.0f, KIND_CONTINUOUS},                 // 236
    {nullptr, -1, 0.0f, 4.0f, KIND_CONTINUOUS},                 // 237
    {nullptr, -1, 0.0f, 1.0f, KIND_CONTINUOUS},                 // 238
    {"lfo_combine", 2, 0.0f, 2.0f, KIND_COMBINE},               // 239
    {"lfo_combine", 3, 0.0f, 2.0f, KIND_COMBINE},               // 240
    {"lfo_combine", 4, 0.0f, 2.0f, KIND_COMBINE},               // 241
    {"unison_spread", -1, 0.0f, 1.0f, KIND_CONTINUOUS},         // 242
    {nullptr, -1, 0.0f, 1.0f, KIND_CONTINUOUS},                 // 243
    {"chorus_enable", -1, 0.0f, 1.0f, KIND_SWITCH},             // 244
    {"chorus_sweep", -1, 0.0f, 1.0f, KIND_CONTINUOUS},          // 245
    {"chorus_rate", -1, 0.0f, 1.0f, KIND_CONTINUOUS},           // 246
    {"chorus_depth", -1, 0.0f, 1.0f, KIND_CONTINUOUS},          // 247
    {"chorus_feedback", -1, 0.0f, 1.0f, KIND_CONTINUOUS},       // 248
    {"osc_pad_profile", 0, 0.0f, 3.0f, KIND_PAD_PROFILE},       // 249
    {"osc_pad_profile", 1, 0.0f, 3.0f, KIND_PAD_PROFILE},       // 250
    {"osc_pad_profile", 2, 0.0f, 3.0f, KIND_PAD_PROFILE},       // 251
    {"osc_pad_bw_scale", 0, 0.0f, 1.0f, KIND_CONTINUOUS},       // 252
    {"osc_pad_bw_scale", 1, 0.0f, 1.0f, KIND_CONTINUOUS},       // 253
    {"osc_pad_bw_scale", 2, 0.0f, 1.0f, KIND_CONTINUOUS},       // 254
    {nullptr, -1, 0.0f, 1.0f, KIND_CONTINUOUS},                 // 255
    {nullptr, -1, 0.0f, 4.0f, KIND_CONTINUOUS},                 // 256
    {nullptr, -1, 0.0f, 1.0f, KIND_CONTINUOUS},                 // 257
    {"chorus_stereo", -1, 0.0f, 1.0f, KIND_SWITCH},             // 258
};

namespace {

// Each array lists a kind's value names in value order, so value n shows as names[n]. Appending a
// name keeps existing values, but inserting one shifts every later value. The arrays have static
// storage, so the pointers paramChoices returns stay valid for the whole run.
const char* const SWITCH_NAMES[] = {"off", "on"};
// Fourteen names for values 0..13, matching the 0..13 range of the osc_waveform and lfo_shape
// rows; value 0 is off.
const char* const WAVEFORM_NAMES[] = {"off",      "sine",   "saw_up", "saw_down", "pulse",
                                      "triangle", "pad",    "table1", "table2",   "table3",
                                      "table4",   "table5", "table6", "table7"};
// Values 0, 1 and 2 of the osc_mode rows 17, 40 and 63, whose range is 0..2.
const char* const OSC_MODE_NAMES[] = {"add", "ring", "fm"};
// noise_mode, row 86, is the only row of this kind; BM_NoiseBlock runs values 1 and 2, white and
// pink.
const char* const NOISE_MODE_NAMES[] = {"off", "white", "pink"};
// Used by osc_pad_profile, rows 249..251, one row per oscillator; their range 0..3 spans these
// four names.
const char* const PAD_PROFILE_NAMES[] = {"narrow", "split", "wide", "gauss"};
// Value 0 is linear and 1 is equal_power, for the pan law rows of each oscillator (37, 60, 83) and
// of noise (91).
const char* const PAN_LAW_NAMES[] = {"linear", "equal_power"};
// flt_routing, row 1, is the row of this kind: 0 is serial, 1 is parallel.
const char* const ROUTING_NAMES[] = {"serial", "parallel"};
// lfo_combine rows exist for LFO blocks 2..4 only (rows 239..241), each ranging 0..2 over these
// three names.
const char* const COMBINE_NAMES[] = {"none", "add", "multiply"};
// Value 0 is none, and values 1..4 line up with the block numbers 1..4 carried by the env_ rows;
// for example, env2 matches rows 158..163, whose block is 2.
const char* const ENV_SELECT_NAMES[] = {"none", "env1", "env2", "env3", "env4"};
// Same layout as the envelope list: lfo3 matches the rows whose block is 3, which are 144..147.
const char* const LFO_SELECT_NAMES[] = {"none", "lfo1", "lfo2", "lfo3", "lfo4"};

// N is deduced from the array reference, so count equals the array's length and follows it when
// names are added. A plain pointer cannot bind to this parameter and would not compile.
template <int N>
ParamChoices choices(const char* const (&names)[N]) {
  // names decays to a pointer to its first element; only that pointer and N go into the result.
  return {names, N};
}

}  // namespace

// Each choice kind has a case returning its own list, and the three number kinds reach the empty
// result. The choice kinds are the enumerators from KIND_SWITCH onward, so count is nonzero
// exactly when isChoice(kind) is true for a listed enumerator. With no default label, a compiler's
// switch warning can flag a new ParamKind that is left out here.
ParamChoices paramChoices(ParamKind kind) {
  switch (kind) {
    // Used by the enable rows, lfo_retrigger and chorus_stereo: 0 is off, 1 is on.
    case KIND_SWITCH:
      return choices(SWITCH_NAMES);
    // Oscillator shapes (rows 18, 41, 64) and LFO shapes (rows 136, 140, 144, 148) share this one
    // list.
    case KIND_WAVEFORM:
      return choices(WAVEFORM_NAMES);
    // Read by the three osc_mode rows, one per oscillator.
    case KIND_OSC_MODE:
      return choices(OSC_MODE_NAMES);
    case KIND_NOISE_MODE:
      return choices(NOISE_MODE_NAMES);
    // Read by the osc_pad_profile rows.
    case KIND_PAD_PROFILE:
      return choices(PAD_PROFILE_NAMES);
    case KIND_PAN_LAW:
      return choices(PAN_LAW_NAMES);
    // Read by flt_routing only.
    case KIND_ROUTING:
      return choices(ROUTING_NAMES);
    // Read by the lfo_combine rows of LFOs 2..4.
    case KIND_COMBINE:
      return choices(COMBINE_NAMES);
    // Every *_env selector row, such as osc_level_env or flt_lp_cutoff_env, ranges 0..4 over these
    // five names.
    case KIND_ENV_SELECT:
      return choices(ENV_SELECT_NAMES);
    // Every *_lfo selector row ranges 0..4, like the envelope selectors.
    case KIND_LFO_SELECT:
      return choices(LFO_SELECT_NAMES);
    // Number kinds hold a value between the row's minimum and maximum, not an index into a list of
    // names.
    case KIND_CONTINUOUS:
    case KIND_INTEGER:
    case KIND_VOICE_COUNT:
      break;
  }
  // Also returned for a kind byte outside the listed enumerators: ParamKind is backed by uint8_t,
  // so it can hold such a value, and the switch has no default.
  return {nullptr, 0};
}
