#include <gtest/gtest.h>
#include "tools/presetc.h"
TEST(Presetc, Placeholder) {}
