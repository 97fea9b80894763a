// The About box offscreen: the texts of About.ini over the caller's
// defaults, the header picture of each language, the notes enlarged when
// there is neither a company nor a web address, the web address opened only
// as http or https, and the box opened by a click on the main window's title
// picture.
#include "shell/unAbout.h"

#include <gtest/gtest.h>

#include <QDesktopServices>
#include <QLabel>
#include <QPlainTextEdit>
#include <QTest>
#include <QUrl>
#include <fstream>

#include "compat/library.h"
#include "compat/paths.h"
#include "core/ParamStore.h"
#include "shell/Main.h"
#include "shell/unUserLogin.h"
#include "tests/support/QtApp.h"
#include "tests/support/ScratchFolder.h"

namespace {

// Binary mode keeps the bytes as given, which matters for the \r\n line ends and the GBK text
// below. The stream is a temporary, so the file is flushed and closed when the statement ends and
// can be read on the next line.
void WriteFile(const std::string& path, const std::string& text) {
  std::filesystem::create_directories(std::filesystem::path(path).parent_path());
  std::ofstream(path, std::ios::binary) << text;
}

// Product and Version are filled so that a test can tell a default that was kept from a text that
// was read.
const TAboutInfo kDefaults{"Product D", "V1", "", "", ""};

// About.ini comes with the program: it lies beside the program file.
TEST(AboutInfo, KeysOfTheFileOverTheCallersDefaults) {
  BareProgramFolder scratch;
  EXPECT_EQ(ReadAboutInfo(kDefaults).Product, "Product D");  // no file
  // The name is spelled about.INI here and About.ini in the next test, so on a file system that
  // minds case the lookup has to ignore it.
  WriteFile(scratch.Path + "about.INI",
            "[COMMON]\r\nProduct=Vistamon Pro\r\nHttp=www.example.com\r\nMemo=Notes here\r\n[OTHER]\r\n"
            "Version=V9\r\n");
  const TAboutInfo info = ReadAboutInfo(kDefaults);
  EXPECT_EQ(info.Product, "Vistamon Pro");
  EXPECT_EQ(info.Version, "V1");  // only in another section
  EXPECT_EQ(info.Http, "www.example.com");
  EXPECT_EQ(info.Company, "");
  EXPECT_EQ(info.Memo, "Notes here");
}

TEST(AboutInfo, ChineseTextsOfAGbkFile) {
  BareProgramFolder scratch;
  // "视频监控" in GBK.
  WriteFile(scratch.Path + "About.ini", "[COMMON]\r\nCompany=\xCA\xD3\xC6\xB5\xBC\xE0\xBF\xD8\r\n");
  // Eight bytes of the file, two for each character, have to come back as the same four characters
  // in UTF-8.
  EXPECT_EQ(ReadAboutInfo(kDefaults).Company, "视频监控");
}

TEST(AboutBox, HeaderPictureOfEachLanguage) {
  TempFolder skin;
  const std::string folder = skin.Dir + "/";
  // With no picture in the folder the answer is an empty path, not the name of a file that does
  // not exist.
  EXPECT_EQ(AboutTitleFile(folder, 0), "");
  // One letter is enough as content: the files are chosen by name and are not opened as pictures.
  WriteFile(folder + "title_en.png", "x");
  WriteFile(folder + "title.png", "x");
  WriteFile(folder + "title_Ita.jpg", "x");
  const struct {
    int language;
    const char* file;
  } cases[] = {{0, "title.png"}, {1, "title_en.png"}, {2, "title_en.png"}, {3, "title_Ita.jpg"},
               {4, "title_en.png"}, {7, "title_en.png"}};
  // Language 0 takes title.png and 3 its own title_Ita.jpg, while 1, 2, 4 and 7 all end at
  // title_en.png.
  for (const auto& c : cases) EXPECT_EQ(AboutTitleFile(folder, c.language), folder + c.file) << c.language;
  // Without its own picture language 0 falls back to the English one as well.
  std::filesystem::remove(folder + "title.png");
  EXPECT_EQ(AboutTitleFile(folder, 0), folder + "title_en.png");
}

TEST(AboutBox, OnlyWebAddressesAreOpened) {
  const struct {
    const char* text;
    const char* url;  // "" refused
  } cases[] = {
      {"www.example.com", "http://www.example.com"},
      {" https://example.com/about ", "https://example.com/about"},
      {"HTTP://example.com", "http://example.com"},
      {"", ""},
      {"file:///etc/passwd", ""},
      {"javascript:alert(1)", ""},
      {"ftp://example.com", ""},
      {"smb://server/share", ""},
      {"http://", ""},
  };
  for (const auto& c : cases) {
    const QUrl url = AboutWebAddress(QString::fromUtf8(c.text));
    EXPECT_EQ(url.isValid() ? url.toString().toStdString() : std::string(), c.url) << c.text;
  }
}

// Records what the box asks the desktop to open.
class UrlCatcher : public QObject {
  Q_OBJECT
 public:
  // Qt calls the handler by its slot name, so Open has to stay a slot of a Q_OBJECT class. The
  // file scheme is caught too: a local address that got through would be counted here instead of
  // reaching the desktop.
  UrlCatcher() {
    QDesktopServices::setUrlHandler("http", this, "Open");
    QDesktopServices::setUrlHandler("https", this, "Open");
    QDesktopServices::setUrlHandler("file", this, "Open");
  }
  // The handlers are registered for the whole process and would otherwise still name this object
  // after its end.
  ~UrlCatcher() override {
    for (const char* scheme : {"http", "https", "file"}) QDesktopServices::unsetUrlHandler(scheme);
  }
  QList<QUrl> opened;
 public slots:
  void Open(const QUrl& url) { opened.push_back(url); }
};

TEST(AboutBox, ClickOnTheWebAddressOpensIt) {
  testsupport::WidgetApp();
  UrlCatcher catcher;
  TfrmAbout box(std::string(), 2);
  box.SetHttp("www.example.com");
  box.show();
  QTest::mouseClick(box.lbHttp, Qt::LeftButton);
  ASSERT_EQ(catcher.opened.size(), 1);
  EXPECT_EQ(catcher.opened[0], QUrl("http://www.example.com"));
  box.SetHttp("file:///etc/passwd");
  QTest::mouseClick(box.lbHttp, Qt::LeftButton);
  // The count stays at the one from the first click; an opened file address would have made it 2.
  EXPECT_EQ(catcher.opened.size(), 1);
}

TEST(AboutBox, NotesTakeTheRoomOfAMissingCompanyAndWebAddress) {
  testsupport::WidgetApp();
  const struct {
    const char* company;
    const char* http;
    bool enlarged;
  } cases[] = {{"", "", true}, {"Company", "", false}, {"", "www.example.com", false}, {"C", "w.example", false}};
  for (const auto& c : cases) {
    TfrmAbout box(std::string(), 2);
    // Taken before the texts are set and the box is shown, as the measure for both outcomes. A
    // company or a web address alone is enough to keep this geometry.
    const QRect designed = box.mmo1->geometry();
    box.SetCompany(c.company);
    box.SetHttp(c.http);
    box.show();
    const QRect memo = box.mmo1->geometry();
    if (c.enlarged) {
      EXPECT_EQ(memo.top(), box.lbCompany->y() + 2);
      // Top plus height is used because QRect::bottom() lies one less: top 100 and height 50 give
      // 149 there, 150 here.
      EXPECT_EQ(memo.top() + memo.height(), box.lbCopyright->y() - 4);
      EXPECT_GT(memo.height(), designed.height());
    } else {
      EXPECT_EQ(memo, designed) << c.company << "/" << c.http;
    }
  }
}

// The main window over a fresh installation, logged in as the administrator.
class MainAbout : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    testsupport::WidgetApp();
  }
  // The hooks are set before the window is made, so that a dialog raised during FormCreate is
  // answered by code and does not wait for a person. CurrentUser is cleared first so that no login
  // of an earlier test carries over.
  void SetUp() override {
    CurrentUser = nullptr;
    TfrmMain::ExecModal = [this](QDialog& d) {
      if (auto* login = dynamic_cast<TfrmUserLogin*>(&d))
        return login->TryLogin("admin", "") ? int(QDialog::Accepted) : int(QDialog::Rejected);
      // The texts are copied while the box is open, so the tests can compare them after the click
      // without touching the dialog again.
      if (auto* about = dynamic_cast<TfrmAbout*>(&d)) {
        ++abouts;
        caption = about->windowTitle().toStdString();
        product = about->lbProduction->text().toStdString();
        version = about->lbVersion->text().toStdString();
        company = about->lbCompany->text().toStdString();
        http = about->lbHttp->text().toStdString();
        notes = about->Lines().join("\n").toStdString();
        // This records that the main window is the parent of the box; the modality flag of the
        // dialog itself is not asked.
        modal = about->parentWidget() == window.get();
      }
      return int(QDialog::Rejected);
    };
    TfrmMain::Confirm = [](const std::string&, int) { return true; };
    TfrmMain::Prompt = [](const std::string&, int) {};
    TfrmMain::Toast = [](const std::string&, const std::string&, int) {};
    window = std::make_unique<TfrmMain>();
    ASSERT_TRUE(window->FormCreate());
  }
  // The window goes first, while the scratch folder still exists. A test may have pointed the
  // program folder at a TempFolder of its own, which is already gone by now, so that setting is
  // cleared for the next test.
  void TearDown() override {
    window.reset();
    compat::SetProgramFolder("");
  }

  ScratchFolder scratch;
  std::unique_ptr<TfrmMain> window;
  int abouts = 0;
  bool modal = false;
  std::string caption, product, version, company, http, notes;
};

TEST_F(MainAbout, ClickOnTheTitlePictureShowsTheAboutBoxWithTheDefaults) {
  QTest::mouseClick(window->imgTitle, Qt::LeftButton);
  ASSERT_EQ(abouts, 1);
  EXPECT_TRUE(modal);
  const std::string title = QApplication::applicationDisplayName().toStdString();
  // An empty title would let the two comparisons below pass without proving anything.
  EXPECT_FALSE(title.empty());
  EXPECT_EQ(caption, "About " + title);
  EXPECT_EQ(product, title);
  EXPECT_EQ(version, "V2.0.28.5359");
  EXPECT_EQ(company, "");
  EXPECT_EQ(http, "");
}

TEST_F(MainAbout, TheTextsOfAboutIniFillTheBox) {
  TempFolder program;
  // The window was already made in SetUp, so the box can show these texts only if About.ini is
  // read after that, not kept from the creation of the window.
  compat::SetProgramFolder(program.Dir);
  WriteFile(program.Dir + "/About.ini",
            "[COMMON]\nProduct=Site Monitor\nVersion=V3.1\nCompany=Example Ltd\nHttp=www.example.com\n"
            "Memo=Licensed to the site.\n");
  QTest::mouseClick(window->imgTitle, Qt::LeftButton);
  ASSERT_EQ(abouts, 1);
  EXPECT_EQ(caption, "About Site Monitor");
  EXPECT_EQ(product, "Site Monitor");
  EXPECT_EQ(version, "V3.1");
  EXPECT_EQ(company, "Example Ltd");
  EXPECT_EQ(http, "www.example.com");
  EXPECT_EQ(notes, "Licensed to the site.");
}

}  // namespace

#include "unAbout_test.moc"
