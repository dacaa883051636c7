// Deterministic elementary functions: plain IEEE arithmetic only, so the
// Windows and the Linux build compute the same bits. Nothing on the audio
// path may call the C math library.
#pragma once

#include "support/extended.h"

double sinReal(double x);
double cosReal(double x);
double expReal(double x);
double logReal(double x);  // natural logarithm
Extended log2Extended(Extended x);
Extended exp2Extended(Extended x);

// Square root is the IEEE operation itself (correctly rounded everywhere).
inline double sqrtReal(double x) { return __builtin_sqrt(x); }

// Every thread that computes sound or tables calls this before it starts:
// a Windows thread may start with the x87 unit at 53-bit precision, which
// changes the bits of long double arithmetic.
void setExtendedPrecision();
