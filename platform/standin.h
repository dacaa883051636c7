// Linux stand-in for the Win32 and DirectSound calls the program makes.
// Written from what the program expects of them; see platform/README.md.
#pragma once
#include <cstddef>
#include <cstdint>

using BYTE = uint8_t;
using WORD = uint16_t;
using DWORD = uint32_t;
using LONG = int32_t;
using ULONG = uint32_t;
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
using LPDWORD = DWORD*;

struct StandinWindow;
// Only declared here; the thread record is defined in platform/threads.cpp, and each handle type
// is a pointer to its own struct, so a window, thread and module handle cannot be mixed up and a
// null handle is nullptr.
struct StandinThread;
struct StandinModule;
using HWND = StandinWindow*;
using HANDLE = StandinThread*;
using HINSTANCE = StandinModule*;

#ifndef TRUE
// Defined only when no earlier header has done so, which keeps the values of any header included
// first.
#define TRUE 1
#define FALSE 0
#endif
#define WINAPI
#define CALLBACK

constexpr UINT WM_CLOSE = 0x0010;
constexpr UINT WM_INITDIALOG = 0x0110;
constexpr UINT WM_COMMAND = 0x0111;
constexpr int IDOK = 1;
constexpr int IDCANCEL = 2;
constexpr WORD BN_CLICKED = 0;
constexpr UINT MB_OK = 0x00000000;
constexpr UINT MB_ICONERROR = 0x00000010;
// INFINITE and WAIT_FAILED share the all-ones value: WaitForSingleObject compares the timeout
// against INFINITE to wait without limit, and returns WAIT_FAILED only for a null handle.
constexpr DWORD INFINITE = 0xFFFFFFFF;
constexpr DWORD WAIT_OBJECT_0 = 0;
constexpr DWORD WAIT_TIMEOUT = 0x102;
constexpr DWORD WAIT_FAILED = 0xFFFFFFFF;
constexpr int THREAD_PRIORITY_NORMAL = 0;
constexpr int THREAD_PRIORITY_TIME_CRITICAL = 15;
// GetThreadPriority returns this for a null handle, where a real level would be 0 to 15.
constexpr int THREAD_PRIORITY_ERROR_RETURN = 0x7FFFFFFF;

// A WM_COMMAND's WPARAM carries the control id in the low 16 bits and the notification in the next
// 16: MAKEWPARAM(IDOK, BN_CLICKED) is 1, giving LOWORD 1 and HIWORD 0; bits above 31 are masked
// off.
inline WORD LOWORD(uintptr_t value) { return static_cast<WORD>(value & 0xFFFF); }
inline WORD HIWORD(uintptr_t value) { return static_cast<WORD>((value >> 16) & 0xFFFF); }
inline WPARAM MAKEWPARAM(WORD low, WORD high) {
  return static_cast<WPARAM>(low) | (static_cast<WPARAM>(high) << 16);
}
// A resource named by number travels in the name pointer.
inline LPCSTR MAKEINTRESOURCEA(uintptr_t id) { return reinterpret_cast<LPCSTR>(id & 0xFFFF); }

// Threads.
using LPTHREAD_START_ROUTINE = DWORD(WINAPI*)(LPVOID);
struct SECURITY_ATTRIBUTES;
// In platform/threads.cpp the security attributes and creation flags are ignored, a null return
// means failure, and threadId receives the handle's address cut to 32 bits.
HANDLE CreateThread(SECURITY_ATTRIBUTES* attributes, SIZE_T stackSize, LPTHREAD_START_ROUTINE start,
                    LPVOID parameter, DWORD creationFlags, LPDWORD threadId);
BOOL SetThreadPriority(HANDLE thread, int priority);
int GetThreadPriority(HANDLE thread);
// Returns WAIT_OBJECT_0 once the thread's start routine has returned, WAIT_TIMEOUT when the time
// runs out first.
DWORD WaitForSingleObject(HANDLE handle, DWORD milliseconds);
// Drops only the handle's reference: the thread keeps running, and its record is freed when the
// running thread has dropped its own reference too.
BOOL CloseHandle(HANDLE handle);
void Sleep(DWORD milliseconds);
// Restores the terminal, reports underruns and flushes stdio, then ends the process without
// running destructors.
[[noreturn]] void ExitProcess(UINT exitCode);

// User interface.
using DLGPROC = INT_PTR(CALLBACK*)(HWND, UINT, WPARAM, LPARAM);
HWND GetForegroundWindow();
int MessageBoxA(HWND owner, LPCSTR text, LPCSTR caption, UINT type);
INT_PTR DialogBoxParamA(HINSTANCE module, LPCSTR templateName, HWND owner, DLGPROC dialogProc,
                        LPARAM initParam);
BOOL EndDialog(HWND dialog, INT_PTR result);

// DirectSound.
constexpr HRESULT DS_OK = 0;
constexpr HRESULT DSERR_GENERIC = static_cast<HRESULT>(0x80004005);
constexpr HRESULT DSERR_INVALIDPARAM = static_cast<HRESULT>(0x80070057);
constexpr HRESULT DSERR_ALLOCATED = static_cast<HRESULT>(0x8878000A);
constexpr HRESULT DSERR_INVALIDCALL = static_cast<HRESULT>(0x88780032);
constexpr HRESULT DSERR_BADFORMAT = static_cast<HRESULT>(0x88780064);
constexpr HRESULT DSERR_NODRIVER = static_cast<HRESULT>(0x88780078);
constexpr HRESULT DSERR_BUFFERLOST = static_cast<HRESULT>(0x88780096);
// Decided by sign: the DSERR_ codes have the high bit set, so they are negative as int32 and
// FAILED; DS_OK and any positive code count as SUCCEEDED.
inline bool FAILED(HRESULT result) { return result < 0; }
inline bool SUCCEEDED(HRESULT result) { return result >= 0; }

constexpr DWORD DSSCL_NORMAL = 1;
constexpr DWORD DSBCAPS_CTRLPOSITIONNOTIFY = 0x100;
constexpr DWORD DSBCAPS_GLOBALFOCUS = 0x8000;
constexpr DWORD DSBCAPS_GETCURRENTPOSITION2 = 0x10000;
constexpr DWORD DSBPLAY_LOOPING = 1;
constexpr DWORD DSBLOCK_FROMWRITECURSOR = 1;
constexpr DWORD DSBLOCK_ENTIREBUFFER = 2;
constexpr WORD WAVE_FORMAT_PCM = 1;

struct GUID {
  uint32_t data1;
  uint16_t data2;
  uint16_t data3;
  uint8_t data4[8];
};
using LPCGUID = const GUID*;
constexpr GUID GUID_NULL = {0, 0, 0, {0, 0, 0, 0, 0, 0, 0, 0}};

// For PCM, nBlockAlign is channels times bytes per sample and nAvgBytesPerSec is rate times
// nBlockAlign: 44100 Hz stereo 16-bit gives 4 and 176400.
struct WAVEFORMATEX {
  WORD wFormatTag;
  WORD nChannels;
  DWORD nSamplesPerSec;
  DWORD nAvgBytesPerSec;
  WORD nBlockAlign;
  WORD wBitsPerSample;
  WORD cbSize;
};

// dwSize holds the size of the struct itself, filled in by the caller.
struct DSBUFFERDESC {
  DWORD dwSize;
  DWORD dwFlags;
  DWORD dwBufferBytes;
  DWORD dwReserved;
  WAVEFORMATEX* lpwfxFormat;
  GUID guid3DAlgorithm;
};

struct IUnknown;

// The secondary buffer: a ring of bufferBytes bytes that the device plays.
struct IDirectSoundBuffer {
  // Lock returns a range that runs past the ring's end as two regions: in a ring of 1000 bytes,
  // Lock(900, 200) gives 100 bytes at 900 and 100 bytes at 0. Each Lock is paired with an Unlock
  // of the same regions.
  virtual HRESULT GetCurrentPosition(LPDWORD playCursor, LPDWORD writeCursor) = 0;
  virtual HRESULT Lock(DWORD offset, DWORD bytes, LPVOID* region1, LPDWORD bytes1, LPVOID* region2,
                       LPDWORD bytes2, DWORD flags) = 0;
  virtual HRESULT Unlock(LPVOID region1, DWORD bytes1, LPVOID region2, DWORD bytes2) = 0;
  virtual HRESULT Play(DWORD reserved, DWORD priority, DWORD flags) = 0;
  virtual HRESULT SetCurrentPosition(DWORD position) = 0;
  virtual HRESULT Stop() = 0;
  virtual HRESULT Restore() = 0;
  virtual ULONG Release() = 0;

 protected:
  // Protected and non-virtual, so an object cannot be deleted through this interface; its owner
  // ends it with Release.
  ~IDirectSoundBuffer() = default;
};

struct IDirectSound8 {
  virtual HRESULT SetCooperativeLevel(HWND window, DWORD level) = 0;
  virtual HRESULT CreateSoundBuffer(const DSBUFFERDESC* description, IDirectSoundBuffer** buffer,
                                    IUnknown* outer) = 0;
  virtual ULONG Release() = 0;

 protected:
  // Same rule as the buffer: Release ends the device object, delete through this type does not
  // compile.
  ~IDirectSound8() = default;
};

// Opens the default playback device: the sound server, or whatever device
// setSoundDevice (platform/sound_devices.h) has put behind this call.
HRESULT DirectSoundCreate8(LPCGUID deviceId, IDirectSound8** device, IUnknown* outer);
