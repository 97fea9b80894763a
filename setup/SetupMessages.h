#pragma once
// The main window's messages that the setup side sends it too (numbers
// counted from WM_USER); the main window takes them from here.
#include "compat/wintypes.h"

constexpr UINT WM_CAMGROUPCHANGED = WM_USER + 17690;
constexpr UINT WM_SETUPCHANGED = WM_USER + 17692;
constexpr UINT WM_RELOGIN = WM_USER + 4027;
constexpr UINT WM_RELOADTASKS = WM_USER + 4028;
constexpr UINT WM_DEVNAMECHANGED = WM_USER + 6025;
