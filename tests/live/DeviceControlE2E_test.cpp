// The device control drop-down against emulated recorders: a ticked device
// deleted from the tree while the batch lets the operator's input in is
// never touched again, and the devices still there are told.
#include "live/wsDeviceControl.h"

#include <gtest/gtest.h>

#include <QTest>
#include <QTimer>
#include <optional>

#include "core/AllDVRMgr.h"
#include "core/Device.h"
#include "core/NetDVRCore.h"
#include "tests/support/EmulatedDevices.h"
#include "tests/support/QtApp.h"
#include "tests/support/ScratchFolder.h"

namespace {

// Each device exists three times here: as an emulated recorder, as an adapter in connections and
// as a record in the tree. Record and adapter have only host and port in common.
TEST(DeviceControlE2E, ATickedDeviceDeletedDuringTheBatchIsSkipped) {
  testsupport::WidgetApp();
  ScratchFolder scratch;
  testsupport::EmulatedDevices emulated;
  std::vector<devemu::Device*> emulatedDevices;
  // Optional so that the connections can be dropped by hand at the end, before the emulator they
  // talk to stops.
  std::optional<TDVRMgr> connections;
  connections.emplace();
  TDeviceManager devices{scratch.Path + "DevData.xml"};
  TLayer* layer = devices.AddLayer(true);
  for (const char* name : {"Gate", "Yard", "Hall"}) {
    devemu::Device* d = emulated.Add();
    ASSERT_NE(d, nullptr);
    emulatedDevices.push_back(d);
    TNetDVRBase* adapter =
        connections->AddDVR(HikTypeCode, 1, [&](TNetDVRBase& a) { testsupport::PointAt(a, *d); });
    TNetDVR* record = layer->AddDevice();
    record->DeviceName = name;
    // Copied from the adapter after PointAt has aimed it at the emulated device, so the record
    // carries the address really in use.
    record->Host = adapter->Host;
    record->Port = adapter->Port;
    record->ChannelCount = 1;
  }

  {
    // The inner block destroys the form before the connections it points to are reset.
    TfrmDeviceControl form(nullptr);
    form.DeviceManager = &devices;
    form.ConnectionManager = &*connections;
    form.HasRight = [](int, int) { return true; };
    std::vector<std::string> operations;
    form.OnOperation = [&](const std::string& text) { operations.push_back(text); };
    form.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&form));
    ASSERT_EQ(form.lvDevice->topLevelItemCount(), 3);
    QTest::mouseClick(form.lbSelectAll, Qt::LeftButton);
    // The first device's wait lets the operator delete the second one.
    QTimer::singleShot(0, &form, [&] { layer->DeleteDevice(layer->GetDevice(1)); });
    // Returns only when the batch is over, which is why Running() can be checked at once.
    QTest::mouseClick(form.lbReboot, Qt::LeftButton);
    EXPECT_FALSE(form.Running());
    EXPECT_EQ(layer->Count(), 2);
    EXPECT_EQ(form.Result(0), "Success");
    // The rows keep their numbers after the deletion: row 1 still stands for Yard and reports the
    // failure, while Hall stays in row 2.
    EXPECT_EQ(form.Result(1), "Fail!");
    EXPECT_EQ(form.Result(2), "Success");
    EXPECT_EQ(operations, (std::vector<std::string>{"Reboot DeviceGateSuccess", "Reboot DeviceHallSuccess"}));
  }
  // The command may reach the recorder after the click returns. Hall comes last in the batch, so
  // once it has its command, an empty list at Yard means that none was sent.
  ASSERT_TRUE(testsupport::WaitUntil([&] { return !emulatedDevices[2]->ControlOps().empty(); }, 5000));
  EXPECT_TRUE(emulatedDevices[1]->ControlOps().empty());
  connections.reset();
  emulated.Stop();
}

}  // namespace
