#pragma once
// Pathpick: one modal dialog that picks a folder or a file (a map picture)
// from a tree of the user's home folder, filtered by a list of file types,
// with an optional picture preview.
//
// The program loads the library by name; declare slots as
// decltype(&SelectPathFileEx). Call from the GUI thread. Texts are
// zero-terminated UTF-8; filter text is "description|mask|description|mask",
// masks like "*.bmp;*.jpg". The result buffer is the caller's and holds
// MAX_PATH (260) bytes: a chosen path needs its terminating zero to fit, so
// the dialog refuses paths of 260 bytes or more. Every entry answers TRUE
// when the dialog was closed with OK and the path written, else FALSE with
// the buffer untouched (also without a display or off the GUI thread).
#include "compat/wintypes.h"

#define PATHPICK_EXPORT extern "C" __attribute__((visibility("default")))

// Language 0 English, any other Chinese; filter nullptr = "all files|*.*".
// initialFile is not read.
PATHPICK_EXPORT BOOL SelectPathFileEx(HWND owner, const char* filter, const char* initialFile, BYTE preview,
                                      char* result, BYTE language);
// Chinese; filter nullptr = "所有文件|*.*".
PATHPICK_EXPORT BOOL SelectPathFile(HWND owner, const char* filter, const char* initialFile, BYTE preview,
                                    char* result);
// Chinese, preview off until ">>" is pressed; filter nullptr = "所有文件|*.*".
PATHPICK_EXPORT BOOL GetPictureFileName(HWND owner, const char* filter, char* result);
