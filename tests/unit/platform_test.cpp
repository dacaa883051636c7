// The Linux stand-in layer: threads and the terminal dialog.
#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <string>
#include <vector>

#include "app/dialog.h"
#include "app/player.h"
#include "platform/standin.h"

namespace {

std::atomic<bool> release{false};

DWORD WINAPI waitForRelease(LPVOID parameter) {
  while (!release) Sleep(1);
  return static_cast<DWORD>(reinterpret_cast<uintptr_t>(parameter));
}

TEST(StandinThreads, WaitReturnsOnceTheThreadHasEnded) {
  release = false;
  HANDLE thread =
      CreateThread(nullptr, 0, waitForRelease, reinterpret_cast<LPVOID>(uintptr_t{7}), 0, nullptr);
  ASSERT_NE(thread, nullptr);
  EXPECT_EQ(WaitForSingleObject(thread, 0), WAIT_TIMEOUT);   // still blocked
  SetThreadPriority(thread, THREAD_PRIORITY_TIME_CRITICAL);  // may be refused; must not disturb the thread
  release = true;
  EXPECT_EQ(WaitForSingleObject(thread, INFINITE), WAIT_OBJECT_0);
  EXPECT_EQ(WaitForSingleObject(thread, 0), WAIT_OBJECT_0);
  EXPECT_TRUE(CloseHandle(thread));
}

// Runs the player's dialog with the given bytes as the terminal's input and
// notes every message the dialog procedure saw.
std::vector<UINT> seen;
INT_PTR CALLBACK notingProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
  seen.push_back(message == WM_COMMAND ? 0x10000u + LOWORD(wParam) : message);
  return dialogProc(dialog, message, wParam, lParam);
}

INT_PTR runDialog(const std::string& input, LPCSTR name = MAKEINTRESOURCEA(PLAYER_DIALOG_ID)) {
  int pipeEnds[2];
  EXPECT_EQ(pipe(pipeEnds), 0);
  EXPECT_EQ(write(pipeEnds[1], input.data(), input.size()), static_cast<ssize_t>(input.size()));
  close(pipeEnds[1]);
  const int savedInput = dup(STDIN_FILENO);
  dup2(pipeEnds[0], STDIN_FILENO);
  close(pipeEnds[0]);
  seen.clear();
  const INT_PTR result = DialogBoxParamA(nullptr, name, nullptr, notingProc, 0);
  dup2(savedInput, STDIN_FILENO);
  close(savedInput);
  return result;
}

TEST(StandinDialog, KeysAndEndOfInputReachTheDialogProcedure) {
  constexpr UINT OK_COMMAND = 0x10000u + IDOK;
  constexpr UINT CANCEL_COMMAND = 0x10000u + IDCANCEL;
  // Esc is IDCANCEL, which the player ignores; Enter presses Stop.
  EXPECT_EQ(runDialog("\x1b"
                      "\r"),
            IDOK);
  EXPECT_EQ(seen, (std::vector<UINT>{WM_INITDIALOG, CANCEL_COMMAND, OK_COMMAND}));
  // An arrow key's sequence is not Esc.
  EXPECT_EQ(runDialog("\x1b[A\n"), IDOK);
  EXPECT_EQ(seen, (std::vector<UINT>{WM_INITDIALOG, OK_COMMAND}));
  // End of input (or Ctrl-D) is the close box.
  EXPECT_EQ(runDialog("\x1b"), IDCANCEL);
  EXPECT_EQ(seen, (std::vector<UINT>{WM_INITDIALOG, CANCEL_COMMAND, WM_CLOSE}));
  EXPECT_EQ(runDialog("\x04\r"), IDCANCEL);
  EXPECT_EQ(seen, (std::vector<UINT>{WM_INITDIALOG, WM_CLOSE}));
  // A template the program does not carry.
  EXPECT_EQ(runDialog("\r", MAKEINTRESOURCEA(102)), -1);
  EXPECT_TRUE(seen.empty());
}

}  // namespace
