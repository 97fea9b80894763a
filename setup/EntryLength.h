#pragma once
// The length rule of the setup dialogs' text boxes: the boxes cut nothing, so
// a value filled in from a record shows whole and stays as it was; what the
// operator types is checked at OK against the most characters it may have.
#include <QString>

class QLineEdit;

// Refuses an entry the operator typed longer than its box takes: the
// balloon below the box names the limit and the box takes the focus. What
// the box was filled with from a record (stored) is never refused nor cut.
bool RefuseLongEntry(QLineEdit* box, int limit, const QString& stored = QString());
