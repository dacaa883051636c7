/*
 * Runs runRender on the arguments after the program name, prints its gathered output and errors,
 * and exits with its code, or 1 when it throws.
 */
#include <unistd.h>

#include <cstdio>
#include <exception>

#include "tools/render.h"

int main(int argc, char** argv) {
  std::string out, err;
  int code = 1;
  // Nothing escapes as an abort (memory running out included).
  try {
    code = runRender(std::vector<std::string>(argv + 1, argv + argc), out, err, isatty(STDERR_FILENO) != 0);
  } catch (const std::exception& error) {
    err += std::string("vornadel-render: ") + error.what() + "\n";
  }
  // Printing waits until the run ends, so anything gathered before an exception still appears.
  std::fputs(out.c_str(), stdout);
  std::fputs(err.c_str(), stderr);
  return code;
}
