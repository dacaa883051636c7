// The terminal the stand-in dialog runs in.
#pragma once

// Puts the terminal back as the dialog found it (no-op when untouched).
void restoreTerminal();
