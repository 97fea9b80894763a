/*
 * Builds a small frameless modal form around a vendor list that its caller fills, and turns the
 * chosen entry into a code.
 */
#include "playback/unSelFileType.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QPushButton>

#include "core/Language.h"

TfrmSelFileType::TfrmSelFileType(QWidget* owner) : QDialog(owner, Qt::Dialog | Qt::FramelessWindowHint) {
  setFixedSize(268, 93);
  lb12 = new QLabel(QStringLiteral("Verdor:"), this);
  lb12->setGeometry(12, 18, 60, 20);
  cmbVendor = new QComboBox(this);
  cmbVendor->setGeometry(74, 14, 180, 24);
  cmbVendor->setMaxVisibleItems(30);
  chkDefault = new QCheckBox(QStringLiteral("Default"), this);
  chkDefault->setGeometry(12, 56, 80, 20);
  chkDefault->hide();
  btnOK = new QPushButton(QStringLiteral("OK"), this);
  btnOK->setGeometry(100, 54, 72, 26);
  btnOK->setDefault(true);
  btnCancel = new QPushButton(QStringLiteral("Cancel"), this);
  btnCancel->setGeometry(182, 54, 72, 26);
  connect(btnOK, &QPushButton::clicked, this, &QDialog::accept);
  connect(btnCancel, &QPushButton::clicked, this, &QDialog::reject);
  TranslateControl(this);
}

// The index test covers an empty or cleared list, and isValid() covers an item added without data.
// Without the second, such an item would come back as 0, not as def.
int TfrmSelFileType::SelectedCode(int def) const {
  const QVariant code = cmbVendor->currentData();
  return cmbVendor->currentIndex() >= 0 && code.isValid() ? code.toInt() : def;
}
