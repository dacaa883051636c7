// Dialog templates linked into the Linux program, the counterpart of the
// resources the Windows program carries. The program defines the table.
#pragma once
#include "platform/standin.h"

constexpr WORD CONTROL_BUTTON = 0x0080;
constexpr WORD CONTROL_STATIC = 0x0082;
constexpr DWORD BS_DEFPUSHBUTTON = 0x00000001;
constexpr DWORD WS_DISABLED = 0x08000000;

struct DialogControlTemplate {
  WORD controlClass;  // CONTROL_BUTTON or CONTROL_STATIC
  int id;
  const char* text;
  int x, y, width, height;  // dialog units
  DWORD style;
};

struct DialogTemplate {
  int id;
  DWORD style;
  int x, y, width, height;  // dialog units
  const char* caption;
  int pointSize;
  const char* typeface;
  const DialogControlTemplate* controls;
  int controlCount;
};

extern const DialogTemplate DIALOG_TEMPLATES[];
extern const int DIALOG_TEMPLATE_COUNT;
