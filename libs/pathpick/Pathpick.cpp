// The library's entries: each makes the dialog, runs it modally over the
// caller's window and frees it again; nothing lasts between calls, and no
// exception reaches the caller.
#include "libs/pathpick/Pathpick.h"

#include "compat/qt/qtsink.h"
#include "libs/pathpick/Main.h"
#include "libs/pathpick/PickFilter.h"

using namespace pathpick;

namespace {

constexpr char kEnglishDefault[] = "all files|*.*";
constexpr char kChineseDefault[] = "所有文件|*.*";
constexpr int kChinese = 1;

BOOL Pick(HWND owner, const char* filter, const char* defaultFilter, bool preview, char* result, int language) {
  if (result == nullptr || !compat::WidgetsReady()) return FALSE;
  try {
    TfrmMain dialog(compat::WidgetOfHandle(owner), QString::fromUtf8(filter ? filter : defaultFilter), preview,
                    language);
    if (dialog.exec() != QDialog::Accepted) return FALSE;
    return CopyToResultBuffer(dialog.SelectedPath().toUtf8(), result) ? TRUE : FALSE;
  } catch (...) {
    return FALSE;
  }
}

}  // namespace

BOOL SelectPathFileEx(HWND owner, const char* filter, const char*, BYTE preview, char* result, BYTE language) {
  return Pick(owner, filter, kEnglishDefault, preview != 0, result, language);
}

BOOL SelectPathFile(HWND owner, const char* filter, const char*, BYTE preview, char* result) {
  return Pick(owner, filter, kChineseDefault, preview != 0, result, kChinese);
}

BOOL GetPictureFileName(HWND owner, const char* filter, char* result) {
  return Pick(owner, filter, kChineseDefault, false, result, kChinese);
}
