/*
 * Builds a fixed-size dialog for a role's name, level and memo and checks the entries when OK is
 * pressed. The constructor lays out the fields and then has them translated; btnOKClick tests them
 * in turn, and the first test that fails shows a notice and leaves the dialog open. No role is
 * written here: accept only tells the caller that the fields can be read.
 */
#include "setup/unRoleProperty.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include "components/Spin.h"
#include "core/EntryLength.h"
#include "core/Language.h"
#include "core/MessageHelpers.h"
#include "core/UserRole.h"

TfrmRoleProperty::TfrmRoleProperty(QWidget* owner)
    : QDialog(owner, Qt::Dialog | Qt::WindowTitleHint | Qt::WindowCloseButtonHint) {
  setFixedSize(448, 132);
  auto* outer = new QVBoxLayout(this);
  auto* fields = new QGridLayout;
  fields->addWidget(new QLabel(QStringLiteral("Role name"), this), 0, 0);
  edRoleName = new QLineEdit(this);
  fields->addWidget(edRoleName, 0, 1);
  fields->addWidget(new QLabel(QStringLiteral("Level:"), this), 0, 2);
  seLevel = new TSpinEdit(this);
  // The box itself takes 1; btnOKClick turns it down with a message of its own.
  seLevel->SetMinValue(1);
  seLevel->SetMaxValue(255);
  seLevel->SetMaxLength(3);
  seLevel->SetValue(10);
  seLevel->setMinimumWidth(60);
  fields->addWidget(seLevel, 0, 3);
  fields->addWidget(new QLabel(QStringLiteral("the higher the value right lower, range 2-255"), this), 1, 1, 1, 3);
  fields->addWidget(new QLabel(QStringLiteral("Memo:"), this), 2, 0);
  edMemo = new QLineEdit(this);
  fields->addWidget(edMemo, 2, 1, 1, 3);
  outer->addLayout(fields);
  auto* buttons = new QHBoxLayout;
  buttons->addStretch();
  btnOK = new QPushButton(QStringLiteral("OK"), this);
  btnOK->setDefault(true);
  btnCancel = new QPushButton(QStringLiteral("Cancel"), this);
  buttons->addWidget(btnOK);
  buttons->addWidget(btnCancel);
  outer->addLayout(buttons);
  connect(btnOK, &QPushButton::clicked, this, [this] { btnOKClick(); });
  connect(btnCancel, &QPushButton::clicked, this, &QDialog::reject);
  FormCreate();
}

// Comes last in the constructor because the labels and buttons must exist before they can be
// translated.
void TfrmRoleProperty::FormCreate() { TranslateControl(this); }

void TfrmRoleProperty::btnOKClick() {
  // The level box keeps what was typed as its value once it is a number.
  const QString typed = seLevel->Edit()->text().trimmed();
  bool number = false;
  const int level = typed.toInt(&number);
  // toInt clears the flag for empty or non-numeric text; a typed 0 passes the flag and is caught
  // by the level test.
  if (edRoleName->text().trimmed().isEmpty() || !number || level == 0) {
    ShowBalloonOn(Translate("Please input the data integrity!"), btnOK, 5000);
    return;
  }
  if (level == 1) {
    ShowBalloonOn(Translate("Level cannot be 1."), btnOK, 5000);
    return;
  }
  if (RefuseLongEntry(edRoleName, kNameLength, Stored.Shown(edRoleName)))
    return;
  // Must come before accept, since the caller reads the box once the dialog has closed.
  seLevel->SetValue(level);
  accept();
}
