/*
 * Writes small language files into a bare program folder and checks how texts are looked up and
 * how a Qt form is translated, then checks that the shipped files are complete. The chosen
 * language and the translation cache are shared by the whole process. The cache is filled by the
 * first lookup that finds a file, so a test has to write its file and set LanguageIndex before it
 * translates anything. The fixture empties the cache around each test so that no language carries
 * over.
 */
#include "core/Language.h"

#include <gtest/gtest.h>

#include <QCheckBox>
#include <QComboBox>
#include <QCommandLinkButton>
#include <QDialog>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QTabWidget>
#include <QToolButton>
#include <filesystem>
#include <thread>
#include <vector>

#include "compat/encoding.h"
#include "compat/inifile.h"
#include "compat/paths.h"
#include "tests/support/QtApp.h"
#include "tests/support/ScratchFolder.h"

namespace fs = std::filesystem;

namespace {

using testsupport::WidgetApp;

class Translation : public ::testing::Test {
 protected:
  void SetUp() override { ResetTranslationCache(); }
  void TearDown() override {
    // Index 2, the English file, is put back as well, because LanguageIndex is global and later
    // tests would otherwise run in this test's language.
    ResetTranslationCache();
    LanguageIndex = 2;
  }
  // Takes UTF-8 text and stores it as GB18030 when gbk is set, as the tests do for the Chinese
  // files. A failed assertion here leaves only this helper, and the calling test goes on.
  void WriteLanguage(const std::string& file, const std::string& utf8, bool gbk) {
    ASSERT_TRUE(compat::AtomicWriteFile(dir_ + "/" + file, gbk ? compat::Utf8ToGb18030(utf8) : utf8));
  }

  // Declared before dir_, which refers to a member of it; members are set up in the order of their
  // declaration.
  BareProgramFolder home_;
  const std::string& dir_ = home_.Dir;
};

TEST_F(Translation, UnknownIndexReadsTheSimplifiedChineseFile) {
  // Both files hold the same key with different texts, so the answer shows which one was read for
  // the unknown index 7.
  WriteLanguage("langchs.ini", "[string]\nCamera List=摄像机列表\n", true);
  WriteLanguage("langeng.ini", "[string]\nCamera List=Cameras\n", false);
  LanguageIndex = 7;
  EXPECT_EQ(LanguageFileName(7), "langchs.ini");
  EXPECT_EQ(Translate("Camera List"), "摄像机列表");
}

TEST_F(Translation, LookupRules) {
  WriteLanguage("langita.ini",
                "[string]\n"
                "Camera List=Elenco telecamere\n"
                "Speed=Velocità\n"
                "x=y=z\n"
                "Blank=\n"
                "camera list=second entry loses\n",
                false);
  // In the file above, "x=y=z" splits at the first equals sign into key x and value y=z, so the
  // text "x=y" finds nothing. The last entry repeats a key in other case, and the first one wins.
  LanguageIndex = 3;
  struct Case {
    const char* text;
    const char* expected;
  } cases[] = {
      {"Camera List", "Elenco telecamere"},
      {"CAMERA LIST", "Elenco telecamere"},  // keys match without case
      {"camera list", "Elenco telecamere"},
      {"Speed=1", "Speed=1"},  // a text holding "=" is never a key
      {"x=y", "x=y"},
      {"Blank", "Blank"},  // an empty entry leaves the text
      {"Unknown text", "Unknown text"},
      {"", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(Translate(c.text), c.expected) << c.text;
}

TEST_F(Translation, MissingFileLeavesTextsAndIsLookedForAgain) {
  LanguageIndex = 4;
  // A lookup that finds no file must not be remembered as a result, or the file written next would
  // go unnoticed.
  EXPECT_EQ(Translate("Sunday"), "Sunday");
  WriteLanguage("langPolski.ini", "[string]\nSunday=Niedziela\n", false);
  EXPECT_EQ(Translate("Sunday"), "Niedziela");
  // Filled once: the language of the run stays that of the first file found.
  LanguageIndex = 0;
  EXPECT_EQ(Translate("Sunday"), "Niedziela");
}

TEST_F(Translation, FirstLookupsFromManyThreadsAgree) {
  WriteLanguage("langcht.ini", "[string]\nMonday=星期一\n", true);
  LanguageIndex = 1;
  std::vector<std::thread> threads;
  // Each thread counts in its own element and the vector never changes size, so no lock is needed;
  // the counts are read only after all threads have joined. No lookup comes before the threads, so
  // they meet at the first fill of the cache.
  std::vector<int> wrong(8, 0);
  for (int t = 0; t < 8; ++t)
    threads.emplace_back([t, &wrong] {
      for (int i = 0; i < 500; ++i)
        if (Translate("Monday") != "星期一") ++wrong[t];
    });
  for (auto& th : threads) th.join();
  for (int t = 0; t < 8; ++t) EXPECT_EQ(wrong[t], 0) << "thread " << t;
}

class TranslateForm : public Translation {};

TEST_F(TranslateForm, TranslatesTheListedControlsOnly) {
  // Qt needs its application object before the first widget is made.
  WidgetApp();
  WriteLanguage("langeng.ini",
                "[string]\n"
                "用户=User\n"
                "确定=OK\n"
                "提示=Hint\n"
                "一=One\n二=Two\n三=Three\n"
                "标签=Label\n"
                "分组=Group\n"
                "选择=Choose\n"
                "页=Page\n"
                "菜单=Menu\n"
                "子菜单=Submenu\n"
                "编辑=Edit\n",
                false);
  LanguageIndex = 2;

  QDialog form;
  form.setWindowTitle("用户");
  auto* ok = new QPushButton("确定", &form);
  ok->setToolTip("提示");
  auto* combo = new QComboBox(&form);
  combo->addItems({"一", "二", "三"});
  // Translating the items must not move the selection, so an index other than the first is chosen.
  combo->setCurrentIndex(2);
  auto* label = new QLabel("标签", &form);
  auto* group = new QGroupBox("分组", &form);
  auto* check = new QCheckBox("选择", group);
  // Carries the same text as the plain button, so only its class can explain why it stays
  // untranslated.
  auto* own = new QCommandLinkButton("确定", &form);  // derives from QPushButton
  auto* tool = new QToolButton(&form);
  tool->setText("确定");
  tool->setToolTip("提示");
  auto* edit = new QLineEdit("编辑", &form);
  auto* tabs = new QTabWidget(&form);
  auto* page = new QWidget;
  auto* onPage = new QLabel("标签", page);
  tabs->addTab(page, "页");
  auto* menu = new QMenu(&form);
  QAction* item = menu->addAction("菜单");
  // The submenu's own caption is an item of the top menu and gets translated; the action inside it
  // has the same text as the translated top item but lies one level too deep.
  QMenu* sub = menu->addMenu("子菜单");
  QAction* subItem = sub->addAction("菜单");

  TranslateControl(&form);

  EXPECT_EQ(form.windowTitle(), "User");
  // The English form ends up at 9 points; the test for the other languages starts from 12, so a
  // change to 9 would show there.
  EXPECT_EQ(form.font().pointSize(), 9);
  EXPECT_EQ(ok->text(), "OK");
  EXPECT_EQ(ok->toolTip(), "Hint");
  EXPECT_EQ(combo->itemText(0), "One");
  EXPECT_EQ(combo->itemText(2), "Three");
  EXPECT_EQ(combo->currentIndex(), 2);
  EXPECT_EQ(label->text(), "Label");
  EXPECT_EQ(group->title(), "Group");
  EXPECT_EQ(check->text(), "Choose");
  EXPECT_EQ(own->text(), "确定") << "a derived class keeps its texts";
  EXPECT_EQ(tool->text(), "确定") << "a tool button keeps its caption";
  EXPECT_EQ(tool->toolTip(), "Hint");
  EXPECT_EQ(edit->text(), "编辑");
  EXPECT_EQ(tabs->tabText(0), "Page");
  EXPECT_EQ(onPage->text(), "Label");
  EXPECT_EQ(item->text(), "Menu");
  EXPECT_EQ(sub->menuAction()->text(), "Submenu");
  EXPECT_EQ(subItem->text(), "菜单") << "sub-items keep their captions";
}

TEST_F(TranslateForm, OtherLanguagesKeepTheFontSize) {
  WidgetApp();
  WriteLanguage("langchs.ini", "[string]\nUser=用户\n", true);
  LanguageIndex = 0;
  QDialog form;
  QFont font = form.font();
  font.setPointSize(12);
  form.setFont(font);
  form.setWindowTitle("User");
  TranslateControl(&form);
  EXPECT_EQ(form.windowTitle(), "用户");
  EXPECT_EQ(form.font().pointSize(), 12);
}

// The shipped language files: every text has an entry in every language.
TEST(LanguageFiles, EveryLanguageHasEveryText) {
  const std::string folder = compat::ProgramFolder();
  compat::TIniFile english(folder + "langeng.ini");
  // The English file's keys are the reference list, so a key that only another language has goes
  // unnoticed here. Index 2 is left out of the loop because it is the English file itself.
  const auto keys = english.ReadSection("string");
  ASSERT_FALSE(keys.empty()) << "language files missing in " << folder;
  for (int index : {0, 1, 3, 4}) {
    const std::string file = folder + LanguageFileName(index);
    ASSERT_TRUE(compat::FileExists(file)) << file;
    compat::TIniFile ini(file);
    // The default is empty, so an absent key and a key with an empty value both fail.
    for (const auto& key : keys) EXPECT_FALSE(ini.ReadString("string", key, "").empty()) << file << ": " << key;
  }
  compat::TIniFile chs(folder + "langchs.ini");
  EXPECT_EQ(chs.ReadString("string", "Camera List", ""), "摄像机列表");
  std::string raw;
  // Read as raw bytes, since the check is about the encoding on disk and not about the decoded
  // texts.
  ASSERT_TRUE(compat::ReadFile(folder + "langcht.ini", raw));
  EXPECT_FALSE(compat::IsValidUtf8(raw)) << "Chinese files are kept in GBK";
}

}  // namespace
