// The login dialog offscreen: names in any case, passwords exact, three
// failures end it, and the title picture of the language.
#include "shell/unUserLogin.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QLabel>
#include <QTest>
#include <fstream>

#include "core/UserRole.h"
#include "tests/support/BoxCloser.h"
#include "tests/support/QtApp.h"
#include "tests/support/ScratchFolder.h"

namespace {

// Answers every message box the dialog shows, counting them.
class Login : public ::testing::Test {
 protected:
  // CurrentUser outlives a single test, so it is cleared here; otherwise the nullptr checks could
  // see the user whom an earlier test logged in. The application object comes first because
  // widgets cannot exist without one.
  void SetUp() override {
    testsupport::WidgetApp();
    CurrentUser = nullptr;
    TUser* u = users.Add();
    u->NAME = "operator";
    u->PWD = "Secret1";
    other = users.Add();
    other->NAME = "admin";
    // An account with an empty password, so that a refused empty password elsewhere cannot be put
    // down to no account having one.
    other->PWD = "";
  }
  // Goes through the fields and the button, so the counting and closing behind a click run too;
  // calling TryLogin directly leaves the count at 3.
  void Try(TfrmUserLogin& dlg, const QString& name, const QString& password) {
    dlg.edUser->setText(name);
    dlg.edPassWord->setText(password);
    dlg.btnOk->click();
  }

  TUserMgr users;
  TUser* other = nullptr;
};

TEST_F(Login, NamesMatchInAnyCaseAndPasswordsExactly) {
  TfrmUserLogin dlg(&users, std::string(), 2);
  // The name differs from the stored one only in case, so the refusal can come only from the
  // password: secret1 against Secret1.
  EXPECT_FALSE(dlg.TryLogin("OPERATOR", "secret1"));
  EXPECT_EQ(CurrentUser, nullptr);
  EXPECT_FALSE(dlg.TryLogin("", ""));
  EXPECT_FALSE(dlg.TryLogin("nobody", ""));
  EXPECT_TRUE(dlg.TryLogin("OPERATOR", "Secret1"));
  EXPECT_EQ(CurrentUser, users.GetUser(0));
  EXPECT_EQ(dlg.RemainingTries(), 3);  // the silent check counts nothing
}

TEST_F(Login, ACorrectTryAcceptsTheDialog) {
  TfrmUserLogin dlg(&users, std::string(), 2);
  dlg.show();
  Try(dlg, "Operator", "Secret1");
  EXPECT_EQ(dlg.result(), QDialog::Accepted);
  EXPECT_EQ(CurrentUser, users.GetUser(0));
  EXPECT_TRUE(dlg.edPassWord->echoMode() == QLineEdit::Password);
}

TEST_F(Login, ThreeFailuresCancelAndAnEmptyNameIsNoTry) {
  // Must exist before the first failing click, because a message box left unanswered would hold up
  // the test.
  testsupport::BoxCloser closer;
  TfrmUserLogin dlg(&users, std::string(), 2);
  dlg.show();
  // The password is right, so only the empty name can stop this click; it costs no try and shows
  // no box.
  Try(dlg, "", "Secret1");
  EXPECT_EQ(dlg.RemainingTries(), 3);
  EXPECT_EQ(closer.texts.size(), 0u);
  Try(dlg, "operator", "secret1");
  Try(dlg, "operator", "SECRET1");
  EXPECT_TRUE(dlg.isVisible());
  // The third failure is under another name and still ends the dialog: the tries belong to the
  // dialog, not to the account.
  Try(dlg, "admin", "x");
  EXPECT_EQ(closer.texts.size(), 3u);
  EXPECT_FALSE(dlg.isVisible());
  EXPECT_EQ(dlg.result(), QDialog::Rejected);
  EXPECT_EQ(CurrentUser, nullptr);
}

TEST(LoginTitle, EachLanguageFindsItsPictureAndTheOthersTheEnglishOne) {
  ScratchFolder skin;
  auto touch = [&](const char* name) { std::ofstream(skin.Path + name) << "x"; };
  // With no picture in the folder the answer is an empty string, not a path to a missing file.
  EXPECT_EQ(TitlePictureFile(skin.Path, 2), "");
  touch("title_en1.jpg");
  touch("title1.png");
  touch("title_Ita1.png");
  // Languages 2 and 4 have no picture of their own here and fall back to title_en1.jpg.
  const struct {
    int language;
    const char* file;
  } cases[] = {{0, "title1.png"}, {1, "title_en1.jpg"}, {2, "title_en1.jpg"}, {3, "title_Ita1.png"},
               {4, "title_en1.jpg"}};
  for (const auto& c : cases) EXPECT_EQ(TitlePictureFile(skin.Path, c.language), skin.Path + c.file) << c.language;
  std::remove((skin.Path + "title_Ita1.png").c_str());
  EXPECT_EQ(TitlePictureFile(skin.Path, 3), skin.Path + "title_en1.jpg");
}

TEST_F(Login, TheAdministratorPasswordQuestionShowsWhyOKLeftItOpen) {
  struct Case {
    const char* typed;
    const char* confirmed;
    std::string told;
  } const cases[] = {
      {"Gate-7731", "Gate-7732", "The passwords are not the same!"},
      {"", "", "The password cannot be empty!"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.told);
    TfrmAdminPassword question;
    question.show();
    // Active, as in use: focus moves as the operator clicks.
    question.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&question));
    QTest::keyClicks(question.edNew, QString::fromLatin1(c.typed));
    QTest::keyClicks(question.edConfirm, QString::fromLatin1(c.confirmed));
    QTest::mouseClick(question.btnOk, Qt::LeftButton);
    EXPECT_TRUE(question.isVisible());
    std::string shown;
    // The brackets force a match on a label's whole text, and hidden labels do not count as told.
    for (QLabel* label : question.findChildren<QLabel*>())
      if (label->isVisible()) shown += "[" + label->text().toStdString() + "]";
    EXPECT_NE(shown.find("[" + c.told + "]"), std::string::npos) << "the question shows " << shown;

    // The same password twice closes it.
    question.edNew->setText(QStringLiteral("Gate-7731"));
    // setText replaces what was typed before, where keyClicks would add to it: Gate-7732 becomes
    // Gate-7731.
    question.edConfirm->setText(QStringLiteral("Gate-7731"));
    QTest::mouseClick(question.btnOk, Qt::LeftButton);
    EXPECT_EQ(question.result(), QDialog::Accepted);
  }
}

}  // namespace
