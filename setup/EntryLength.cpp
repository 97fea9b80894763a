/*
 * Keeps the bytes a box was filled with in a dynamic property of the box. Whether the operator
 * changed the entry is decided by comparing the visible text with those bytes converted to text
 * again.
 */
#include "setup/EntryLength.h"

#include <QByteArray>
#include <QLineEdit>
#include <QVariant>

#include "compat/strutil.h"
#include "core/Language.h"
#include "core/MessageHelpers.h"

namespace {

// The record's value rides on the box itself, bytes as they are.
constexpr const char* kStoredProperty = "vistamonStoredEntry";

bool StoredValue(const QLineEdit* box, std::string& value) {
  const QVariant stored = box->property(kStoredProperty);
  if (!stored.isValid()) return false;
  const QByteArray bytes = stored.toByteArray();
  value.assign(bytes.constData(), static_cast<std::size_t>(bytes.size()));
  return true;
}

}  // namespace

void ShowStoredEntry(QLineEdit* box, const std::string& value) {
  box->setText(QString::fromStdString(value));
  box->setProperty(kStoredProperty, QByteArray(value.data(), static_cast<qsizetype>(value.size())));
}

std::string StoredEntry(const QLineEdit* box) {
  std::string value;
  // Bytes that are not UTF-8 show as replacement characters; converting the stored value the same
  // way still matches, and the original bytes go back.
  if (StoredValue(box, value) && box->text() == QString::fromStdString(value)) return value;
  return box->text().trimmed().toStdString();
}

bool RefuseLongEntry(QLineEdit* box, int limit, const QString& stored) {
  QString shown = stored;
  std::string value;
  if (shown.isNull() && StoredValue(box, value)) shown = QString::fromStdString(value);
  // The untrimmed text counts: with a limit of 12, 13 typed characters are refused even when one
  // is a space.
  if (box->text().size() <= limit || box->text() == shown) return false;
  ShowBalloonBelow(compat::ReplaceAll(Translate("Too long, at most %d characters!"), "%d", std::to_string(limit)), box,
                   5000);
  box->setFocus();
  return true;
}
