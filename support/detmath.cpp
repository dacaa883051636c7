// PLACEHOLDER: to be replaced by the deterministic implementations.
#include "support/detmath.h"

#include <cmath>

double sinReal(double x) { return std::sin(x); }
double cosReal(double x) { return std::cos(x); }
double expReal(double x) { return std::exp(x); }
double logReal(double x) { return std::log(x); }
long double log2Extended(long double x) { return std::log2(x); }
long double exp2Extended(long double x) { return std::exp2(x); }
void setExtendedPrecision() {}
