// The emulator's camera-like video (texture, motion, B frames) as each
// family's device sends it, main and sub stream, played live by the family's
// player library: every picture decodes, at the stream's size, and nothing
// is logged on the way (libavcodec's errors reach the debug output as
// "[VRS]" lines).
#include <gtest/gtest.h>

#include <chrono>
#include <mutex>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include "compat/debuglog.h"
#include "compat/library.h"
#include "compat/messages.h"
#include "compat/videosurface.h"
#include "emulator/DeviceEmulator.h"
#include "platform/PlayM4.h"
#include "platform/VendorPlay.h"
#include "standins/devlink/Link.h"
#include "standins/devlink/Wire.h"
#include "tests/standins/player/PlayerStreams.h"
#include "tests/support/Wait.h"

namespace {

using namespace std::chrono_literals;
using testsupport::WaitFor;

struct Case {
  const char* name;
  std::uint16_t family;
  const char* dll;     // the player library the program uses for the family
  const char* prefix;  // of its entries
  int kind;            // 0 main, 1 sub
  int width, height, bitrate;
};

const Case kCases[] = {
    {"HikMain", devlink::kFamilyHik, "PlayM4.dll", "PlayM4_", 0, 640, 360, 1000000},
    {"HikSub", devlink::kFamilyHik, "PlayM4.dll", "PlayM4_", 1, 320, 180, 256000},
    {"HxMain", devlink::kFamilyHx, "HXPLAY.DLL", "HXPlay_", 0, 640, 360, 1000000},
    {"HxSub", devlink::kFamilyHx, "HXPLAY.DLL", "HXPlay_", 1, 320, 180, 256000},
    {"TaMain", devlink::kFamilyTa, "TAPlay.DLL", "TAPlay_", 0, 640, 360, 1000000},
    {"TaSub", devlink::kFamilyTa, "TAPlay.DLL", "TAPlay_", 1, 320, 180, 256000},
};

void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }

// A logged-in session that keeps the stream's header and blocks.
struct Client {
  std::mutex m;
  std::vector<std::uint8_t> header;
  std::vector<std::vector<std::uint8_t>> blocks;
  devlink::Link link{[this](const devlink::FrameHeader& h, const std::uint8_t* p, std::size_t n) {
                       std::lock_guard<std::mutex> lock(m);
                       if (h.type == devlink::kStreamHeader) header.assign(p, p + n);
                       else if (h.type == devlink::kStreamData) blocks.emplace_back(p, p + n);
                     },
                     [] {}};
  bool Open(std::uint16_t port, std::uint16_t family, int kind) {
    if (link.Connect("127.0.0.1", port, family, 2000) != devlink::kOk) return false;
    devlink::Writer login;
    login.Str("admin").Str("12345");
    std::vector<std::uint8_t> reply;
    if (link.Request(devlink::kLogin, login, &reply) != devlink::kOk) return false;
    devlink::Reader r(reply);
    link.SetSession(r.U32());
    devlink::Writer open;
    open.U16(1).U8(static_cast<std::uint8_t>(kind));
    return r.ok() && link.Request(devlink::kStreamOpen, open) == devlink::kOk;
  }
  std::size_t Count() {
    std::lock_guard<std::mutex> lock(m);
    return blocks.size();
  }
};

class CameraStreams : public ::testing::TestWithParam<Case> {};

TEST_P(CameraStreams, DecodeInTheFamilysPlayerWithNoErrorLine) {
  const Case& c = GetParam();
  devemu::Emulator emu;
  devemu::DeviceConfig cfg;
  cfg.host = "127.0.0.1";
  cfg.port = 0;
  cfg.family = c.family;
  cfg.channels = 1;
  cfg.loopSeconds = 1;  // the blocks taken cross the loop's seam
  cfg.video = devemu::DeviceConfig::Video::kCamera;
  (c.kind ? cfg.subWidth : cfg.mainWidth) = c.width;
  (c.kind ? cfg.subHeight : cfg.mainHeight) = c.height;
  (c.kind ? cfg.subBitrate : cfg.mainBitrate) = c.bitrate;
  auto* device = emu.AddDevice(cfg);
  ASSERT_NE(device, nullptr);
  Client client;
  ASSERT_TRUE(client.Open(device->Port(), c.family, c.kind));
  constexpr std::size_t kBlocks = 40;
  ASSERT_TRUE(WaitFor([&] { return client.Count() >= kBlocks; }));
  client.link.Close();

  std::mutex logM;
  std::vector<std::string> log;
  compat::SetDebugHook([&](const std::string& line) {
    std::lock_guard<std::mutex> lock(logM);
    log.push_back(line);
  });
  auto module = compat::LoadLibrary(c.dll);
  ASSERT_NE(module, nullptr) << c.dll;
  auto entry = [&](const char* name) {
    void* fn = reinterpret_cast<void*>(compat::GetProcAddress(module, (std::string(c.prefix) + name).c_str()));
    EXPECT_NE(fn, nullptr) << c.prefix << name;
    return fn;
  };
  // The libraries share these entries' shapes.
  auto open = reinterpret_cast<PFN_VendorPlay_OpenStream>(entry("OpenStream"));
  auto play = reinterpret_cast<PFN_VendorPlay_Play>(entry("Play"));
  auto input = reinterpret_cast<PFN_VendorPlay_InputData>(entry("InputData"));
  auto remain = reinterpret_cast<PFN_VendorPlay_GetSourceBufferRemain>(entry("GetSourceBufferRemain"));
  auto stop = reinterpret_cast<PFN_VendorPlay_Stop>(entry("Stop"));
  auto close = reinterpret_cast<PFN_VendorPlay_CloseStream>(entry("CloseStream"));
  ASSERT_TRUE(open && play && input && remain && stop && close);

  auto surface = std::make_shared<compat::MemorySurface>();
  HWND wnd = compat::CreateSurfaceWindow(surface);
  const LONG port = 40 + static_cast<LONG>(c.kind);
  std::vector<std::uint8_t> header;
  std::vector<std::vector<std::uint8_t>> blocks;
  {
    std::lock_guard<std::mutex> lock(client.m);
    header = client.header;
    blocks.assign(client.blocks.begin(), client.blocks.begin() + kBlocks);
  }
  ASSERT_FALSE(header.empty());
  ASSERT_TRUE(open(port, header.data(), static_cast<DWORD>(header.size()), 2000000));
  ASSERT_TRUE(play(port, wnd));
  // Not so fast that the port sees a lasting backlog and sheds pictures:
  // each block once the port took the one before, however slow a loaded
  // machine makes its decoding.
  ASSERT_TRUE(playertest::FeedAsTaken(input, remain, port, blocks));
  // Every picture but the one a B frame may still hold back in the decoder.
  EXPECT_TRUE(WaitFor([&] { return surface->FrameCount() >= static_cast<long>(kBlocks) - 2; }))
      << surface->FrameCount() << " pictures of " << kBlocks;
  ASSERT_TRUE(surface->Newest());
  EXPECT_EQ(surface->Newest()->width, c.width);
  EXPECT_EQ(surface->Newest()->height, c.height);
  EXPECT_TRUE(stop(port));
  EXPECT_TRUE(close(port));
  compat::UnregisterSink(wnd);
  compat::SetDebugHook(nullptr);
  std::lock_guard<std::mutex> lock(logM);
  for (const auto& line : log) ADD_FAILURE() << "logged: " << line;
}

INSTANTIATE_TEST_SUITE_P(EveryFamilyAndStream, CameraStreams, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<Case>& i) { return std::string(i.param.name); });

}  // namespace
