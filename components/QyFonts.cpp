#include "components/QyFonts.h"

#include <mutex>

namespace {

// Installed by scripts/setup.sh: fonts-wqy-zenhei and fonts-dejavu-core.
const QString kCjk = QStringLiteral("WenQuanYi Zen Hei");
const QString kSans = QStringLiteral("DejaVu Sans");

}  // namespace

void InstallFontSubstitutes() {
  static std::once_flag once;
  std::call_once(once, [] {
    // Chinese faces: the CJK font holds Latin letters too.
    for (const char* family : {"宋体", "SimSun", "新宋体", "NSimSun", "黑体", "SimHei", "微软雅黑",
                               "Microsoft YaHei", "仿宋", "楷体"})
      QFont::insertSubstitutions(QString::fromUtf8(family), {kCjk, kSans});
    // Western faces: the sans first, the CJK font for the characters it lacks.
    for (const char* family : {"Arial Black", "Arial", "Tahoma", "Verdana", "MS Sans Serif",
                               "Microsoft Sans Serif", "Segoe UI", "Times New Roman", "Courier New"})
      QFont::insertSubstitutions(QString::fromUtf8(family), {kSans, kCjk});
  });
}

QFont QyFont(const QString& family, int pointSize, bool bold) {
  InstallFontSubstitutes();
  QFont font(family, pointSize);
  // Arial Black is a heavy face of its own; its stand-in needs the weight.
  if (family == QStringLiteral("Arial Black"))
    font.setWeight(QFont::Black);
  else
    font.setBold(bold);
  return font;
}
