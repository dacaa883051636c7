// The Win32 and DirectSound names the program uses: the real headers on
// Windows, our own stand-in layer on Linux.
#pragma once

#ifdef _WIN32
// windows.h first: the other two use its types.
// clang-format off
#include <windows.h>
#include <mmreg.h>
#include <dsound.h>
// clang-format on
#else
#include "platform/standin.h"
#endif
