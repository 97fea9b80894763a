#include "components/QyFonts.h"

#include <mutex>

void InstallFontSubstitutes() {
  static std::once_flag once;
  std::call_once(once, [] {
    QFont::insertSubstitutions(QStringLiteral("宋体"), {QStringLiteral("WenQuanYi Zen Hei")});
    QFont::insertSubstitutions(QStringLiteral("Arial Black"),
                               {QStringLiteral("DejaVu Sans"), QStringLiteral("WenQuanYi Zen Hei")});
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
