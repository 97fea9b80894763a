// The vendor device libraries of the prefix calling contract, loaded by
// their Windows names from the program folder, against emulated devices.
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <fstream>
#include <mutex>
#include <string>
#include <vector>

#include "compat/library.h"
#include "compat/messages.h"
#include "compat/videosurface.h"
#include "platform/VendorNet.h"
#include "platform/VendorPlay.h"
#include "standins/devlink/TAStream.h"
#include "tests/support/EmulatedDevices.h"
#include "tests/support/ScratchFolder.h"
#include "tests/support/Wait.h"

using namespace std::chrono_literals;

namespace {

// Reaches the libraries by name at run time: a Library holds one loaded module and finds an entry
// by putting its prefix before the operation's name. One test compares the entries of two
// libraries; the other follows a stream from an emulated device through OnTaData into a Recording,
// from there into a file, and through the player library onto a memory surface. Recording and
// g_fileEnds are what the callbacks share with the waiting test. The stream is closed before its
// bytes are written out, and the file is complete before the player opens it.
struct Library {
  Library(const std::string& dll, std::string prefix) : prefix(std::move(prefix)) {
    module = compat::LoadLibrary(dll);
  }
  void* Find(const std::string& op) const {
    return compat::GetProcAddress(module, (prefix + op).c_str());
  }
  template <typename Fn>
  Fn Get(const std::string& op) const {
    auto fn = reinterpret_cast<Fn>(Find(op));
    // ADD_FAILURE marks the test failed without leaving it, which a function that returns a value
    // needs; the null pointer still goes back to the caller.
    if (!fn) ADD_FAILURE() << prefix << op << " missing";
    return fn;
  }
  compat::HMODULE module;
  std::string prefix;
};

// Loaded at the first call and kept from then on, so the tests share one module.
Library& HXNet() {
  static Library lib("HXNet.dll", "HXIPC_");
  return lib;
}
Library& TANet() {
  static Library lib("TANet.dll", "TANet_");
  return lib;
}
Library& TAPlay() {
  static Library lib("TAPlay.DLL", "TAPlay_");
  return lib;
}

// What a TA stream callback collects: the recording, and its video frames.
struct Recording {
  // Guards the fields below: the callback fills them while the test polls them.
  std::mutex m;
  std::vector<BYTE> bytes;
  int headers = 0;
  int videoFrames = 0;
  bool firstIsKey = false;
};

void OnTaData(LONG, DWORD type, BYTE* buffer, DWORD length, void* user) {
  auto* r = static_cast<Recording*>(user);
  std::lock_guard g(r->m);
  if (type == VENDORNET_STREAM_HEADER) ++r->headers;
  devlink::TAFrameHeader h;
  // Only stream data is parsed as a frame, and h is read only once parsing succeeded. Audio frames
  // are not counted but still go into the recording.
  if (type == VENDORNET_STREAM_DATA && devlink::ParseTAFrameHeader(buffer, length, &h) &&
      h.type != devlink::kTAFrameAudio) {
    if (r->videoFrames++ == 0) r->firstIsKey = h.type == devlink::kTAFrameKey;
    // The 51st picture raises the count to 51 and is itself dropped; from then on the check below
    // keeps out later audio too, so the bytes end with 50 pictures.
    if (r->videoFrames > 50) return;  // the recording ends after 50 pictures
  }
  if (r->videoFrames <= 50) r->bytes.insert(r->bytes.end(), buffer, buffer + length);
}

std::atomic<int> g_fileEnds{0};
void OnFileEnd(LONG, void*) { ++g_fileEnds; }

}  // namespace

TEST(VendorNet, EachLibraryExportsTheEntriesOfItsFamily) {
  ASSERT_NE(HXNet().module, nullptr);
  ASSERT_NE(TANet().module, nullptr);
// The header's lists expand this once for each entry, so an entry added there is checked without a
// change here. Only the name is used.
#define IN_BOTH(name, result, params)                        \
  EXPECT_NE(HXNet().Find(#name), nullptr) << "HXIPC_" #name; \
  EXPECT_NE(TANet().Find(#name), nullptr) << "TANet_" #name;
// Also demands that TANet lacks the entry; a list moved from one macro to the other changes what
// is expected of TANet.
#define HX_ONLY(name, result, params)                        \
  EXPECT_NE(HXNet().Find(#name), nullptr) << "HXIPC_" #name; \
  EXPECT_EQ(TANet().Find(#name), nullptr) << "TANet_" #name;
  VENDORNET_COMMON(IN_BOTH)
  VENDORNET_TA_OWN(IN_BOTH)
  VENDORNET_EXTRA(IN_BOTH)
  VENDORNET_HX_OWN(HX_ONLY)
#undef IN_BOTH
#undef HX_ONLY
}

TEST(VendorNet, ATARecordingMadeThroughTANetPlaysToItsEndThroughTAPlay) {
  testsupport::EmulatedDevices emulated;
  devemu::DeviceConfig cfg;
  cfg.family = devlink::kFamilyTa;
  cfg.loopSeconds = 1;
  devemu::Device* dev = emulated.AddAt("127.0.0.61", cfg);
  ASSERT_NE(dev, nullptr);

  Library& ta = TANet();
  ASSERT_TRUE(ta.Get<PFN_VendorNet_Startup>("Startup")(0, 0));
  BYTE info[VENDORNET_DEVICEINFO_SIZE] = {};
  const LONG login = ta.Get<PFN_VendorNet_Login>("Login")(dev->Host().c_str(), "admin", "12345",
                                                           dev->Port(), info);
  ASSERT_GE(login, 0) << "0 is a valid handle of this library";
  EXPECT_EQ(info[VENDORNET_DEVICEINFO_CHANNELS], 4);
  // The data callback is set on the stream, not on the login.
  EXPECT_FALSE(ta.Get<PFN_VendorNet_SetDataCallback>("SetDataCallback")(login, &OnTaData, nullptr));
  const LONG stream = ta.Get<PFN_VendorNet_OpenChannel>("OpenChannel")(login, 1, 0, 0, nullptr, 0);
  ASSERT_GE(stream, 0);
  Recording rec;
  // The stream keeps the address of rec as its user pointer, so rec has to outlive the stream.
  ASSERT_TRUE(ta.Get<PFN_VendorNet_SetDataCallback>("SetDataCallback")(stream, &OnTaData, &rec));
  // Waits for the 51st picture, since only its arrival shows that the 50 before it are all in.
  ASSERT_TRUE(testsupport::WaitFor([&] {
    std::lock_guard g(rec.m);
    return rec.videoFrames > 50;
  }, 10s));
  EXPECT_TRUE(ta.Get<PFN_VendorNet_CloseChannel>("CloseChannel")(stream));
  EXPECT_TRUE(ta.Get<PFN_VendorNet_Logout>("Logout")(login));
  EXPECT_FALSE(ta.Get<PFN_VendorNet_Logout>("Logout")(login)) << "a handle is gone after logout";
  {
    std::lock_guard g(rec.m);
    EXPECT_EQ(rec.headers, 1);
    EXPECT_TRUE(rec.firstIsKey) << "a listener starts at a key frame";
    devlink::TAStreamHeader h;
    // Parsed from the very first byte, so the stream header must have come before any frame.
    // Channel 1 in the call is channel 2 in the header: one counts from 0, the other from 1.
    ASSERT_TRUE(devlink::ParseTAStreamHeader(rec.bytes.data(), rec.bytes.size(), &h));
    EXPECT_EQ(h.channel, 2);
  }

  TempFolder folder;
  const std::string path = folder.Dir + "/ta.rec";
  {
    // The inner scope closes the file, and so flushes it, before the player opens it.
    std::ofstream out(path, std::ios::binary);
    // Reads rec without its lock, so this must stay behind CloseChannel and Logout.
    out.write(reinterpret_cast<const char*>(rec.bytes.data()), static_cast<std::streamsize>(rec.bytes.size()));
  }
  Library& play = TAPlay();
  auto surface = std::make_shared<compat::MemorySurface>();
  HWND wnd = compat::CreateSurfaceWindow(surface);
  // The caller picks the port number, and each player call names the file by it.
  const LONG port = 3;
  ASSERT_TRUE(play.Get<PFN_VendorPlay_OpenFile>("OpenFile")(port, path.c_str()));
  EXPECT_EQ(play.Get<PFN_VendorPlay_GetFileTotalFrames>("GetFileTotalFrames")(port), 50);
  g_fileEnds = 0;
  // Set before Play, and after the counter is cleared, so that the end of this file is the one
  // counted.
  play.Get<PFN_VendorPlay_SetFileEndCallBack>("SetFileEndCallBack")(port, &OnFileEnd, nullptr);
  ASSERT_TRUE(play.Get<PFN_VendorPlay_Play>("Play")(port, wnd));
  // Speeds the playing up to shorten the wait; all 50 pictures must still reach the surface.
  for (int i = 0; i < 4; ++i) play.Get<PFN_VendorPlay_Fast>("Fast")(port);
  ASSERT_TRUE(testsupport::WaitFor([] { return g_fileEnds > 0; }, 10s));
  EXPECT_EQ(surface->FrameCount(), 50);
  EXPECT_TRUE(play.Get<PFN_VendorPlay_Stop>("Stop")(port));
  EXPECT_TRUE(play.Get<PFN_VendorPlay_CloseFile>("CloseFile")(port));
  compat::UnregisterSink(wnd);
  // Looked at again after Stop and CloseFile, so an end reported a second time by either would
  // show.
  EXPECT_EQ(g_fileEnds, 1);
  ta.Get<PFN_VendorNet_Cleanup>("Cleanup")();
}
