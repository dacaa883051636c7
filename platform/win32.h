// The Win32 and DirectSound names the program uses: the real headers on
// Windows, our own stand-in layer on Linux.
#pragma once

#ifdef _WIN32
#include <windows.h>
#include <mmreg.h>
#include <dsound.h>
#else
#include "platform/standin.h"
#endif
