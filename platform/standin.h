// Linux stand-in for the Win32 and DirectSound calls the program makes.
// Written from what the program expects of them; see platform/README.md.
#pragma once
#include <cstdint>

using BYTE = uint8_t;
using WORD = uint16_t;
using DWORD = uint32_t;
using LONG = int32_t;
using UINT = uint32_t;
using BOOL = int32_t;
using HRESULT = int32_t;
using INT_PTR = intptr_t;
using UINT_PTR = uintptr_t;
using LONG_PTR = intptr_t;
using WPARAM = uintptr_t;
using LPARAM = intptr_t;
using LPVOID = void*;
using LPCSTR = const char*;
using SIZE_T = size_t;

struct StandinWindow;
struct StandinThread;
struct StandinModule;
using HWND = StandinWindow*;
using HANDLE = StandinThread*;
using HINSTANCE = StandinModule*;

#ifndef TRUE
#define TRUE 1
#define FALSE 0
#endif
#define WINAPI
#define CALLBACK

constexpr UINT WM_INITDIALOG = 0x0110;
constexpr UINT WM_COMMAND = 0x0111;
constexpr UINT WM_CLOSE = 0x0010;
constexpr int IDOK = 1;
constexpr int IDCANCEL = 2;
constexpr UINT MB_OK = 0x00000000;
constexpr UINT MB_ICONERROR = 0x00000010;
constexpr DWORD INFINITE = 0xFFFFFFFF;
constexpr int THREAD_PRIORITY_TIME_CRITICAL = 15;

inline WORD LOWORD(uintptr_t value) { return static_cast<WORD>(value & 0xFFFF); }

// DirectSound interfaces; defined by the stand-in device layer.
struct IDirectSound8;
struct IDirectSoundBuffer;
