// A first start on an empty home folder, driven by clicks: the program's own
// files (skin pictures, the rights catalog) come from beside the program, so
// the whole interface shows; the administrator, who has no password yet, is
// asked for one at every start through the login dialog until one is set.
#include <gtest/gtest.h>

#include <QApplication>
#include <QLineEdit>
#include <QListWidget>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <QToolButton>
#include <QTreeWidget>
#include <filesystem>
#include <map>
#include <memory>
#include <random>
#include <tuple>

#include "compat/paths.h"
#include "compat/xml.h"
#include "components/QyStdCtrls.h"
#include "core/ParamStore.h"
#include "core/UserRole.h"
#include "setup/unAllSetup.h"
#include "setup/unRoleRight.h"
#include "setup/unUserManager.h"
#include "shell/Main.h"
#include "shell/unUserLogin.h"
#include "tests/support/BoxCloser.h"
#include "tests/support/MainWindowSupport.h"
#include "tests/support/QtApp.h"
#include "tests/support/ScratchFolder.h"

namespace {

void Click(QWidget* w) { QTest::mouseClick(w, Qt::LeftButton, {}, w->rect().center()); }

class FirstStart : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { testsupport::WidgetApp(); }

  void SetUp() override {
    testsupport::AnswerMainWindowBoxes();
    // The login dialog as an operator uses it: the name and password typed,
    // "OK" clicked.
    TfrmMain::ExecModal = [this](QDialog& d) {
      auto* login = dynamic_cast<TfrmUserLogin*>(&d);
      if (login == nullptr) return int(QDialog::Rejected);
      ++logins;
      login->show();
      if (tickAuto && !login->chkAuto->isChecked()) Click(login->chkAuto);
      login->edPassWord->setText(QString::fromStdString(typedPassword));
      Click(login->btnOk);
      return login->result();
    };
    // The password question: the fields filled as the test says, then its
    // button clicked.
    TfrmUserLogin::ExecQuestion = [this](TfrmAdminPassword& q) {
      ++asked;
      q.show();
      if (newPassword.empty()) {
        Click(q.btnLater);
      } else {
        QTest::keyClicks(q.edNew, QString::fromStdString(newPassword));
        QTest::keyClicks(q.edConfirm, QString::fromStdString(confirmation.empty() ? newPassword : confirmation));
        Click(q.btnOk);
        // A refused pair keeps the question open; "Later" then ends it.
        if (q.isVisible()) {
          ++refused;
          Click(q.btnLater);
        }
      }
      return q.result();
    };
  }
  void TearDown() override {
    window.reset();
    TfrmUserLogin::ExecQuestion = nullptr;
    CurrentUser = nullptr;
  }

  bool Start() {
    window.reset();
    CurrentUser = nullptr;
    window = std::make_unique<TfrmMain>();
    return window->FormCreate();
  }
  // The administrator's password as the user file on disk holds it.
  static std::string SavedPassword() {
    TUserMgr users;
    EXPECT_TRUE(users.Load());
    const TUser* admin = users.FindByName("admin");
    return admin != nullptr ? admin->PWD : "<no admin>";
  }

  ScratchFolder home;
  std::unique_ptr<TfrmMain> window;
  std::string typedPassword, newPassword, confirmation;
  int asked = 0, refused = 0;
  int logins = 0;  // login dialogs shown
  bool tickAuto = false;  // "Auto login" is ticked in the login dialog
};

TEST_F(FirstStart, AnEmptyHomeShowsTheWholeInterfaceTheRightsCatalogAndThePasswordQuestion) {
  ASSERT_TRUE(compat::DirectoryExists(home.Dir));
  testsupport::BoxCloser boxes;
  ASSERT_TRUE(Start());
  window->resize(1366, 768);
  window->show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));

  // Asked once; "Later" warns and leaves the password empty.
  EXPECT_EQ(asked, 1);
  ASSERT_EQ(boxes.texts.size(), 1u);
  EXPECT_NE(boxes.texts[0].find("asked again"), std::string::npos) << boxes.texts[0];
  EXPECT_EQ(SavedPassword(), "");

  // Every picture button of the top bar has its pictures.
  const struct {
    TImgBtn* button;
    const char* name;
  } buttons[] = {{window->btnLock, "btnLock"},         {window->btnClose, "btnClose"},
                 {window->btnHide, "btnHide"},         {window->btnMaxSize, "btnMaxSize"},
                 {window->imgbtnPreview, "preview"},   {window->imgbtnSetup, "setup"},
                 {window->imgbtnPlayer, "player"},     {window->imgbtnRecord, "record"},
                 {window->btnTools, "tools"}};
  for (const auto& [button, name] : buttons) {
    EXPECT_FALSE(button->Pic().Empty()) << name;
    EXPECT_FALSE(button->PicOver().Empty()) << name;
  }
  // And the tree's tool bar its icons.
  for (QToolButton* b : window->pnDevice->findChildren<QToolButton*>())
    EXPECT_FALSE(b->icon().isNull()) << b->objectName().toStdString();

  // The users page's rights dialog lists the rights of the catalog.
  Click(window->imgbtnSetup);
  TfrmAllSetup* hub = window->frmAllSetup;
  ASSERT_NE(hub, nullptr);
  QListWidgetItem* link = hub->lvItems->item(TfrmAllSetup::lnkUser);
  QTest::mouseClick(hub->lvItems->viewport(), Qt::LeftButton, {}, hub->lvItems->visualItemRect(link).center());
  TfrmUserManager* page = hub->UserManager;
  ASSERT_NE(page, nullptr);
  QTreeWidgetItem* restricted = nullptr;
  for (int i = 0; i < page->lvUserRole->topLevelItemCount(); ++i)
    if (page->lvUserRole->topLevelItem(i)->text(0) == "Administrator") restricted = page->lvUserRole->topLevelItem(i);
  ASSERT_NE(restricted, nullptr);
  QTest::mouseClick(page->lvUserRole->viewport(), Qt::LeftButton, {},
                    page->lvUserRole->visualItemRect(restricted).center());
  int userRights = -1, deviceRights = -1, previewRights = -1;
  QTimer::singleShot(0, [&] {
    auto* rights = qobject_cast<TfrmRoleRight*>(QApplication::activeModalWidget());
    if (rights == nullptr) return;
    userRights = rights->chklstUser->count();
    deviceRights = rights->chklstDevice->count();
    previewRights = rights->chklstRecordPlay->count();
    Click(rights->btnCancel);
  });
  Click(page->btnRight);
  EXPECT_GE(userRights, 7);
  EXPECT_GE(deviceRights, 7);
  EXPECT_GE(previewRights, 9);
}

TEST_F(FirstStart, TheQuestionComesBackAtEachStartUntilAPasswordIsSet) {
  testsupport::BoxCloser boxes;
  ASSERT_TRUE(Start());
  EXPECT_EQ(asked, 1);
  ASSERT_TRUE(Start());
  EXPECT_EQ(asked, 2) << "declined: asked again";

  // Two passwords that differ are refused; nothing is saved.
  newPassword = "Gate-7731";
  confirmation = "Gate-7732";
  ASSERT_TRUE(Start());
  EXPECT_EQ(asked, 3);
  EXPECT_EQ(refused, 1);
  EXPECT_EQ(SavedPassword(), "");

  confirmation.clear();
  ASSERT_TRUE(Start());
  EXPECT_EQ(asked, 4);
  EXPECT_EQ(refused, 1);
  EXPECT_EQ(SavedPassword(), "Gate-7731");

  // From now on the administrator logs in with it, and is not asked again.
  typedPassword = "Gate-7731";
  ASSERT_TRUE(Start());
  EXPECT_EQ(asked, 4);
  EXPECT_EQ(CurrentUser->NAME, "admin");
}

TEST_F(FirstStart, AnAutomaticLoginIsNeverHeldUpByTheQuestion) {
  WriteParamInt("AutoLogin", 1);
  WriteParamStr("AutoUser", "admin");
  ASSERT_TRUE(Start());
  EXPECT_EQ(asked, 0);
  EXPECT_EQ(CurrentUser->NAME, "admin");
}

TEST_F(FirstStart, AnAutomaticLoginWithoutAnAdministratorPasswordIsRemindedAtEveryStart) {
  std::vector<std::string> notices;
  TfrmMain::Toast = [&](const std::string&, const std::string& text, int) { notices.push_back(text); };
  auto noticesAfterStart = [&] {
    notices.clear();
    QCoreApplication::processEvents();
    return notices;
  };
  testsupport::BoxCloser boxes;
  // The operator ticks "Auto login", logs in and puts the question off: the
  // warning says what comes next.
  tickAuto = true;
  ASSERT_TRUE(Start());
  EXPECT_EQ(asked, 1);
  ASSERT_EQ(boxes.texts.size(), 1u);
  EXPECT_NE(boxes.texts[0].find("Every start will remind you"), std::string::npos) << boxes.texts[0];
  EXPECT_TRUE(noticesAfterStart().empty()) << "the question has just told it";

  // Every start after it logs in at once and tells it without waiting.
  for (int start = 2; start <= 3; ++start) {
    SCOPED_TRACE(start);
    ASSERT_TRUE(Start());
    EXPECT_EQ(logins, 1) << "no login dialog";
    EXPECT_EQ(asked, 1) << "no question";
    const std::vector<std::string> told = noticesAfterStart();
    ASSERT_EQ(told.size(), 1u);
    EXPECT_NE(told[0].find("The administrator has no password"), std::string::npos) << told[0];
  }
  EXPECT_EQ(boxes.texts.size(), 1u) << "nothing waited for an answer";

  // With a password no notice comes.
  {
    TUserMgr users;
    ASSERT_TRUE(users.Load());
    users.FindByName("admin")->PWD = "Gate-7731";
    ASSERT_TRUE(users.Save());
  }
  WriteParamStr("AutoPwd", "Gate-7731");
  ASSERT_TRUE(Start());
  EXPECT_EQ(logins, 1);
  EXPECT_TRUE(noticesAfterStart().empty());
}

TEST_F(FirstStart, TheQuestionAtAnUnlockWarnsOfWhatAnAutomaticLoginDoes) {
  WriteParamInt("AutoLogin", 1);
  WriteParamStr("AutoUser", "admin");
  ASSERT_TRUE(Start());
  ASSERT_EQ(asked, 0);
  testsupport::BoxCloser boxes;
  window->show();
  Click(window->btnLock);
  ASSERT_EQ(window->LockState, 1);
  // The unlock's dialog (the box hidden), OK with the empty password: the
  // question, put off.
  Click(window->btnLock);
  EXPECT_EQ(window->LockState, 0);
  EXPECT_EQ(asked, 1);
  ASSERT_EQ(boxes.texts.size(), 1u);
  EXPECT_NE(boxes.texts[0].find("Every start will remind you"), std::string::npos) << boxes.texts[0];
}

}  // namespace

namespace {

// A users file that does not read, as random bytes or as a folder in its
// place, is no first start: the operator is told before the login what
// became of it, the remembered automatic login (of accounts that are gone)
// is not tried, and the administrator made in its place, who has no
// password, is asked for one through the login dialog.
TEST_F(FirstStart, AUsersFileThatDoesNotReadIsToldAndItsAdministratorIsAskedForAPassword) {
  std::string garbage(4096, '\0');
  std::mt19937 random(44);
  for (char& c : garbage) c = static_cast<char>(random());
  {
    pugi::xml_document doc;
    ASSERT_FALSE(compat::LoadXmlText(doc, garbage).ok) << "the bytes must not read";
  }
  for (const bool folder : {false, true}) {
    SCOPED_TRACE(folder ? "a folder" : "random bytes");
    ScratchFolder fresh;
    const std::string users = fresh.Path + "Users.xml";
    if (folder)
      ASSERT_TRUE(compat::ForceDirectories(users + "/inside"));
    else
      ASSERT_TRUE(compat::AtomicWriteFile(users, garbage));
    // The administrator of the lost file logged in automatically without a
    // password.
    WriteParamInt("AutoLogin", 1);
    WriteParamStr("AutoUser", "admin");
    std::vector<std::string> prompts;
    int loginsWhenTold = -1;
    TfrmMain::Prompt = [&](const std::string& text, int) {
      prompts.push_back(text);
      loginsWhenTold = logins;
    };
    asked = logins = 0;
    testsupport::BoxCloser boxes;
    ASSERT_TRUE(Start());
    ASSERT_EQ(prompts.size(), 1u);
    EXPECT_EQ(loginsWhenTold, 0) << "told before the login";
    const std::string& told = prompts[0];
    EXPECT_NE(told.find("The users file " + users + " could not be read."), std::string::npos) << told;
    EXPECT_EQ(logins, 1) << "the login dialog, not the remembered login";
    EXPECT_EQ(asked, 1) << "the password question";
    EXPECT_EQ(CurrentUser->NAME, "admin");
    if (folder) {
      EXPECT_NE(told.find("could not be saved"), std::string::npos) << told;
      EXPECT_TRUE(compat::DirectoryExists(users + "/inside")) << "the folder is left as it is";
    } else {
      // Where it was kept, with its bytes.
      const std::string prefix = "It was kept as ";
      const std::size_t at = told.find(prefix);
      ASSERT_NE(at, std::string::npos) << told;
      const std::string kept = told.substr(at + prefix.size(), told.find(".bad", at) + 4 - at - prefix.size());
      EXPECT_EQ(kept.rfind(users + ".", 0), 0u) << kept;
      std::string bytes;
      ASSERT_TRUE(compat::ReadFile(kept, bytes)) << kept;
      EXPECT_EQ(bytes, garbage);
      EXPECT_EQ(told.find("could not be saved"), std::string::npos) << told;
      EXPECT_EQ(SavedPassword(), "");
    }
    window.reset();
  }
}

// A users file cut short gives the users before the cut: the start says
// so, and logs them in as ever.
TEST_F(FirstStart, AUsersFileCutShortIsToldAndItsUsersLogIn) {
  {
    TUserMgr users;
    TUser* admin = users.Add();
    admin->NAME = "admin";
    admin->PWD = "Gate-7731";
    users.Add()->NAME = "alice";
    ASSERT_TRUE(users.Save());
  }
  std::string bytes;
  ASSERT_TRUE(compat::ReadFile(UsersFilePath(), bytes));
  ASSERT_TRUE(compat::AtomicWriteFile(UsersFilePath(), bytes.substr(0, bytes.find("alice"))));
  std::vector<std::string> prompts;
  TfrmMain::Prompt = [&](const std::string& text, int) { prompts.push_back(text); };
  typedPassword = "Gate-7731";
  ASSERT_TRUE(Start());
  ASSERT_EQ(prompts.size(), 1u);
  EXPECT_NE(prompts[0].find("could not be read whole"), std::string::npos) << prompts[0];
  EXPECT_EQ(CurrentUser->NAME, "admin");
  EXPECT_EQ(asked, 0);
}

// A users file that is simply not there is a first start, told nothing.
TEST_F(FirstStart, AMissingUsersFileIsAFirstStartToldNothing) {
  std::vector<std::string> prompts;
  TfrmMain::Prompt = [&](const std::string& text, int) { prompts.push_back(text); };
  testsupport::BoxCloser boxes;
  ASSERT_TRUE(Start());
  EXPECT_TRUE(prompts.empty()) << prompts.front();
  EXPECT_EQ(asked, 1);
}

}  // namespace

// A roles file that gives no role (random bytes, empty, a folder): the
// built-in roles are made again under the role IDs the users name, so that
// every user keeps a role (those of one role together), the administrator
// a super administrator's and Setup with it; the operator is told before
// the login, and the next start finds the same roles.
TEST_F(FirstStart, ARolesFileThatGivesNoRoleIsMadeAgainUnderTheUsersRolesAndTold) {
  std::string garbage(4096, '\0');
  std::mt19937 random(45);
  for (char& c : garbage) c = static_cast<char>(random());
  const struct {
    const char* what;
    std::string bytes;
    bool folder;
  } cases[] = {{"random bytes", garbage, false}, {"empty", "", false}, {"a folder", "", true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    ScratchFolder fresh;
    {
      TUserMgr users;
      // (alice had an administrator's role, of level 2)
      for (const auto& [name, role, level] :
           {std::tuple{"admin", "A1", 1}, {"alice", "B2", 2}, {"bob", "B2", 2}, {"carol", "C3", 3}}) {
        TUser* user = users.Add();
        user->NAME = name;
        user->PWD = "Gate-7731";
        user->INHERIT = role;
        user->LEVEL = level;
      }
      ASSERT_TRUE(users.Save());
    }
    const std::string roles = RolesFilePath();
    if (c.folder)
      ASSERT_TRUE(compat::ForceDirectories(roles + "/inside"));
    else
      ASSERT_TRUE(compat::AtomicWriteFile(roles, c.bytes));
    std::vector<std::string> prompts;
    int loginsWhenTold = -1;
    TfrmMain::Prompt = [&](const std::string& text, int) {
      prompts.push_back(text);
      loginsWhenTold = logins;
    };
    logins = 0;
    typedPassword = "Gate-7731";
    testsupport::BoxCloser boxes;
    ASSERT_TRUE(Start());
    ASSERT_EQ(prompts.size(), 1u);
    EXPECT_EQ(loginsWhenTold, 0) << "told before the login";
    const std::string& told = prompts[0];
    EXPECT_NE(told.find("The roles file " + roles + " could not be read."), std::string::npos) << told;
    EXPECT_EQ(told.find("could not be saved") != std::string::npos, c.folder) << told;
    if (!c.folder && !c.bytes.empty()) {
      const std::string prefix = "It was kept as ";
      const std::size_t at = told.find(prefix);
      ASSERT_NE(at, std::string::npos) << told;
      const std::string kept = told.substr(at + prefix.size(), told.find(".bad", at) + 4 - at - prefix.size());
      std::string bytes;
      ASSERT_TRUE(compat::ReadFile(kept, bytes)) << kept;
      EXPECT_EQ(bytes, c.bytes);
    }
    ASSERT_EQ(CurrentUser->NAME, "admin");
    ASSERT_NE(CurrentUser->Role, nullptr);
    EXPECT_TRUE(CurrentUser->Role->IsSuperUser());
    std::map<std::string, TRole*> roleOf;
    for (const char* name : {"admin", "alice", "bob", "carol"}) {
      TUser* user = window->UserMgr->FindByName(name);
      ASSERT_NE(user, nullptr) << name;
      ASSERT_NE(user->Role, nullptr) << name << " has no role";
      EXPECT_EQ(user->Role->ID, user->INHERIT) << name;
      roleOf[name] = user->Role;
    }
    EXPECT_EQ(roleOf["alice"], roleOf["bob"]);
    EXPECT_NE(roleOf["alice"], roleOf["carol"]);
    // The others gain no right: theirs are given again by the administrator.
    EXPECT_FALSE(roleOf["alice"]->IsSuperUser());
    EXPECT_FALSE(roleOf["alice"]->HasRight(0, 1));
    EXPECT_NE(told.find("\"alice\" has the role"), std::string::npos) << told;
    // The administrator reaches Setup, whose Users page shows each user
    // with the level of the role it has now.
    window->show();
    Click(window->imgbtnSetup);
    TfrmAllSetup* hub = window->frmAllSetup;
    ASSERT_NE(hub, nullptr) << "Setup does not open";
    QListWidgetItem* link = hub->lvItems->item(TfrmAllSetup::lnkUser);
    QTest::mouseClick(hub->lvItems->viewport(), Qt::LeftButton, {}, hub->lvItems->visualItemRect(link).center());
    ASSERT_NE(hub->UserManager, nullptr);
    Click(hub->UserManager->btnUsers);
    QTreeWidget* list = hub->UserManager->lvUser;
    std::map<std::string, std::pair<std::string, std::string>> shown;  // user: level, role
    for (int i = 0; i < list->topLevelItemCount(); ++i)
      shown[list->topLevelItem(i)->text(0).toStdString()] = {list->topLevelItem(i)->text(1).toStdString(),
                                                             list->topLevelItem(i)->text(3).toStdString()};
    EXPECT_EQ(shown["alice"], (std::pair<std::string, std::string>{"3", "Ordinary User"}));
    for (const auto& [name, role] : roleOf) EXPECT_EQ(shown[name].first, std::to_string(role->LEVEL)) << name;

    // The next start reads the roles made (or, where they cannot be saved,
    // makes them again under the same IDs).
    prompts.clear();
    ASSERT_TRUE(Start());
    EXPECT_EQ(prompts.size(), c.folder ? 1u : 0u);
    ASSERT_NE(CurrentUser->Role, nullptr);
    EXPECT_TRUE(CurrentUser->Role->IsSuperUser());
    EXPECT_EQ(CurrentUser->Role->ID, "A1");
    EXPECT_NE(window->RoleMgr->FindByID("C3"), nullptr);
    window.reset();
  }
}
