// Processors other than x86: see simde_sse2.h.
#pragma once
#include "simde_sse2.h"
