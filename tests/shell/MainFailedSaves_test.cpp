// The saves the main window makes of its own accord, driven as the operator
// meets them: the saved windows (at a page switch and at the close) and the
// settings (through Local Settings). A save its file's bound refuses keeps
// the old file and is told once for its cause, in the operation log and in
// a strip over the pages while the window stays; a save that succeeds again
// lets the next refusal be told.
#include "shell/Main.h"

#include <gtest/gtest.h>

#include <QTest>
#include <algorithm>
#include <stdlib.h>

#include "compat/paths.h"
#include "compat/xml.h"
#include "components/QyStdCtrls.h"
#include "core/LogCore.h"
#include "core/ParamStore.h"
#include "setup/unAllSetup.h"
#include "setup/unLocalCfg.h"
#include "shell/unWorkDesktop.h"
#include "tests/support/Files.h"
#include "tests/support/HostileXml.h"
#include "tests/support/MainWindowSupport.h"
#include "tests/support/OperationLogTexts.h"
#include "tests/support/QtApp.h"
#include "tests/support/ScratchFolder.h"

namespace {

class MainFailedSaves : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { testsupport::WidgetApp(); }
  void SetUp() override {
    // The autostart entry of Local Settings' OK goes into the scratch home.
    ASSERT_EQ(setenv("XDG_CONFIG_HOME", (scratch.Path + "config").c_str(), 1), 0);
    testsupport::AnswerMainWindowBoxes();
    TfrmLocalCfg::Balloon = [this](const std::string& text, QWidget*) { balloons.push_back(text); };
  }
  void TearDown() override {
    window.reset();
    TfrmLocalCfg::Balloon = nullptr;
    unsetenv("XDG_CONFIG_HOME");
  }

  static void Click(QWidget* w) { QTest::mouseClick(w, Qt::LeftButton, {}, w->rect().center()); }
  // How many rows of the operation log say text.
  long Logged(const std::string& text) {
    const auto texts = testsupport::LogTexts(*window->OperationLog);
    return std::count(texts.begin(), texts.end(), text);
  }

  ScratchFolder scratch;
  std::unique_ptr<TfrmMain> window;
  std::vector<std::string> balloons;
};

// A desktop file at its bound of elements with no layout of the
// administrator: the save of his layout adds one, past the bound. The page
// switch to playback tells it in the log and over the pages, once however
// often it comes again; the file stays. Once a save succeeded, the close
// tells the next refusal in the log alone.
TEST_F(MainFailedSaves, ARefusedDesktopIsToldOnceAtPageSwitchesAndInTheLogAtTheClose) {
  const std::string path = TWorkDesktop::FilePath();
  auto atBound = [&] {
    pugi::xml_document doc;
    pugi::xml_node other = doc.append_child("Root").append_child("Iother");
    // the declaration, the root and the other layout are elements too
    for (std::int64_t i = 3; i < compat::XmlFileBound(path).elements; ++i) other.append_child("a");
    compat::ForceDirectories(compat::ExtractFilePath(path));
    ASSERT_TRUE(compat::SaveXmlFile(doc, path)) << "within its bound";
  };
  const std::string refused = "Save failed! Desktop.xml: more than " +
                              std::to_string(compat::XmlFileBound(path).elements) +
                              " elements; the file stays as it was.";
  atBound();
  const std::string before = testsupport::ReadFile(path);
  ASSERT_TRUE(testsupport::OpenMainWindow(window));
  for (int visit = 0; visit < 2; ++visit) {
    SCOPED_TRACE(visit);
    Click(window->imgbtnPlayer);
    ASSERT_EQ(window->CurrentPage, 2);
    EXPECT_EQ(window->LastCommandMessage, refused);
    EXPECT_EQ(Logged(refused), 1);
    EXPECT_EQ(testsupport::ReadFile(path), before) << "the file was written";
    Click(window->imgbtnPreview);
    ASSERT_EQ(window->CurrentPage, 0);
  }

  // Saved again at the next switch, then refused at the close.
  ASSERT_TRUE(compat::AtomicWriteFile(path, "<Root/>"));
  Click(window->imgbtnPlayer);
  Click(window->imgbtnPreview);
  TWorkDesktop saved(nullptr, nullptr);
  saved.Name = "admin";
  ASSERT_TRUE(saved.Load(false)) << "the switch saved the layout";
  atBound();
  window->LastCommandMessage.clear();
  ASSERT_TRUE(window->close());
  EXPECT_EQ(Logged(refused), 2);
  EXPECT_EQ(window->LastCommandMessage, "") << "shown by a window that goes";
  EXPECT_EQ(testsupport::ReadFile(path), before);
}

// The settings file at its bound: OK in Local Settings writes settings it
// lacks, past the bound. The page says "Save Failure!", the log and the strip
// over the pages tell why once, however many settings the OK writes and
// however often it is pressed; after an OK that saved, the next refusal is
// told again.
TEST_F(MainFailedSaves, ARefusedSettingsWriteIsToldOnceUntilAWriteIsSavedAgain) {
  ASSERT_TRUE(testsupport::OpenMainWindow(window));
  Click(window->imgbtnSetup);
  ASSERT_NE(window->frmAllSetup, nullptr);
  TfrmLocalCfg* page = window->frmAllSetup->LocalCfg;
  ASSERT_NE(page, nullptr);
  ASSERT_TRUE(page->btnOK->isVisible());
  const std::string path = SettingsFilePath();
  auto atBound = [&] {
    pugi::xml_document doc;
    pugi::xml_attribute pad = doc.append_child("Root").append_child("Parameter").append_attribute("Pad");
    ASSERT_TRUE(compat::AtomicWriteFile(path, testsupport::SavedAtBytes(doc, pad, compat::XmlFileBound(path).bytes)));
  };
  const std::string refused = "Save failed! " + compat::ExtractFileName(path) + ": more than 1 MB; the file stays as it was.";

  atBound();
  const std::string before = testsupport::ReadFile(path);
  for (int press = 0; press < 2; ++press) {
    SCOPED_TRACE(press);
    balloons.clear();
    Click(page->btnOK);
    EXPECT_EQ(balloons, std::vector<std::string>{"Save Failure!"});
    EXPECT_EQ(window->LastCommandMessage, refused);
    EXPECT_EQ(Logged(refused), 1);
    EXPECT_EQ(testsupport::ReadFile(path), before) << "the file was written";
  }

  ASSERT_TRUE(compat::AtomicWriteFile(path, "<Root><Parameter/></Root>"));
  balloons.clear();
  Click(page->btnOK);
  EXPECT_EQ(balloons, std::vector<std::string>{"Save Success"});
  EXPECT_EQ(Logged(refused), 1);
  window->LastCommandMessage.clear();
  atBound();
  Click(page->btnOK);
  EXPECT_EQ(window->LastCommandMessage, refused);
  EXPECT_EQ(Logged(refused), 2);
}

}  // namespace
