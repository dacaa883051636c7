// Blanks, names and numbers of preset text (see presetc_lex.h).
#include "tools/presetc_lex.h"

#include <charconv>
#include <cstdio>
#include <cstdlib>

namespace presetc {

// Plain ASCII test, so digits from other locales or encodings never count.
bool isDigit(char c) { return c >= '0' && c <= '9'; }

bool startsWith(const std::string& s, const std::string& prefix) {
  return s.compare(0, prefix.size(), prefix) == 0;
}

// Drops only spaces, tabs and carriage returns; newlines stay. For example, " \tab\r" gives "ab",
// and an all-blank string gives "".
std::string trim(const std::string& s) {
  size_t a = 0, b = s.size();
  while (a < b && (s[a] == ' ' || s[a] == '\t' || s[a] == '\r')) ++a;
  while (b > a && (s[b - 1] == ' ' || s[b - 1] == '\t' || s[b - 1] == '\r')) --b;
  return s.substr(a, b - a);
}

namespace {

// Upper-case letters are not name characters, so "Gain" is not a name but "gain_2" is.
bool isNameChar(char c) { return (c >= 'a' && c <= 'z') || isDigit(c) || c == '_'; }

}  // namespace

bool isName(const std::string& s) {
  if (s.empty()) return false;
  for (char c : s)
    if (!isNameChar(c)) return false;
  return true;
}

// The sign is skipped by hand because std::from_chars does not accept a leading '+'. A lone "+" or
// "-" fails at the size check.
bool parseInteger(const std::string& text, int* out) {
  size_t i = 0;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) ++i;
  // Nine digits always fit in an int, so the unchecked from_chars below cannot overflow.
  if (i == text.size() || text.size() - i > 9) return false;
  for (size_t j = i; j < text.size(); ++j)
    if (!isDigit(text[j])) return false;
  int v = 0;
  std::from_chars(text.data() + i, text.data() + text.size(), v);
  *out = text[0] == '-' ? -v : v;
  return true;
}

// For example, "-.5" gives start=1 and digits=1, parses ".5" and yields -0.5. "1." is read as 1,
// and "." fails with no digits.
bool parseReal(const std::string& text, double* out) {
  size_t i = 0;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) ++i;
  const size_t start = i;
  size_t digits = 0;
  while (i < text.size() && isDigit(text[i])) ++i, ++digits;
  if (i < text.size() && text[i] == '.') {
    ++i;
    while (i < text.size() && isDigit(text[i])) ++i, ++digits;
  }
  // Every character must be consumed, so "1e3" and "1.2.3" are refused before from_chars sees
  // them.
  if (digits == 0 || i != text.size()) return false;
  double v = 0;
#ifdef __EMSCRIPTEN__
  // Its C++ library has no floating-point from_chars; the text is plain
  // digits by now, which strtod reads the same in the "C" locale.
  v = std::strtod(text.c_str() + start, nullptr);
#else
  const auto result = std::from_chars(text.data() + start, text.data() + text.size(), v);
  if (result.ec != std::errc() || result.ptr != text.data() + text.size()) return false;
#endif
  *out = text[0] == '-' ? -v : v;
  return true;
}

std::string formatNumber(double v) {
  char buffer[64];
#ifdef __EMSCRIPTEN__
  // No floating-point to_chars there either; it is defined as this printf.
  std::string s(buffer, static_cast<size_t>(std::snprintf(buffer, sizeof buffer, "%.6g", v)));
#else
  auto result = std::to_chars(buffer, buffer + sizeof buffer, v, std::chars_format::general, 6);
  std::string s(buffer, result.ptr);
#endif
  // A negative value that rounds to zero at six digits would print "-0". It is folded so that
  // every zero is written the same way.
  if (s == "-0") s = "0";
  return s;
}

}  // namespace presetc
