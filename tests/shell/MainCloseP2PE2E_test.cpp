// Closing the main window while the connection manager logs in a P2P camera
// that does not answer: the close never waits for the camera.
#include <gtest/gtest.h>

#include <QDialog>
#include <QTest>
#include <chrono>
#include <memory>

#include "compat/paths.h"
#include "core/AllDVRMgr.h"
#include "core/Device.h"
#include "core/IotcNetDVRCore.h"
#include "shell/Main.h"
#include "shell/unUserLogin.h"
#include "tests/support/EmulatedDevices.h"
#include "tests/support/MainWindowSupport.h"
#include "tests/support/QtApp.h"
#include "tests/support/ScratchFolder.h"

namespace {

using testsupport::WaitUntil;

constexpr const char* kUid = "VSTMCLOSING000000001";

// A close that waited for the camera would take the rest of its query's 5 s.
// The sanitizers run the program several times slower, on a busy machine a
// close takes more than 2 s there even when it waits for nothing.
#ifdef VISTAMON_SANITIZED
constexpr auto kCloseBound = std::chrono::seconds(4);
#else
constexpr auto kCloseBound = std::chrono::seconds(2);
#endif

class MainCloseP2PE2E : public testsupport::MainWindowOverEmulator {
 protected:
  void SetUp() override {
    MainWindowOverEmulator::SetUp();
    ASSERT_TRUE(emulated.StartP2PDirectory());
  }

  // The device file: the one P2P camera, by its UID.
  void WriteDevices(const devemu::Device& camera) {
    TDeviceManager devices(compat::AppPath() + "DevData.xml");
    TLayer* layer = devices.AddLayer(true);
    layer->Name = "Area";
    testsupport::ListDevice(*layer, camera, "P2P");
    ASSERT_TRUE(devices.DeviceFile()->Save());
  }
};

TEST_F(MainCloseP2PE2E, ClosingWhileACameraThatDoesNotAnswerLogsInTakesUnderTwoSeconds) {
  // The directory knows the camera; it takes the session and then answers
  // nothing, so its log-in would wait out every query.
  devemu::DeviceConfig c;
  c.channels = 1;
  devemu::Device* camera = emulated.AddP2P(kUid, c);
  ASSERT_NE(camera, nullptr);
  camera->SetFaults({.silence = true});
  WriteDevices(*camera);
  ASSERT_TRUE(testsupport::OpenMainWindow(window));
  TNetDVRBase* adapter = window->DVRMgr->FindDVR(kUid, 0);
  ASSERT_NE(dynamic_cast<TIotcNetDVR*>(adapter), nullptr);
  // The connection manager's pass is logging it in.
  ASSERT_TRUE(WaitUntil([&] { return camera->Sessions() > 0; }, 10000));
  QTest::qWait(700);
  EXPECT_FALSE(adapter->Active);
  const auto closing = std::chrono::steady_clock::now();
  window->close();
  window.reset();
  EXPECT_LT(std::chrono::steady_clock::now() - closing, kCloseBound);
}

}  // namespace
