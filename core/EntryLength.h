#pragma once
// The dialogs' text boxes and the records they show: the boxes cut nothing,
// so a value filled in from a record shows whole and stays as it was unless
// the operator changes it; what the operator types is checked at OK against
// the most characters it may have.
#include <QString>
#include <map>
#include <string>

class QLineEdit;

// Refuses an entry the operator typed longer than its box takes: the
// balloon below the box names the limit and the box takes the focus. What
// the box was filled with from a record (stored) is never refused nor cut.
bool RefuseLongEntry(QLineEdit* box, int limit, const QString& stored = QString());

// The values a dialog's boxes were filled with from a record. A box shows
// its value as text, which cannot hold bytes the program keeps undecoded;
// while the box still shows it, Entry answers the value as it was stored
// (blanks and undecoded bytes included), so that OK without an edit writes
// back what the record held.
class TStoredEntries {
 public:
  // Fills box with a stored value, whole however long it is.
  void Show(QLineEdit* box, const std::string& value);
  // The stored value while box still shows it; else what the operator
  // typed, trimmed unless its blanks count (a password).
  std::string Entry(const QLineEdit* box, bool trim = true) const;
  // The stored value as box shows it (empty when it was filled with none),
  // for RefuseLongEntry.
  QString Shown(const QLineEdit* box) const;

 private:
  std::map<const QLineEdit*, std::string> stored_;
};
