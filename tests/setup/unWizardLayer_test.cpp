// The layer dialog and the camera-alias drop-down offscreen, driven through
// their buttons: an empty layer name keeps the dialog open with its balloon,
// and the alias list's edit, OK and Sync Name paths.
#include "setup/unWizardLayer.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QLineEdit>
#include <QPushButton>
#include <QTableWidget>
#include <QTest>

#include "setup/unCameraAlias.h"
#include "tests/support/BoxCloser.h"
#include "tests/support/QtApp.h"

namespace {

TEST(LayerDialog, CreatedWithANewNumberAndNoButtons) {
  testsupport::WidgetApp();
  // Two dialogs side by side, because only a second one can show that the number is made anew for
  // each.
  TfrmLayerDevice a, b;
  EXPECT_EQ(a.edNo->text().size(), 32);
  EXPECT_NE(a.edNo->text(), b.edNo->text());
  EXPECT_FALSE(a.edNo->isEnabled());
  EXPECT_FALSE(a.edParent->isEnabled());
  EXPECT_TRUE(a.edParent->text().isEmpty());
  EXPECT_TRUE(a.edName->text().isEmpty());
  EXPECT_FALSE(a.ButtonsVisible());
  a.SetButtonsVisible(true);
  // A child widget counts as visible only when its window is shown, so the buttons can be checked
  // only after this.
  a.show();
  EXPECT_TRUE(a.btnOK->isVisible());
  EXPECT_TRUE(a.btnCancel->isVisible());
}

TEST(LayerDialog, AnEmptyNameKeepsItOpenWithTheBalloon) {
  testsupport::WidgetApp();
  testsupport::BoxCloser boxes;
  // A name of blanks alone must be refused just like an empty one.
  for (const char* name : {"", "   "}) {
    // A fresh dialog for each name, so neither the result nor the visibility can come from the
    // round before.
    TfrmLayerDevice dialog;
    dialog.SetButtonsVisible(true);
    dialog.edName->setText(name);
    dialog.open();
    QTest::mouseClick(dialog.btnOK, Qt::LeftButton);
    EXPECT_TRUE(dialog.isVisible()) << "'" << name << "'";
    // 0 is also the value of QDialog::Rejected, so only the visibility check above tells that the
    // dialog has not ended.
    EXPECT_EQ(dialog.result(), 0);
  }
  // One text for each of the two names, so neither press passed silently or complained twice.
  EXPECT_EQ(boxes.texts, std::vector<std::string>(2, "Please input the data integrity!"));
}

TEST(LayerDialog, OKWithANameAndCancelEndTheDialog) {
  testsupport::WidgetApp();
  testsupport::BoxCloser boxes;
  TfrmLayerDevice dialog;
  dialog.SetButtonsVisible(true);
  dialog.open();
  QTest::keyClicks(dialog.edName, "North wing");
  QTest::mouseClick(dialog.btnOK, Qt::LeftButton);
  EXPECT_EQ(dialog.result(), QDialog::Accepted);
  EXPECT_EQ(dialog.edName->text(), "North wing");

  TfrmLayerDevice cancelled;
  cancelled.SetButtonsVisible(true);
  cancelled.open();
  // Escape is sent to the name box, which has to leave the key to the dialog for it to be
  // rejected.
  QTest::keyClick(cancelled.edName, Qt::Key_Escape);
  EXPECT_EQ(cancelled.result(), QDialog::Rejected);
  EXPECT_FALSE(cancelled.isVisible());
  EXPECT_TRUE(boxes.texts.empty());
}

// The drop-down is a child of a shown owner window, so it is destroyed with it and has a window to
// lose the activation to. The OK and Sync callbacks count their calls, and each checks that it
// gets its own user pointer; okUser and syncUser serve only as two different addresses.
class AliasDropDown : public ::testing::Test {
 protected:
  void SetUp() override {
    owner.resize(400, 400);
    owner.show();
    alias = new TfrmCameraAlias(&owner);
    alias->SetOnOK(
        [this](void* user, TfrmCameraAlias* sender) {
          EXPECT_EQ(user, &okUser);
          EXPECT_EQ(sender, alias);
          // The captions are read inside the callback, so the tests see what a real receiver would
          // get at the moment of OK.
          okCaptions = sender->Captions();
          ++oks;
        },
        &okUser);
    alias->SetOnSync(
        [this](void* user, TfrmCameraAlias* sender) {
          EXPECT_EQ(user, &syncUser);
          ++syncs;
          // The rows are cleared first, or the two new ones would be added behind the old ones.
          sender->ClearCameras();
          sender->AddCamera("From device 1", 1);
          sender->AddCamera("From device 2", 2);
        },
        &syncUser);
  }
  void Open() {
    alias->show();
    alias->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(alias));
  }
  // A table's cell editor is a line edit below it. Qt may remove a finished editor only later, so
  // finding one is not enough and it has to be visible as well.
  bool Editing() const { return alias->lvCamera->findChild<QLineEdit*>() != nullptr &&
                                alias->lvCamera->findChild<QLineEdit*>()->isVisible(); }

  // Members are built in the order they are declared. This one comes before owner because a
  // QWidget cannot be created without the application.
  struct App {
    App() { testsupport::WidgetApp(); }
  } app;
  QWidget owner;
  TfrmCameraAlias* alias = nullptr;
  int okUser = 0, syncUser = 0;
  int oks = 0, syncs = 0;
  QStringList okCaptions;
};

TEST_F(AliasDropDown, ModifyOnAnEmptyListDoesNothing) {
  Open();
  QTest::mouseClick(alias->btnModify, Qt::LeftButton);
  EXPECT_FALSE(Editing());
  EXPECT_TRUE(alias->isVisible());
  EXPECT_EQ(alias->lvCamera->rowCount(), 0);
}

TEST_F(AliasDropDown, ModifyEditsTheFirstRowWhenNoneIsSelectedAndOKHandsTheCaptionsBack) {
  alias->AddCamera("Camera 1", 1);
  alias->AddCamera("Camera 2", 2);
  Open();
  // No row was selected, so the edit has to choose one itself and takes row 0.
  QTest::mouseClick(alias->btnModify, Qt::LeftButton);
  ASSERT_TRUE(Editing());
  EXPECT_EQ(alias->lvCamera->currentRow(), 0);
  QLineEdit* editor = alias->lvCamera->findChild<QLineEdit*>();
  editor->selectAll();
  QTest::keyClicks(editor, "Gate");
  // The editor is still open when OK is pressed. The typed "Gate" must be taken into the table
  // before the captions are handed over, or "Camera 1" would come back.
  QTest::mouseClick(alias->btnOK, Qt::LeftButton);
  EXPECT_EQ(oks, 1);
  EXPECT_EQ(okCaptions, QStringList({"Gate", "Camera 2"}));
  EXPECT_FALSE(alias->isVisible());
}

TEST_F(AliasDropDown, DoubleClickEditsThatRowsCaptionOnly) {
  alias->AddCamera("Camera 1", 1);
  alias->AddCamera("Camera 2", 2);
  Open();
  QTableWidget* list = alias->lvCamera;
  // The click goes to the number in column 1 of the second row, but the editor has to open on the
  // caption in column 0 of that row.
  const QRect number = list->visualItemRect(list->item(1, 1));
  // A double click as the system delivers it: a click, then the second press.
  QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, number.center());
  QTest::mouseDClick(list->viewport(), Qt::LeftButton, {}, number.center());
  // The editor need not be open as soon as the click returns, so the test waits up to two seconds
  // for it.
  ASSERT_TRUE(testsupport::WaitUntil([&] { return Editing(); }, 2000));
  EXPECT_EQ(list->currentRow(), 1);
  EXPECT_EQ(list->currentColumn(), 0);
  EXPECT_FALSE(list->item(1, 1)->flags() & Qt::ItemIsEditable);
}

TEST_F(AliasDropDown, SyncNameRelistsAndStaysOpenCancelAndEscClose) {
  alias->AddCamera("Camera 1", 1);
  Open();
  QTest::mouseClick(alias->btnAsync, Qt::LeftButton);
  EXPECT_EQ(syncs, 1);
  EXPECT_TRUE(alias->isVisible());
  EXPECT_EQ(alias->Captions(), QStringList({"From device 1", "From device 2"}));
  QTest::mouseClick(alias->btnCancel, Qt::LeftButton);
  EXPECT_FALSE(alias->isVisible());
  // Lets the events of the closing run before the same drop-down is shown again.
  QTest::qWait(50);
  Open();
  QTest::keyClick(alias->lvCamera, Qt::Key_Escape);
  EXPECT_FALSE(alias->isVisible());
  // Neither Cancel nor Escape may hand captions back, so the OK callback was never called.
  EXPECT_EQ(oks, 0);
}

TEST_F(AliasDropDown, ClosesWhenItLosesTheActivation) {
  Open();
  // Activation arrives with a delay, and a window that was never active cannot lose it, so the
  // test waits for it first.
  ASSERT_TRUE(testsupport::WaitUntil([&] { return alias->isActiveWindow(); }, 2000));
  owner.activateWindow();
  EXPECT_TRUE(testsupport::WaitUntil([&] { return !alias->isVisible(); }, 2000));
  EXPECT_EQ(oks, 0);
}

TEST_F(AliasDropDown, WithoutCallbacksTheButtonsStillWork) {
  // A second drop-down with no callbacks set: Sync Name and OK must cope with having no one to
  // call, and OK still closes it. It lives on the stack and ends before its parent does.
  TfrmCameraAlias bare(&owner);
  bare.AddCamera("Camera 1", 1);
  bare.show();
  QTest::mouseClick(bare.btnAsync, Qt::LeftButton);
  EXPECT_TRUE(bare.isVisible());
  QTest::mouseClick(bare.btnOK, Qt::LeftButton);
  EXPECT_FALSE(bare.isVisible());
}

}  // namespace
