// The small pieces of preset text: blanks, names and numbers, read and
// written the same way by every part of the preset compiler.
#pragma once
#include <string>

namespace presetc {

bool isDigit(char c);
bool startsWith(const std::string& s, const std::string& prefix);
// Without the blanks (spaces, tabs, carriage returns) at either end.
std::string trim(const std::string& s);
// Lower-case letters, digits and underscores, at least one.
bool isName(const std::string& s);
// [+-]digits, at most 9 digits.
bool parseInteger(const std::string& text, int* out);
// [+-]digits[.digits] or [+-].digits; no exponents, no other characters.
bool parseReal(const std::string& text, double* out);
// Six significant digits, the shortest form; never "-0".
std::string formatNumber(double v);

}  // namespace presetc
