// Traditional captions: only on a Traditional Chinese system, every menu
// level once, and only the kinds of controls that carry captions.
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QGroupBox>
#include <QLabel>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTabWidget>
#include <cstdlib>

#include "core/chinese.h"
#include "tests/support/QtApp.h"

namespace {

const QString kSimplified = QStringLiteral("删除当前对象");
const QString kTraditional = QStringLiteral("刪除當前對象");

// The mode is shared by the whole process. TearDown also runs after a failed test, so Traditional
// mode does not leak into the next one.
struct ChineseTest : ::testing::Test {
  static void SetUpTestSuite() { testsupport::WidgetApp(); }
  void TearDown() override { SetTraditionalMode(false); }
};

TEST_F(ChineseTest, TheSystemLanguageComesFromTheLocale) {
  const char* saved = std::getenv("LANG");
  // Copied because the pointer from getenv may no longer be valid once setenv has changed the
  // variable.
  const std::string keep = saved ? saved : "";
  // LC_ALL and LC_MESSAGES take precedence over LANG, so either of them would hide the values set
  // below.
  unsetenv("LC_ALL");
  unsetenv("LC_MESSAGES");
  // Hong Kong shares the answer of Taiwan, and the plain C locale that of en_US.
  const std::pair<const char*, int> cases[] = {
      {"zh_TW.UTF-8", 1028}, {"zh_HK.UTF-8", 1028}, {"zh_CN.UTF-8", 2052}, {"en_US.UTF-8", 1033}, {"C", 1033}};
  for (const auto& [locale, id] : cases) {
    setenv("LANG", locale, 1);
    EXPECT_EQ(SystemDefaultLangID(), id) << locale;
  }
  // A variable that was not set is removed again rather than left empty.
  if (saved) setenv("LANG", keep.c_str(), 1);
  else unsetenv("LANG");
}

TEST_F(ChineseTest, OutsideTraditionalModeEveryTextStaysAsItIs) {
  SetTraditionalMode(false);
  EXPECT_EQ(ConvertText(kSimplified.toStdString()), kSimplified.toStdString());
  QWidget form;
  auto* button = new QPushButton(kSimplified, &form);
  form.setWindowTitle(kSimplified);
  ConvertControls(&form);
  EXPECT_EQ(button->text(), kSimplified);
  EXPECT_EQ(form.windowTitle(), kSimplified);
  // The converter works whatever the mode is, so the unchanged texts above come from the mode and
  // not from characters it cannot map. Despite its name it is given UTF-8 here and its answer is
  // read as UTF-8.
  EXPECT_EQ(QString::fromStdString(GbkToBig5(kSimplified.toStdString())), kTraditional);
}

TEST_F(ChineseTest, UnderTraditionalAThreeLevelMenuIsConvertedOnEveryLevelOnce) {
  SetTraditionalMode(true);
  QMenu top;
  top.addAction(kSimplified);
  QMenu* second = top.addMenu(QStringLiteral("返回上级地图"));
  second->addAction(QStringLiteral("对象属性"));
  QMenu* third = second->addMenu(QStringLiteral("修改地图名称"));
  QAction* deepest = third->addAction(QStringLiteral("删除所有对象"));
  // The counter keeps running across tests, so the difference is what counts.
  const auto before = ConversionsSoFar();
  ConvertPopupMenu(&top);
  // Two items on top, two in the second menu and one in the third. A submenu's title is the text
  // of its entry in the parent menu; converting it from both sides would raise the count.
  EXPECT_EQ(ConversionsSoFar() - before, 5u) << "each of the five items once";
  EXPECT_EQ(top.actions()[0]->text(), kTraditional);
  EXPECT_EQ(top.actions()[1]->text(), QStringLiteral("返回上級地圖"));
  EXPECT_EQ(second->actions()[0]->text(), QStringLiteral("對象屬性"));
  EXPECT_EQ(second->actions()[1]->text(), QStringLiteral("修改地圖名稱"));
  EXPECT_EQ(deepest->text(), QStringLiteral("刪除所有對象"));
}

TEST_F(ChineseTest, UnderTraditionalCaptionControlsConvertAndAMemoOrCheckBoxKeepsItsText) {
  SetTraditionalMode(true);
  QWidget form;
  form.setWindowTitle(QStringLiteral("属性"));
  auto* label = new QLabel(QStringLiteral("请输入名称"), &form);
  auto* memo = new QPlainTextEdit(kSimplified, &form);
  auto* check = new QCheckBox(kSimplified, &form);
  auto* group = new QGroupBox(&form);
  // The button sits inside an untitled group box, so it is reached only if the conversion goes
  // down into children.
  auto* inGroup = new QPushButton(QStringLiteral("确定"), group);
  auto* tabs = new QTabWidget(&form);
  // Made without a parent; addTab hands it to the tab widget, which then owns it. The tab's
  // caption belongs to the tab widget and not to the page, so both are checked.
  auto* page = new QWidget;
  auto* onPage = new QLabel(QStringLiteral("地图名称"), page);
  tabs->addTab(page, QStringLiteral("电子地图"));
  ConvertControls(&form);
  EXPECT_EQ(form.windowTitle(), QStringLiteral("屬性"));
  EXPECT_EQ(label->text(), QStringLiteral("請輸入名稱"));
  EXPECT_EQ(inGroup->text(), QStringLiteral("確定"));
  EXPECT_EQ(tabs->tabText(0), QStringLiteral("電子地圖"));
  EXPECT_EQ(onPage->text(), QStringLiteral("地圖名稱"));
  EXPECT_EQ(memo->toPlainText(), kSimplified);
  EXPECT_EQ(check->text(), kSimplified);
}

}  // namespace
