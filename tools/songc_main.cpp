/*
 * Hands the arguments after the program name to runSongc, prints its collected output and errors,
 * and returns its exit code.
 */
#include <cstdio>

#include "tools/songc.h"

int main(int argc, char** argv) {
  std::string out, err;
  const int code = runSongc(std::vector<std::string>(argv + 1, argv + argc), out, err);
  std::fputs(out.c_str(), stdout);
  std::fputs(err.c_str(), stderr);
  return code;
}
