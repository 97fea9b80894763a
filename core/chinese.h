#pragma once
// Traditional Chinese captions for the e-map forms: their texts are written in
// Simplified Chinese; on a Traditional Chinese system (language 1028: a zh_TW
// or zh_HK locale) they are shown converted, elsewhere untouched. Texts stay
// Unicode in memory; files get them through the project's encoding rules.
#include <string>

class QMenu;
class QAction;
class QWidget;
class QString;

// The system's default language id from the locale: 1028 Traditional
// Chinese (zh_TW, zh_HK), 2052 Simplified Chinese (other zh), 1033 otherwise.
int SystemDefaultLangID();

// Decided once, from SystemDefaultLangID, on first use.
bool TraditionalMode();
// Tests switch the mode; nothing else should.
void SetTraditionalMode(bool on);

// The text in Traditional characters (OpenCC's simplified-to-traditional
// table); the text unchanged when the table cannot be opened.
std::string GbkToBig5(const std::string& text);
// How many texts GbkToBig5 converted in this run (tests count passes).
unsigned long ConversionsSoFar();
// GbkToBig5 in Traditional mode, else the text unchanged.
std::string ConvertText(const std::string& text);
QString ConvertQText(const QString& text);

// Converts the captions of the menu's actions and of their sub-menus, each once.
void ConvertMenuItems(QMenu* menu);
void ConvertPopupMenu(QMenu* menu);
// Converts a form or container and its child controls (buttons, line edits,
// combo boxes, labels, list boxes, tool bars, tab pages; group boxes and
// panels recursively). Other controls keep their texts. Only in Traditional
// mode.
void ConvertControls(QWidget* control);
