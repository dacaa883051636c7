// The user interface on a terminal: message boxes are printed, and a modal
// dialog is drawn from its template and driven by keys and signals through
// the program's own dialog procedure.
//   Enter          presses the default button (WM_COMMAND with its id)
//   Esc            WM_COMMAND IDCANCEL, as a dialog manager sends it
//   end of input, Ctrl-D, SIGINT, SIGHUP, SIGTERM   WM_CLOSE (the close box)
#include <fcntl.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "platform/resources.h"
#include "platform/standin.h"
#include "platform/terminal.h"
#include "platform/ui_log.h"

struct StandinWindow {
  const DialogTemplate* dialogTemplate;  // null for the terminal itself
  const DialogControlTemplate* control;  // set for a control
  bool ended;
  INT_PTR result;
};

namespace {

StandinWindow terminalWindow{nullptr, nullptr, false, 0};
StandinWindow* activeDialog = nullptr;

bool terminalSaved = false;
termios savedTerminal;

// SIGINT, SIGHUP and SIGTERM write a byte here; the dialog reads it as a
// close. Opened at process start by handleCloseSignals, or by the dialog.
int signalPipe[2] = {-1, -1};
constexpr int CLOSE_SIGNALS[3] = {SIGINT, SIGHUP, SIGTERM};
bool handledFromStart = false;

void onSignal(int) {
  const char byte = 1;
  const int savedErrno = errno;
  if (write(signalPipe[1], &byte, 1) < 0) {
  }
  errno = savedErrno;
}

bool openSignalPipe() { return signalPipe[0] >= 0 || pipe2(signalPipe, O_CLOEXEC | O_NONBLOCK) == 0; }

void closeSignalPipe() {
  ::close(signalPipe[0]);
  ::close(signalPipe[1]);
  signalPipe[0] = signalPipe[1] = -1;
}

// previous (may be null) receives the handlers that were in place.
void installCloseHandlers(struct sigaction* previous) {
  struct sigaction action {};
  action.sa_handler = onSignal;
  sigemptyset(&action.sa_mask);
  // Whatever thread the signal lands on goes on with its call: start-up and
  // playback never see EINTR. The dialog's poll still wakes (poll is never
  // restarted) and finds the byte in the pipe.
  action.sa_flags = SA_RESTART;
  for (int i = 0; i < 3; ++i) sigaction(CLOSE_SIGNALS[i], &action, previous ? &previous[i] : nullptr);
}

// Keys arrive one by one without echo; Ctrl-C still raises SIGINT.
void enterKeyMode() {
  if (!isatty(STDIN_FILENO) || tcgetattr(STDIN_FILENO, &savedTerminal) != 0) return;
  termios raw = savedTerminal;
  raw.c_lflag &= static_cast<tcflag_t>(~(ICANON | ECHO));
  raw.c_cc[VMIN] = 1;
  raw.c_cc[VTIME] = 0;
  if (tcsetattr(STDIN_FILENO, TCSANOW, &raw) == 0) terminalSaved = true;
}

// Dialog units to character cells: a cell is about 4 units wide, 8 high.
constexpr int UNITS_PER_COLUMN = 4;
constexpr int UNITS_PER_ROW = 8;

std::string controlLabel(const DialogControlTemplate& control) {
  if (control.controlClass == CONTROL_BUTTON) return std::string("[ ") + control.text + " ]";
  return control.text;
}

void drawDialog(const DialogTemplate& dialog) {
  const int columns = (dialog.width + UNITS_PER_COLUMN - 1) / UNITS_PER_COLUMN;
  const int rows = (dialog.height + UNITS_PER_ROW - 1) / UNITS_PER_ROW;
  std::vector<std::string> lines(static_cast<size_t>(rows), std::string(static_cast<size_t>(columns), ' '));
  for (int c = 0; c < dialog.controlCount; ++c) {
    const DialogControlTemplate& control = dialog.controls[c];
    const int row = control.y / UNITS_PER_ROW;
    int column = control.x / UNITS_PER_COLUMN;
    if (row >= rows) continue;
    std::string& line = lines[static_cast<size_t>(row)];
    // Texts that touch on screen get one cell between them.
    if (column > 0 && static_cast<size_t>(column) <= line.size() &&
        line[static_cast<size_t>(column) - 1] != ' ') {
      ++column;
    }
    const std::string label = controlLabel(control);
    if (line.size() < static_cast<size_t>(column) + label.size())
      line.resize(static_cast<size_t>(column) + label.size(), ' ');
    line.replace(static_cast<size_t>(column), label.size(), label);
  }
  size_t width = 0;
  while (!lines.empty() && lines.back().find_first_not_of(' ') == std::string::npos) lines.pop_back();
  for (std::string& line : lines) {
    while (!line.empty() && line.back() == ' ') line.pop_back();
    width = std::max(width, line.size());
  }
  width = std::max(width, std::strlen(dialog.caption) + 4);
  std::string top = std::string("+- ") + dialog.caption + " ";
  top.append(width + 3 - top.size(), '-');
  std::printf("\n%s+\n", top.c_str());
  for (const std::string& line : lines) {
    std::printf("| %s%*s |\n", line.c_str(), static_cast<int>(width - line.size()), "");
  }
  std::printf("+%s+\n", std::string(width + 2, '-').c_str());
  std::printf("Enter: press the default button    Ctrl-C or Ctrl-D: close\n");
  std::fflush(stdout);
}

const DialogTemplate* findTemplate(LPCSTR name) {
  const uintptr_t id = reinterpret_cast<uintptr_t>(name);
  if (id > 0xFFFF) return nullptr;  // only numbered templates exist here
  for (int i = 0; i < DIALOG_TEMPLATE_COUNT; ++i) {
    if (DIALOG_TEMPLATES[i].id == static_cast<int>(id)) return &DIALOG_TEMPLATES[i];
  }
  return nullptr;
}

const DialogControlTemplate* defaultButton(const DialogTemplate& dialog) {
  for (int c = 0; c < dialog.controlCount; ++c) {
    const DialogControlTemplate& control = dialog.controls[c];
    if (control.controlClass == CONTROL_BUTTON && (control.style & 0xF) == BS_DEFPUSHBUTTON) return &control;
  }
  return nullptr;
}

}  // namespace

void restoreTerminal() {
  if (terminalSaved) {
    tcsetattr(STDIN_FILENO, TCSANOW, &savedTerminal);
    terminalSaved = false;
  }
}

std::vector<MessageBoxRecord>& messageBoxLog() {
  static std::vector<MessageBoxRecord> log;
  return log;
}

std::vector<EndDialogRecord>& endDialogLog() {
  static std::vector<EndDialogRecord> log;
  return log;
}

void handleCloseSignals() {
  if (handledFromStart || !openSignalPipe()) return;
  installCloseHandlers(nullptr);
  handledFromStart = true;
}

HWND GetForegroundWindow() { return &terminalWindow; }

int MessageBoxA(HWND owner, LPCSTR text, LPCSTR caption, UINT type) {
  messageBoxLog().push_back({text ? text : "", caption ? caption : "", type, owner != nullptr});
  std::fprintf(stderr, "[%s] %s\n", caption ? caption : "", text ? text : "");
  std::fflush(stderr);
  return IDOK;
}

BOOL EndDialog(HWND dialog, INT_PTR result) {
  endDialogLog().push_back({dialog, result});
  // Only the dialog on screen can end; any other handle is not a dialog.
  if (!dialog || dialog != activeDialog) return FALSE;
  dialog->ended = true;
  dialog->result = result;
  return TRUE;
}

INT_PTR DialogBoxParamA(HINSTANCE, LPCSTR templateName, HWND, DLGPROC dialogProc, LPARAM initParam) {
  const DialogTemplate* dialogTemplate = findTemplate(templateName);
  if (!dialogTemplate || !dialogProc || activeDialog) return -1;
  if (!openSignalPipe()) return -1;

  StandinWindow dialog{dialogTemplate, nullptr, false, 0};
  std::vector<StandinWindow> controls;
  for (int c = 0; c < dialogTemplate->controlCount; ++c) {
    controls.push_back({nullptr, &dialogTemplate->controls[c], false, 0});
  }
  activeDialog = &dialog;

  // Signals handled since process start stay handled, and one that came
  // before the dialog closes it at once; otherwise the dialog handles them
  // while it is open.
  const bool ownHandlers = !handledFromStart;
  struct sigaction previous[3];
  if (ownHandlers) installCloseHandlers(previous);

  enterKeyMode();
  drawDialog(*dialogTemplate);
  dialogProc(&dialog, WM_INITDIALOG, controls.empty() ? 0 : reinterpret_cast<WPARAM>(&controls[0]),
             initParam);

  const DialogControlTemplate* button = defaultButton(*dialogTemplate);
  auto command = [&](int id) {
    HWND from = nullptr;
    for (StandinWindow& control : controls) {
      if (control.control->id == id) from = &control;
    }
    dialogProc(&dialog, WM_COMMAND, MAKEWPARAM(static_cast<WORD>(id), BN_CLICKED),
               reinterpret_cast<LPARAM>(from));
  };
  auto close = [&] { dialogProc(&dialog, WM_CLOSE, 0, 0); };

  bool inputOpen = true;
  while (!dialog.ended) {
    pollfd watched[2] = {{signalPipe[0], POLLIN, 0}, {STDIN_FILENO, POLLIN, 0}};
    if (poll(watched, inputOpen ? 2 : 1, -1) < 0) {
      if (errno == EINTR) continue;
      break;
    }
    if (watched[0].revents & POLLIN) {
      char drained[16];
      while (read(signalPipe[0], drained, sizeof drained) > 0) {
      }
      close();
      continue;
    }
    if (!inputOpen || !(watched[1].revents & (POLLIN | POLLHUP | POLLERR))) continue;
    unsigned char keys[64];
    const ssize_t count = read(STDIN_FILENO, keys, sizeof keys);
    if (count < 0 && errno == EINTR) continue;
    if (count <= 0) {
      inputOpen = false;  // a closed input stays closed; signals still work
      close();
      continue;
    }
    for (ssize_t i = 0; i < count && !dialog.ended; ++i) {
      const unsigned char key = keys[i];
      if (key == '\r' || key == '\n') {
        if (button) command(button->id);
      } else if (key == 0x04) {
        inputOpen = false;
        close();
        break;
      } else if (key == 0x1B) {
        // A lone Esc is the key; Esc followed by [ or O starts an arrow or
        // function key sequence, which a dialog of static texts ignores.
        if (i + 1 < count && (keys[i + 1] == '[' || keys[i + 1] == 'O')) {
          i += 2;
          while (i < count && (keys[i] < 0x40 || keys[i] > 0x7E)) ++i;
        } else {
          command(IDCANCEL);
        }
      }
    }
  }

  restoreTerminal();
  if (ownHandlers) {
    for (int i = 0; i < 3; ++i) sigaction(CLOSE_SIGNALS[i], &previous[i], nullptr);
    closeSignalPipe();
  }
  activeDialog = nullptr;
  std::printf("\n");
  std::fflush(stdout);
  return dialog.ended ? dialog.result : -1;
}
