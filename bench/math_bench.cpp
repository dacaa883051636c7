// The deterministic math beside the C library's functions, over 1024
// arguments per iteration in the ranges the synthesizer uses.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>

#include "support/detmath.h"
#include "support/runtime.h"

namespace {

// Arguments per table and calls per timed iteration; the items-processed counter scales by it, so
// the reported rate is per call.
constexpr int ARGUMENT_COUNT = 1024;

// Fills values with arguments spread over low up to just under high, with the same seed for every
// table, so each table is a rescaling of one sequence.
struct ArgumentTable {
  double values[ARGUMENT_COUNT];
  ArgumentTable(double low, double high) {
    uint64_t state = 12345;
    for (double& v : values) {
      state = state * 6364136223846793005ull + 1442695040888963407ull;
      // The top 53 bits of the state times 2^-53 give a fraction in [0, 1), which scales onto
      // low..high.
      v = low + (high - low) * static_cast<double>(state >> 11) * 0x1p-53;
    }
  }
};

// Function-local statics: each table is built on its first use, while a benchmark's arguments are
// evaluated, before runDouble starts timing.
const ArgumentTable& trigArguments() {
  static const ArgumentTable table(-5000.0, 5000.0);
  return table;
}
// Just past ±π, beside the ±5000 table, so each sine is timed on both small and large arguments.
const ArgumentTable& smallTrigArguments() {
  static const ArgumentTable table(-3.2, 3.2);
  return table;
}
// Inside ±700 every double exp stays finite and nonzero, so neither side is timed on overflow.
const ArgumentTable& expArguments() {
  static const ArgumentTable table(-700.0, 700.0);
  return table;
}
// Positive only, spanning twelve decades, for the logarithms.
const ArgumentTable& logArguments() {
  static const ArgumentTable table(1e-6, 1e6);
  return table;
}
const ArgumentTable& extendedArguments() {
  static const ArgumentTable table(-60.0, 60.0);
  return table;
}
const ArgumentTable& powBases() {
  static const ArgumentTable table(0.001, 100.0);
  return table;
}
const ArgumentTable& hyperbolicArguments() {
  static const ArgumentTable table(-10.0, 10.0);
  return table;
}

template <typename Function>
void runDouble(benchmark::State& state, const ArgumentTable& args, Function function) {
  // Called before the timed loop, so the deterministic and the library function of each pair run
  // under the same setting.
  setExtendedPrecision();
  for (auto _ : state) {
    // DoNotOptimize on each result keeps every one of the 1024 calls from being removed.
    for (double x : args.values) benchmark::DoNotOptimize(function(x));
  }
  state.SetItemsProcessed(state.iterations() * ARGUMENT_COUNT);
}

void BM_sinReal(benchmark::State& s) { runDouble(s, trigArguments(), sinReal); }
void BM_stdSin(benchmark::State& s) {
  runDouble(s, trigArguments(), [](double x) { return std::sin(x); });
}
void BM_sinRealSmall(benchmark::State& s) { runDouble(s, smallTrigArguments(), sinReal); }
void BM_stdSinSmall(benchmark::State& s) {
  runDouble(s, smallTrigArguments(), [](double x) { return std::sin(x); });
}
void BM_cosReal(benchmark::State& s) { runDouble(s, trigArguments(), cosReal); }
void BM_stdCos(benchmark::State& s) {
  runDouble(s, trigArguments(), [](double x) { return std::cos(x); });
}
void BM_expReal(benchmark::State& s) { runDouble(s, expArguments(), expReal); }
void BM_stdExp(benchmark::State& s) {
  runDouble(s, expArguments(), [](double x) { return std::exp(x); });
}
void BM_logReal(benchmark::State& s) { runDouble(s, logArguments(), logReal); }
void BM_stdLog(benchmark::State& s) {
  runDouble(s, logArguments(), [](double x) { return std::log(x); });
}

void BM_log2Extended(benchmark::State& s) {
  runDouble(s, logArguments(), [](double x) { return log2Extended(static_cast<long double>(x)); });
}
void BM_stdLog2l(benchmark::State& s) {
  runDouble(s, logArguments(), [](double x) { return std::log2(static_cast<long double>(x)); });
}
void BM_exp2Extended(benchmark::State& s) {
  runDouble(s, extendedArguments(), [](double x) { return exp2Extended(static_cast<long double>(x)); });
}
void BM_stdExp2l(benchmark::State& s) {
  runDouble(s, extendedArguments(), [](double x) { return std::exp2(static_cast<long double>(x)); });
}

void BM_powReal(benchmark::State& s) {
  // The exponent grows with the base, from about 0.083 at 0.001 to about 1.083 at 100, so the
  // exponent varies as well as the base.
  runDouble(s, powBases(), [](double x) { return powReal(x, 1.0 / 12.0 + x * 0.01); });
}
void BM_stdPowl(benchmark::State& s) {
  runDouble(s, powBases(), [](double x) {
    return std::pow(static_cast<long double>(x), static_cast<long double>(1.0 / 12.0 + x * 0.01));
  });
}
void BM_tanhReal(benchmark::State& s) {
  // The hyperbolic pair takes float arguments, so each double is narrowed before the call.
  runDouble(s, hyperbolicArguments(), [](double x) { return tanhReal(static_cast<float>(x)); });
}
void BM_stdTanhf(benchmark::State& s) {
  runDouble(s, hyperbolicArguments(), [](double x) { return std::tanh(static_cast<float>(x)); });
}
void BM_sinhReal(benchmark::State& s) {
  runDouble(s, hyperbolicArguments(), [](double x) { return sinhReal(static_cast<float>(x)); });
}
void BM_stdSinhf(benchmark::State& s) {
  runDouble(s, hyperbolicArguments(), [](double x) { return std::sinh(static_cast<float>(x)); });
}

}  // namespace

// Each deterministic function is registered just before its library counterpart on the same table,
// so the two lines of the report sit side by side.
BENCHMARK(BM_sinReal);
BENCHMARK(BM_stdSin);
BENCHMARK(BM_sinRealSmall);
BENCHMARK(BM_stdSinSmall);
BENCHMARK(BM_cosReal);
BENCHMARK(BM_stdCos);
BENCHMARK(BM_expReal);
BENCHMARK(BM_stdExp);
BENCHMARK(BM_logReal);
BENCHMARK(BM_stdLog);
BENCHMARK(BM_log2Extended);
BENCHMARK(BM_stdLog2l);
BENCHMARK(BM_exp2Extended);
BENCHMARK(BM_stdExp2l);
BENCHMARK(BM_powReal);
BENCHMARK(BM_stdPowl);
BENCHMARK(BM_tanhReal);
BENCHMARK(BM_stdTanhf);
BENCHMARK(BM_sinhReal);
BENCHMARK(BM_stdSinhf);
