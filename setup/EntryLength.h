#pragma once
// The rules of the setup dialogs' text boxes. A value filled in from a record
// shows whole and stays as it was unless the operator changes it: the boxes
// cut nothing, and OK neither trims it nor turns bytes that are no text into
// replacement characters. What the operator types is trimmed and checked at
// OK against the most characters it may have.
#include <QString>
#include <string>

class QLineEdit;

// Fills a text box from a record and remembers the record's value.
void ShowStoredEntry(QLineEdit* box, const std::string& value);
// What the box holds for the record: the value it was filled with, as it
// was, while the box still shows it; the trimmed text once the operator
// changed it (or when it was never filled from a record).
std::string StoredEntry(const QLineEdit* box);

// Refuses an entry the operator typed longer than its box takes: the
// balloon below the box names the limit and the box takes the focus. What
// the box was filled with from a record (stored, or else the value
// ShowStoredEntry gave it) is never refused nor cut.
bool RefuseLongEntry(QLineEdit* box, int limit, const QString& stored = QString());
