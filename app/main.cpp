// Program entry: the exit code is the start-up routine's result.
#include "app/player.h"

#ifdef _WIN32
int WINAPI WinMain(HINSTANCE, HINSTANCE, LPSTR, int) { ExitProcess(static_cast<UINT>(runPlayer())); }
#else
#include "platform/terminal.h"

int main() {
  handleCloseSignals();
  ExitProcess(static_cast<UINT>(runPlayer()));
}
#endif
