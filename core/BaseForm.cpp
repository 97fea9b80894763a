/*
 * Gives every derived dialog one font, changing only family and size.
 */
#include "core/BaseForm.h"

#include <QFont>

TBaseForm::TBaseForm(QWidget* owner) : QDialog(owner) {
  QFont f = font();
  f.setFamily(QString::fromUtf8(kFormFontName));
  f.setPointSize(kFormFontSize);
  setFont(f);
}
