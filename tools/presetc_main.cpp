// vornadel-presetc: see tools/presetc.h.
#include <iostream>

#include "tools/presetc.h"

int main(int argc, char** argv) { return presetc::run(argc, argv, std::cout, std::cerr); }
