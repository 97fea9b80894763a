// The local player's search panel and the file type choice: the record type
// the panel keeps between runs, the calendar's lunar dates by language, and
// the vendor code the chooser answers.
#include "playback/unPlayerTool.h"

#include <gtest/gtest.h>

#include <QCheckBox>
#include <QComboBox>
#include <QTest>

#include "components/QyCalendar.h"
#include "components/QyStdCtrls.h"
#include "core/Language.h"
#include "core/ParamStore.h"
#include "playback/unSelFileType.h"
#include "tests/support/QtApp.h"
#include "tests/support/ScratchFolder.h"

namespace {

class PlayerTool : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { testsupport::WidgetApp(); }
  // LanguageIndex is global and the lunar date test leaves it at 0, so it is set again before
  // every test.
  void SetUp() override {
    LanguageIndex = 2;
    ResetTranslationCache();
  }
  ScratchFolder home;
};

TEST_F(PlayerTool, TheRecordTypeIsKeptAndEverySearchStoresIt) {
  // Written before the panel is built, because the panel picks up the stored index in its
  // constructor.
  WriteParamInt("PlaySearchRecType", 3);
  TfrmPlayerTool tool;
  EXPECT_EQ(tool.cmbRecType->currentText(), "Move Record");
  EXPECT_EQ(tool.GetRecType(), 3);
  EXPECT_FALSE(tool.cmbSearchType->isEnabled());
  EXPECT_EQ(tool.cmbRecType->count(), 6);

  int searches = 0;
  tool.OnSearch = [&](QObject* sender) {
    // The panel passes itself as sender, not the button that was clicked.
    EXPECT_EQ(sender, &tool);
    ++searches;
  };
  tool.cmbRecType->setCurrentIndex(TfrmPlayerTool::kEventRecord);
  QTest::mouseClick(tool.btnSearchFile, Qt::LeftButton);
  EXPECT_EQ(searches, 1);
  EXPECT_EQ(ReadParamInt("PlaySearchRecType", 0), 5);
  EXPECT_EQ(tool.cmbRecType->currentText(), "Event Record");
  // Stored even with nobody listening.
  tool.OnSearch = nullptr;
  // Differs from the 5 stored above, so reading back 2 proves that this click wrote it.
  tool.cmbRecType->setCurrentIndex(2);
  QTest::mouseClick(tool.btnSearchFile, Qt::LeftButton);
  EXPECT_EQ(ReadParamInt("PlaySearchRecType", 0), 2);
}

TEST_F(PlayerTool, AStoredIndexTheBoxLacksLeavesItUnselected) {
  // The box has six entries, 0 to 5, so 9 selects nothing and GetRecType answers -1 instead of
  // falling back to a valid entry.
  WriteParamInt("PlaySearchRecType", 9);
  TfrmPlayerTool tool;
  EXPECT_EQ(tool.GetRecType(), -1);
}

TEST_F(PlayerTool, LunarDatesShowInSimplifiedChineseOnly) {
  {
    TfrmPlayerTool english;
    EXPECT_FALSE(english.Calendar->IsChinese());
    EXPECT_FALSE(english.Calendar->ShowTodayBtn());
    EXPECT_FALSE(english.Calendar->ShowCnTitleDate());
  }
  // The switch comes before the second panel is constructed, since the calendar is expected to
  // follow the language from the start.
  LanguageIndex = 0;
  ResetTranslationCache();
  TfrmPlayerTool chinese;
  EXPECT_TRUE(chinese.Calendar->IsChinese());
  EXPECT_TRUE(chinese.Calendar->ShowTodayBtn());
}

TEST_F(PlayerTool, TheFileTypeChooserAnswersTheChosenCode) {
  TfrmSelFileType dialog;
  EXPECT_EQ(dialog.size(), QSize(268, 93));
  // With an empty box the argument comes back unchanged as the fallback.
  EXPECT_EQ(dialog.SelectedCode(37), 37) << "nothing to choose";
  dialog.cmbVendor->addItem("hik series", 0);
  dialog.cmbVendor->addItem("hxv series", 10);
  // A combo box selects its first added item by itself, which would answer 0. Choosing index 1
  // yields 10, showing that the code comes from the item's data and not from its position.
  dialog.cmbVendor->setCurrentIndex(1);
  EXPECT_EQ(dialog.SelectedCode(37), 10);
  EXPECT_FALSE(dialog.chkDefault->isVisible());
}

}  // namespace
