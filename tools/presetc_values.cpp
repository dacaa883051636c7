// Values of preset lines: a parameter's text to the byte the table stores and
// back, in the form the parameter table's kind gives it (see presetc.h and
// presetc_names.h).
#include "data/param_table.h"
#include "records/params.h"
#include "tools/presetc.h"
#include "tools/presetc_lex.h"
#include "tools/presetc_names.h"
#include "tools/presetc_sections.h"

namespace presetc {
namespace {

// Every conversion builds the Param from the row's minimum and maximum and presetPosition of the
// byte, then reads it through paramValue or paramIntValue, so the searches below compare
// candidates in exactly the form shownValue gives.
Param paramAt(int index, int byte) {
  return Param{PARAM_TABLE[index].minimum, PARAM_TABLE[index].maximum, presetPosition(byte)};
}

double valueAt(int index, int byte) { return paramValue(paramAt(index, byte)); }
int intValueAt(int index, int byte) { return paramIntValue(paramAt(index, byte)); }

// The instrument lets a new voice start while `polyphony` is greater than the
// number sounding, so a value v allows ceil(v) voices.
int voicesAt(int index, int byte) {
  // Rounds up: 3.2 truncates to 3, then becomes 4 since 3 < 3.2; 4.0 stays 4.
  const double v = valueAt(index, byte);
  int n = static_cast<int>(v);
  if (n < v) ++n;
  return n;
}

double absolute(double x) { return x < 0 ? -x : x; }

// A value closer than this to a stored value counts as exact: the stored values
// carry the float noise of byte x 0.01f, about 1e-8 of the range.
double tolerance(int index) {
  // The range is taken in double before subtracting; a 0..1 row gets 1e-6, a 20..20000 row about
  // 0.02.
  return 1e-6 * (static_cast<double>(PARAM_TABLE[index].maximum) - PARAM_TABLE[index].minimum);
}

std::string rangeText(int index) {
  return formatNumber(PARAM_TABLE[index].minimum) + ".." + formatNumber(PARAM_TABLE[index].maximum);
}

std::string paramName(int index) {
  const ParamInfo& info = PARAM_TABLE[index];
  if (info.name == nullptr) return "row" + std::to_string(index);
  return info.name;
}

// The byte whose integer value is n, nearest to n; -1 when none.
int integerByte(int index, int n) {
  // Scans every byte; among those whose integer value is n, keeps the one whose real value lies
  // nearest n, and the lowest byte on a tie, since only a strictly smaller distance replaces it.
  int best = -1;
  double bestDistance = 0;
  for (int b = 0; b <= PRESET_BYTE_MAX; ++b) {
    if (intValueAt(index, b) != n) continue;
    const double d = absolute(valueAt(index, b) - n);
    if (best < 0 || d < bestDistance) best = b, bestDistance = d;
  }
  return best;
}

Encoded encodeInteger(int index, int n, const std::string& text) {
  const ParamInfo& info = PARAM_TABLE[index];
  if (n < info.minimum || n > info.maximum)
    return {-1, paramName(index) + " = " + text + " is out of range " + rangeText(index), ""};
  const int b = integerByte(index, n);
  if (b >= 0) return {b, "", ""};
  // Sentinels for no neighbour: if bytes give 2 and 4 but never 3, the message offers "2 or 4",
  // and otherwise only the side that exists.
  int below = -1000000, above = 1000000;
  for (int c = 0; c <= PRESET_BYTE_MAX; ++c) {
    const int v = intValueAt(index, c);
    if (v < n && v > below) below = v;
    if (v > n && v < above) above = v;
  }
  std::string nearest;
  if (below > -1000000) nearest = std::to_string(below);
  if (above < 1000000) nearest += (nearest.empty() ? "" : " or ") + std::to_string(above);
  return {-1, "no position of " + paramName(index) + " gives " + text + "; nearest storable: " + nearest, ""};
}

Encoded encodeChoice(int index, const std::string& text) {
  const std::string name = paramName(index);
  const ParamKind kind = PARAM_TABLE[index].kind;
  const ParamChoices choices = paramChoices(kind);
  // Names match exactly, case included; the choice's number then goes through encodeInteger, so a
  // choice that no byte reaches is reported like a missing whole number.
  for (int n = 0; n < choices.count; ++n)
    if (text == choices.names[n]) return encodeInteger(index, n, text);
  std::string list;
  for (int n = 0; n < choices.count; ++n) list += std::string(n ? ", " : "") + choices.names[n];
  // A name of the other modulator kind gets a pointed message instead of the general list.
  if (kind == KIND_ENV_SELECT && startsWith(text, "lfo"))
    return {-1, name + " selects an envelope (" + list + "), not an LFO", ""};
  if (kind == KIND_LFO_SELECT && startsWith(text, "env"))
    return {-1, name + " selects an LFO (" + list + "), not an envelope", ""};
  return {-1, "unknown value '" + text + "' for " + name + " (one of: " + list + ")", ""};
}

// Checks the count against the row's range, then scans bytes from 100 down and returns the first,
// so the highest, whose rounded-up value is n: if bytes 40..49 all allow 4 voices, "4" stores 49.
Encoded encodeVoiceCount(int index, const std::string& text) {
  const std::string name = paramName(index);
  int n = 0;
  if (!parseInteger(text, &n)) return {-1, "malformed voice count '" + text + "' for " + name, ""};
  const ParamInfo& info = PARAM_TABLE[index];
  if (n < info.minimum || n > info.maximum)
    return {-1, name + " = " + text + " is out of range " + rangeText(index), ""};
  // The largest value that still allows no more than n voices.
  for (int b = 100; b >= 0; --b)
    if (voicesAt(index, b) == n) return {b, "", ""};
  return {-1, "no position of " + name + " allows exactly " + text + " voices", ""};
}

// The nearest step; a warning when the value falls between two.
Encoded encodeReal(int index, const std::string& text) {
  const std::string name = paramName(index);
  double v = 0;
  if (!parseReal(text, &v)) return {-1, "malformed number '" + text + "' for " + name, ""};
  // Values up to tol past either end pass the range check and land on the nearest byte.
  const double tol = tolerance(index);
  if (v < PARAM_TABLE[index].minimum - tol || v > PARAM_TABLE[index].maximum + tol)
    return {-1, name + " = " + text + " is out of range " + rangeText(index), ""};
  // Nearest byte over all positions, the lowest on a tie; a value off every step still stores that
  // byte, with a warning naming the step: for a 0..1 row over 100 steps, 0.255 warns with step
  // 0.01.
  int best = 0;
  double bestDistance = absolute(valueAt(index, 0) - v);
  for (int b = 1; b <= PRESET_BYTE_MAX; ++b) {
    const double d = absolute(valueAt(index, b) - v);
    if (d < bestDistance) best = b, bestDistance = d;
  }
  Encoded e{best, "", ""};
  if (bestDistance > tol) {
    const double step =
        (static_cast<double>(PARAM_TABLE[index].maximum) - PARAM_TABLE[index].minimum) / PRESET_BYTE_MAX;
    e.warning = name + " = " + text + " falls between the steps (" +
                formatNumber(PARAM_TABLE[index].minimum) + " + n x " + formatNumber(step) + "); stored " +
                formatNumber(valueAt(index, best)) + " (@" + std::to_string(best) + ")";
  }
  return e;
}

}  // namespace

Encoded encodeValue(int index, const std::string& text) {
  // An @ position bypasses the kind: any byte 0..PRESET_BYTE_MAX is stored as written; signs are
  // refused explicitly, so @-1 and @+5 are malformed and @101 is beyond.
  if (!text.empty() && text[0] == '@') {
    int b = 0;
    const std::string digits = text.substr(1);
    if (digits.empty() || digits[0] == '+' || digits[0] == '-' || !parseInteger(digits, &b))
      return {-1, "malformed position '" + text + "' (write @0 .. @100)", ""};
    if (b > PRESET_BYTE_MAX) return {-1, "position " + text + " is beyond @100", ""};
    return {b, "", ""};
  }
  const ParamKind kind = PARAM_TABLE[index].kind;
  if (isChoice(kind)) return encodeChoice(index, text);
  if (kind == KIND_INTEGER) {
    int n = 0;
    if (!parseInteger(text, &n))
      return {-1, "malformed whole number '" + text + "' for " + paramName(index), ""};
    return encodeInteger(index, n, text);
  }
  if (kind == KIND_VOICE_COUNT) return encodeVoiceCount(index, text);
  // Every kind not handled above is read as a real number.
  return encodeReal(index, text);
}

// Choices and whole numbers show their integer value, voice counts the rounded-up count, the rest
// the real value; sourceOn compares this with 0.
double shownValue(int index, int byte) {
  const ParamKind kind = PARAM_TABLE[index].kind;
  if (isChoice(kind) || kind == KIND_INTEGER) return intValueAt(index, byte);
  if (kind == KIND_VOICE_COUNT) return voicesAt(index, byte);
  return valueAt(index, byte);
}

// The readable value of a byte; it encodes back to the same byte.
std::string readableValue(int index, int byte) {
  const ParamKind kind = PARAM_TABLE[index].kind;
  const ParamChoices choices = paramChoices(kind);
  std::string text;
  if (isChoice(kind)) {
    const int n = intValueAt(index, byte);
    text = n >= 0 && n < choices.count ? choices.names[n] : std::to_string(n);
  } else if (kind == KIND_INTEGER) {
    text = std::to_string(intValueAt(index, byte));
  } else if (kind == KIND_VOICE_COUNT) {
    text = std::to_string(voicesAt(index, byte));
  } else {
    text = formatNumber(valueAt(index, byte));
  }
  // The round trip decides: text that encodes to another byte, or only with a warning, becomes
  // "@byte  # text", e.g. for two bytes that format alike or a choice number outside the names.
  const Encoded e = encodeValue(index, text);
  if (e.byte == byte && e.warning.empty()) return text;
  return "@" + std::to_string(byte) + "  # " + text;
}

// The symbol joins entryFor's section and key with an underscore, so a block-0 oscillator row
// reads "osc1_waveform" and an unnamed row "row6"; words are paramChoices' names for the row's
// kind.
ParamFace paramFace(int index) {
  const Entry e = entryFor(index);
  const ParamInfo& info = PARAM_TABLE[index];
  ParamFace face;
  face.named = info.name != nullptr;
  face.section = e.section;
  face.key = e.key;
  face.symbol = e.section.empty() ? e.key : e.section + "_" + e.key;
  face.kind = info.kind;
  const ParamChoices choices = paramChoices(info.kind);
  for (int n = 0; n < choices.count; ++n) face.words.push_back(choices.names[n]);
  return face;
}

}  // namespace presetc
