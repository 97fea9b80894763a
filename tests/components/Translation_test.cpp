/*
 * Checks that translating a form replaces the captions, tooltips and label texts of its child
 * controls with entries from an ini file in a scratch program folder. The language index and the
 * cached table are shared by the whole process, so each test resets the cache before it translates
 * and again at the end.
 */
#include <gtest/gtest.h>

#include <QWidget>

#include "compat/paths.h"
#include "components/QyCalendar.h"
#include "components/QyStdCtrls.h"
#include "core/Language.h"
#include "tests/support/QtApp.h"
#include "tests/support/ScratchFolder.h"

namespace {

TEST(TranslateControl, TranslatesPictureButtonCaptionsAndLabels) {
  testsupport::WidgetApp();
  BareProgramFolder home;
  ASSERT_TRUE(compat::AtomicWriteFile(home.Dir + "/langchs.ini",
                                      "[string]\nOK=确定\nZoom=变倍\nPreset=预置点\n"));
  // Drops any table read earlier, so that the file just written is the one looked up.
  ResetTranslationCache();
  LanguageIndex = 0;

  QWidget form;
  auto* btn = new TImgBtn(&form);
  btn->resize(40, 20);
  btn->SetCaption("OK");
  btn->setToolTip("Zoom");
  auto* label = new TQyLabel(&form);
  label->setText("Preset");
  TranslateControl(&form);
  EXPECT_EQ(btn->Caption().toStdString(), "确定");
  EXPECT_EQ(btn->toolTip().toStdString(), "变倍");
  EXPECT_EQ(label->text().toStdString(), "预置点");

  ResetTranslationCache();
  LanguageIndex = 2;
}

TEST(TranslateControl, TranslatesTheCalendarsTodayButton) {
  testsupport::WidgetApp();
  BareProgramFolder home;
  ASSERT_TRUE(compat::AtomicWriteFile(home.Dir + "/langeng.ini", "[string]\n今天=Today\n"));
  ResetTranslationCache();
  LanguageIndex = 2;
  QWidget form;
  auto* calendar = new TQyCalendar(&form);
  // The untranslated caption is itself the key in the ini file.
  EXPECT_EQ(calendar->TodayCaption().toStdString(), "今天");
  TranslateControl(&form);
  EXPECT_EQ(calendar->TodayCaption().toStdString(), "Today");
  ResetTranslationCache();
}

}  // namespace
