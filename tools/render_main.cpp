#include <unistd.h>

#include <cstdio>

#include "tools/render.h"

int main(int argc, char** argv) {
  std::string out, err;
  const int code =
      runRender(std::vector<std::string>(argv + 1, argv + argc), out, err, isatty(STDERR_FILENO) != 0);
  std::fputs(out.c_str(), stdout);
  std::fputs(err.c_str(), stderr);
  return code;
}
