/*
 * Shows roles and accounts in two lists and lets an account of sufficient rank add, change, delete
 * and export them. Rows carry bare pointers to records owned by the two managers, and dialogs run
 * their own event loop in which another window may delete a record. The handlers for existing
 * records therefore refresh stale lists, check the level, note an ID or name, run the dialog, find
 * the record again and only then write to it. A change is made in memory first and undone when
 * saving fails; a saved one is logged and sets Changed.
 */
#include "setup/unUserManager.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QFileDialog>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QMouseEvent>
#include <QPixmap>
#include <QPushButton>
#include <QStackedWidget>
#include <QTreeWidget>
#include <QVBoxLayout>
#include <algorithm>
#include <utility>
#include <vector>

#include "compat/paths.h"
#include "components/ColumnFit.h"
#include "components/Spin.h"
#include "core/Language.h"
#include "core/LogCore.h"
#include "core/MessageHelpers.h"
#include "core/SkinData.h"
#include "core/UserRole.h"
#include "core/Utilities.h"
#include "setup/unRoleProperty.h"
#include "setup/unRoleRight.h"
#include "setup/unUserProperty.h"

namespace {

// Item data role under which column 0 of a row keeps the address of its record.
constexpr int kRowObject = Qt::UserRole;
constexpr std::uint8_t kLogSubType = 9;

// Rights of group 0 that enable the page's buttons.
enum UserRight { RightAddRole = 1, RightDelRole, RightModifyRole, RightRoleRights, RightAddUser, RightDelUser,
                 // Counting starts at 1, so the role rights are bits 1 to 4 and the user rights 5
                 // to 7.
                 RightModifyUser };

QString Text(const std::string& s) { return QString::fromStdString(s); }

// The pointer goes in and out as void*, so T must be the type the row was filled with, or void
// when only addresses are compared. No row gives nullptr.
template <typename T>
T* RowObject(const QTreeWidgetItem* row) {
  return row == nullptr ? nullptr : static_cast<T*>(row->data(0, kRowObject).value<void*>());
}

// A CSV value in double quotes, inner quotes doubled.
std::string Quoted(const std::string& value) {
  // The value a"b becomes "a""b", which a CSV reader turns back into one inner quote.
  std::string out = "\"";
  for (char c : value) {
    if (c == '"') out += '"';
    out += c;
  }
  return out + "\"";
}

// Takes the entries for which pred holds out of list, with their places,
// so that they can be put back as they were.
template <typename T, typename Pred>
std::vector<std::pair<std::size_t, std::unique_ptr<T>>> TakeOut(std::vector<std::unique_ptr<T>>& list, Pred pred) {
  // From A, B, C, D with B and D picked, taken holds (1, B) and (3, D) and list keeps A, C. The
  // records stay alive in taken, so pointers to them remain valid until the caller lets it go.
  std::vector<std::pair<std::size_t, std::unique_ptr<T>>> taken;
  std::vector<std::unique_ptr<T>> kept;
  for (std::size_t i = 0; i < list.size(); ++i) {
    if (pred(*list[i]))
      taken.emplace_back(i, std::move(list[i]));
    else
      kept.push_back(std::move(list[i]));
  }
  list = std::move(kept);
  return taken;
}

// Undoes TakeOut, provided list was not changed in between. The places are in rising order, so
// each insert finds the entries before it already complete: A, C takes B at 1, then D at 3, and is
// A, B, C, D again.
template <typename T>
void PutBack(std::vector<std::unique_ptr<T>>& list, std::vector<std::pair<std::size_t, std::unique_ptr<T>>>& taken) {
  for (auto& [index, entry] : taken) list.insert(list.begin() + static_cast<std::ptrdiff_t>(index), std::move(entry));
  taken.clear();
}

// An empty result means that no file was chosen, and btnExportClick then writes nothing.
std::string DefaultExportFile(QWidget* owner) {
  QFileDialog dialog(owner);
  dialog.setAcceptMode(QFileDialog::AcceptSave);
  dialog.setNameFilter(QStringLiteral("Export Files(*.csv)"));
  dialog.setDefaultSuffix(QStringLiteral("csv"));
  if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return {};
  return dialog.selectedFiles().first().toStdString();
}

}  // namespace

TfrmUserManager::TfrmUserManager(TRoleMgr* roles, TUserMgr* users, QWidget* parent)
    : QWidget(parent), roles_(roles), users_(users) {
  resize(602, 470);
  auto* outer = new QVBoxLayout(this);
  outer->setContentsMargins(0, 0, 0, 0);
  outer->setSpacing(0);

  // The heading: the skin's title picture behind the text, the program's
  // icon at the right edge.
  auto* top = new QLabel(this);
  top->setFixedHeight(56);
  const QPixmap title(Text(FindPictureFile(SkinPath + "DlgTitle")));
  if (!title.isNull()) {
    top->setPixmap(title);
    top->setScaledContents(true);
  }
  auto* topRow = new QHBoxLayout(top);
  topRow->setContentsMargins(12, 0, 4, 0);
  lbTitle = new QLabel(QStringLiteral("Management of all users, roles and permissions."), top);
  topRow->addWidget(lbTitle);
  topRow->addStretch();
  auto* icon = new QLabel(top);
  icon->setPixmap(windowIcon().pixmap(32, 32));
  topRow->addWidget(icon, 0, Qt::AlignVCenter);
  outer->addWidget(top);

  auto* bar = new QWidget(this);
  bar->setObjectName(QStringLiteral("tbUserMgr"));
  bar->setFixedHeight(30);
  const QString barPicture = Text(SkinPath + "tblong.bmp");
  // The selector is the object name given to the bar, so the picture does not reach the buttons
  // inside it. Without the picture the bar stays plain.
  if (QPixmap(barPicture).isNull() == false)
    bar->setStyleSheet(QStringLiteral("#tbUserMgr { border-image: url(%1); }").arg(barPicture));
  auto* barRow = new QHBoxLayout(bar);
  barRow->setContentsMargins(4, 2, 4, 2);
  btnRoles = new QPushButton(QStringLiteral("Roles"), bar);
  btnUsers = new QPushButton(QStringLiteral("Users"), bar);
  // A button group is exclusive by default, so one of the two buttons stays down once the first is
  // checked.
  auto* toggles = new QButtonGroup(this);
  for (QPushButton* b : {btnRoles, btnUsers}) {
    b->setCheckable(true);
    toggles->addButton(b);
    barRow->addWidget(b);
  }
  barRow->addStretch();
  outer->addWidget(bar);

  pgcUserMgr = new QStackedWidget(this);
  // Builds one page: a list over a row of buttons. The new widgets are stored through the
  // references and pointers passed in, and buttons[i] is paired with captions[i], so both must
  // have the same length. The order of the calls gives the page numbers, roles 0 and users 1.
  auto page = [&](QTreeWidget*& list, const QStringList& columns, std::vector<QPushButton**> buttons,
                  std::vector<const char*> captions) {
    auto* w = new QWidget(pgcUserMgr);
    auto* rows = new QVBoxLayout(w);
    list = new QTreeWidget(w);
    list->setRootIsDecorated(false);
    list->setHeaderLabels(columns);
    list->setSelectionMode(QAbstractItemView::SingleSelection);
    list->header()->setStretchLastSection(true);
    rows->addWidget(list);
    auto* row = new QHBoxLayout;
    row->addStretch();
    for (std::size_t i = 0; i < buttons.size(); ++i) {
      *buttons[i] = new QPushButton(QString::fromUtf8(captions[i]), w);
      row->addWidget(*buttons[i]);
    }
    rows->addLayout(row);
    pgcUserMgr->addWidget(w);
  };
  page(lvUserRole, {QStringLiteral("Role name"), QStringLiteral("Memo")},
       {&btnRight, &btnAddGroup, &btnDelGroup, &btnModifyGroup}, {"Rights", "Add", "Delete", "Modify"});
  page(lvUser,
       {QStringLiteral("User name"), QStringLiteral("Level"), QStringLiteral("Password protection"),
        QStringLiteral("Inherit from"), QStringLiteral("Memo")},
       {&btnExport, &btnAdd, &btnDel, &btnModify}, {"Export", "Add", "Delete", "Modify"});
  lvUserRole->setColumnWidth(0, 160);
  lvUser->setColumnWidth(0, 120);
  lvUser->setColumnWidth(2, 140);
  outer->addWidget(pgcUserMgr, 1);

  auto* bottom = new QHBoxLayout;
  bottom->setContentsMargins(8, 4, 8, 8);
  btn1 = new QPushButton(QStringLiteral("Test"), this);
  btn1->hide();
  bottom->addStretch();
  btnClose = new QPushButton(QStringLiteral("Close"), this);
  bottom->addWidget(btnClose);
  outer->addLayout(bottom);

  connect(btnRoles, &QPushButton::clicked, this, [this] { pgcUserMgr->setCurrentIndex(0); });
  connect(btnUsers, &QPushButton::clicked, this, [this] { pgcUserMgr->setCurrentIndex(1); });
  connect(btnAddGroup, &QPushButton::clicked, this, [this] { btnAddGroupClick(); });
  connect(btnModifyGroup, &QPushButton::clicked, this, [this] { btnModifyGroupClick(); });
  connect(btnDelGroup, &QPushButton::clicked, this, [this] { btnDelGroupClick(); });
  connect(btnRight, &QPushButton::clicked, this, [this] { btnRightClick(); });
  connect(btnAdd, &QPushButton::clicked, this, [this] { btnAddClick(); });
  connect(btnModify, &QPushButton::clicked, this, [this] { btnModifyClick(); });
  connect(btnDel, &QPushButton::clicked, this, [this] { btnDelClick(); });
  connect(btnExport, &QPushButton::clicked, this, [this] { btnExportClick(); });
  connect(btnClose, &QPushButton::clicked, this, &QWidget::close);
  // A double click is the page's "Modify" while that is enabled.
  connect(lvUserRole, &QTreeWidget::itemDoubleClicked, this, [this] {
    if (btnModifyGroup->isEnabled()) btnModifyGroupClick();
  });
  connect(lvUser, &QTreeWidget::itemDoubleClicked, this, [this] {
    if (btnModify->isEnabled()) btnModifyClick();
  });
  // Mouse presses on a list reach its viewport, not the list widget, so the filter sits there.
  lvUser->viewport()->installEventFilter(this);
  // btnExportClick asks for the file through this function object, which can be replaced or left
  // empty.
  AskExportFile = DefaultExportFile;
  FormCreate();
}

void TfrmUserManager::FormCreate() {
  setWindowTitle(QStringLiteral("Users and Roles Manager"));
  FillRoleList();
  // setChecked does not emit clicked, so the page is also set by hand.
  btnRoles->setChecked(true);
  pgcUserMgr->setCurrentIndex(0);
  FillUserList();
  EnableButtons();
  TranslateControl(this);
}

void TfrmUserManager::showEvent(QShowEvent* e) {
  QWidget::showEvent(e);
  FormShow();
}

// A press on the empty area of the account list picks the last row. Returning true stops the event
// there, so the list does not handle the same press and drop the selection.
bool TfrmUserManager::eventFilter(QObject* watched, QEvent* e) {
  if (watched == lvUser->viewport() && e->type() == QEvent::MouseButtonPress) {
    const auto* press = static_cast<QMouseEvent*>(e);
    const int rows = lvUser->topLevelItemCount();
    if (lvUser->itemAt(press->position().toPoint()) == nullptr && rows > 0) {
      lvUser->setCurrentItem(lvUser->topLevelItem(rows - 1));
      return true;
    }
  }
  return QWidget::eventFilter(watched, e);
}

// Runs on every show, but picks the first row only where no row is current, so an earlier choice
// survives.
void TfrmUserManager::FormShow() {
  for (QTreeWidget* list : {lvUserRole, lvUser})
    if (list->topLevelItemCount() > 0 && list->currentItem() == nullptr) list->setCurrentItem(list->topLevelItem(0));
}

// The account is kept as a bare pointer and read again at each check, so it must outlive its use
// here. The buttons follow from its rights.
void TfrmUserManager::SetCurrentUser(TUser* user) {
  currentUser_ = user;
  EnableButtons();
}

// The linked role comes first; without one, the role is looked up by the ID in INHERIT. The result
// may be nullptr, which grants no rights.
TRole* TfrmUserManager::OwnRole() const {
  if (currentUser_ == nullptr) return nullptr;
  if (currentUser_->Role != nullptr) return currentUser_->Role;
  return roles_ != nullptr ? roles_->FindByID(currentUser_->INHERIT) : nullptr;
}

// A lower number is a higher rank. The 256 fails the tests for 2 or less and for below 3 alike, so
// without an account nothing can be added, changed, deleted or exported.
int TfrmUserManager::OwnLevel() const {
  // Nobody logged in ranks below every account.
  return currentUser_ != nullptr ? currentUser_->LEVEL : 256;
}

// Without a role all seven buttons are off. Export is not among them, as its handler tests the
// level itself.
void TfrmUserManager::EnableButtons() {
  const TRole* own = OwnRole();
  auto allowed = [own](int bit) { return own != nullptr && own->HasRight(0, bit); };
  btnAddGroup->setEnabled(allowed(RightAddRole));
  btnDelGroup->setEnabled(allowed(RightDelRole));
  btnModifyGroup->setEnabled(allowed(RightModifyRole));
  btnRight->setEnabled(allowed(RightRoleRights));
  btnAdd->setEnabled(allowed(RightAddUser));
  btnDel->setEnabled(allowed(RightDelUser));
  btnModify->setEnabled(allowed(RightModifyUser));
}

void TfrmUserManager::SetRoleRow(QTreeWidgetItem* row, const TRole* role) {
  row->setText(0, Text(Translate(role->NAME)));
  row->setText(1, Text(Translate(role->DESC)));
  // Only the address is stored. The const is cast away because void* cannot carry it, and
  // SelectedRole hands the record out for changes.
  row->setData(0, kRowObject, QVariant::fromValue(static_cast<void*>(const_cast<TRole*>(role))));
}

void TfrmUserManager::FillRoleList() {
  lvUserRole->clear();
  if (roles_ == nullptr) return;
  for (int i = 0; i < roles_->Count(); ++i) SetRoleRow(new QTreeWidgetItem(lvUserRole), roles_->GetRole(i));
  FitColumnsToTexts(lvUserRole);
}

void TfrmUserManager::SetUserRow(QTreeWidgetItem* row, const TUser* user) {
  const TRole* role = roles_ != nullptr ? roles_->FindByID(user->INHERIT) : nullptr;
  row->setText(0, Text(user->NAME));
  row->setText(1, QString::number(user->LEVEL));
  row->setText(2, Text(Translate(user->PWD.empty() ? "No" : "Yes")));
  // An account whose role cannot be found shows the bare role ID instead of a name.
  row->setText(3, role != nullptr ? Text(Translate(role->NAME)) : Text(user->INHERIT));
  row->setText(4, QString());
  row->setData(0, kRowObject, QVariant::fromValue(static_cast<void*>(const_cast<TUser*>(user))));
}

void TfrmUserManager::FillUserList() {
  lvUser->clear();
  if (users_ == nullptr) return;
  for (int i = 0; i < users_->Count(); ++i) SetUserRow(new QTreeWidgetItem(lvUser), users_->GetUser(i));
  FitColumnsToTexts(lvUser);
  if (lvUser->topLevelItemCount() > 0) lvUser->setCurrentItem(lvUser->topLevelItem(0));
}

TRole* TfrmUserManager::SelectedRole() const { return RowObject<TRole>(lvUserRole->currentItem()); }
TUser* TfrmUserManager::SelectedUser() const { return RowObject<TUser>(lvUser->currentItem()); }

// Entries are written under the name of the logged-in account; without a log or an account nothing
// is written.
void TfrmUserManager::Log(const std::string& text) {
  if (OperationLog != nullptr && currentUser_ != nullptr)
    OperationLog->AddOperationLog(kLogSubType, text, currentUser_->NAME, 2);
}

void TfrmUserManager::SaveFailed(QWidget* control) { ShowBalloonOn(Translate("Save Failure!"), control, 5000); }

// The name must be noted before the dialog runs, as the record it belonged to may be freed by now.
void TfrmUserManager::TellGone(QWidget* control, const std::string& name) {
  FillLists();
  ShowBalloonOn(FillIn(Translate("%s was deleted in another window."), {name}), control, 5000);
}

// Refills both lists when a row's record is no longer in its manager. Records added elsewhere are
// no reason to refill, and with nothing gone the rows and the selection stay as they are. After a
// refill the role list has no current row, so the role handlers end quietly instead of acting on
// another role.
bool TfrmUserManager::RefreshWhenGone() {
  // A row whose record another window deleted is never read: its address
  // alone is compared with the records that live.
  auto lives = [](const auto& records, const void* record) {
    for (const auto& r : records)
      if (r.get() == record) return true;
    return false;
  };
  bool gone = false;
  for (int i = 0; roles_ != nullptr && i < lvUserRole->topLevelItemCount(); ++i)
    gone = gone || !lives(roles_->Roles, RowObject<void>(lvUserRole->topLevelItem(i)));
  for (int i = 0; users_ != nullptr && i < lvUser->topLevelItemCount(); ++i)
    gone = gone || !lives(users_->Users, RowObject<void>(lvUser->topLevelItem(i)));
  if (gone) FillLists();
  return gone;
}

void TfrmUserManager::FillLists() {
  // The lists show the records as they are now.
  FillRoleList();
  FillUserList();
  EnableButtons();
}

TRole* TfrmUserManager::FindRole(const std::string& id) const {
  return roles_ != nullptr && !id.empty() ? roles_->FindByID(id) : nullptr;
}

TUser* TfrmUserManager::FindUser(const TUser* was, const std::string& name) const {
  // An account has no ID: it is the one still at the address it had with
  // the name it had; the address alone may be another account's by now.
  if (users_ == nullptr || was == nullptr) return nullptr;
  // The old address is compared and not read, so it may point to a freed account.
  for (const auto& user : users_->Users)
    if (user.get() == was && user->NAME == name) return user.get();
  return nullptr;
}

// A null record gives nullptr even if a row holds none, so the result of FindRole or FindUser can
// be passed in untested.
QTreeWidgetItem* TfrmUserManager::RowOf(QTreeWidget* list, const void* record) {
  for (int i = 0; record != nullptr && i < list->topLevelItemCount(); ++i)
    if (RowObject<void>(list->topLevelItem(i)) == record) return list->topLevelItem(i);
  return nullptr;
}

// ------------------------------------------------------------------- roles

void TfrmUserManager::btnAddGroupClick() {
  if (roles_ == nullptr || users_ == nullptr) return;
  if (OwnLevel() >= 3) return ShowBalloonOn(Translate("Do not increase, because you are not level!"), btnAddGroup, 5000);
  TfrmRoleProperty dialog(this);
  dialog.setWindowTitle(Text(Translate("Add Role")));
  dialog.RoleMgr = roles_;
  const int result = dialog.exec();
  // Run before the result is looked at, because rows may have gone stale even when the dialog was
  // cancelled.
  RefreshWhenGone();
  if (result != QDialog::Accepted) return;
  TRole* role = roles_->Add();
  role->ID = NewGuidString();
  role->NAME = dialog.Stored.Entry(dialog.edRoleName, false);
  role->LEVEL = static_cast<std::uint8_t>(dialog.seLevel->Value());
  role->DESC = dialog.Stored.Entry(dialog.edMemo, false);
  if (!roles_->Save()) {
    // Without this the unsaved role would stay in memory and go out with the next save.
    roles_->Remove(role);
    return SaveFailed(btnAddGroup);
  }
  auto* row = new QTreeWidgetItem(lvUserRole);
  SetRoleRow(row, role);
  FitColumnsToTexts(lvUserRole);
  lvUserRole->setCurrentItem(row);
  Log(Translate("Add Role") + role->NAME);
  Changed = true;
}

void TfrmUserManager::btnModifyGroupClick() {
  RefreshWhenGone();
  TRole* role = SelectedRole();
  if (role == nullptr) return;
  const int c = OwnLevel();
  // An account of level 2 may change roles of level 2 and up, and so may one of level 1, since
  // roles of level 1 are closed to all. Accounts of level 3 and up change nothing.
  if (!(c <= 2 && role->LEVEL >= c && role->LEVEL != 1))
    return ShowBalloonOn(Translate("Cannot modify, because you are not level!"), btnModifyGroup, 5000);
  TfrmRoleProperty dialog(this);
  dialog.setWindowTitle(Text(Translate("Modify Role")));
  dialog.RoleMgr = roles_;
  dialog.Role = role;
  dialog.Stored.Show(dialog.edRoleName, role->NAME);
  dialog.seLevel->SetValue(role->LEVEL);
  dialog.Stored.Show(dialog.edMemo, role->DESC);
  // The dialog's loop lets other windows work: the role is found again by
  // its ID afterwards.
  const std::string id = role->ID, shown = role->NAME;
  if (dialog.exec() != QDialog::Accepted) return;
  role = FindRole(id);
  if (role == nullptr) return TellGone(btnModifyGroup, shown);
  const std::string name = role->NAME, desc = role->DESC;
  const std::uint8_t level = role->LEVEL;
  role->NAME = dialog.Stored.Entry(dialog.edRoleName, false);
  role->LEVEL = static_cast<std::uint8_t>(dialog.seLevel->Value());
  role->DESC = dialog.Stored.Entry(dialog.edMemo, false);
  if (!roles_->Save()) {
    role->NAME = name;
    role->LEVEL = level;
    role->DESC = desc;
    return SaveFailed(btnModifyGroup);
  }
  // The list may have been refilled while the dialog was open, so the row is searched for and not
  // remembered.
  if (QTreeWidgetItem* row = RowOf(lvUserRole, role)) SetRoleRow(row, role);
  FitColumnsToTexts(lvUserRole);
  Log(Translate("Modify Role") + " " + role->NAME);
  Changed = true;
}

void TfrmUserManager::btnDelGroupClick() {
  RefreshWhenGone();
  TRole* role = SelectedRole();
  if (role == nullptr) return;
  const int c = OwnLevel();
  const TRole* own = OwnRole();
  // Both the record and its ID are compared, so the own role is recognised through either link.
  if (own == role || (currentUser_ != nullptr && currentUser_->INHERIT == role->ID))
    return ShowBalloonOn(Translate("Can not delete yourself!"), btnDelGroup, 5000);
  // Stricter than for changes: level 2 may delete a role of level 3, but not one of level 2.
  if (!(c <= 2 && role->LEVEL > c))
    return ShowBalloonOn(Translate("Cannot be removed, because you are not level!"), btnDelGroup, 5000);
  // Deletion is never the answer of a box that ran out.
  const std::string id = role->ID, shown = role->NAME;
  if (ShowConfirmBox(Translate("Drop role will also delete user roles, do you want to continue?"), 10, 2, 0) !=
      IDYES)
    return;
  if (users_ == nullptr) return;
  // The box let other windows work: the role is found again by its ID.
  role = FindRole(id);
  QTreeWidgetItem* roleRow = RowOf(lvUserRole, role);
  if (role == nullptr || roleRow == nullptr) return TellGone(btnDelGroup, shown);
  const std::string caption = roleRow->text(0).toStdString();
  // Accounts are matched by link or by ID. Both sets taken out are held until this method ends, so
  // the pointers in the user rows stay valid until FillUserList replaces them.
  auto accounts = TakeOut(users_->Users, [role](const TUser& u) { return u.Role == role || u.INHERIT == role->ID; });
  auto roleTaken = TakeOut(roles_->Roles, [role](const TRole& r) { return &r == role; });
  const bool rolesSaved = roles_->Save();
  if (!rolesSaved || !users_->Save()) {
    PutBack(roles_->Roles, roleTaken);
    PutBack(users_->Users, accounts);
    // When the roles were saved and the accounts were not, the restored role list is saved once
    // more to bring the role back into storage beside the accounts that refer to it.
    if (rolesSaved) roles_->Save();
    return SaveFailed(btnDelGroup);
  }
  Log(Translate("Delete Role") + " " + caption);
  delete roleRow;
  Changed = true;
  FillUserList();
}

void TfrmUserManager::btnRightClick() {
  RefreshWhenGone();
  TRole* role = SelectedRole();
  if (role == nullptr) return;
  if (OwnLevel() >= 3) return ShowBalloonOn(Translate("Your level is too low!"), btnRight, 5000);
  if (role->IsSuperUser()) return ShowBalloonOn(Translate("Super administrator does not need to set!"), btnRight, 5000);
  TfrmRoleRight dialog(this);
  dialog.setWindowTitle(Text(Translate("Permission settings")));
  dialog.setFont(font());
  dialog.SetRole(role, roles_);
  const std::string id = role->ID, shown = role->NAME;
  // The rights and camera rights as they were come back when the save fails.
  const std::vector<std::uint32_t> masks = role->Masks;
  // CameraRights holds pointers, so the entries are copied by value; copying the pointers would
  // not keep their old contents.
  std::vector<TCameraRight> cameras;
  for (const auto& right : role->CameraRights) cameras.push_back(*right);
  if (dialog.exec() != QDialog::Accepted) return;
  // The dialog found its role by ID too, and changed nothing once it went.
  role = FindRole(id);
  if (role == nullptr) return TellGone(btnRight, shown);
  if (!roles_->Save()) {
    role->Masks = masks;
    // Rebuilt from the copies in the same order; entries the dialog added disappear with the
    // clear.
    role->CameraRights.clear();
    for (const TCameraRight& right : cameras) *role->AddCameraRight() = right;
    return SaveFailed(btnRight);
  }
  Log(Translate("Set role permissions") + role->NAME);
  Changed = true;
}

// ------------------------------------------------------------------- users

void TfrmUserManager::btnAddClick() {
  if (roles_ == nullptr || users_ == nullptr) return;
  if (OwnLevel() >= 3) return ShowBalloonOn(Translate("Do not increase, because you are not level!"), btnAdd, 5000);
  TfrmUserProperty dialog(this);
  dialog.setWindowTitle(Text(Translate("Add User")));
  dialog.RoleMgr = roles_;
  dialog.UserMgr = users_;
  dialog.FillRoles();
  if (dialog.cmbRole->count() > 1) dialog.cmbRole->setCurrentIndex(1);
  dialog.cmbRoleChange();
  const int result = dialog.exec();
  RefreshWhenGone();
  if (result != QDialog::Accepted) return;
  // The role chosen, as the list holds it now.
  TRole* role = dialog.SelectedRole();
  if (role == nullptr) return TellGone(btnAdd, dialog.cmbRole->currentText().toStdString());
  TUser* user = users_->Add();
  user->NAME = dialog.Stored.Entry(dialog.edName, false);
  user->CANPWD = dialog.chkCanPWD->isChecked() ? 1 : 0;
  user->PWD = dialog.Stored.Entry(dialog.edPWD, false);
  user->ST = dialog.StartDate();
  user->ET = dialog.EndDate();
  bool number = false;
  // A text that is no whole number, an empty one included, gives level 6; "4" gives 4.
  const int level = dialog.edLevel->text().toInt(&number);
  user->LEVEL = number ? level : 6;
  // ID and link are set together: the lists look the role up by INHERIT, while OwnRole prefers the
  // link.
  user->INHERIT = role->ID;
  user->Role = role;
  if (!users_->Save()) {
    users_->Remove(user);
    return SaveFailed(btnAdd);
  }
  auto* row = new QTreeWidgetItem(lvUser);
  SetUserRow(row, user);
  FitColumnsToTexts(lvUser);
  lvUser->setCurrentItem(row);
  Log(Translate("Add User") + user->NAME);
  Changed = true;
}

void TfrmUserManager::btnModifyClick() {
  RefreshWhenGone();
  TUser* user = SelectedUser();
  if (user == nullptr) return;
  const int c = OwnLevel();
  // Equal rank is allowed here, so an account of level 2 may change others of level 2, and itself.
  if (!(c <= 2 && user->LEVEL >= c))
    return ShowBalloonOn(Translate("Do not increase, because you are not level!"), btnModify, 5000);
  TfrmUserProperty dialog(this);
  dialog.setWindowTitle(Text(Translate("Modify User")));
  dialog.RoleMgr = roles_;
  dialog.UserMgr = users_;
  dialog.User = user;
  dialog.FillRoles();
  dialog.Stored.Show(dialog.edName, user->NAME);
  dialog.Stored.Show(dialog.edPWD, user->PWD);
  // The second field gets the same text, so an untouched password still agrees in both.
  dialog.Stored.Show(dialog.edPWD1, user->PWD);
  dialog.edLevel->setText(QString::number(user->LEVEL));
  dialog.chkCanPWD->setChecked(user->CANPWD != 0);
  dialog.SetDates(user->ST, user->ET);
  // A role's place in roles_ is used as its place in the box, so FillRoles has to list the roles
  // in that same order.
  dialog.cmbRole->setCurrentIndex(roles_->IndexOfID(user->INHERIT));
  dialog.cmbRoleChange();
  dialog.cmbRole->setEnabled(false);
  if (user == currentUser_) dialog.LockOwnFields();
  // The dialog's loop lets other windows work: the account is found again
  // afterwards.
  const std::string name = user->NAME;
  if (dialog.exec() != QDialog::Accepted) return;
  user = FindUser(user, name);
  if (user == nullptr) return TellGone(btnModify, name);
  // A copy of the whole account, so undoing a failed save covers the role link as well as the
  // edited fields.
  const TUser before = *user;
  user->NAME = dialog.Stored.Entry(dialog.edName, false);
  user->CANPWD = dialog.chkCanPWD->isChecked() ? 1 : 0;
  user->PWD = dialog.Stored.Entry(dialog.edPWD, false);
  user->ST = dialog.StartDate();
  user->ET = dialog.EndDate();
  bool number = false;
  const int level = dialog.edLevel->text().toInt(&number);
  user->LEVEL = number ? level : 6;
  // With no role selected the account keeps the ID and link it had.
  if (TRole* role = dialog.SelectedRole()) {
    user->INHERIT = role->ID;
    user->Role = role;
  }
  if (!users_->Save()) {
    *user = before;
    return SaveFailed(btnModify);
  }
  if (QTreeWidgetItem* row = RowOf(lvUser, user)) SetUserRow(row, user);
  FitColumnsToTexts(lvUser);
  Log(Translate("Modify User") + user->NAME);
  Changed = true;
}

void TfrmUserManager::btnDelClick() {
  RefreshWhenGone();
  TUser* user = SelectedUser();
  if (user == nullptr) return;
  const int c = OwnLevel();
  if (user == currentUser_) return ShowBalloonOn(Translate("Can not delete yourself!"), btnDel, 5000);
  // Equal rank is not enough to delete: level 1 may delete an account of level 2, level 2 may not.
  if (!(c <= 2 && user->LEVEL > c))
    return ShowBalloonOn(Translate("Cannot be removed, because you are not level!"), btnDel, 5000);
  const std::string name = user->NAME;
  if (ShowConfirmBox(Translate("Sure delete the object?"), 10, 2, 0) != IDYES) return;
  // The box let other windows work: the account is found again.
  user = FindUser(user, name);
  QTreeWidgetItem* userRow = RowOf(lvUser, user);
  if (user == nullptr || userRow == nullptr) return TellGone(btnDel, name);
  const std::string caption = userRow->text(0).toStdString();
  // The account is moved out, not freed: a failed save can put the same object back at its old
  // place, and the row's pointer stays good until the row is deleted.
  auto taken = TakeOut(users_->Users, [user](const TUser& u) { return &u == user; });
  if (!users_->Save()) {
    PutBack(users_->Users, taken);
    return SaveFailed(btnDel);
  }
  Log(Translate("Delete User") + " " + caption);
  delete userRow;
  Changed = true;
}

void TfrmUserManager::btnExportClick() {
  if (OwnLevel() >= 3)
    return ShowBalloonBelow(Translate("Level value less than 3 to have this permission!"), btnExport, 5000);
  if (users_ == nullptr || users_->Count() == 0) return;
  // An unset function counts as a cancelled choice.
  const std::string file = AskExportFile ? AskExportFile(this) : std::string();
  if (file.empty()) return;
  std::string csv = Quoted(Translate("User information")) + "\r\n";
  csv += Translate("\"User\",\"Role\",\"Level\",\"Can ModifyPass\"") + "\r\n";
  // A row looks like "bob","Guests","4","1", with a comma at its end too. The role's name and
  // level are empty quotes when INHERIT finds no role.
  for (int i = 0; i < users_->Count(); ++i) {
    const TUser* user = users_->GetUser(i);
    const TRole* role = roles_ != nullptr ? roles_->FindByID(user->INHERIT) : nullptr;
    csv += Quoted(user->NAME) + ",";
    csv += Quoted(role != nullptr ? role->NAME : std::string()) + ",";
    csv += Quoted(role != nullptr ? std::to_string(role->LEVEL) : std::string()) + ",";
    csv += Quoted(user->CANPWD != 0 ? "1" : "0") + ",\r\n";
  }
  // The whole text is built first and written in one call; success is reported only after that
  // call returned true.
  if (!compat::AtomicWriteFile(file, csv)) {
    ShowPromptBox(Translate("Derived information failure, because the created file failed!"), 0, 0, 0);
    return;
  }
  ShowPromptBox(Translate("Export data success!"), 0, 0, 0);
}
