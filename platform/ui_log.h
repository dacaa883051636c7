// What the stand-in user interface was asked to do, for tests.
#pragma once
#include <string>
#include <vector>

#include "platform/standin.h"

struct MessageBoxRecord {
  std::string text;
  std::string caption;
  UINT type;
  bool hadOwner;
};

struct EndDialogRecord {
  HWND dialog;
  INT_PTR result;
};

// Every message box shown and every EndDialog call, in order.
std::vector<MessageBoxRecord>& messageBoxLog();
std::vector<EndDialogRecord>& endDialogLog();
