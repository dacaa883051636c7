// What our small plugin hosts share, natively and built with MinGW for
// Wine: a plugin's library loaded the platform's way, and a MIDI event at
// its frame of the song.
#pragma once
#include <cstdint>

#ifdef _WIN32
#include <windows.h>
#else
#include <dlfcn.h>
#endif

namespace pluginhost {

struct MidiEvent {
  int64_t frame;
  uint8_t bytes[3];
};

constexpr uint8_t MIDI_NOTE_ON = 0x90;
constexpr uint8_t MIDI_NOTE_OFF = 0x80;

// Kept loaded until exit, as a host keeps its plugins; null when it fails.
inline void* openLibrary(const char* path) {
#ifdef _WIN32
  return reinterpret_cast<void*>(LoadLibraryA(path));
#else
  return dlopen(path, RTLD_NOW | RTLD_LOCAL);
#endif
}

template <class Function>
Function symbolOf(void* library, const char* name) {
#ifdef _WIN32
  return reinterpret_cast<Function>(
      reinterpret_cast<void*>(GetProcAddress(static_cast<HMODULE>(library), name)));
#else
  return reinterpret_cast<Function>(dlsym(library, name));
#endif
}

}  // namespace pluginhost
