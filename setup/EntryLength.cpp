#include "setup/EntryLength.h"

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
