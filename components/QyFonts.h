#pragma once
// The fonts the forms name ("宋体", "Arial Black") are Windows fonts; Qt's
// font substitution maps them to the fonts the set-up script installs, so
// that Chinese text never renders as boxes.
#include <QFont>
#include <QString>
#include <QStringList>

// Installs the substitutions once per process (later calls do nothing).
void InstallFontSubstitutes();
// A font by the name a form gives it, substitutions installed.
QFont QyFont(const QString& family, int pointSize, bool bold = false);
