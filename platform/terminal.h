// The terminal the stand-in dialog runs in.
#pragma once

// Puts the terminal back as the dialog found it (no-op when untouched).
void restoreTerminal();

// From now on SIGINT, SIGHUP and SIGTERM close the dialog: one that arrives
// before the dialog is shown closes it as soon as it is. The program calls
// this first thing, so Ctrl-C during start-up ends through the close path.
void handleCloseSignals();
