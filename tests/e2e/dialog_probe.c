/* Looks at a running program's windows from inside the same Wine session,
   for the end-to-end tests.
     dialog_probe window TITLE SECONDS   waits for a top-level window with that
                                         title, prints it and its controls
     dialog_probe template EXE ID        prints dialog resource ID of EXE in hex
   Exit code 0 when found, 2 when not. */
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <windows.h>

static int showWindow(const char *title, int seconds) {
  HWND dialog = NULL;
  /* Shown, not only made: a dialog's window exists before its controls. */
  for (int waited = 0; !dialog && waited <= seconds * 10; ++waited) {
    dialog = FindWindowA(NULL, title);
    if (dialog && !IsWindowVisible(dialog)) dialog = NULL;
    if (!dialog) Sleep(100);
  }
  if (!dialog) {
    printf("missing\n");
    return 2;
  }
  char text[256];
  GetWindowTextA(dialog, text, sizeof text);
  RECT base = {0, 0, 4, 8};
  MapDialogRect(dialog, &base);
  printf("window|%s|%08lx|%ld|%ld\n", text, (unsigned long)GetWindowLongA(dialog, GWL_STYLE), base.right,
         base.bottom);
  POINT origin = {0, 0};
  ClientToScreen(dialog, &origin);
  for (HWND child = GetWindow(dialog, GW_CHILD); child; child = GetWindow(child, GW_HWNDNEXT)) {
    char className[64];
    RECT box;
    GetClassNameA(child, className, sizeof className);
    GetWindowTextA(child, text, sizeof text);
    GetWindowRect(child, &box);
    printf("control|%s|%d|%s|%08lx|%ld,%ld,%ld,%ld\n", className, (int)(short)GetDlgCtrlID(child), text,
           (unsigned long)GetWindowLongA(child, GWL_STYLE), box.left - origin.x, box.top - origin.y,
           box.right - box.left, box.bottom - box.top);
  }
  fflush(stdout);
  return 0;
}

static int showTemplate(const char *path, int id) {
  HMODULE module = LoadLibraryExA(path, NULL, LOAD_LIBRARY_AS_DATAFILE);
  HRSRC found = module ? FindResourceA(module, MAKEINTRESOURCEA(id), (LPCSTR)RT_DIALOG) : NULL;
  if (!found) {
    printf("missing\n");
    return 2;
  }
  const unsigned char *bytes = (const unsigned char *)LockResource(LoadResource(module, found));
  DWORD size = SizeofResource(module, found);
  for (DWORD i = 0; i < size; ++i) printf("%02x", bytes[i]);
  printf("\n");
  return 0;
}

int main(int argc, char **argv) {
  if (argc == 4 && strcmp(argv[1], "window") == 0) return showWindow(argv[2], atoi(argv[3]));
  if (argc == 4 && strcmp(argv[1], "template") == 0) return showTemplate(argv[2], atoi(argv[3]));
  fprintf(stderr, "usage: dialog_probe window TITLE SECONDS | template EXE ID\n");
  return 1;
}
