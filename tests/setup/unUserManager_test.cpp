// The users and roles page offscreen, driven through its buttons: what each
// level may do to which account and role (and what it is told otherwise),
// deleting a role with its accounts and a save that fails, the CSV of the
// account list, and the account dialog's password.
#include "setup/unUserManager.h"

#include <gtest/gtest.h>

#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QLineEdit>
#include <QPushButton>
#include <QStackedWidget>
#include <QTest>
#include <QTreeWidget>
#include <filesystem>
#include <functional>
#include <fstream>

#include "compat/paths.h"
#include "core/LogCore.h"
#include "core/UserRole.h"
#include "core/Utilities.h"
#include "components/Spin.h"
#include "core/TimedForm.h"
#include "setup/unRoleProperty.h"
#include "setup/unRoleRight.h"
#include "setup/unUserProperty.h"
#include "tests/setup/SetupDialogs.h"
#include "tests/support/Files.h"
#include "tests/support/InsideLoop.h"
#include "tests/support/OperationLogTexts.h"
#include "tests/support/QtApp.h"
#include "tests/support/ScratchFolder.h"

namespace fs = std::filesystem;

namespace {

// These texts are compared whole with what the answerer records in answers.seen, so a change of
// wording on the page breaks the table below. A plain message is recorded as its bare text, while
// an entry for a question starts with "confirm: " and one for a dialog with "dialog: " and its
// title.
constexpr char kNoIncrease[] = "Do not increase, because you are not level!";
constexpr char kCannotRemove[] = "Cannot be removed, because you are not level!";
constexpr char kSelf[] = "Can not delete yourself!";
constexpr char kCannotModify[] = "Cannot modify, because you are not level!";
constexpr char kTooLow[] = "Your level is too low!";
constexpr char kSuperNoNeed[] = "Super administrator does not need to set!";
constexpr char kLevel3[] = "Level value less than 3 to have this permission!";
constexpr char kConfirmUser[] = "confirm: Sure delete the object?";
constexpr char kConfirmRole[] = "confirm: Drop role will also delete user roles, do you want to continue?";

// The OK button of the account or the role dialog.
QPushButton* OkOf(QDialog* d) {
  // qobject_cast yields null for a dialog of another class, so the two classes are tried in turn.
  // A dialog of neither class gives null, which the callers here hand straight to
  // QTest::mouseClick, so use it only where one of the two is sure to be open.
  if (auto* user = qobject_cast<TfrmUserProperty*>(d)) return user->btnOK;
  auto* role = qobject_cast<TfrmRoleProperty*>(d);
  return role != nullptr ? role->btnOK : nullptr;
}

// Each test gets fresh managers, log and answerer. The page works on pointers to these same
// objects, so a test clicks a button, lets the answerer deal with whatever modal window opens, and
// then reads the result from the managers in memory, from the files through a second manager, and
// from the log.
class UserManagerPage : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { testsupport::WidgetApp(); }

  // Roles come first because AddUser looks its role up by name among those already added. The
  // order also fixes the indexes used later: GetRole(0) is Super, 1 Admins, 2 Users and 3 Guests.
  // Both managers are saved so that the files hold a known state to compare with; a failed save is
  // fatal and the test body does not run.
  void SetUp() override {
    AddRole("Super", 1);
    AddRole("Admins", 2);
    AddRole("Users", 3);
    AddRole("Guests", 4);
    AddUser("root", "Super", 1);
    AddUser("admin", "Admins", 2);
    AddUser("admin2", "Admins", 2);
    AddUser("user", "Users", 3);
    AddUser("user2", "Users", 3);
    ASSERT_TRUE(roles.Save());
    ASSERT_TRUE(users.Save());
  }

  // Appends a role with a new ID, which accounts refer to through INHERIT. The mask 0x7F sets bits
  // 0 to 6, one for each of the seven buttons checked in ButtonsFollowTheOwnRolesRights, so a
  // refusal in the level table comes from the level and not from a missing right.
  TRole* AddRole(const std::string& name, int level) {
    TRole* role = roles.Add();
    role->ID = NewGuidString();
    role->NAME = name;
    role->LEVEL = static_cast<std::uint8_t>(level);
    role->SetRight(0, 0x7F);  // every button of the page
    return role;
  }

  // Links the account to its role twice, by pointer and by ID. A role name that matches nothing
  // leaves both links as Add() made them. The level is passed separately and has to agree with the
  // role's by hand. The password is the name plus "-pw", a pattern that later tests search for in
  // written files.
  TUser* AddUser(const std::string& name, const std::string& roleName, int level) {
    TUser* user = users.Add();
    user->NAME = name;
    user->PWD = name + "-pw";
    user->LEVEL = level;
    for (const auto& role : roles.Roles)
      if (role->NAME == roleName) {
        user->Role = role.get();
        user->INHERIT = role->ID;
      }
    return user;
  }

  // Opens a page with the named account as the current user. The page is built over the fixture's
  // managers, so tests that need unusual records change them before calling this. The file
  // question is replaced by a lambda that notes "export asked" and returns exportFile as it is at
  // the moment of the click, so a test can change the path while the page is open.
  std::unique_ptr<TfrmUserManager> Page(const std::string& current) {
    auto page = std::make_unique<TfrmUserManager>(&roles, &users);
    page->OperationLog = &log;
    page->SetCurrentUser(users.FindByName(current));
    page->AskExportFile = [this](QWidget*) {
      answers.seen.push_back("export asked");
      return exportFile;
    };
    page->show();
    return page;
  }

  // Makes the first top-level row whose first column equals the caption the current one. It works
  // through the widget's API, so the list need not be on the visible tab. A missing row is a
  // non-fatal failure: the test goes on with whatever was selected before.
  static void Select(QTreeWidget* list, const std::string& caption) {
    for (int i = 0; i < list->topLevelItemCount(); ++i)
      if (list->topLevelItem(i)->text(0).toStdString() == caption) return list->setCurrentItem(list->topLevelItem(i));
    ADD_FAILURE() << "no row " << caption;
  }

  std::vector<std::string> RoleNames() const {
    std::vector<std::string> names;
    for (const auto& role : roles.Roles) names.push_back(role->NAME);
    return names;
  }
  std::vector<std::string> UserNames() const {
    std::vector<std::string> names;
    for (const auto& user : users.Users) names.push_back(user->NAME);
    return names;
  }

  std::vector<std::string> LogTexts() { return testsupport::LogTexts(log); }

  // Must stay above log: members are built in declaration order and log's path is made from
  // home.Path. Destruction runs the other way, so the log is gone before the folder object is.
  ScratchFolder home;
  TRoleMgr roles;
  TUserMgr users;
  TLogClass log{home.Path + "OperLog.db"};
  // Plays the user at modal windows. seen collects what was shown, in order; ConfirmWith chooses
  // how confirmations end (1 agrees, 0 lets the countdown run out); OnDialog, when set, is called
  // with the open dialog so that a test can work its controls.
  setuptest::ModalAnswerer answers;
  // Path the export question returns; empty until a test sets it.
  std::string exportFile;
};

// One click to try: the level picks the acting account, target is the caption of the row to select
// ("" selects none), and told is the first thing the answerer must record.
struct LevelCase {
  int level;
  const char* action;
  const char* target;
  const char* told;
};

// The rules are not a plain comparison of ranks. Level 2 may modify its peer admin2 but not delete
// it, and may modify its own role but not delete it. Level 3 is refused even on its own account,
// and the Super role cannot be modified even by level 1. Deleting oneself or one's own role has
// its own message, which differs from the one for too low a level.
TEST_F(UserManagerPage, EachLevelMayActOnlyOnLowerRanks) {
  const LevelCase cases[] = {
      {1, "modify user", "root", "dialog: Modify User"},
      {1, "modify user", "user", "dialog: Modify User"},
      {2, "modify user", "root", kNoIncrease},
      {2, "modify user", "admin2", "dialog: Modify User"},
      {2, "modify user", "admin", "dialog: Modify User"},
      {2, "modify user", "user", "dialog: Modify User"},
      {3, "modify user", "user", kNoIncrease},
      {3, "modify user", "user2", kNoIncrease},
      {1, "delete user", "root", kSelf},
      {1, "delete user", "admin", kConfirmUser},
      {2, "delete user", "root", kCannotRemove},
      {2, "delete user", "admin2", kCannotRemove},
      {2, "delete user", "admin", kSelf},
      {2, "delete user", "user", kConfirmUser},
      {3, "delete user", "user", kSelf},
      {3, "delete user", "user2", kCannotRemove},
      {1, "modify role", "Super", kCannotModify},
      {1, "modify role", "Admins", "dialog: Modify Role"},
      {2, "modify role", "Super", kCannotModify},
      {2, "modify role", "Admins", "dialog: Modify Role"},
      {2, "modify role", "Users", "dialog: Modify Role"},
      {3, "modify role", "Users", kCannotModify},
      {3, "modify role", "Guests", kCannotModify},
      {1, "delete role", "Super", kSelf},
      {1, "delete role", "Admins", kConfirmRole},
      {2, "delete role", "Super", kCannotRemove},
      {2, "delete role", "Admins", kSelf},
      {2, "delete role", "Users", kConfirmRole},
      {3, "delete role", "Users", kSelf},
      {3, "delete role", "Guests", kCannotRemove},
      {1, "rights", "Super", kSuperNoNeed},
      {1, "rights", "Admins", "dialog: Permission settings"},
      {2, "rights", "Users", "dialog: Permission settings"},
      {2, "rights", "Super", kSuperNoNeed},
      {3, "rights", "Guests", kTooLow},
      {1, "add role", "", "dialog: Add Role"},
      {2, "add user", "", "dialog: Add User"},
      {3, "add role", "", kNoIncrease},
      {3, "add user", "", kNoIncrease},
      {2, "export", "", "export asked"},
      {3, "export", "", kLevel3},
  };
  // Indexed by level, so level 2 acts as "admin"; levels start at 1 and entry 0 is not used.
  const char* accounts[] = {"", "root", "admin", "user"};
  // Each row gets a new page, so no selection or current user carries over. The records do carry
  // over, which works because each confirmation and dialog is cancelled; the checks after the loop
  // prove that nothing changed.
  for (const LevelCase& c : cases) {
    auto page = Page(accounts[c.level]);
    const std::string action = c.action;
    // Chooses the tab that holds the button. "rights" does not contain "role" and is named
    // separately; "export" and the user actions go to the accounts' tab.
    const bool onRoles = action.find("role") != std::string::npos || action == "rights";
    QTest::mouseClick(onRoles ? page->btnRoles : page->btnUsers, Qt::LeftButton);
    if (*c.target) Select(onRoles ? page->lvUserRole : page->lvUser, c.target);
    // An action that matches none of the names falls through to the export button, so a misspelt
    // entry in the table would click Export.
    QPushButton* button = action == "modify user"   ? page->btnModify
                          : action == "delete user" ? page->btnDel
                          : action == "modify role" ? page->btnModifyGroup
                          : action == "delete role" ? page->btnDelGroup
                          : action == "rights"      ? page->btnRight
                          : action == "add role"    ? page->btnAddGroup
                          : action == "add user"    ? page->btnAdd
                                                    : page->btnExport;
    // A hidden or disabled button would swallow the click and record nothing. Checking first
    // separates that from a page that stays silent, and shows that the refusals come as messages
    // from enabled buttons.
    ASSERT_TRUE(button->isVisible() && button->isEnabled()) << action;
    answers.seen.clear();
    QTest::mouseClick(button, Qt::LeftButton);
    ASSERT_FALSE(answers.seen.empty()) << "level " << c.level << " " << action << " " << c.target;
    // Only the first entry counts, since one click can record several: a confirmation that runs
    // out, for example, is followed by "countdown: Cancel".
    EXPECT_EQ(answers.seen.front(), c.told) << "level " << c.level << " " << action << " " << c.target;
  }
  // Every confirmation was cancelled, every dialog too: nothing changed.
  EXPECT_EQ(RoleNames(), (std::vector<std::string>{"Super", "Admins", "Users", "Guests"}));
  EXPECT_EQ(UserNames(), (std::vector<std::string>{"root", "admin", "admin2", "user", "user2"}));
  EXPECT_TRUE(LogTexts().empty());
}

// Two rules for the buttons: an ordinary role enables exactly those whose bits are set, while the
// super administrator's role ignores its mask.
TEST_F(UserManagerPage, ButtonsFollowTheOwnRolesRights) {
  roles.GetRole(1)->SetRight(0, 0b0100101);  // add role, modify role, delete user
  auto page = Page("admin");
  // Listed in bit order, bit 0 first. The mask 0b0100101 has bits 0, 2 and 5 set, so positions 0,
  // 2 and 5 of the vector are true: btnAddGroup, btnModifyGroup and btnDel.
  const std::vector<bool> enabled = {page->btnAddGroup->isEnabled(), page->btnDelGroup->isEnabled(),
                                     page->btnModifyGroup->isEnabled(), page->btnRight->isEnabled(),
                                     page->btnAdd->isEnabled(), page->btnDel->isEnabled(),
                                     page->btnModify->isEnabled()};
  EXPECT_EQ(enabled, (std::vector<bool>{true, false, true, false, false, true, false}));
  // A super administrator's role holds every right whatever its masks.
  roles.GetRole(0)->SetRight(0, 0);
  // The mask was changed after the page was opened; naming the current user again makes the page
  // work out its buttons anew.
  page->SetCurrentUser(users.FindByName("root"));
  EXPECT_TRUE(page->btnDelGroup->isEnabled() && page->btnRight->isEnabled() && page->btnModify->isEnabled());
  EXPECT_FALSE(page->btn1->isVisible());
}

// The role and its two accounts have to vanish together from memory, both lists and both files.
// Any one left behind would leave accounts that point to a role which no longer exists.
TEST_F(UserManagerPage, DeletingARoleDeletesItsAccountsInBothFiles) {
  auto page = Page("root");
  QTest::mouseClick(page->btnRoles, Qt::LeftButton);
  Select(page->lvUserRole, "Users");
  answers.ConfirmWith = 1;
  QTest::mouseClick(page->btnDelGroup, Qt::LeftButton);
  EXPECT_EQ(answers.seen, std::vector<std::string>{kConfirmRole});
  EXPECT_EQ(RoleNames(), (std::vector<std::string>{"Super", "Admins", "Guests"}));
  EXPECT_EQ(UserNames(), (std::vector<std::string>{"root", "admin", "admin2"}));
  EXPECT_EQ(page->lvUserRole->topLevelItemCount(), 3);
  EXPECT_EQ(page->lvUser->topLevelItemCount(), 3);
  EXPECT_TRUE(page->Changed);

  // Fresh managers read the files back, so these checks do not depend on what the page holds in
  // memory.
  TRoleMgr savedRoles;
  TUserMgr savedUsers;
  ASSERT_TRUE(savedRoles.Load());
  ASSERT_TRUE(savedUsers.Load());
  EXPECT_EQ(savedRoles.Count(), 3);
  // Guests moved up from index 3 to 2 when Users went, and its ID must survive the save because
  // accounts refer to roles by it.
  EXPECT_EQ(savedRoles.IndexOfID(roles.GetRole(2)->ID), 2);
  EXPECT_EQ(savedUsers.Count(), 3);
  EXPECT_EQ(savedUsers.FindByName("user"), nullptr);
  // One entry for the whole action: the two accounts deleted along with the role are not logged
  // separately.
  EXPECT_EQ(LogTexts(), std::vector<std::string>{"Delete Role Users"});
}

// Deleting a role writes two files, and either write can fail. The loop blocks first the accounts'
// file and then the roles' file; both times the records, the lists and the Changed flag must be as
// before the click.
TEST_F(UserManagerPage, ARoleDeletionWhoseSaveFailsChangesNothing) {
  const std::string rolesBefore = testsupport::ReadFile(RolesFilePath());
  for (const std::string& blocked : {UsersFilePath(), RolesFilePath()}) {
    // A folder in the file's place: the save cannot replace it.
    const std::string keep = testsupport::ReadFile(blocked);
    fs::remove(blocked);
    fs::create_directory(blocked);
    auto page = Page("root");
    QTest::mouseClick(page->btnRoles, Qt::LeftButton);
    Select(page->lvUserRole, "Users");
    answers.ConfirmWith = 1;
    answers.seen.clear();
    QTest::mouseClick(page->btnDelGroup, Qt::LeftButton);
    EXPECT_EQ(answers.seen, (std::vector<std::string>{kConfirmRole, "Save Failure!"})) << blocked;
    EXPECT_EQ(RoleNames(), (std::vector<std::string>{"Super", "Admins", "Users", "Guests"})) << blocked;
    EXPECT_EQ(UserNames(), (std::vector<std::string>{"root", "admin", "admin2", "user", "user2"})) << blocked;
    EXPECT_EQ(page->lvUserRole->topLevelItemCount(), 4);
    EXPECT_EQ(page->lvUser->topLevelItemCount(), 5);
    EXPECT_FALSE(page->Changed);
    // fs::remove takes away a folder only if it is empty, so this also relies on the failed save
    // leaving nothing inside. The kept bytes are then put back, and the next round starts from a
    // complete pair of files.
    fs::remove(blocked);
    std::ofstream(blocked, std::ios::binary) << keep;
  }
  // Mostly a check on the first round, where the roles' file was writable and only the accounts'
  // file was blocked. The second round saves and restores whatever it finds, so a roles' file
  // changed in round one would still differ here.
  EXPECT_EQ(testsupport::ReadFile(RolesFilePath()), rolesBefore);
  EXPECT_TRUE(LogTexts().empty());
}

// A countdown that ends without an answer has to count as Cancel, for a role and for an account
// alike.
TEST_F(UserManagerPage, AConfirmationThatRunsOutDeletesNothing) {
  auto page = Page("root");
  answers.ConfirmWith = 0;
  QTest::mouseClick(page->btnRoles, Qt::LeftButton);
  Select(page->lvUserRole, "Users");
  QTest::mouseClick(page->btnDelGroup, Qt::LeftButton);
  QTest::mouseClick(page->btnUsers, Qt::LeftButton);
  Select(page->lvUser, "user");
  QTest::mouseClick(page->btnDel, Qt::LeftButton);
  EXPECT_EQ(answers.seen, (std::vector<std::string>{kConfirmRole, "countdown: Cancel", kConfirmUser,
                                                    "countdown: Cancel"}));
  EXPECT_EQ(RoleNames().size(), 4u);
  EXPECT_EQ(UserNames().size(), 5u);
}

// Quotes and commas inside names must not break the columns. The records are changed in memory
// only and before the page is opened.
TEST_F(UserManagerPage, TheAccountListExportsAsCsv) {
  users.FindByName("admin2")->NAME = "ad\"m";
  users.FindByName("user")->CANPWD = 1;
  roles.GetRole(2)->NAME = "Users, \"all\"";
  exportFile = home.Path + "users.csv";
  auto page = Page("admin");
  QTest::mouseClick(page->btnUsers, Qt::LeftButton);
  QTest::mouseClick(page->btnExport, Qt::LeftButton);
  EXPECT_EQ(answers.seen, (std::vector<std::string>{"export asked", "confirm: Export data success!"}));
  // Each field is quoted and a quote inside it is doubled: ad"m becomes "ad""m", and the comma in
  // the role name stays within its quotes. The account rows end in a comma while the title and
  // header lines do not, and lines end in CR LF.
  EXPECT_EQ(testsupport::ReadFile(exportFile),
            "\"User information\"\r\n"
            "\"User\",\"Role\",\"Level\",\"Can ModifyPass\"\r\n"
            "\"root\",\"Super\",\"1\",\"0\",\r\n"
            "\"admin\",\"Admins\",\"2\",\"0\",\r\n"
            "\"ad\"\"m\",\"Admins\",\"2\",\"0\",\r\n"
            "\"user\",\"Users, \"\"all\"\"\",\"3\",\"1\",\r\n"
            "\"user2\",\"Users, \"\"all\"\"\",\"3\",\"0\",\r\n");
  // Each fixture password ends in "-pw", so this one search covers all the accounts.
  EXPECT_EQ(testsupport::ReadFile(exportFile).find("-pw"), std::string::npos);

  // A file that cannot be made is told.
  exportFile = home.Path + "no/such/folder/users.csv";
  // The same page is used again: it asks for the path at each click and so gets the new one, whose
  // folders do not exist.
  answers.seen.clear();
  QTest::mouseClick(page->btnExport, Qt::LeftButton);
  EXPECT_EQ(answers.Last(), "confirm: Derived information failure, because the created file failed!");
}

// On one's own account the name, the role and the right to change the password are locked; the two
// password boxes stay open and start out with the stored password, masked.
TEST_F(UserManagerPage, EditingTheOwnAccountChangesOnlyThePassword) {
  auto page = Page("admin");
  QTest::mouseClick(page->btnUsers, Qt::LeftButton);
  Select(page->lvUser, "admin");
  // Runs while the page's click is still waiting for the dialog. An ASSERT in here leaves only the
  // lambda, not the test, so the checks after the click run in any case.
  answers.OnDialog = [](QDialog* d) {
    auto* dialog = qobject_cast<TfrmUserProperty*>(d);
    ASSERT_NE(dialog, nullptr);
    for (QLineEdit* box : {dialog->edPWD, dialog->edPWD1}) {
      EXPECT_EQ(box->echoMode(), QLineEdit::Password);
      EXPECT_EQ(box->text(), "admin-pw");
      EXPECT_TRUE(box->isEnabled());
    }
    EXPECT_FALSE(dialog->edName->isEnabled());
    EXPECT_FALSE(dialog->cmbRole->isEnabled());
    EXPECT_FALSE(dialog->chkCanPWD->isEnabled());
    EXPECT_EQ(dialog->cmbRoleLevel->currentText(), "2");
    for (QLineEdit* box : {dialog->edPWD, dialog->edPWD1}) {
      box->clear();
      QTest::keyClicks(box, "n3w-secret");
    }
    QTest::mouseClick(dialog->btnOK, Qt::LeftButton);
  };
  QTest::mouseClick(page->btnModify, Qt::LeftButton);
  // A single entry means that OK was accepted without any complaint.
  EXPECT_EQ(answers.seen, std::vector<std::string>{"dialog: Modify User"});
  EXPECT_EQ(users.FindByName("admin")->PWD, "n3w-secret");
  EXPECT_EQ(users.FindByName("admin")->LEVEL, 2);
  const std::vector<std::string> logged = LogTexts();
  EXPECT_EQ(logged, std::vector<std::string>{"Modify Useradmin"});
  // Neither the new password nor the old one may be found as plain text in the accounts' file or
  // in the log.
  for (const std::string& file : {UsersFilePath(), home.Path + "OperLog.db"}) {
    EXPECT_EQ(testsupport::ReadFile(file).find("n3w-secret"), std::string::npos) << file;
    EXPECT_EQ(testsupport::ReadFile(file).find("admin-pw"), std::string::npos) << file;
  }
}

// Each step passes the checks that the steps before it failed, so exactly one new complaint is due
// each time. "ADMIN2" is refused because of admin2: names are compared without regard to case.
TEST_F(UserManagerPage, TheAccountDialogChecksInOrder) {
  auto page = Page("root");
  QTest::mouseClick(page->btnUsers, Qt::LeftButton);
  struct Step {
    const char* name;
    int role;  // index in the list, -1 none
    const char* pwd1;
    const char* pwd2;
    const char* told;
  };
  const Step steps[] = {
      {"", 1, "a", "a", "Please input the data integrity!"},
      {"new", -1, "a", "a", "You must select a role!"},
      {"new", 0, "a", "a", "There can be only one super administrator role!"},
      {"ADMIN2", 1, "a", "a", "User name already exists!"},
      {"new", 1, "a", "b", "Two input passwords do not match!"},
  };
  for (const Step& s : steps) {
    answers.seen.clear();
    // Captures the step by reference, which holds because the click on btnAdd returns only after
    // the dialog has ended, within the same round of the loop.
    answers.OnDialog = [&](QDialog* d) {
      auto* dialog = qobject_cast<TfrmUserProperty*>(d);
      ASSERT_NE(dialog, nullptr);
      dialog->edName->setText(s.name);
      dialog->cmbRole->setCurrentIndex(s.role);
      dialog->edPWD->setText(s.pwd1);
      dialog->edPWD1->setText(s.pwd2);
      QTest::mouseClick(dialog->btnOK, Qt::LeftButton);
      // A refusal must leave the dialog open with its contents, so that the user can correct them.
      EXPECT_TRUE(dialog->isVisible()) << s.told;
    };
    QTest::mouseClick(page->btnAdd, Qt::LeftButton);
    EXPECT_EQ(answers.Last(), s.told);
  }
  // A complete one is added with its role's level and saved.
  answers.OnDialog = [](QDialog* d) {
    auto* dialog = qobject_cast<TfrmUserProperty*>(d);
    EXPECT_EQ(dialog->cmbRole->currentIndex(), 1);  // the second role is proposed
    dialog->edName->setText("carol");
    dialog->cmbRole->setCurrentIndex(3);
    // Called directly so that the level follows the role just set. A combo box emits activated()
    // only for a choice made by the user, not for setCurrentIndex().
    dialog->cmbRoleChange();
    dialog->edPWD->setText("x");
    dialog->edPWD1->setText("x");
    QTest::mouseClick(dialog->btnOK, Qt::LeftButton);
  };
  QTest::mouseClick(page->btnAdd, Qt::LeftButton);
  const TUser* carol = users.FindByName("carol");
  ASSERT_NE(carol, nullptr);
  // Guests, index 3 in the list, has level 4; the dialog took it from the role, as no level was
  // typed.
  EXPECT_EQ(carol->LEVEL, 4);
  EXPECT_EQ(carol->INHERIT, roles.GetRole(3)->ID);
  // A new account's ET lies 60 after its ST; the tolerance is there because the two are compared
  // as floating-point numbers.
  EXPECT_NEAR(carol->ET - carol->ST, 60, 0.01);
  TUserMgr saved;
  ASSERT_TRUE(saved.Load());
  EXPECT_NE(saved.FindByName("carol"), nullptr);
  // Five accounts from the fixture plus carol: none of the five refused attempts left a row
  // behind. The single log entry below says the same of the log.
  EXPECT_EQ(page->lvUser->topLevelItemCount(), 6);
  EXPECT_EQ(LogTexts(), std::vector<std::string>{"Add Usercarol"});
}

// Only INHERIT is changed; the Role pointer still leads to Users. That column 3 shows the ID
// proves that the page finds the role through INHERIT and falls back to the raw ID when no role
// has it.
TEST_F(UserManagerPage, AnAccountOfADeletedRoleShowsTheRoleID) {
  users.FindByName("user")->INHERIT = "0123456789ABCDEF0123456789ABCDEF";
  auto page = Page("root");
  Select(page->lvUser, "user");
  EXPECT_EQ(page->lvUser->currentItem()->text(3), "0123456789ABCDEF0123456789ABCDEF");
  EXPECT_EQ(page->lvUser->currentItem()->text(2), "Yes");
}

// Takes one role through its life: two refused attempts and then an accepted one in the same
// dialog, followed by a change begun with a double click.
TEST_F(UserManagerPage, RolesAreAddedAndChangedThroughTheRoleDialog) {
  auto page = Page("admin");
  QTest::mouseClick(page->btnRoles, Qt::LeftButton);
  // The complaints open on top of the role dialog and are already answered when mouseClick
  // returns, so answers.Last() can be read while the role dialog is still open. A new role starts
  // at level 10, and level 1 is refused because it belongs to the super administrator.
  answers.OnDialog = [this](QDialog* d) {
    auto* dialog = qobject_cast<TfrmRoleProperty*>(d);
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(dialog->seLevel->Value(), 10);
    QTest::mouseClick(dialog->btnOK, Qt::LeftButton);
    EXPECT_EQ(answers.Last(), "Please input the data integrity!");
    QTest::keyClicks(dialog->edRoleName, "Night");
    dialog->seLevel->Edit()->setText("1");
    QTest::mouseClick(dialog->btnOK, Qt::LeftButton);
    EXPECT_EQ(answers.Last(), "Level cannot be 1.");
    EXPECT_TRUE(dialog->isVisible());
    dialog->seLevel->Edit()->setText("5");
    QTest::keyClicks(dialog->edMemo, "night shift");
    QTest::mouseClick(dialog->btnOK, Qt::LeftButton);
  };
  QTest::mouseClick(page->btnAddGroup, Qt::LeftButton);
  ASSERT_EQ(roles.Count(), 5);
  const TRole* night = roles.GetRole(4);
  EXPECT_EQ(night->NAME, "Night");
  EXPECT_EQ(night->LEVEL, 5);
  EXPECT_EQ(night->DESC, "night shift");
  EXPECT_EQ(night->ID.size(), 32u);
  // The new row has become the current one, and the double click below relies on that.
  EXPECT_EQ(page->lvUserRole->currentItem()->text(1), "night shift");

  // A double click on the row is "Modify".
  answers.seen.clear();
  answers.OnDialog = [](QDialog* d) {
    auto* dialog = qobject_cast<TfrmRoleProperty*>(d);
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(dialog->edRoleName->text(), "Night");
    EXPECT_EQ(dialog->seLevel->Value(), 5);
    dialog->edMemo->setText("late");
    QTest::mouseClick(dialog->btnOK, Qt::LeftButton);
  };
  // visualItemRect() is in viewport coordinates, so the events go to the viewport and not to the
  // tree. The press and release come first as with a real mouse: an item view takes a double click
  // as such only on the row that was pressed before.
  const QRect row = page->lvUserRole->visualItemRect(page->lvUserRole->currentItem());
  QTest::mousePress(page->lvUserRole->viewport(), Qt::LeftButton, {}, row.center());
  QTest::mouseRelease(page->lvUserRole->viewport(), Qt::LeftButton, {}, row.center());
  QTest::mouseDClick(page->lvUserRole->viewport(), Qt::LeftButton, {}, row.center());
  ASSERT_FALSE(answers.seen.empty());
  EXPECT_EQ(answers.seen.front(), "dialog: Modify Role");
  EXPECT_EQ(roles.GetRole(4)->DESC, "late");
  TRoleMgr saved;
  ASSERT_TRUE(saved.Load());
  ASSERT_EQ(saved.Count(), 5);
  EXPECT_EQ(saved.GetRole(4)->DESC, "late");
  // The log reads newest first. The blank before the name is part of the text for a change but not
  // for an addition.
  EXPECT_EQ(LogTexts(), (std::vector<std::string>{"Modify Role Night", "Add RoleNight"}));
}

// The length limits apply to what is typed, not to what is stored. Records longer than the boxes
// allow must open and save unharmed, while an edit of the same length is refused.
TEST_F(UserManagerPage, TheDialogsKeepStoredValuesWholeAndRefuseTypedOnesTooLong) {
  const std::string name = "night-operator-07";   // 17 characters, the name box takes 12
  const std::string password = " correct horse 42";  // 17 and a leading blank, the password box takes 10
  const std::string roleName = "Guests of the night";  // 19, the role name box takes 12
  TUser* user = users.FindByName("user2");
  user->NAME = name;
  user->PWD = password;
  roles.GetRole(3)->NAME = roleName;
  ASSERT_TRUE(users.Save());
  ASSERT_TRUE(roles.Save());
  auto page = Page("root");

  // OK without an edit stores what was loaded, however long.
  answers.OnDialog = [](QDialog* d) {
    QTest::mouseClick(OkOf(d), Qt::LeftButton);
    EXPECT_FALSE(d->isVisible()) << d->windowTitle().toStdString();
  };
  QTest::mouseClick(page->btnUsers, Qt::LeftButton);
  Select(page->lvUser, name);
  QTest::mouseClick(page->btnModify, Qt::LeftButton);
  QTest::mouseClick(page->btnRoles, Qt::LeftButton);
  Select(page->lvUserRole, roleName);
  QTest::mouseClick(page->btnModifyGroup, Qt::LeftButton);
  EXPECT_EQ(answers.seen, (std::vector<std::string>{"dialog: Modify User", "dialog: Modify Role"}));
  TUserMgr savedUsers;
  ASSERT_TRUE(savedUsers.Load());
  ASSERT_NE(savedUsers.FindByName(name), nullptr);
  EXPECT_EQ(savedUsers.FindByName(name)->PWD, password);
  TRoleMgr savedRoles;
  ASSERT_TRUE(savedRoles.Load());
  EXPECT_EQ(savedRoles.GetRole(3)->NAME, roleName);

  // Typed one character too long: refused with the limit named, nothing stored.
  struct Case {
    QPushButton* tab;
    QTreeWidget* list;
    std::string row;
    QPushButton* button;
    std::function<std::vector<QLineEdit*>(QDialog*)> boxes;
    int limit;
  };
  auto userBoxes = [](QDialog* d) { return qobject_cast<TfrmUserProperty*>(d); };
  // Both password boxes are filled alike, so the complaint cannot be about passwords that differ.
  // In the btnAdd case the selected row plays no part in what is refused.
  const Case cases[] = {
      {page->btnUsers, page->lvUser, name, page->btnModify,
       [&](QDialog* d) { return std::vector<QLineEdit*>{userBoxes(d)->edName}; }, 12},
      {page->btnUsers, page->lvUser, name, page->btnModify,
       [&](QDialog* d) { return std::vector<QLineEdit*>{userBoxes(d)->edPWD, userBoxes(d)->edPWD1}; }, 10},
      {page->btnUsers, page->lvUser, "user", page->btnAdd,
       [&](QDialog* d) { return std::vector<QLineEdit*>{userBoxes(d)->edName}; }, 12},
      {page->btnRoles, page->lvUserRole, roleName, page->btnModifyGroup,
       [](QDialog* d) { return std::vector<QLineEdit*>{qobject_cast<TfrmRoleProperty*>(d)->edRoleName}; }, 12},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.row + " " + c.button->text().toStdString() + " " + std::to_string(c.limit));
    answers.seen.clear();
    answers.OnDialog = [&](QDialog* d) {
      for (QLineEdit* box : c.boxes(d)) {
        box->clear();
        // One more than the limit, for example 13 characters for a name. The box itself takes them
        // all; the refusal comes only from OK, so the user sees what was typed and is not left
        // with a text cut short.
        QTest::keyClicks(box, QString(c.limit + 1, QChar('x')));
        EXPECT_EQ(box->text().size(), c.limit + 1) << "typing is not cut";
      }
      QTest::mouseClick(OkOf(d), Qt::LeftButton);
      EXPECT_TRUE(d->isVisible()) << "refused";
    };
    QTest::mouseClick(c.tab, Qt::LeftButton);
    Select(c.list, c.row);
    QTest::mouseClick(c.button, Qt::LeftButton);
    // Exactly the dialog and one complaint. ASSERT is needed because the next line reads seen[1].
    ASSERT_EQ(answers.seen.size(), 2u);
    EXPECT_EQ(answers.seen[1], "Too long, at most " + std::to_string(c.limit) + " characters!");
  }
  // The records are checked once after all the cases: the old values stand, no name of 13 x
  // exists, and no sixth account was added.
  EXPECT_EQ(users.FindByName(name)->PWD, password);
  EXPECT_EQ(users.FindByName(std::string(13, 'x')), nullptr);
  EXPECT_EQ(roles.GetRole(3)->NAME, roleName);
  EXPECT_EQ(users.Users.size(), 5u);
}

// Stored values the boxes cannot show as they are (bytes that do not decode)
// or that typing would have trimmed: OK without an edit writes back the
// bytes the files held.
TEST_F(UserManagerPage, OKWithoutAnEditKeepsTheStoredBytes) {
  // The bytes FF and FE never occur in UTF-8, and C3 opens a two-byte character that is not
  // completed. Decoding turns them into replacement characters, so writing a box's text back would
  // lose the stored bytes. The blanks at the ends would be lost to trimming.
  const std::string name = "night\xFF" "op";
  const std::string password = " pw\xFF ";
  const std::string roleName = "Guests\xC3";
  const std::string memo = " memo\xFE ";
  TUser* user = users.FindByName("user2");
  user->NAME = name;
  user->PWD = password;
  roles.GetRole(3)->NAME = roleName;
  roles.GetRole(3)->DESC = memo;
  ASSERT_TRUE(users.Save());
  ASSERT_TRUE(roles.Save());
  auto page = Page("root");
  answers.OnDialog = [](QDialog* d) {
    QTest::mouseClick(OkOf(d), Qt::LeftButton);
    EXPECT_FALSE(d->isVisible()) << d->windowTitle().toStdString();
  };
  // Gives a stored name as the list displays it, after the lossy trip through QString. Select
  // compares displayed captions, so the raw bytes would find no row.
  const auto shown = [](const std::string& s) { return QString::fromStdString(s).toStdString(); };
  QTest::mouseClick(page->btnUsers, Qt::LeftButton);
  Select(page->lvUser, shown(name));
  QTest::mouseClick(page->btnModify, Qt::LeftButton);
  QTest::mouseClick(page->btnRoles, Qt::LeftButton);
  Select(page->lvUserRole, shown(roleName));
  QTest::mouseClick(page->btnModifyGroup, Qt::LeftButton);
  EXPECT_EQ(answers.seen, (std::vector<std::string>{"dialog: Modify User", "dialog: Modify Role"}));
  // user still points to the same record: the page changes an account in place and does not
  // replace it.
  EXPECT_EQ(user->NAME, name);
  EXPECT_EQ(user->PWD, password);
  EXPECT_EQ(roles.GetRole(3)->NAME, roleName);
  EXPECT_EQ(roles.GetRole(3)->DESC, memo);
  TUserMgr savedUsers;
  ASSERT_TRUE(savedUsers.Load());
  const TUser* saved = savedUsers.FindByName(name);
  ASSERT_NE(saved, nullptr);
  EXPECT_EQ(saved->PWD, password);
  TRoleMgr savedRoles;
  ASSERT_TRUE(savedRoles.Load());
  EXPECT_EQ(savedRoles.GetRole(3)->NAME, roleName);
  EXPECT_EQ(savedRoles.GetRole(3)->DESC, memo);

  // A changed password is taken as typed, blanks and all; the name stays.
  answers.OnDialog = [](QDialog* d) {
    auto* dialog = qobject_cast<TfrmUserProperty*>(d);
    ASSERT_NE(dialog, nullptr);
    for (QLineEdit* box : {dialog->edPWD, dialog->edPWD1}) {
      box->clear();
      QTest::keyClicks(box, " new pw ");
    }
    QTest::mouseClick(dialog->btnOK, Qt::LeftButton);
  };
  QTest::mouseClick(page->btnUsers, Qt::LeftButton);
  Select(page->lvUser, shown(name));
  QTest::mouseClick(page->btnModify, Qt::LeftButton);
  EXPECT_EQ(user->NAME, name);
  EXPECT_EQ(user->PWD, " new pw ");
}

// The click lands 5 pixels above the lower edge of the viewport, under the five rows. "admin" is
// selected beforehand so that the move to the last row, "user2", shows.
TEST_F(UserManagerPage, AClickBelowTheAccountsSelectsTheLastOne) {
  auto page = Page("root");
  QTest::mouseClick(page->btnUsers, Qt::LeftButton);
  Select(page->lvUser, "admin");
  QTest::mouseClick(page->lvUser->viewport(), Qt::LeftButton, {}, QPoint(20, page->lvUser->viewport()->height() - 5));
  EXPECT_EQ(page->lvUser->currentItem()->text(0), "user2");
}

// Writes a picture of each tab for people to look at; only the saving is checked, not the
// contents. The folder is made first because save() does not create it.
TEST_F(UserManagerPage, Screenshot) {
  auto page = Page("root");
  QTest::mouseClick(page->btnUsers, Qt::LeftButton);
  page->resize(602, 470);
  QDir().mkpath(VISTAMON_SCREENSHOT_DIR);
  EXPECT_TRUE(page->grab().save(VISTAMON_SCREENSHOT_DIR "/setup_users.png"));
  QTest::mouseClick(page->btnRoles, Qt::LeftButton);
  EXPECT_TRUE(page->grab().save(VISTAMON_SCREENSHOT_DIR "/setup_roles.png"));
}

}  // namespace

namespace {

// Marks each confirmation box as answered the moment it shows, so that the
// test, not the fixture's answerer, ends it from inside its loop.
class HoldConfirmations : public QObject {
 public:
  // Installed on the application, the filter sees events for all of its objects, and Qt calls the
  // filter installed last first. The destructor takes it off again, so it acts only while the
  // object lives.
  HoldConfirmations() { qApp->installEventFilter(this); }
  ~HoldConfirmations() override { qApp->removeEventFilter(this); }
  bool eventFilter(QObject* watched, QEvent* e) override {
    if (e->type() == QEvent::Show && qobject_cast<TfrmTimedForm*>(watched) != nullptr)
      watched->setProperty("answered", true);
    // The event is passed on, so the box still shows as usual; only the mark is added.
    return false;
  }
};

}  // namespace

// Each command of the page whose dialog or confirmation lets other windows
// work, with the role or the account deleted meanwhile (as the page deletes
// them: a role with its accounts): the page finds it gone, says so, leaves
// every other record and both files as they were, and shows the lists anew.
TEST_F(UserManagerPage, ARecordDeletedWhileItsDialogOrConfirmationIsOpen) {
  // The button is a pointer to member because each case opens its own page, which does not exist
  // yet when the table is built.
  struct TCase {
    const char* name;
    bool roles;          // the roles' page
    const char* select;  // the row chosen
    QPushButton* TfrmUserManager::*button;
    bool confirm;        // a confirmation, not a dialog
    const char* told;
  };
  // Five cases name the vanished record. "Add User" differs: the new account does not exist yet,
  // and what vanishes is the role chosen for it, so the dialog complains of a missing role.
  const TCase cases[] = {
      {"Modify Role", true, "Users", &TfrmUserManager::btnModifyGroup, false, "Users was deleted in another window."},
      {"Rights", true, "Users", &TfrmUserManager::btnRight, false, "Users was deleted in another window."},
      {"Delete Role", true, "Users", &TfrmUserManager::btnDelGroup, true, "Users was deleted in another window."},
      {"Modify User", false, "user", &TfrmUserManager::btnModify, false, "user was deleted in another window."},
      {"Delete User", false, "user", &TfrmUserManager::btnDel, true, "user was deleted in another window."},
      {"Add User", false, "user", &TfrmUserManager::btnAdd, false, "You must select a role!"},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.name);
    // Cleared before SetUp() is called again, as it appends its records and would otherwise double
    // them. The log is not cleared, and this test does not check it.
    roles.Clear();
    users.Clear();
    SetUp();  // the records afresh, saved
    const std::vector<std::string> roleNames = RoleNames(), userNames = UserNames();
    // Acts as admin, whose account and role outlive the deletion in all the cases.
    auto page = Page("admin");
    QTest::mouseClick(c.roles ? page->btnRoles : page->btnUsers, Qt::LeftButton);
    Select(c.roles ? page->lvUserRole : page->lvUser, c.select);
    // Deletes as another window would, but in memory only: the files keep the full set, which the
    // last checks rely on. The accounts go before the role because RemoveByRole still needs the
    // role's pointer.
    auto deleteIt = [&] {
      if (c.roles || std::string(c.name) == "Add User") {
        TRole* role = nullptr;
        for (const auto& r : roles.Roles)
          if (r->NAME == "Users") role = r.get();
        ASSERT_NE(role, nullptr);
        users.RemoveByRole(role);
        roles.Remove(role);
      } else {
        users.Remove(users.FindByName("user"));
      }
    };
    HoldConfirmations hold;
    // Waits until a confirmation is the active modal window, then acts from within its event loop.
    // The record is removed first and the box ended with 1, meaning agreed, so the page comes back
    // with a yes for something already gone.
    testsupport::InsideLoop inside(
        [] { return qobject_cast<TfrmTimedForm*>(QApplication::activeModalWidget()) != nullptr; },
        [&] {
          deleteIt();
          qobject_cast<TfrmTimedForm*>(QApplication::activeModalWidget())->done(1);
        });
    answers.seen.clear();
    // Each kind of dialog gets the deletion while open and then OK. The level 5 and the memo
    // "changed" are markers that occur in no fixture record: were they written to a wrong record,
    // the loops below would find them. For "Add User" the role is chosen before the deletion,
    // while it can still be found in the list.
    answers.OnDialog = [&](QDialog* d) {
      if (auto* rights = qobject_cast<TfrmRoleRight*>(d)) {
        deleteIt();
        QTest::mouseClick(rights->btnOK, Qt::LeftButton);
      } else if (auto* account = qobject_cast<TfrmUserProperty*>(d)) {
        if (std::string(c.name) == "Add User") {
          QTest::keyClicks(account->edName, "night");
          account->cmbRole->setCurrentIndex(account->cmbRole->findText("Users"));
        }
        deleteIt();
        account->edLevel->setText("5");
        QTest::mouseClick(account->btnOK, Qt::LeftButton);
      } else if (auto* role = qobject_cast<TfrmRoleProperty*>(d)) {
        deleteIt();
        role->edMemo->setText("changed");
        QTest::mouseClick(role->btnOK, Qt::LeftButton);
      }
    };
    // unique_ptr has no ->* operator, hence get().
    QTest::mouseClick(page.get()->*c.button, Qt::LeftButton);
    // The lambda refers to this round's locals and must not be called after they are gone.
    answers.OnDialog = nullptr;
    // The InsideLoop action has to run for the two confirmations and must not run for the dialogs,
    // which OnDialog handles.
    EXPECT_EQ(inside.Ran(), c.confirm);
    EXPECT_EQ(answers.Last(), c.told);
    // What the other window left, and nothing more, is shown and stored.
    std::vector<std::string> rolesLeft = roleNames, usersLeft = userNames;
    // Worked out from the names noted before the click. Deleting the role Users leaves three roles
    // and three accounts; deleting the account user leaves four of each.
    if (c.roles || std::string(c.name) == "Add User") {
      std::erase(rolesLeft, "Users");
      std::erase(usersLeft, "user");
      std::erase(usersLeft, "user2");
    } else {
      std::erase(usersLeft, "user");
    }
    EXPECT_EQ(RoleNames(), rolesLeft);
    EXPECT_EQ(UserNames(), usersLeft);
    for (const auto& role : roles.Roles) EXPECT_NE(role->DESC, "changed") << role->NAME;
    for (const auto& user : users.Users) EXPECT_NE(user->LEVEL, 5) << user->NAME;
    EXPECT_EQ(page->lvUserRole->topLevelItemCount(), static_cast<int>(rolesLeft.size()));
    EXPECT_EQ(page->lvUser->topLevelItemCount(), static_cast<int>(usersLeft.size()));
    TRoleMgr savedRoles;
    ASSERT_TRUE(savedRoles.Load());
    // Still four roles and five accounts in the files. As the deletion was made only in memory, a
    // save by the page would have stored the smaller set and shown up here.
    EXPECT_EQ(savedRoles.Count(), static_cast<int>(roleNames.size())) << "the files were not written";
    TUserMgr savedUsers;
    ASSERT_TRUE(savedUsers.Load());
    EXPECT_EQ(savedUsers.Count(), static_cast<int>(userNames.size()));
    page.reset();
  }
}
