/*
 * Keeps a dialog box's filled-in value apart from what the operator types into it. Show fills a
 * box and remembers the bytes; Shown gives their text, which RefuseLongEntry lets pass at any
 * length. Entry hands back the remembered bytes while that text is unchanged.
 */
#include "core/EntryLength.h"

#include <QLineEdit>
#include <string>

#include "compat/strutil.h"
#include "core/Language.h"
#include "core/MessageHelpers.h"

bool RefuseLongEntry(QLineEdit* box, int limit, const QString& stored) {
  if (box->text().size() <= limit || box->text() == stored) return false;
  ShowBalloonBelow(compat::ReplaceAll(Translate("Too long, at most %d characters!"), "%d", std::to_string(limit)), box,
                   5000);
  box->setFocus();
  return true;
}

void TStoredEntries::Show(QLineEdit* box, const std::string& value) {
  const QString text = QString::fromStdString(value);
  // A box cuts what it is given beyond its most characters.
  if (text.size() > box->maxLength()) box->setMaxLength(static_cast<int>(text.size()));
  box->setText(text);
  stored_[box] = value;
}

std::string TStoredEntries::Entry(const QLineEdit* box, bool trim) const {
  const auto it = stored_.find(box);
  // Both sides are compared as decoded text, so stored bytes that do not decode still count as
  // unedited.
  if (it != stored_.end() && box->text() == QString::fromStdString(it->second)) return it->second;
  return (trim ? box->text().trimmed() : box->text()).toStdString();
}

QString TStoredEntries::Shown(const QLineEdit* box) const {
  const auto it = stored_.find(box);
  return it != stored_.end() ? QString::fromStdString(it->second) : QString();
}
