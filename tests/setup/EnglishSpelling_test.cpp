// The English texts as an operator reads them. The program's texts are its
// translation keys and keep their misspellings ("Verdor:", "Play Aduio");
// the English language file gives each of them a value spelt right, and the
// forms show that value in English.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QAction>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QRegularExpression>
#include <algorithm>
#include <functional>
#include <memory>
#include <set>

#include "compat/inifile.h"
#include "compat/paths.h"
#include "core/Device.h"
#include "core/Language.h"
#include "playback/unSelFileType.h"
#include "setup/unAlarmSetup.h"
#include "setup/unAllSetup.h"
#include "setup/unLocalCfg.h"
#include "setup/unRecordsSetup.h"
#include "setup/unWizardDVR.h"
#include "tests/support/QtApp.h"
#include "tests/support/ScratchFolder.h"

namespace {

// Misspelt words the program's keys hold, which no English text may show.
const std::set<std::string> kMisspelt = {"verdor", "aduio", "mintue", "bakcup", "rebulid", "rebuliding",
                                         "testting", "exsit", "sereis", "synchron", "suc"};

// The misspelt words of a text, lower-cased.
std::set<std::string> MisspeltWords(const QString& text) {
  // A set, so a word that occurs twice in the text is reported once.
  std::set<std::string> found;
  // Matches runs of letters only, so "Verdor:" gives "Verdor" and "Rebuliding..." gives
  // "Rebuliding". The pattern is static and so is built once.
  static const QRegularExpression word(QStringLiteral("[A-Za-z]+"));
  for (auto it = word.globalMatch(text); it.hasNext();) {
    const std::string w = it.next().captured().toLower().toStdString();
    // Whole words are compared: "Success" does not match "suc", and "Rebuliding" needs its own
    // entry beside "rebulid".
    if (kMisspelt.count(w)) found.insert(w);
  }
  return found;
}

// Gives each test the English texts and one area with a two-channel device, which the hub's pages
// can list. Members are destroyed in reverse order, so the hub goes before the device manager it
// points to.
class EnglishSpelling : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { testsupport::WidgetApp(); }
  void SetUp() override {
    // The language index is global to the program. Each change of it here is followed by a cache
    // reset, so that texts looked up under another language do not carry over; TearDown does the
    // same on the way back to 0.
    LanguageIndex = 2;
    ResetTranslationCache();
    TLayer* layer = devices.AddLayer(true);
    layer->Name = "Area";
    TNetDVR* d = layer->AddDevice();
    d->DeviceName = "DVR1";
    d->Host = "127.0.0.2";
    d->Port = 8000;
    d->ChannelCount = 2;
    hub.DeviceMgr = &devices;
  }
  void TearDown() override {
    LanguageIndex = 0;
    ResetTranslationCache();
  }

  ScratchFolder scratch;
  TDeviceManager devices{"DevData.xml"};
  TfrmAllSetup hub;
};

// Every value of the shipped English file is spelt right, and each key the
// program shows with a misspelling has such a value.
TEST_F(EnglishSpelling, TheEnglishFileSpellsEveryValueRight) {
  const std::string file = compat::ShippedPath("langeng.ini");
  const auto values = compat::TIniFile(file).ReadSectionValues("string");
  // Without this stop, a file that is missing or has no "string" section would pass, because the
  // loop below would have nothing to check.
  ASSERT_FALSE(values.empty()) << file;
  for (const auto& [key, value] : values) {
    EXPECT_TRUE(MisspeltWords(QString::fromStdString(value)).empty()) << key << "=" << value;
    EXPECT_FALSE(value.empty()) << key;
  }
  // Keys as the program writes them. They must stay misspelt here, since a lookup with the
  // corrected text would not test the entry.
  const char* const keys[] = {"Verdor:",
                              "Play Aduio",
                              "The Aduio File not Exist!",
                              "Mintue",
                              "Bakcup",
                              "Rebulid Index in the next startup",
                              "Rebulid Video Index",
                              "Rebulid Picture Index",
                              "Rebuliding...",
                              "Create Video Index Suc",
                              "Create Picture Index Suc",
                              "Testting Mail...",
                              "Device is exsit!",
                              "File Pathpick.dll not exsit!",
                              "Synchron Camera Name",
                              "Synchron time",
                              "tps sereis",
                              "wsv sereis"};
  for (const char* key : keys) {
    // Checks the list itself: a key with no word from kMisspelt would make the last check of this
    // loop pass even if the key came back untranslated.
    ASSERT_FALSE(MisspeltWords(QString::fromUtf8(key)).empty()) << key << " is no misspelt key";
    const std::string english = Translate(key);
    // The texts are compared by content, as one side is a std::string. Equal texts mean the key
    // was shown as it stands.
    EXPECT_NE(english, key);
    EXPECT_TRUE(MisspeltWords(QString::fromStdString(english)).empty()) << key << " shows as " << english;
  }
  // This key has no misspelt word, so it is compared in full. Both %d stay in the order width,
  // height, because the arguments are filled in by position.
  EXPECT_EQ(Translate("Image size  width:%d,high:%d"), "Image size: width %d, height %d");
}

// Every text a form shows (captions, titles, list items, hints, actions).
std::vector<QString> ShownTexts(QWidget* form) {
  // findChildren returns descendants only, so the form's own title and hint are taken first.
  std::vector<QString> texts{form->windowTitle(), form->toolTip()};
  for (QWidget* w : form->findChildren<QWidget*>()) {
    texts.push_back(w->toolTip());
    if (auto* l = qobject_cast<QLabel*>(w)) texts.push_back(l->text());
    if (auto* b = qobject_cast<QAbstractButton*>(w)) texts.push_back(b->text());
    if (auto* g = qobject_cast<QGroupBox*>(w)) texts.push_back(g->title());
    if (auto* c = qobject_cast<QComboBox*>(w))
      for (int i = 0; i < c->count(); ++i) texts.push_back(c->itemText(i));
  }
  // Actions are no widgets, so the loop above does not meet them.
  for (QAction* a : form->findChildren<QAction*>()) {
    texts.push_back(a->text());
    texts.push_back(a->toolTip());
  }
  return texts;
}

// Builds each form in English and reads its texts without showing it, so the expected texts must
// be in place once the constructor has run.
TEST_F(EnglishSpelling, FormsShowTheirTextsSpeltRight) {
  struct Case {
    const char* form;
    // A factory instead of a finished form: each form is made in its own turn of the loop and
    // freed at the end of it.
    std::function<std::unique_ptr<QWidget>()> make;
    std::vector<QString> shows;
  };
  const Case cases[] = {
      {"device dialog", [] { return std::make_unique<TfrmDVRDevice>(); }, {"Vendor:"}},
      {"file type picker", [] { return std::make_unique<TfrmSelFileType>(); }, {"Vendor:"}},
      {"alarm page", [this] { return std::make_unique<TfrmAlarmSetup>(&hub); }, {"Play Audio"}},
      {"record page", [this] { return std::make_unique<TfrmRecordManager>(&hub); }, {"Minutes"}},
      {"settings page",
       [] { return std::make_unique<TfrmLocalCfg>(); },
       {"Rebuild Video Index", "Rebuild Picture Index", "Rebuild the index at the next start"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.form);
    std::unique_ptr<QWidget> form = c.make();
    const std::vector<QString> texts = ShownTexts(form.get());
    for (const QString& text : texts)
      EXPECT_TRUE(MisspeltWords(text).empty()) << text.toStdString();
    // The whole text has to be equal; "Vendor" without its colon would not satisfy "Vendor:".
    for (const QString& expected : c.shows)
      EXPECT_NE(std::find(texts.begin(), texts.end(), expected), texts.end()) << expected.toStdString();
  }
}

}  // namespace
