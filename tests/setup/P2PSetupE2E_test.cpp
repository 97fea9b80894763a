// The P2P camera forms against an emulated camera through the P2P adapter:
// Wi-Fi, motion and e-mail set from the forms read back from the camera,
// and a password changed from the dialog is the one the next login needs.
#include <gtest/gtest.h>

#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QTest>
#include <QTreeWidget>

#include "core/Device.h"
#include "core/IotcNetDVRCore.h"
#include "core/IpcamMessages.h"
#include "setup/P2PPages.h"
#include "setup/unChangePwd.h"
#include "setup/unMotion.h"
#include "setup/unP2PSetup.h"
#include "setup/unSMTP.h"
#include "tests/support/EmulatedDevices.h"
#include "tests/support/QtApp.h"
#include "tests/support/ScratchFolder.h"

namespace {

// Drives the P2P setup, motion, e-mail and password forms with real clicks against emulated
// cameras. The fixture starts the emulator, logs an adapter in and enters the camera in a device
// list. The forms reach the adapter through lookup callbacks, and the balloon hook collects in
// `told` what they tell the user. The tests then compare the forms with the settings held by the
// emulated camera itself, so a success message alone does not pass.
constexpr const char* kUid = "VSTMFORMS00000000001";

class P2PSetupE2E : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { testsupport::WidgetApp(); }
  void SetUp() override {
    // The hook is shared by the forms and captures this fixture, so TearDown must clear it before
    // the fixture dies.
    P2PBalloonHook = [this](const std::string& text, QWidget*) { told.push_back(text); };
    ASSERT_TRUE(emulated.StartP2PDirectory());
    ASSERT_TRUE(TIotcNetDVR::Init());
    devemu::DeviceConfig c;
    c.channels = 1;
    camera = emulated.AddP2P(kUid, c);
    // LogIn(password) dereferences `camera`, so a failed AddP2P has to end SetUp here.
    ASSERT_NE(camera, nullptr);
    adapter = LogIn(c.password);
    ASSERT_NE(adapter, nullptr);
    adapter->SetCommandTimeout(3000);
    devices = std::make_unique<TDeviceManager>(scratch.Path + "DevData.xml");
    record = devices->AddLayer(true)->AddDevice();
    record->DeviceName = "Porch";
    // Camera() looks the record up by UID, so Host has to hold the same string the camera was
    // added under.
    record->Host = kUid;
    record->ChannelCount = 1;
    record->Password = c.password;
  }
  // Also runs when SetUp stopped early, so `adapter` may still be null here. The adapter goes
  // before Cleanup and the emulator last, so that no session outlives the library or the camera it
  // talks to.
  void TearDown() override {
    P2PBalloonHook = nullptr;
    adapter.reset();
    TIotcNetDVR::Cleanup();
    emulated.Stop();
  }
  std::unique_ptr<TIotcNetDVR> LogIn(const std::string& password) { return LogIn(*camera, password); }
  // Returns null when the login leaves the adapter inactive, and the failed adapter is destroyed
  // on return. The password test relies on this to see a refused login.
  static std::unique_ptr<TIotcNetDVR> LogIn(const devemu::Device& device, const std::string& password) {
    auto a = std::make_unique<TIotcNetDVR>();
    testsupport::PointAt(*a, device);
    a->Password = password;
    a->SetActive(true);
    return a->Active ? std::move(a) : nullptr;
  }
  // The camera as the main window hands it to the forms: found by its UID
  // while its record lives.
  TP2PCamera Camera() {
    // The record is looked up on each call, not once, so a form asking after the record was
    // deleted gets null. The pointer is borrowed: the fixture keeps ownership of the adapter.
    return {kUid, "Porch", [this](const std::string& uid) -> TNetDVRBase* {
              return devices->FindDevice(uid, 0) ? adapter.get() : nullptr;
            }};
  }
  std::string Last() const { return told.empty() ? std::string() : told.back(); }

  ScratchFolder scratch;
  testsupport::EmulatedDevices emulated;
  devemu::Device* camera = nullptr;
  std::unique_ptr<TIotcNetDVR> adapter;
  std::unique_ptr<TDeviceManager> devices;
  TNetDVR* record = nullptr;
  std::vector<std::string> told;
};

TEST_F(P2PSetupE2E, WifiMotionAndMailSetFromTheFormsReadBackFromTheCamera) {
  TfrmP2PSetup dialog;
  dialog.AddMode = false;
  dialog.Camera = Camera();
  dialog.Manager = devices.get();
  dialog.resize(640, 480);
  dialog.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&dialog));
  QTest::mouseClick(dialog.ImgBtnWifi, Qt::LeftButton);
  QTest::mouseClick(dialog.btnSearch, Qt::LeftButton);
  // Row 1 is picked below, so the search must have listed at least two networks.
  ASSERT_GE(dialog.lvWifi->topLevelItemCount(), 2);
  QTreeWidgetItem* lab = dialog.lvWifi->topLevelItem(1);
  // visualItemRect is in viewport coordinates, so the click goes to the viewport and not to the
  // tree widget.
  QTest::mouseClick(dialog.lvWifi->viewport(), Qt::LeftButton, {},
                    QPoint(10, dialog.lvWifi->visualItemRect(lab).center().y()));
  dialog.edtwifipwd->setText("lab-secret");
  QTest::mouseClick(dialog.btnWifiOK, Qt::LeftButton);
  EXPECT_EQ(Last(), "Set successfully!");
  EXPECT_EQ(camera->P2P()->Settings().wifiPassword, "lab-secret");
  EXPECT_EQ(lab->text(2).toStdString(), "Current");
  QTest::mouseClick(dialog.btnSearch, Qt::LeftButton);
  // The row is fetched anew after the second search instead of reusing `lab`, which came from the
  // first list.
  EXPECT_EQ(dialog.lvWifi->topLevelItem(1)->text(2).toStdString(), "Current") << "the camera reports it joined";

  TfrmMotion motion(devices.get(), [&](const TNetDVR*) -> TNetDVRBase* { return adapter.get(); });
  motion.show();
  motion.cbbDevices->setCurrentIndex(0);
  // Entry 3 of the list is stored on the camera as 75, and reading 75 back must select entry 3
  // again.
  motion.cbbMotiondetect->setCurrentIndex(3);
  QTest::mouseClick(motion.btnSetDetect, Qt::LeftButton);
  EXPECT_EQ(Last(), "Set successfully!");
  EXPECT_EQ(camera->P2P()->Settings().motion[0], 75);
  // With the selection cleared, entry 3 can only come back through the Get click.
  motion.cbbMotiondetect->setCurrentIndex(-1);
  QTest::mouseClick(motion.btnGetDetect, Qt::LeftButton);
  EXPECT_EQ(motion.cbbMotiondetect->currentIndex(), 3);

  TfrmSMTP mail;
  mail.Camera = Camera();
  mail.show();
  mail.tsSMTP->edMailAddr->setText("smtp.example.org");
  mail.tsSMTP->seMailPort->setValue(587);
  mail.tsSMTP->cbbtls->setCurrentIndex(2);
  mail.tsSMTP->edMailRecvAddr->setText("ops@example.org");
  QTest::mouseClick(mail.tsSMTP->btnSetSMTP, Qt::LeftButton);
  EXPECT_EQ(Last(), "Set successfully!");
  // A copy taken after the set, so the three checks look at one state of the camera.
  const auto kept = camera->P2P()->Settings();
  EXPECT_EQ(kept.mailServer, "smtp.example.org");
  EXPECT_EQ(kept.mailPort, 587);
  EXPECT_EQ(kept.mailSecurity, 2);
  QTest::mouseClick(mail.tsSMTP->btnTestMail, Qt::LeftButton);
  EXPECT_EQ(Last(), "Send successfully!");
}

// Gives two cameras different mail security, loads the first one's mail into the motion form, then
// saves to the second without reading it first. Security left over from the first camera would
// show up as 0 instead of 3.
TEST_F(P2PSetupE2E, TheMotionFormSendsEachCameraItsOwnMailSecurity) {
  // A second camera whose mail goes over SSL, set so from the e-mail form.
  devemu::DeviceConfig c;
  c.channels = 1;
  devemu::Device* yard = emulated.AddP2P("VSTMFORMS00000000002", c);
  ASSERT_NE(yard, nullptr);
  auto yardAdapter = LogIn(*yard, c.password);
  ASSERT_NE(yardAdapter, nullptr);
  yardAdapter->SetCommandTimeout(3000);
  // Added to the same layer after the porch camera, which makes it entry 1 of the motion form's
  // device list.
  TNetDVR* yardRecord = devices->GetLayer(0)->AddDevice();
  yardRecord->DeviceName = "Yard";
  yardRecord->Host = "VSTMFORMS00000000002";
  yardRecord->ChannelCount = 1;
  {
    TfrmSMTP mail;
    mail.Camera = {yardRecord->Host, "Yard", [&](const std::string&) -> TNetDVRBase* { return yardAdapter.get(); }};
    mail.show();
    mail.tsSMTP->edMailAddr->setText("smtp.yard.example.org");
    mail.tsSMTP->cbbtls->setCurrentIndex(3);
    QTest::mouseClick(mail.tsSMTP->btnSetSMTP, Qt::LeftButton);
    ASSERT_EQ(yard->P2P()->Settings().mailSecurity, 3);
  }

  // The form reads the porch camera's mail (no security), then sets the yard's.
  TfrmMotion motion(devices.get(), [&](const TNetDVR* d) -> TNetDVRBase* {
    // Records are told apart by address, so each selection in the form reaches its own camera.
    return d == yardRecord ? yardAdapter.get() : adapter.get();
  });
  motion.show();
  ASSERT_EQ(motion.cbbDevices->count(), 2);
  motion.cbbDevices->setCurrentIndex(0);
  QTest::mouseClick(motion.tsSMTP->btnGetSmtp, Qt::LeftButton);
  // No Get follows this switch: the form last read the porch camera, whose security is 0.
  motion.cbbDevices->setCurrentIndex(1);
  motion.tsSMTP->edMailAddr->setText("smtp.new.example.org");
  QTest::mouseClick(motion.tsSMTP->btnSetSMTP, Qt::LeftButton);
  EXPECT_EQ(Last(), "Set successfully!");
  const auto kept = yard->P2P()->Settings();
  EXPECT_EQ(kept.mailServer, "smtp.new.example.org");
  EXPECT_EQ(kept.mailSecurity, 3) << "the yard camera keeps SSL";
  EXPECT_EQ(camera->P2P()->Settings().mailSecurity, 0);
  // Logged out within the test body, while the library is still initialised; TearDown calls
  // Cleanup afterwards.
  yardAdapter.reset();
}

TEST_F(P2PSetupE2E, APasswordChangedFromTheDialogIsTheOneTheNextLoginNeeds) {
  // Copied before the change, because the old password is needed again at the end to prove it is
  // refused.
  const std::string old = camera->Config().password;
  TfrmP2PSetup dialog;
  dialog.AddMode = false;
  dialog.Camera = Camera();
  dialog.Manager = devices.get();
  dialog.edtCamName->setText("Porch");
  dialog.edtUID->setText(kUid);
  dialog.edtPasswd->setText(QString::fromStdString(old));
  std::string stored;
  // Stands in for the main window's save: it keeps the password it is handed, and returning true
  // reports the save as done.
  dialog.OnSave = [&](TfrmP2PSetup*, bool, const std::string&, const std::string&, const std::string& password) {
    stored = password;
    return true;
  };
  dialog.resize(640, 480);
  dialog.show();
  QTest::mouseClick(dialog.lblChangePwd, Qt::LeftButton);
  ASSERT_NE(dialog.ChangePwd(), nullptr);
  EXPECT_EQ(dialog.ChangePwd()->edtOld->text().toStdString(), old);
  dialog.ChangePwd()->edtNew->setText("fresh-pass");
  dialog.ChangePwd()->edtNewMore->setText("fresh-pass");
  QTest::mouseClick(dialog.ChangePwd()->btnOK, Qt::LeftButton);
  EXPECT_TRUE(dialog.ChangePwd()->Succeeded);
  EXPECT_EQ(stored, "fresh-pass") << "the dialog took the new password and saved";
  EXPECT_EQ(dialog.edtPasswd->text().toStdString(), "fresh-pass");
  // Drops the session opened with the old password, so both checks below rest on fresh logins.
  adapter.reset();
  EXPECT_EQ(LogIn(old), nullptr);
  EXPECT_NE(LogIn("fresh-pass"), nullptr);
}

}  // namespace
