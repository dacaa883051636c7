// vornadel-presetc: see tools/presetc.h (and tools/presetc_lv2.h for LV2 presets).
#include <iostream>

#include "tools/presetc.h"
#ifdef VORNADEL_PRESETC_LV2
#include "tools/presetc_lv2.h"
#endif

int main(int argc, char** argv) {
#ifdef VORNADEL_PRESETC_LV2
  if (presetc::isLv2Command(argc, argv)) return presetc::runLv2(argc, argv, std::cout, std::cerr);
#endif
  return presetc::run(argc, argv, std::cout, std::cerr);
}
