// A recording program to be killed: an emulated four-channel camera on
// loopback, the stream hub and the recording engine over the home folder
// given, and manual recordings of all four channels that are stopped and
// started again every few tens of milliseconds, so that files are begun,
// ended, renamed and dropped all the time. It prints "RECORDING" once the
// four run, then goes on until it is killed (the crash test's SIGKILL).
//
//   record_crash_driver <home folder> <seed>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include <QCoreApplication>

#include "compat/drives.h"
#include "compat/library.h"
#include "compat/paths.h"
#include "core/HikNetDVRCore.h"
#include "core/RecordCore_c.h"
#include "core/StreamCore.h"
#include "core/unDVRDataCore.h"
#include "tests/support/EmulatedDevices.h"

namespace {

constexpr int kChannels = 4;
constexpr BYTE kDriveD = 4;

TNetDVRDirect* OpenManual(TStreamMgr& hub, THikNetDVR& dvr, int channel) {
  auto* r = new TNetDVRDirect;
  r->SetDVR(&dvr, channel, false);
  r->Host = dvr.Host;
  r->Port = dvr.Port;
  r->Channel = channel;
  r->RecordKind = RecordKindHandle;
  hub.AddReader(r);
  hub.OpenReader(r);
  return r;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: record_crash_driver <home> <seed>\n");
    return 2;
  }
  QCoreApplication app(argc, argv);
  // the recordings in the home; the stand-ins lie beside this program
  compat::SetAppPath(std::string(argv[1]) + "/");
  compat::ReloadDriveMap();
  if (std::string(argv[2]) == "rebuild") {
    TRecordCore core(nullptr, nullptr);
    std::printf("%d\n", core.RebuildIndex(0));
    return 0;
  }
  std::mt19937 random(static_cast<unsigned>(std::strtoul(argv[2], nullptr, 10)));

  if (!THikNetDVR::Init()) return 3;
  testsupport::EmulatedDevices emulated;
  devemu::DeviceConfig cfg;
  cfg.channels = kChannels;
  cfg.mainWidth = 176;
  cfg.mainHeight = 144;
  cfg.fps = 15;
  cfg.loopSeconds = 1;
  devemu::Device* device = emulated.AddAt("127.0.0.2", cfg);
  if (device == nullptr) return 4;
  THikNetDVR dvr;
  testsupport::PointAt(dvr, *device);
  dvr.SetActive(true);
  if (!dvr.Active) return 5;
  TStreamMgr hub(nullptr);
  TStreamDVR* mirror = hub.AddDVR(&dvr);
  for (int c = 0; c < kChannels; ++c) mirror->AddChannel(c);
  hub.SetActive(true);

  TRecordCore core(&hub, [&](const std::string& host, WORD port) {
    return host == dvr.Host && port == dvr.Port ? &dvr : nullptr;
  });
  core.LoopWaitMs = 20;
  core.FileMinutes = 1;
  core.CurrentDisk = kDriveD;
  core.SetActive(true);
  TRecordThread& engine = *core.Thread();

  std::vector<TNetDVRDirect*> readers;
  for (int c = 0; c < kChannels; ++c) {
    readers.push_back(OpenManual(hub, dvr, c));
    engine.AddRecord(readers.back());
  }
  std::printf("RECORDING\n");
  std::fflush(stdout);

  std::uniform_int_distribution<int> pause(5, 120);
  std::uniform_int_distribution<int> pick(0, kChannels - 1);
  for (;;) {
    std::this_thread::sleep_for(std::chrono::milliseconds(pause(random)));
    const int c = pick(random);
    engine.RemoveRecord(readers[c]);
    hub.RemoveReader(readers[c]);
    delete readers[c];
    readers[c] = OpenManual(hub, dvr, c);
    engine.AddRecord(readers[c]);
  }
}
