// The P2P camera forms against a scripted camera adapter: the dialog's
// checks and its pages, the motion, e-mail and FTP forms, the Wi-Fi form,
// the LAN search list and the password change.
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QButtonGroup>
#include <QComboBox>
#include <QSpinBox>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QRadioButton>
#include <QSlider>
#include <QStackedWidget>
#include <QTest>
#include <QTreeWidget>
#include <QUrl>
#include <filesystem>
#include <map>
#include <stdexcept>

#include "compat/strutil.h"
#include "core/Device.h"
#include "core/IpcamMessages.h"
#include "core/UserRole.h"
#include "core/Utilities.h"
#include "core/WaitForm.h"
#include "setup/P2PPages.h"
#include "setup/unAllSetup.h"
#include "setup/unChangePwd.h"
#include "setup/unLANSearch.h"
#include "setup/unMotion.h"
#include "setup/unP2PSetup.h"
#include "setup/unRecordsSetup.h"
#include "setup/unSMTP.h"
#include "setup/unWifi.h"
#include "tests/core/FakeDVR.h"
#include "tests/support/BoxCloser.h"
#include "tests/support/InsideLoop.h"
#include "tests/support/QtApp.h"
#include "tests/support/ScratchFolder.h"

namespace {

// A camera adapter that answers settings requests from a script.
class ScriptedCamera : public StubDVR {
 public:
  std::map<int, std::vector<std::uint8_t>> replies;  // by reply code
  // Each request with a copy of its bytes, in sending order. Repeated requests are all kept.
  std::vector<std::pair<int, std::vector<std::uint8_t>>> sent;
  std::vector<int> timeouts;
  std::vector<bool> activations;
  // Makes SetConfig raise before it records anything, as a failing camera library would.
  bool throws = false;
  // What a temporary adapter saw, kept when it is freed.
  bool* freed = nullptr;
  // These pointers lead to variables of the test, which must outlive the adapter because the
  // destructor writes through them.
  std::vector<int>* timeoutsSeen = nullptr;
  std::vector<bool>* activationsSeen = nullptr;

  // Starts logged in. A test that wants an offline camera, or a login by the form, sets Active to
  // false itself.
  ScriptedCamera() { Active = true; }
  int OpenChannel(BYTE, BYTE, BYTE, HWND) override { return -1; }
  bool CloseChannel(int) override { return true; }
  // Copies the records out at the last moment: an adapter owned by the form is already gone when
  // the test looks at the result.
  ~ScriptedCamera() override {
    if (freed) *freed = true;
    if (timeoutsSeen) *timeoutsSeen = timeouts;
    if (activationsSeen) *activationsSeen = activations;
  }
  void SetActive(bool value) override {
    activations.push_back(value);
    Active = value;
  }
  // Records the request and reports success. The camera's own verdict is a separate answer, which
  // the form fetches through GetConfig.
  int SetConfig(int, int command, int size, void* buffer) override {
    if (throws) throw std::runtime_error("library failure");
    auto* b = static_cast<std::uint8_t*>(buffer);
    sent.emplace_back(command, std::vector<std::uint8_t>(b, b + size));
    return 1;
  }
  // Returns the scripted answer for a reply code, cut to the caller's buffer, and the number of
  // bytes copied. A code with no script gives -1 at once. The answer stays in the map, so asking
  // again gives it again.
  int GetConfig(int, int command, int size, void* buffer) override {
    auto it = replies.find(command);
    if (it == replies.end()) return -1;
    const int n = std::min<int>(size, static_cast<int>(it->second.size()));
    std::memcpy(buffer, it->second.data(), static_cast<std::size_t>(n));
    return n;
  }
  // Keeps every value in order, so a test can see both the timeout set for an exchange and the one
  // put back after it.
  int SetCommandTimeout(int ms) override {
    timeouts.push_back(ms);
    return 1;
  }
  // The buffer size comes in bytes and the result counts records: a buffer of 1000 bytes takes
  // five records of 200, even if more were found.
  int SearchDevices(int, void* buffer, int& bytes) override {
    const int n = std::min<int>(static_cast<int>(found.size()), bytes / 200);
    for (int i = 0; i < n; ++i) std::memcpy(static_cast<char*>(buffer) + 200 * i, found[i].data(), 200);
    return n;
  }
  int SearchClose() override { return 1; }

  // Scripts the answer to a request: the words go in as little-endian 32-bit values and the rest
  // of the size stays zero. {2, 50} with size 8 becomes 02 00 00 00 32 00 00 00. The size must
  // hold at least four bytes for each word, as the writes are not checked.
  void Answer(int request, std::initializer_list<std::int32_t> words, std::size_t size) {
    std::vector<std::uint8_t> r(size, 0);
    std::size_t at = 0;
    for (std::int32_t w : words) {
      for (int i = 0; i < 4; ++i) r[at + i] = static_cast<std::uint8_t>(static_cast<std::uint32_t>(w) >> (8 * i));
      at += 4;
    }
    // An answer is filed under its request's code plus one. A later call for the same request
    // replaces the earlier answer.
    replies[request + 1] = r;
  }
  bool Sent(int code) const {
    return std::any_of(sent.begin(), sent.end(), [code](const auto& s) { return s.first == code; });
  }
  // Searches from the end, so the newest request with this code wins. If none was sent the result
  // is empty, and a caller must not index it. The reference points into the record of sent
  // requests, so it may become invalid once another one is recorded.
  const std::vector<std::uint8_t>& Last(int code) const {
    for (auto it = sent.rbegin(); it != sent.rend(); ++it)
      if (it->first == code) return it->second;
    static const std::vector<std::uint8_t> none;
    return none;
  }
  std::vector<std::vector<std::uint8_t>> found;  // 200-byte LAN records
};

// A form's camera that is always there, through the given adapter.
TP2PCamera Always(TNetDVRBase* adapter, const std::string& uid = "VSTMYARD000000000001") {
  // The lookup ignores the UID and returns the same pointer at each call, so the form never finds
  // its camera deleted. The adapter is not owned and must outlive the form.
  return {uid, "Yard", [adapter](const std::string&) { return adapter; }};
}

// Runs an action once, as the busy window of an exchange shows: after the
// form found its camera for the exchange, and before the wait ends.
class OnBusyWindow : public QObject {
 public:
  // A filter on the application sees the events of other objects too, so the busy window need not
  // exist yet. The filter is active for the lifetime of this object, which must therefore be made
  // before the click.
  explicit OnBusyWindow(std::function<void()> action) : action_(std::move(action)) {
    QApplication::instance()->installEventFilter(this);
  }
  ~OnBusyWindow() override { QApplication::instance()->removeEventFilter(this); }
  bool Ran() const { return ran_; }

 protected:
  bool eventFilter(QObject* watched, QEvent* e) override {
    // The flag is set before the action runs, so a busy window shown again, even from within the
    // action, does not run it a second time. Tests rely on this where the action deletes a device.
    if (!ran_ && e->type() == QEvent::Show && qobject_cast<TfrmWaitForm*>(watched) != nullptr) {
      ran_ = true;
      action_();
    }
    // The event is passed on, so the busy window appears as usual.
    return false;
  }

 private:
  std::function<void()> action_;
  bool ran_ = false;
};

// Builds one record as SearchDevices hands it out, with the address at byte 32 and the UID at byte
// 98. The zeros around them end both texts, so an address has to stay shorter than 66 characters.
std::vector<std::uint8_t> LanRecord(const std::string& uid, const std::string& ip) {
  std::vector<std::uint8_t> r(200, 0);
  std::copy(ip.begin(), ip.end(), r.begin() + 32);
  std::copy(uid.begin(), uid.end(), r.begin() + 98);
  return r;
}

// Holds two devices: Door, found by an address and with one channel, and Yard, found by a UID and
// with four. A list of channels thus has five entries, Door at 0 and Yard at 1 to 4. Balloon texts
// are collected in told instead of being shown.
class P2PForms : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { testsupport::WidgetApp(); }
  // Some tests call this again to get a deleted device back. It then makes a new manager and sets
  // first and second anew, but leaves told as it was.
  void SetUp() override {
    P2PBalloonHook = [this](const std::string& text, QWidget*) { told.push_back(text); };
    // On a repeated call this frees the earlier manager, so no form that still points to it may be
    // alive.
    devices = std::make_unique<TDeviceManager>(scratch.Path + "DevData.xml");
    TLayer* layer = devices->AddLayer(true);
    first = layer->AddDevice();
    first->DeviceName = "Door";
    first->Host = "127.0.0.7";
    first->Port = 8000;
    first->ChannelCount = 1;
    second = layer->AddDevice();
    second->DeviceName = "Yard";
    second->Host = "VSTMYARD000000000001";
    second->ChannelCount = 4;
  }
  // The hooks are static and hold lambdas that refer to this fixture or to a test's local
  // variables. They are cleared here so that none is called after those are gone.
  void TearDown() override {
    P2PBalloonHook = nullptr;
    TfrmAllSetup::Confirm = nullptr;
    TfrmAllSetup::ExecModal = nullptr;
  }
  // An empty text stands for no message at all, which lets a case expect silence.
  std::string Last() const { return told.empty() ? std::string() : told.back(); }

  ScratchFolder scratch;
  std::unique_ptr<TDeviceManager> devices;
  TNetDVR* first = nullptr;
  TNetDVR* second = nullptr;
  std::vector<std::string> told;
};

// Each row is a new dialog with one pair of texts and the message expected first. The address
// padded with spaces to twenty characters is still refused, so the length is taken after trimming.
// In edit mode Yard may keep its own name and UID, while Door's name is refused.
TEST_F(P2PForms, TheCameraDialogChecksItsTextsInOrderAndStoresTheTrimmedUid) {
  struct Case {
    bool add;
    const char* name;
    const char* uid;
    const char* told;
  } cases[] = {
      {true, " ", "VSTMABCDEFGHIJKLMNOP", "Camera name cannot be null!"},
      {true, "New", "  ", "UID cannot be null!"},
      {true, "New", "VSTMABCDEFGHIJKLMNO", "UID Length must be 20!"},
      {true, "New", "VSTMABCDEFGHIJKLMNOPQ", "UID Length must be 20!"},
      {true, "New", "127.0.0.7           ", "UID Length must be 20!"},
      {true, "New", "VSTMYARD000000000001", "Device is exsit!"},
      {true, "Door", "VSTMABCDEFGHIJKLMNOP", "The name is Exist!"},
      {true, "New", "  VSTMABCDEFGHIJKLMNOP ", ""},
      {false, "Door", "VSTMYARD000000000001", "The name is Exist!"},
      {false, "Yard", "VSTMYARD000000000001", "Save Success"},
  };
  ScriptedCamera cam;
  for (const auto& c : cases) {
    told.clear();
    TfrmP2PSetup dialog;
    dialog.AddMode = c.add;
    dialog.Manager = devices.get();
    if (!c.add) dialog.Camera = Always(&cam, second->Host);
    std::string savedUid;
    // Accepts the save and keeps the UID it was given, to show that the spaces typed around it are
    // gone.
    dialog.OnSave = [&](TfrmP2PSetup*, bool, const std::string&, const std::string& uid, const std::string&) {
      savedUid = uid;
      return true;
    };
    dialog.show();
    dialog.edtCamName->setText(c.name);
    dialog.edtUID->setText(c.uid);
    QTest::mouseClick(dialog.imgbtnAddCam, Qt::LeftButton);
    EXPECT_EQ(Last(), c.told) << c.name << " / [" << c.uid << "]";
    // Only the valid new camera expects no message. It closes the dialog as accepted, with the UID
    // trimmed to its twenty characters.
    if (std::string(c.told).empty()) {
      EXPECT_EQ(savedUid, "VSTMABCDEFGHIJKLMNOP");
      EXPECT_EQ(dialog.result(), QDialog::Accepted);
    }
  }
}

// The adapter raises while the request is sent. The dialog has to report a failed read and still
// undo what it did for the exchange: the busy state, the disabled button and the longer timeout.
TEST_F(P2PForms, APageReadThatRaisesLeavesTheDialogReadyWithItsTimeoutBack) {
  ScriptedCamera cam;
  cam.throws = true;
  TfrmP2PSetup dialog;
  dialog.AddMode = false;
  dialog.Camera = Always(&cam);
  dialog.show();
  QTest::mouseClick(dialog.ImgBtnParam, Qt::LeftButton);
  ASSERT_EQ(dialog.pgcSetup->currentIndex(), 5);
  QTest::mouseClick(dialog.imgbtnPTZGet, Qt::LeftButton);
  EXPECT_EQ(Last(), "Get Failed!");
  EXPECT_FALSE(dialog.Busy);
  // Stops here if no timeout was set, since front() and back() need an element. The first value is
  // the one for the exchange and the last is the one put back.
  ASSERT_FALSE(cam.timeouts.empty());
  EXPECT_EQ(cam.timeouts.front(), 10000);
  EXPECT_EQ(cam.timeouts.back(), 5000);
  EXPECT_TRUE(dialog.imgbtnPTZGet->isEnabled());

  // The same button on a camera that is not logged in gives another message, which shows that the
  // state is checked anew at each click.
  cam.Active = false;
  QTest::mouseClick(dialog.imgbtnPTZGet, Qt::LeftButton);
  EXPECT_EQ(Last(), "Device is offline!");
}

TEST_F(P2PForms, PagesSendNothingWithoutAChoice) {
  ScriptedCamera cam;
  TfrmP2PSetup dialog;
  dialog.AddMode = false;
  dialog.Camera = Always(&cam);
  dialog.show();
  // Answers the format question with no; the request must then stay away.
  TfrmAllSetup::Confirm = [](const std::string&, int, int) { return IDNO; };
  QTest::mouseClick(dialog.ImgBtnParam, Qt::LeftButton);
  QTest::mouseClick(dialog.ImgBtnSDCard, Qt::LeftButton);
  QTest::mouseClick(dialog.imgbtnFormatSD, Qt::LeftButton);
  EXPECT_FALSE(cam.Sent(ipcam::IOTYPE_USER_IPCAM_FORMATEXTSTORAGE_REQ)) << "no to the format question";

  QTest::mouseClick(dialog.ImgBtnTime, Qt::LeftButton);
  QTest::mouseClick(dialog.btnTimeSet, Qt::LeftButton);
  EXPECT_FALSE(cam.Sent(ipcam::IOTYPE_USER_IPCAM_SET_TIMEZONE_REQ)) << "no zone chosen";
  // With both lists chosen the request goes out. The scripted result 0 makes the dialog report
  // success, and the first byte sent carries the chosen zone as 18.
  dialog.cbbTimezone->setCurrentIndex(9);
  dialog.cbbInterval->setCurrentIndex(10);
  cam.Answer(ipcam::IOTYPE_USER_IPCAM_SET_TIMEZONE_REQ, {0}, 8);
  QTest::mouseClick(dialog.btnTimeSet, Qt::LeftButton);
  EXPECT_EQ(Last(), "Set successfully!");
  EXPECT_EQ(cam.Last(ipcam::IOTYPE_USER_IPCAM_SET_TIMEZONE_REQ)[0], 18) << "GMT+10 and 12";

  QTest::mouseClick(dialog.ImgBtnWifi, Qt::LeftButton);
  QTest::mouseClick(dialog.btnWifiOK, Qt::LeftButton);
  EXPECT_FALSE(cam.Sent(ipcam::IOTYPE_USER_IPCAM_SETWIFI_REQ)) << "no network chosen";

  QTest::mouseClick(dialog.ImgBtnAlarm, Qt::LeftButton);
  // Written byte by byte because this answer has fields of a single byte, which Answer cannot
  // place. The 60 is the value the motion slider must show.
  cam.replies[ipcam::IOTYPE_USER_IPCAM_GET_ALARM_REQ + 1] = {0, 0, 0, 0, 1, 60, 2, 1, 0, 0, 0, 0};
  cam.Answer(ipcam::IOTYPE_USER_IPCAM_GET_RELAY_REQ, {1}, 8);
  cam.Answer(ipcam::IOTYPE_USER_IPCAM_GET_ALARM_STORE_REQ, {0, 0, 1, 0, 1}, 20);
  cam.Answer(ipcam::IOTYPE_USER_IPCAM_GET_ALARM_LINK_REQ, {0, 1, 0}, 12);
  // One click reads the alarm page from several answers, so all of them are scripted before it.
  QTest::mouseClick(dialog.imgbtnGetAlarm, Qt::LeftButton);
  EXPECT_TRUE(dialog.chkMotion->isChecked());
  EXPECT_EQ(dialog.tbMotion->value(), 60);
  EXPECT_TRUE(dialog.chkPreset->isChecked());
  EXPECT_EQ(dialog.rgPreset->checkedId(), 1);
  EXPECT_TRUE(dialog.chkOther->isChecked());
  EXPECT_FALSE(dialog.chkRelay->isChecked()) << "the second alarm input's relay field wins";
  EXPECT_TRUE(dialog.chkSdVideo->isChecked());
}

// Tries no right, only bit 3 of group 1, and every bit but that one. The first and last case must
// be refused and the middle one opened, so that bit alone decides.
TEST_F(P2PForms, TheRecordManagerOpensFromTheDialogOnlyWithTheRecordRight) {
  struct Case {
    std::uint32_t rights;  // group 1
    bool opens;
  } cases[] = {{0, false}, {1u << 3, true}, {~(1u << 3), false}};
  for (const auto& c : cases) {
    TRole role(16);
    role.LEVEL = 3;
    role.SetRight(1, c.rights);
    TUser user;
    user.NAME = "operator";
    user.LEVEL = 3;
    user.Role = &role;
    bool recordShown = false;
    int opened = 0;
    // Takes the place of the modal loop, which would block the test. It shows the dialog so that
    // its page is made, notes whether the hub in it has the record manager in front, and returns
    // as if it had been cancelled.
    TfrmAllSetup::ExecModal = [&](QDialog& d) {
      ++opened;
      d.show();
      for (QObject* child : d.children())
        if (auto* hub = dynamic_cast<TfrmAllSetup*>(child))
          recordShown = dynamic_cast<TfrmRecordManager*>(hub->FrontPage()) != nullptr;
      return int(QDialog::Rejected);
    };
    ScriptedCamera cam;
    TfrmP2PSetup dialog;
    dialog.AddMode = false;
    dialog.Camera = Always(&cam);
    dialog.Manager = devices.get();
    dialog.User = &user;
    dialog.show();
    QTest::mouseClick(dialog.ImgBtnRecord, Qt::LeftButton);
    // Made before the click, because a refusal opens a message box that would otherwise wait for
    // an operator. Its texts are checked below.
    testsupport::BoxCloser boxes;
    QTest::mouseClick(dialog.imgbtnToRecord, Qt::LeftButton);
    EXPECT_EQ(opened, c.opens ? 1 : 0) << c.rights;
    EXPECT_EQ(recordShown, c.opens) << c.rights;
    EXPECT_EQ(boxes.texts, c.opens ? std::vector<std::string>{}
                                   : std::vector<std::string>{"Permission is not enough or level is too low!"})
        << c.rights;
  }
}

// The motion form stays open while another window deletes the camera its
// entry names: the entry finds no device, says so, asks no camera, and the
// list shows what is left.
TEST_F(P2PForms, TheMotionFormsEntryOfADeletedCameraAsksNoCamera) {
  ScriptedCamera cam;
  // As the main window's lookup: the adapter by the record's address.
  TfrmMotion form(devices.get(), [&](const TNetDVR* d) -> TNetDVRBase* {
    return d->Host == "VSTMYARD000000000001" ? &cam : nullptr;
  });
  form.show();
  form.cbbDevices->setCurrentIndex(3);  // Yard, channel 2
  // Taken before the deletion, since the message must name the entry as it was and the list no
  // longer has it afterwards.
  const std::string shown = form.cbbDevices->currentText().toStdString();
  devices->GetLayer(0)->DeleteDevice(second);
  // A valid answer is ready, so a form that still asked would succeed and be noticed.
  cam.Answer(ipcam::IOTYPE_USER_IPCAM_GETMOTIONDETECT_REQ, {2, 50}, 8);
  QTest::mouseClick(form.btnGetDetect, Qt::LeftButton);
  EXPECT_EQ(Last(), shown + " was deleted in another window.");
  EXPECT_FALSE(cam.Sent(ipcam::IOTYPE_USER_IPCAM_GETMOTIONDETECT_REQ));
  // Only Door is left of the five entries. Nothing is selected, so a further click cannot reach
  // Door by mistake.
  EXPECT_EQ(form.cbbDevices->count(), 1);
  EXPECT_EQ(form.cbbDevices->currentIndex(), -1);
}

// The camera dialog stays open while other windows delete its camera, and
// its exchanges wait: each button then finds no camera, says so, asks the
// camera nothing and opens nothing for it.
TEST_F(P2PForms, TheCameraDialogAsksACameraDeletedMeanwhileNothing) {
  // The moment at which the record goes: before the button is pressed, while the confirmation is
  // asked, or while the busy window of the exchange opens.
  enum When { beforeTheClick, inTheQuestion, inTheBusyWindow };
  struct Case {
    const char* what;
    When when;
    // Opens the page that holds the button and clicks it. The clicks run to their end before press
    // returns, including questions and waits.
    std::function<void(TfrmP2PSetup&)> press;
  } cases[] = {
      {"Getting", beforeTheClick,
       [](TfrmP2PSetup& d) {
         QTest::mouseClick(d.ImgBtnParam, Qt::LeftButton);
         QTest::mouseClick(d.imgbtnPTZGet, Qt::LeftButton);
       }},
      {"Setting", beforeTheClick,
       [](TfrmP2PSetup& d) {
         QTest::mouseClick(d.ImgBtnParam, Qt::LeftButton);
         QTest::mouseClick(d.imgbtnPTZOK, Qt::LeftButton);
       }},
      {"time zone", beforeTheClick,
       [](TfrmP2PSetup& d) {
         QTest::mouseClick(d.ImgBtnTime, Qt::LeftButton);
         d.cbbTimezone->setCurrentIndex(2);
         QTest::mouseClick(d.btnTimeSet, Qt::LeftButton);
       }},
      {"To PC time", beforeTheClick,
       [](TfrmP2PSetup& d) {
         QTest::mouseClick(d.ImgBtnTime, Qt::LeftButton);
         QTest::mouseClick(d.imgbtnSyncTime, Qt::LeftButton);
       }},
      {"Wi-Fi search", inTheBusyWindow,
       [](TfrmP2PSetup& d) {
         QTest::mouseClick(d.ImgBtnWifi, Qt::LeftButton);
         QTest::mouseClick(d.btnSearch, Qt::LeftButton);
       }},
      {"Format SD", inTheQuestion,
       [](TfrmP2PSetup& d) {
         QTest::mouseClick(d.ImgBtnParam, Qt::LeftButton);
         QTest::mouseClick(d.ImgBtnSDCard, Qt::LeftButton);
         QTest::mouseClick(d.imgbtnFormatSD, Qt::LeftButton);
       }},
      {"Format SD", inTheBusyWindow,
       [](TfrmP2PSetup& d) {
         QTest::mouseClick(d.ImgBtnParam, Qt::LeftButton);
         QTest::mouseClick(d.ImgBtnSDCard, Qt::LeftButton);
         QTest::mouseClick(d.imgbtnFormatSD, Qt::LeftButton);
       }},
      {"E-Mail setting", beforeTheClick,
       [](TfrmP2PSetup& d) {
         QTest::mouseClick(d.ImgBtnAlarm, Qt::LeftButton);
         QTest::mouseClick(d.imgbtnMail, Qt::LeftButton);
       }},
      {"SD player", beforeTheClick,
       [](TfrmP2PSetup& d) {
         QTest::mouseClick(d.ImgBtnParam, Qt::LeftButton);
         QTest::mouseClick(d.ImgBtnSDCard, Qt::LeftButton);
         QTest::mouseClick(d.imgbtnPlayer, Qt::LeftButton);
       }},
  };
  int opened = 0;
  // Counts each modal dialog and reports it as cancelled. The SD player adds to the same counter,
  // so 0 below means that neither opened.
  TfrmAllSetup::ExecModal = [&](QDialog&) { return ++opened, int(QDialog::Rejected); };
  TfrmP2PSetup::OpenSdPlayer = [&](QWidget*, const std::string&, const std::string&) { ++opened; };
  int n = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what + std::string(c.when == beforeTheClick ? " before" : " inside"));
    // Gives a new UID of twenty characters for each case: the first is VSTMGONE000000000001. A
    // record of an earlier case can therefore not be found in its place.
    const std::string uid = compat::Format("VSTMGONE%012d", ++n);
    TNetDVR* record = devices->GetLayer(0)->AddDevice();
    record->DeviceName = "Porch";
    record->Host = uid;
    ScriptedCamera cam;
    // As the main window hands it over: found by its UID while its record lives.
    TfrmP2PSetup dialog;
    dialog.AddMode = false;
    dialog.Manager = devices.get();
    dialog.Camera = {uid, "Porch", [&](const std::string& id) -> TNetDVRBase* {
                       // Asks the device list at every call, so the answer turns to null as soon
                       // as the record is deleted, while the adapter itself still exists and can
                       // show whether it was asked.
                       return devices->FindDevice(id, 0) ? &cam : nullptr;
                     }};
    dialog.show();
    const auto remove = [&] { devices->GetLayer(0)->DeleteDevice(devices->FindDevice(uid, 0)); };
    // Answers yes even when it has just deleted the camera. The format would go ahead if the
    // dialog did not look for its camera again after the question.
    TfrmAllSetup::Confirm = [&](const std::string&, int, int) {
      if (c.when == inTheQuestion) remove();
      return IDYES;
    };
    if (c.when == beforeTheClick) remove();
    // Watches in every case but deletes only in those meant for the busy window, so the record is
    // removed once.
    OnBusyWindow busy([&] {
      if (c.when == inTheBusyWindow) remove();
    });
    told.clear();
    c.press(dialog);
    // Proves that the deletion took place. If the question or the busy window never came, the case
    // stops here and does not go on to the checks below.
    ASSERT_EQ(devices->FindDevice(uid, 0), nullptr);
    // Compares the whole list, so the message must come exactly once and with no other beside it.
    EXPECT_EQ(told, std::vector<std::string>{"Porch was deleted in another window."});
    EXPECT_TRUE(cam.sent.empty()) << "the camera is asked nothing";
    EXPECT_EQ(opened, 0);
    EXPECT_FALSE(dialog.Busy);
    if (c.when == inTheBusyWindow) {
      EXPECT_TRUE(busy.Ran());
      EXPECT_FALSE(WaitForm != nullptr && WaitForm->isVisible()) << "the busy window went";
    }
  }
  // TearDown does not clear this hook, and its lambda refers to a local variable of this test.
  TfrmP2PSetup::OpenSdPlayer = nullptr;
}

// The forms opened beside the dialog and from the tools menu find their
// camera again once their exchange's busy window has let other windows
// work: a camera deleted meanwhile is asked nothing, and its name is told.
TEST_F(P2PForms, TheMailMotionAndWifiFormsAskACameraDeletedInTheirWaitNothing) {
  ScriptedCamera cam;
  cam.SetHost(second->Host);
  cam.DeviceName = "Yard";
  // Looks the camera up in the current device list each time, so it also works after SetUp has
  // made a new one.
  const auto alive = [&](const std::string& host) -> TNetDVRBase* {
    return devices->FindDevice(host, 0) ? &cam : nullptr;
  };
  // Reads the member second when it is called, not when the lambda is made. After SetUp it
  // therefore deletes the new Yard.
  const auto remove = [&] { devices->GetLayer(0)->DeleteDevice(second); };
  {
    SCOPED_TRACE("e-mail form");
    TfrmSMTP form;
    form.Camera = {second->Host, "Yard", alive};
    form.show();
    form.tsSMTP->edMailAddr->setText("kept");
    OnBusyWindow busy(remove);
    QTest::mouseClick(form.tsSMTP->btnGetSmtp, Qt::LeftButton);
    ASSERT_TRUE(busy.Ran());
    EXPECT_EQ(Last(), "Yard was deleted in another window.");
    EXPECT_EQ(form.tsSMTP->edMailAddr->text(), QString("kept")) << "no answer cleared the page";
    told.clear();
    // The camera is already gone at this click. The watcher has run once and does not act again,
    // so the record is not deleted twice.
    QTest::mouseClick(form.tsSMTP->btnSetSMTP, Qt::LeftButton);
    EXPECT_EQ(told, std::vector<std::string>{"Yard was deleted in another window."});
    EXPECT_TRUE(cam.sent.empty());
  }
  // Brings Yard back for the next form. The form before it was closed with its block, so nothing
  // points to the manager that is replaced.
  SetUp();
  cam.sent.clear();
  {
    SCOPED_TRACE("motion form");
    TfrmMotion form(devices.get(), [&](const TNetDVR* d) { return alive(d->Host); });
    form.show();
    form.cbbDevices->setCurrentIndex(2);  // Yard's second channel
    const std::string shown = form.cbbDevices->currentText().toStdString();
    OnBusyWindow busy(remove);
    QTest::mouseClick(form.btnGetDetect, Qt::LeftButton);
    ASSERT_TRUE(busy.Ran());
    EXPECT_EQ(Last(), shown + " was deleted in another window.");
    EXPECT_TRUE(cam.sent.empty());
    EXPECT_EQ(form.cbbDevices->count(), 1) << "the list shows what is left";
    EXPECT_FALSE(form.Busy);
  }
  SetUp();
  cam.sent.clear();
  {
    SCOPED_TRACE("Wi-Fi form");
    ScriptedCamera door;
    door.SetHost(first->Host);
    door.DeviceName = "Door";
    // Finds the camera by its address alone and ignores the port. Both adapters outlive the form,
    // so only the missing record makes a camera count as deleted.
    TfrmWifi form({&door, &cam}, [&](const std::string& host, WORD) -> TNetDVRBase* {
      return !devices->FindDevice(host, 0) ? nullptr : host == first->Host ? &door : &cam;
    });
    form.show();
    form.cbbDevices->setCurrentIndex(1);
    OnBusyWindow busy(remove);
    QTest::mouseClick(form.btnSearch, Qt::LeftButton);
    ASSERT_TRUE(busy.Ran());
    EXPECT_EQ(Last(), "Yard was deleted in another window.");
    EXPECT_TRUE(cam.sent.empty());
    ASSERT_EQ(form.cbbDevices->count(), 1) << "the entry of the camera that went is taken out";
    EXPECT_EQ(form.cbbDevices->itemText(0), QString("Door"));
    EXPECT_EQ(form.cbbDevices->currentIndex(), -1);
    // The camera left goes on working; one deleted while the form waits for
    // the operator is told at Set and asked nothing.
    form.cbbDevices->setCurrentIndex(0);
    // Now the second entry's fate meets the first: Door is deleted with no exchange running, and
    // the next click has to notice it.
    devices->GetLayer(0)->DeleteDevice(first);
    told.clear();
    QTest::mouseClick(form.btnSet, Qt::LeftButton);
    EXPECT_EQ(told, std::vector<std::string>{"Door was deleted in another window."});
    EXPECT_TRUE(door.sent.empty());
    EXPECT_EQ(form.cbbDevices->count(), 0);
  }
}

// The password form of the dialog changes the password of the camera it is
// for; a camera deleted before OK is asked nothing, and one deleted while
// the change waits gives no record the new password.
TEST_F(P2PForms, APasswordChangeOfACameraDeletedMeanwhileReachesNoRecord) {
  for (const bool duringTheWait : {false, true}) {
    SCOPED_TRACE(duringTheWait ? "during the wait" : "before OK");
    // Gives each round its own Yard, because the round before has deleted it.
    SetUp();
    ScriptedCamera cam;
    // The camera would accept the change, so only the deletion can keep the new password from
    // being handed on.
    cam.Answer(ipcam::IOTYPE_USER_IPCAM_SETPASSWORD_REQ, {0}, 8);
    TfrmChangePwd form;
    form.UID = second->Host;
    form.Camera = {second->Host, "Yard", [&](const std::string& uid) -> TNetDVRBase* {
                     return devices->FindDevice(uid, 0) ? &cam : nullptr;
                   }};
    bool changed = false;
    form.OnChanged = [&](TfrmChangePwd*) { changed = true; };
    form.show();
    form.edtOld->setText("old");
    form.edtNew->setText("new");
    form.edtNewMore->setText("new");
    const auto remove = [&] { devices->GetLayer(0)->DeleteDevice(second); };
    if (!duringTheWait) remove();
    // Deletes the camera once the busy window is visible. In the round before OK the condition
    // stays false, because the record is gone by then and must not be deleted again.
    testsupport::InsideLoop inside([&] { return duringTheWait && WaitForm != nullptr && WaitForm->isVisible(); },
                                   remove);
    told.clear();
    QTest::mouseClick(form.btnOK, Qt::LeftButton);
    EXPECT_EQ(inside.Ran(), duringTheWait);
    EXPECT_EQ(told, std::vector<std::string>{"Yard was deleted in another window."});
    EXPECT_FALSE(changed) << "no record takes the new password";
    // Before OK nothing may be sent. During the wait the request is already out when the camera
    // goes, so it is found here although no record takes the password.
    EXPECT_EQ(cam.Sent(ipcam::IOTYPE_USER_IPCAM_SETPASSWORD_REQ), duringTheWait);
    EXPECT_FALSE(WaitForm != nullptr && WaitForm->isVisible());
  }
}

TEST_F(P2PForms, TheMotionFormListsChannelsAndMapsLevels) {
  ScriptedCamera cam;
  // Only Yard has an adapter. The lookup compares the device pointer and gives null for Door.
  TfrmMotion form(devices.get(), [&](const TNetDVR* d) -> TNetDVRBase* { return d == second ? &cam : nullptr; });
  form.show();
  ASSERT_EQ(form.cbbDevices->count(), 5);
  // Door takes entry 0, so Yard's entries 1 to 4 stand for its channels 0 to 3.
  for (int entry = 1; entry <= 4; ++entry) EXPECT_EQ(form.ChannelOfEntry(second, entry), entry - 1);
  EXPECT_EQ(form.ChannelOfEntry(first, 0), 0);

  // No entry is chosen when the form opens, so the first click only asks for a camera.
  QTest::mouseClick(form.btnGetDetect, Qt::LeftButton);
  EXPECT_EQ(Last(), "Please select a camera!");
  form.cbbDevices->setCurrentIndex(3);  // Yard, channel 2
  const std::pair<int, const char*> levels[] = {{100, "Max"}, {10, "Close"}, {60, "Middle"}};
  for (const auto& [value, word] : levels) {
    // The first word is the channel, which must match the entry's channel 2, and the second is the
    // level that the list has to name.
    cam.Answer(ipcam::IOTYPE_USER_IPCAM_GETMOTIONDETECT_REQ, {2, value}, 8);
    QTest::mouseClick(form.btnGetDetect, Qt::LeftButton);
    EXPECT_EQ(form.cbbMotiondetect->currentText().toStdString(), word) << value;
  }
  cam.Answer(ipcam::IOTYPE_USER_IPCAM_GETMOTIONDETECT_REQ, {2, 250}, 8);
  told.clear();
  QTest::mouseClick(form.btnGetDetect, Qt::LeftButton);
  EXPECT_EQ(form.cbbMotiondetect->currentIndex(), -1) << "a value beyond the levels names none";
  EXPECT_EQ(Last(), "Get Failed!");

  // The fourth choice is sent as 75. The request has two words, the channel at byte 0 and the
  // level at byte 4.
  form.cbbMotiondetect->setCurrentIndex(3);
  cam.Answer(ipcam::IOTYPE_USER_IPCAM_SETMOTIONDETECT_REQ, {0}, 8);
  QTest::mouseClick(form.btnSetDetect, Qt::LeftButton);
  const auto& set = cam.Last(ipcam::IOTYPE_USER_IPCAM_SETMOTIONDETECT_REQ);
  ASSERT_EQ(set.size(), 8u);
  EXPECT_EQ(set[0], 2) << "the channel of the entry";
  EXPECT_EQ(set[4], 75) << "High";

  // The e-mail page: security is never shown here, and the camera's own value goes back.
  std::vector<std::uint8_t> mail(268, 0);
  // Byte 200 holds the security setting. This page has no way to show it, so it reads the camera's
  // settings before writing and must send the 3 back unchanged.
  mail[200] = 3;
  cam.replies[ipcam::IOTYPE_USER_IPCAM_GET_SMTP_REQ + 1] = mail;
  cam.Answer(ipcam::IOTYPE_USER_IPCAM_SET_SMTP_REQ, {0}, 8);
  form.tsSMTP->edMailAddr->setText("smtp.example.org");
  QTest::mouseClick(form.tsSMTP->btnSetSMTP, Qt::LeftButton);
  EXPECT_TRUE(cam.Sent(ipcam::IOTYPE_USER_IPCAM_GET_SMTP_REQ)) << "read first";
  EXPECT_EQ(cam.Last(ipcam::IOTYPE_USER_IPCAM_SET_SMTP_REQ)[200], 3);
  EXPECT_EQ(Last(), "Set successfully!");

  // An FTP answer for another channel clears the page.
  form.tsFTP->edIP->setText("keep");
  // The answer names channel 1 while the chosen entry is channel 2, so its contents must not be
  // shown as this channel's settings.
  cam.Answer(ipcam::IOTYPE_USER_IPCAM_GET_FTP_REQ, {1}, 376);
  QTest::mouseClick(form.tsFTP->btnGetFTP, Qt::LeftButton);
  EXPECT_EQ(form.tsFTP->edIP->text(), QString());
  EXPECT_EQ(form.tsFTP->seFTPPort->value(), 0);
  EXPECT_TRUE(form.tsFTP->rbClose->isChecked());
  EXPECT_EQ(Last(), "Get Failed!");
}

TEST_F(P2PForms, TheMailFormShowsTheProtocolTheCameraUses) {
  ScriptedCamera cam;
  TfrmSMTP form;
  form.Camera = Always(&cam);
  // Page 0 is the e-mail page; page 1 is the FTP page.
  form.Page = 0;
  form.show();
  std::vector<std::uint8_t> mail(268, 0);
  // The port is stored low byte first: 0xD1 is 209, and 0x01 in the next byte adds 256, which
  // gives 465.
  mail[196] = 0xD1;
  mail[197] = 0x01;  // port 465
  mail[200] = 3;
  const std::string server = "smtp.example.org";
  // The server name starts at byte 132, and the zeros after it end the text.
  std::copy(server.begin(), server.end(), mail.begin() + 132);
  cam.replies[ipcam::IOTYPE_USER_IPCAM_GET_SMTP_REQ + 1] = mail;
  QTest::mouseClick(form.tsSMTP->btnGetSmtp, Qt::LeftButton);
  EXPECT_EQ(form.tsSMTP->cbbtls->currentText(), QString("SSL"));
  EXPECT_EQ(form.tsSMTP->seMailPort->value(), 465);
  EXPECT_EQ(form.tsSMTP->edMailAddr->text().toStdString(), server);
  // Here the operator can choose the security. The camera still answers 3, so the 1 found below
  // comes from the list and not from the settings read.
  form.tsSMTP->cbbtls->setCurrentIndex(1);
  cam.Answer(ipcam::IOTYPE_USER_IPCAM_SET_SMTP_REQ, {0}, 8);
  QTest::mouseClick(form.tsSMTP->btnSetSMTP, Qt::LeftButton);
  EXPECT_EQ(cam.Last(ipcam::IOTYPE_USER_IPCAM_SET_SMTP_REQ)[200], 1);
}

TEST_F(P2PForms, TheWifiFormFillsItsEditsFromARowAndChecksThePasswordsTrimmed) {
  ScriptedCamera cam;
  cam.DeviceName = "Cam";
  TfrmWifi form({&cam}, [&](const std::string&, WORD) -> TNetDVRBase* { return &cam; });
  form.show();
  // The click on a row further down needs real positions, which the list has once the window is
  // laid out and on screen.
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&form));
  form.cbbDevices->setCurrentIndex(0);
  std::vector<std::uint8_t> list(1012, 0);
  // The answer starts with the number of networks, and the first entry begins at byte 4 with its
  // name. Within the entry byte 32 is the mode, shown as "P2P" for 2, and byte 33 the security,
  // shown as "WPA_PSK_AES" for 8.
  list[0] = 1;
  const std::string ssid = "Office";
  std::copy(ssid.begin(), ssid.end(), list.begin() + 4);
  list[4 + 32] = 2;
  list[4 + 33] = 8;
  list[4 + 34] = 70;
  cam.replies[ipcam::IOTYPE_USER_IPCAM_LISTWIFIAP_REQ + 1] = list;
  QTest::mouseClick(form.btnSearch, Qt::LeftButton);
  ASSERT_EQ(form.lvWifi->topLevelItemCount(), 1);
  EXPECT_EQ(form.lvWifi->topLevelItem(0)->text(2), QString("P2P"));
  EXPECT_EQ(form.lvWifi->topLevelItem(0)->text(3), QString("WPA_PSK_AES"));
  // The row's rectangle is given in the coordinates of the viewport, so the click goes to the
  // viewport and not to the list widget.
  const QRect rowRect = form.lvWifi->visualItemRect(form.lvWifi->topLevelItem(0));
  QTest::mouseClick(form.lvWifi->viewport(), Qt::LeftButton, {}, QPoint(20, rowRect.center().y()));
  EXPECT_EQ(form.edtSSID->text(), QString("Office"));
  EXPECT_EQ(form.cbbMode->currentText(), QString("P2P"));
  EXPECT_EQ(form.cbbSecurity->currentText(), QString("WPA_PSK_AES"));

  // The two texts differ only in a trailing space and count as the same password. The first is
  // sent with its space, as the byte after the 'a' shows.
  form.edtPassword->setText("a ");
  form.edtConfirmPwd->setText("a");
  cam.Answer(ipcam::IOTYPE_USER_IPCAM_SETWIFI_REQ, {0}, 8);
  QTest::mouseClick(form.btnSet, Qt::LeftButton);
  const auto& join = cam.Last(ipcam::IOTYPE_USER_IPCAM_SETWIFI_REQ);
  ASSERT_EQ(join.size(), 76u);
  EXPECT_EQ(join[32], 'a');
  EXPECT_EQ(join[33], ' ') << "the password as typed";
  EXPECT_EQ(join[64], 2);
  EXPECT_EQ(join[65], 8);

  // With nothing chosen in the lists the request still goes out, with 0 for the mode and 255 for
  // the security.
  form.cbbMode->setCurrentIndex(-1);
  form.cbbSecurity->setCurrentIndex(-1);
  QTest::mouseClick(form.btnSet, Qt::LeftButton);
  EXPECT_EQ(cam.Last(ipcam::IOTYPE_USER_IPCAM_SETWIFI_REQ)[64], 0);
  EXPECT_EQ(cam.Last(ipcam::IOTYPE_USER_IPCAM_SETWIFI_REQ)[65], 255);
  // Differs from the other text even after trimming, so the form refuses it.
  form.edtConfirmPwd->setText("b");
  QTest::mouseClick(form.btnSet, Qt::LeftButton);
  EXPECT_EQ(Last(), "The passwords are not the same!");
}

TEST_F(P2PForms, TheLanListSkipsRepeatedUidsSortsAsTextAndOpensPagesOnlyForAddresses) {
  std::vector<QUrl> opened;
  TfrmLANSearch::OpenUrl = [&](const QUrl& url) { opened.push_back(url); };
  // Scripts fourteen records: twelve numbered cameras, the first UID again under another address,
  // and Yard, which the device list already has. The repeated one gets no row, so thirteen rows
  // are expected.
  TfrmLANSearch::MakeSearchAdapter = [] {
    auto cam = std::make_unique<ScriptedCamera>();
    for (int i = 1; i <= 12; ++i)
      cam->found.push_back(LanRecord("VSTMFOUND" + std::string(i < 10 ? "0" : "") + std::to_string(i) + "000000000",
                                     i == 3 ? "10.0.0.3/evil" : "127.0.1." + std::to_string(i)));
    cam->found.push_back(LanRecord("VSTMFOUND01000000000", "127.0.1.99"));  // the same UID again
    cam->found.push_back(LanRecord("VSTMYARD000000000001", "127.0.1.50"));
    return std::unique_ptr<TNetDVRBase>(std::move(cam));
  };
  TfrmLANSearch form;
  form.Manager = devices.get();
  std::string chosen;
  form.OnChosen = [&](TfrmLANSearch*, const std::string& uid) { chosen = uid; };
  form.resize(640, 400);
  form.show();
  ASSERT_EQ(form.lvDVRInfo->topLevelItemCount(), 13);
  // The found number is sorted as text: 1, 10, 11, 12, 14, 2. Yard has 14 because the skipped
  // record still used up number 13. Its UID has no digits at the place compared below, so the last
  // entry is checked separately.
  const char* order[] = {"01", "10", "11", "12", "14"};
  for (int i = 0; i < 5; ++i) {
    EXPECT_EQ(form.lvDVRInfo->topLevelItem(i)->text(0), QString::number(i + 1));
    const std::string uid = form.lvDVRInfo->topLevelItem(i)->text(1).toStdString();
    if (i < 4) {
      // The two digits after the nine letters of "VSTMFOUND" tell the cameras apart.
      EXPECT_EQ(uid.substr(9, 2), order[i]) << i;
    }
  }
  EXPECT_EQ(form.lvDVRInfo->topLevelItem(4)->text(1), QString("VSTMYARD000000000001")) << "number 14 sorts before 2";
  EXPECT_EQ(form.lvDVRInfo->topLevelItem(4)->text(4), QString("Yard"));

  // Yard's UID is already in the device list, so OK reports that and hands nothing to OnChosen.
  form.lvDVRInfo->setCurrentItem(form.lvDVRInfo->topLevelItem(4));
  QTest::mouseClick(form.btnOK, Qt::LeftButton);
  EXPECT_EQ(Last(), "Device is exsit!");
  EXPECT_TRUE(chosen.empty());

  // Clicks a cell by position: the widths of the columns before it are added up, and 5 more pixels
  // lead into the cell. Row heights come from the list itself.
  auto release = [&](int row, int column) {
    QTreeWidgetItem* item = form.lvDVRInfo->topLevelItem(row);
    QRect r = form.lvDVRInfo->visualItemRect(item);
    int x = 0;
    for (int c = 0; c < column; ++c) x += form.lvDVRInfo->header()->sectionSize(c);
    QTest::mouseClick(form.lvDVRInfo->viewport(), Qt::LeftButton, {}, QPoint(x + 5, r.center().y()));
  };
  release(0, 5);
  ASSERT_EQ(opened.size(), 1u);
  EXPECT_EQ(opened[0].toString(), QString("http://127.0.1.1:443/web/admin.html"));
  release(0, 2);
  EXPECT_EQ(opened.size(), 1u) << "the address cell opens nothing";
  // The row is looked up by its address text, so the test does not depend on where the sorting
  // puts it. The search ends because the third camera is in the list.
  int evil = 0;
  while (!form.lvDVRInfo->topLevelItem(evil)->text(2).contains("evil")) ++evil;
  release(evil, 5);
  EXPECT_EQ(opened.size(), 1u) << "no page for a text that is no dotted address";

  // The first row's camera is not in the device list, so the same button now passes its UID on.
  form.lvDVRInfo->setCurrentItem(form.lvDVRInfo->topLevelItem(0));
  QTest::mouseClick(form.btnOK, Qt::LeftButton);
  EXPECT_EQ(chosen, "VSTMFOUND01000000000");
  // TearDown does not clear these two static hooks, so the test does it itself; OpenUrl refers to
  // a local variable.
  TfrmLANSearch::MakeSearchAdapter = nullptr;
  TfrmLANSearch::OpenUrl = nullptr;
}

// The form has no camera here and makes its own adapter. It has to log in, change the password,
// log out and free the adapter, even when the camera refuses the change.
TEST_F(P2PForms, APasswordChangeWithoutAnAdapterLogsInForItAndFreesThatAdapter) {
  bool freed = false;
  std::vector<int> timeouts;
  std::vector<bool> activations;
  std::string user, password;
  TfrmChangePwd::MakeAdapter = [&] {
    auto cam = std::make_unique<ScriptedCamera>();
    // Not logged in yet, so the form must activate it first. The pointers set next bring its
    // records out, since the form owns the adapter and frees it.
    cam->Active = false;
    cam->freed = &freed;
    cam->timeoutsSeen = &timeouts;
    cam->activationsSeen = &activations;
    cam->Answer(ipcam::IOTYPE_USER_IPCAM_SETPASSWORD_REQ, {1}, 8);  // refused
    return std::unique_ptr<TNetDVRBase>(std::move(cam));
  };
  TfrmChangePwd form;
  form.UID = "VSTMABCDEFGHIJKLMNOP";
  bool changed = false;
  form.OnChanged = [&](TfrmChangePwd*) { changed = true; };
  form.show();
  EXPECT_TRUE(form.lblpwd->text().contains("\"kestr\""));
  form.edtOld->setText("old");
  form.edtNew->setText("new");
  form.edtNewMore->setText("new ");
  QTest::mouseClick(form.btnOK, Qt::LeftButton);
  EXPECT_TRUE(freed);
  // The longer timeout is set for the exchange and 5000 is put back after it; the login is
  // likewise undone. The parentheses keep the macro from splitting the list at its comma.
  EXPECT_EQ(timeouts, (std::vector<int>{8000, 5000}));
  EXPECT_EQ(activations, (std::vector<bool>{true, false}));
  EXPECT_FALSE(form.Succeeded);
  EXPECT_FALSE(changed);
  EXPECT_EQ(Last(), "Set Failed!");

  // Differs after trimming, unlike "new " above, so the passwords are compared before anything
  // else is told.
  form.edtNewMore->setText("other");
  QTest::mouseClick(form.btnOK, Qt::LeftButton);
  EXPECT_EQ(Last(), "The passwords are not the same!");
  TfrmChangePwd::MakeAdapter = nullptr;
}

// Saves pictures of the forms for a person to look at and checks nothing in them.
TEST_F(P2PForms, Screenshots) {
  std::filesystem::create_directories(VISTAMON_SCREENSHOT_DIR);
  auto shot = [](QWidget& w, const std::string& name) {
    // Lets the event loop run for a moment so that the window is laid out and painted before it is
    // captured.
    QTest::qWait(30);
    w.grab().save(QString::fromStdString(std::string(VISTAMON_SCREENSHOT_DIR) + "/p2p_" + name + ".png"));
  };
  ScriptedCamera cam;
  TfrmP2PSetup dialog;
  dialog.AddMode = false;
  dialog.Camera = Always(&cam);
  dialog.edtCamName->setText("Yard");
  dialog.edtUID->setText("VSTMYARD000000000001");
  dialog.show();
  // Names and buttons belong together by position, so both arrays must keep the same order and
  // length.
  const char* pages[] = {"uid", "record", "alarm", "wifi", "time"};
  QPushButton* buttons[] = {dialog.imgbtnUID, dialog.ImgBtnRecord, dialog.ImgBtnAlarm, dialog.ImgBtnWifi,
                            dialog.ImgBtnTime};
  for (int i = 0; i < 5; ++i) {
    QTest::mouseClick(buttons[i], Qt::LeftButton);
    shot(dialog, std::string("dialog_") + pages[i]);
  }
  // The five pages below lie inside the parameter page, which must be opened before their buttons
  // can be clicked.
  QTest::mouseClick(dialog.ImgBtnParam, Qt::LeftButton);
  const char* params[] = {"ptz", "network", "sdcard", "power", "video"};
  QPushButton* paramButtons[] = {dialog.imgbtnPTZ, dialog.ImgBtnNet, dialog.ImgBtnSDCard, dialog.ImgBtnPower,
                                 dialog.ImgBtnQuality};
  for (int i = 0; i < 5; ++i) {
    QTest::mouseClick(paramButtons[i], Qt::LeftButton);
    shot(dialog, std::string("dialog_param_") + params[i]);
  }
  TfrmSMTP mail;
  mail.show();
  shot(mail, "smtp_mail");
  // The form is hidden and shown again after the change, so that it opens on the FTP page.
  mail.Page = 1;
  mail.hide();
  mail.show();
  shot(mail, "smtp_ftp");
  // The empty lookup is enough because no button of this form is clicked here; the same holds for
  // the Wi-Fi form below.
  TfrmMotion motion(devices.get(), {});
  motion.show();
  shot(motion, "motion");
  TfrmWifi wifi({&cam}, {});
  wifi.show();
  shot(wifi, "wifi");
  TfrmChangePwd password;
  password.resize(420, 240);
  password.show();
  shot(password, "change_password");
}

}  // namespace
