#include "tools/play.h"

int main(int argc, char** argv) { return runPlay(std::vector<std::string>(argv + 1, argv + argc)); }
