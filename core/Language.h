#pragma once
// Every shown text passes through Translate with its source text (mostly
// English) as the key; the table comes from the language file of the run.
#include <array>
#include <atomic>
#include <string>
#include <vector>

class QWidget;

// 0 Simplified Chinese, 1 Traditional Chinese, 2 English, 3 Italian,
// 4 Polish; any other value reads the Simplified Chinese file.
extern std::atomic<int> LanguageIndex;

// Day names indexed by DayOfWeek - 1 (Sunday first); translate before showing.
extern const std::array<std::string, 7> WeekDayNames;

// The language file's name for an index ("langchs.ini" for unknown ones).
std::string LanguageFileName(int index);

// The translation of text in the current language, or text itself.
// Safe from any thread.
std::string Translate(const std::string& text);
// Fills the %s and %d of a translated text in order with the given values.
// The text comes from a language file, so it is never used as a printf format.
std::string FillIn(const std::string& pattern, const std::vector<std::string>& values);

// Translates a form or container and the controls in it, in place.
// GUI thread only.
void TranslateControl(QWidget* control);

// Empties the table so that the next lookup reads the file again. Tests
// only: no other thread may translate meanwhile.
void ResetTranslationCache();

// Called before the language index changes; nothing listens yet.
void LanguageChanging();
