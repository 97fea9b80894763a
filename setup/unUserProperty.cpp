/*
 * Builds the account dialog and checks what was typed, without writing anything to the account.
 * The caller sets RoleMgr, UserMgr and User, has the role list filled, and reads the fields back
 * once the dialog ends with OK. A role is looked up by its ID at each use, so one deleted
 * meanwhile counts as not chosen. The level and the validity dates travel through hidden controls,
 * the dates converted between day fractions and Qt's date type.
 */
#include "setup/unUserProperty.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDateTimeEdit>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRegularExpressionValidator>
#include <QVBoxLayout>
#include <cmath>

#include "core/EntryLength.h"
#include "core/Language.h"
#include "core/MessageHelpers.h"
#include "core/UserRole.h"

namespace {

// Day fractions since 1899-12-30, the dates' stored form, and back.
const QDateTime kDayZero(QDate(1899, 12, 30), QTime(0, 0));

// The whole part counts days and the rest is a share of the day's 86400000 ms: 2.25 gives 2 days
// and 21600000 ms, which is 1900-01-01 06:00. Rounding keeps an inexact binary fraction from
// losing a millisecond.
QDateTime ToQDateTime(TDateTime t) {
  const double days = std::floor(t);
  const qint64 ms = std::llround((t - days) * 86400000.0);
  return kDayZero.addDays(static_cast<qint64>(days)).addMSecs(ms);
}

// The inverse: 1900-01-01 06:00 lies 2 days after day zero, and 21600000 / 86400000 adds 0.25, so
// the result is 2.25.
TDateTime FromQDateTime(const QDateTime& t) {
  const qint64 days = kDayZero.date().daysTo(t.date());
  return static_cast<double>(days) + t.time().msecsSinceStartOfDay() / 86400000.0;
}

}  // namespace

TfrmUserProperty::TfrmUserProperty(QWidget* owner)
    : QDialog(owner, Qt::Dialog | Qt::WindowTitleHint | Qt::WindowCloseButtonHint) {
  setFixedSize(266, 217);
  auto* outer = new QVBoxLayout(this);
  auto* fields = new QGridLayout;
  auto caption = [&](int row, const char* text) { fields->addWidget(new QLabel(QString::fromUtf8(text), this), row, 0); };
  caption(0, "User name:");
  edName = new QLineEdit(this);
  fields->addWidget(edName, 0, 1);
  caption(1, "Role:");
  cmbRole = new QComboBox(this);
  fields->addWidget(cmbRole, 1, 1);
  caption(2, "Level:");
  cmbRoleLevel = new QComboBox(this);
  // The list is disabled and only mirrors the chosen role's level.
  for (int i = 1; i <= 20; ++i) cmbRoleLevel->addItem(QString::number(i));
  cmbRoleLevel->setEnabled(false);
  fields->addWidget(cmbRoleLevel, 2, 1);
  caption(3, "Password:");
  edPWD = new QLineEdit(this);
  caption(4, "Confirm Pass:");
  edPWD1 = new QLineEdit(this);
  for (QLineEdit* box : {edPWD, edPWD1}) box->setEchoMode(QLineEdit::Password);
  fields->addWidget(edPWD, 3, 1);
  fields->addWidget(edPWD1, 4, 1);
  outer->addLayout(fields);

  // Carried, not shown.
  edLevel = new QLineEdit(this);
  edLevel->setMaxLength(3);
  edLevel->setValidator(new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[0-9]*")), edLevel));
  chkCanPWD = new QCheckBox(QStringLiteral("Can modify the password"), this);
  dtpSt = new QDateTimeEdit(this);
  dtpEn = new QDateTimeEdit(this);
  for (QWidget* hidden : std::initializer_list<QWidget*>{edLevel, chkCanPWD, dtpSt, dtpEn}) hidden->hide();
  const TDateTime now = Now();
  // One day is 1.0, so the dates start as now and 60 days later until the caller sets others.
  SetDates(now, now + 60);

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
  // This signal reports the operator's own choice only. Code that selects a role itself must call
  // cmbRoleChange for the level to follow.
  connect(cmbRole, &QComboBox::activated, this, [this] { cmbRoleChange(); });
  FormCreate();
}

void TfrmUserProperty::FormCreate() { TranslateControl(this); }

void TfrmUserProperty::FormShow() { edName->setFocus(); }

void TfrmUserProperty::FillRoles() {
  // Clearing first lets the list be filled again without double entries. With no RoleMgr it stays
  // empty, and OK is then refused for want of a role.
  cmbRole->clear();
  if (RoleMgr == nullptr) return;
  TRoleNames names;
  RoleMgr->FillNames(names);
  for (const auto& [name, role] : names)
    cmbRole->addItem(QString::fromStdString(Translate(name)), QString::fromStdString(role->ID));
}

TRole* TfrmUserProperty::SelectedRole() const {
  // Each entry keeps its role's ID: while the dialog is open another window
  // may delete the role, and the entry then chooses none.
  if (cmbRole->currentIndex() < 0 || RoleMgr == nullptr) return nullptr;
  const std::string id = cmbRole->currentData().toString().toStdString();
  return id.empty() ? nullptr : RoleMgr->FindByID(id);
}

TDateTime TfrmUserProperty::StartDate() const { return FromQDateTime(dtpSt->dateTime()); }
TDateTime TfrmUserProperty::EndDate() const { return FromQDateTime(dtpEn->dateTime()); }

void TfrmUserProperty::SetDates(TDateTime start, TDateTime end) {
  dtpSt->setDateTime(ToQDateTime(start));
  dtpEn->setDateTime(ToQDateTime(end));
}

void TfrmUserProperty::cmbRoleChange() {
  const TRole* role = SelectedRole();
  if (role == nullptr) return;
  const QString level = QString::number(role->LEVEL);
  // On a list that cannot be typed into, this only selects a matching entry: a level outside 1 to
  // 20 leaves the list as it was, while edLevel still takes the number.
  cmbRoleLevel->setCurrentText(level);
  edLevel->setText(level);
}

void TfrmUserProperty::LockOwnFields() {
  for (QWidget* field : std::initializer_list<QWidget*>{edName, edLevel, dtpSt, dtpEn, chkCanPWD})
    field->setEnabled(false);
}

void TfrmUserProperty::btnOKClick() {
  if (edName->text().trimmed().isEmpty()) {
    edName->setFocus();
    ShowBalloon(Translate("Please input the data integrity!"), NoticeHandleOf(this));
    return;
  }
  if (RefuseLongEntry(edName, kNameLength, Stored.Shown(edName)) ||
      RefuseLongEntry(edPWD, kPasswordLength, Stored.Shown(edPWD)))
    return;
  const TRole* role = SelectedRole();
  if (role == nullptr) {
    cmbRole->setFocus();
    ShowBalloonBelow(Translate("You must select a role!"), cmbRole, 5000);
    return;
  }
  // Tested only while adding. Without the User test an existing super administrator's account
  // could not be saved.
  if (User == nullptr && role->IsSuperUser()) {
    cmbRole->setFocus();
    ShowBalloonBelow(Translate("There can be only one super administrator role!"), cmbRole, 5000);
    return;
  }
  if (UserMgr != nullptr && UserMgr->NameTaken(Stored.Entry(edName, false), User)) {
    edName->setFocus();
    ShowBalloonBelow(Translate("User name already exists!"), edName, 5000);
    return;
  }
  // Whoever fills the dialog for an existing account must fill both boxes alike, or an untouched
  // password fails here.
  if (edPWD->text() != edPWD1->text()) {
    edPWD->setFocus();
    ShowBalloonBelow(Translate("Two input passwords do not match!"), edPWD, 5000);
    return;
  }
  accept();
}
