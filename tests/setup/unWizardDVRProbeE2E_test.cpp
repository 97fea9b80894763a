// The device dialog's "Get" with the real probe library beside the program,
// against emulated Hik devices on loopback.
#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <filesystem>

#include "components/Spin.h"
#include "core/Device.h"
#include "core/HXNetDVRCore.h"
#include "core/HikNetDVRCore.h"
#include "setup/unWizardDVR.h"
#include "tests/support/EmulatedDevices.h"
#include "tests/support/QtApp.h"
#include "tests/support/ScratchFolder.h"

namespace {

// Each test gets a bare program folder holding the real probe library, a device manager with one
// layer and a shown dialog that is not in edit mode. Tests start their own emulated device, press
// "Get" through the helper below and read the texts gathered in strips and the counts in the
// boxes.
class DeviceProbe : public ::testing::Test {
 protected:
  void SetUp() override {
    std::filesystem::copy_file(DEVMUX_FILE, home.Path + "libDevmux.so");
    // The program's device classes are started, as its device manager starts
    // them: the dialog tells a refused login by a login of its own.
    THikNetDVR::Init();
    dialog = std::make_unique<TfrmDVRDevice>();
    dialog->DeviceMgr = &devices;
    dialog->LayerID = devices.AddLayer(true)->ID;
    // The hook is a static of the dialog class, so SetUp sets it anew to let it write into the
    // current fixture's strips.
    TfrmDVRDevice::MessageStrip = [this](QWidget*, const std::string& text) { strips.push_back(text); };
    dialog->SetEditMode(false);
    dialog->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(dialog.get()));
  }
  void TearDown() override {
    // The dialog goes first, while the device manager it points to and the started device classes
    // still exist.
    dialog.reset();
    emulated.Stop();
    // Only the HX test starts this class, so its Cleanup runs only when that Init succeeded.
    if (hxStarted) THXNetDVR::Cleanup();
    THikNetDVR::Cleanup();
  }

  void Get(int vendorIndex, const devemu::Device& dev, const char* password) {
    Get(vendorIndex, dev.Host(), dev.Port(), password);
  }
  void Get(int vendorIndex, const std::string& host, int port, const char* password) {
    // Dropping the earlier texts lets each expectation see the strips of this press alone.
    strips.clear();
    // The vendor is chosen before the other fields because a vendor change can overwrite the port
    // and empty the password when VendorDefaults is on.
    dialog->cmbVendor->setCurrentIndex(vendorIndex);
    dialog->edIP->setText(QString::fromStdString(host));
    dialog->edPort->setText(QString::number(port));
    dialog->edLogoUser->setText("admin");
    dialog->edLogoPSW->setText(password);
    QTest::mouseClick(dialog->btnGet, Qt::LeftButton);
  }

  QApplication& app = testsupport::WidgetApp();
  BareProgramFolder home;
  TDeviceManager devices{"DevData.xml"};
  std::unique_ptr<TfrmDVRDevice> dialog;
  std::vector<std::string> strips;
  testsupport::EmulatedDevices emulated;
  bool hxStarted = false;
};

TEST_F(DeviceProbe, GetFillsTheCountsOfAHikDevice) {
  devemu::DeviceConfig cfg;
  // Three different counts, 12, 6 and 3, so that two boxes filled the wrong way round would show.
  cfg.channels = 12;
  cfg.alarmIn = 6;
  cfg.alarmOut = 3;
  devemu::Device* dev = emulated.Add(cfg);
  ASSERT_NE(dev, nullptr);
  ASSERT_EQ(dialog->cmbVendor->itemText(0), "hik series");
  Get(0, *dev, "12345");
  EXPECT_EQ(strips, std::vector<std::string>{"Success"});
  EXPECT_EQ(dialog->seCamera->Value(), 12);
  EXPECT_EQ(dialog->seAlarmIn->Value(), 6);
  EXPECT_EQ(dialog->seAlarmOut->Value(), 3);
  EXPECT_TRUE(dialog->btnGet->isEnabled());
}

TEST_F(DeviceProbe, GetTellsAWrongPasswordAnUnreachableDeviceAndAnUnsupportedMake) {
  devemu::Device* dev = emulated.Add({});
  ASSERT_NE(dev, nullptr);
  // A count unlike the default 1 shows that a failed "Get" leaves the box as it was.
  dialog->seCamera->SetValue(3);
  Get(0, *dev, "wrong");
  EXPECT_EQ(strips, std::vector<std::string>{"Access failure, because of The user name or password is wrong."});
  EXPECT_EQ(dialog->seCamera->Value(), 3);
  // Nothing listens on port 1: that device is not online.
  Get(0, dev->Host(), 1, "12345");
  EXPECT_EQ(strips, std::vector<std::string>{"Access failure, because of Not online, make sure the network is normal."});
  ASSERT_EQ(dialog->cmbVendor->itemText(2), "reserved 2(unused)");
  // The password is the right one here, so the refusal comes from the vendor entry and not from
  // the login.
  Get(2, *dev, "12345");
  EXPECT_EQ(strips, std::vector<std::string>{"Access failure, because of Interface not supported."});
  EXPECT_EQ(dialog->seCamera->Value(), 3);
}

TEST_F(DeviceProbe, GetFillsTheCountsOfAnHXDeviceAndTellsAWrongPassword) {
  // The HX device library lies beside the program, as the probe library does.
  std::filesystem::copy_file(HXNET_FILE, home.Path + "libHXNet.so");
  // The assignment inside the assertion is meant: it keeps the result for TearDown, which pairs a
  // successful Init with its Cleanup.
  ASSERT_TRUE(hxStarted = THXNetDVR::Init());
  devemu::DeviceConfig cfg;
  cfg.family = devlink::kFamilyHx;
  cfg.channels = 9;
  cfg.alarmIn = 4;
  cfg.alarmOut = 2;
  devemu::Device* dev = emulated.Add(cfg);
  ASSERT_NE(dev, nullptr);
  ASSERT_EQ(dialog->cmbVendor->itemText(1), "hxv series");
  Get(1, *dev, "12345");
  EXPECT_EQ(strips, std::vector<std::string>{"Success"});
  EXPECT_EQ(dialog->seCamera->Value(), 9);
  EXPECT_EQ(dialog->seAlarmIn->Value(), 4);
  EXPECT_EQ(dialog->seAlarmOut->Value(), 2);
  // The box still holds 9 from the successful "Get"; setting 3 tells an untouched box from one
  // filled again by the refused login.
  dialog->seCamera->SetValue(3);
  Get(1, *dev, "wrong");
  EXPECT_EQ(strips, std::vector<std::string>{"Access failure, because of The user name or password is wrong."});
  EXPECT_EQ(dialog->seCamera->Value(), 3);
  EXPECT_TRUE(dialog->btnGet->isEnabled());
}

}  // namespace
