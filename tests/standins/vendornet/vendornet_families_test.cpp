// Every vendor device library of the probe's table against an emulated
// device of its family: the login's device record, the first handle, where
// the data callback is set, the callback kinds of a main and a sub stream
// (the header first where the family has one; JB's stream description and
// packets that put back together give whole frames), and what each talk
// mode takes, sends and gives back.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <ostream>
#include <mutex>
#include <string>
#include <vector>

#include "compat/library.h"
#include "libs/shared/HXStream.h"
#include "libs/shared/LanDeviceRecord.h"
#include "platform/VendorNet.h"
#include "standins/devlink/G711.h"
#include "standins/devlink/TAStream.h"
#include "tests/support/EmulatedDevices.h"
#include "tests/support/Wait.h"

using namespace std::chrono_literals;

namespace {

// Selects what CheckTalk sends and expects. kG711 takes A-law behind an 8-byte header, kRaw takes
// 16-bit PCM that reaches the device as A-law, kNone accepts only an empty talk block, and kPass
// takes bare bytes that arrive unchanged.
enum class Talk { kG711, kRaw, kNone, kPass };
// Selects how CheckStream reads the delivered blocks: one TA frame per block, one HX block per
// block, or JB packets that must be joined into frames.
enum class Cut { kTa, kHx, kJb };
// Marks a callback kind the family does not have. Talk is a scoped enum, so Talk::kNone does not
// clash with this constant.
constexpr int kNone = -1;

struct Row {
  const char* file;
  const char* prefix;
  std::uint16_t family;
  // The lowest valid login handle. A refused login must return less than this, so where it is 0 a
  // failure has to be negative.
  LONG firstHandle;
  // True when the data callback is set on the login handle; otherwise that call must be refused
  // and each stream handle gets its own callback.
  bool callbackOnLogin;
  Cut cut;
  // videoKind and audioKind may be equal, as in the first row. The frame's own header then tells
  // sound from picture, not the kind.
  int headerKind, videoKind, audioKind;
  Talk talk;
};

// The profile of every library, as its adapter expects it.
const Row kRows[] = {
    {"DHNET.DLL", "NVR_", devlink::kFamilyDh, 1, false, Cut::kTa, kNone, 0, 0, Talk::kG711},
    {"HBNet.dll", "HBDVR_", devlink::kFamilyHb, 1, false, Cut::kTa, 0, 1, 1, Talk::kG711},
    {"lanchNet.dll", "LAN_", devlink::kFamilyLc, 1, false, Cut::kTa, 0, 1, 2, Talk::kG711},
    {"HHNet.dll", "HHDVR_", devlink::kFamilyHh, 1, false, Cut::kTa, 0, 1, 1, Talk::kG711},
    {"TDYNet.dll", "TDYNet_", devlink::kFamilyTd, 0, false, Cut::kTa, 1, 0, 0, Talk::kNone},
    {"HXNet.dll", "HXIPC_", devlink::kFamilyHx, 1, true, Cut::kHx, 1, 0, 0, Talk::kG711},
    {"JBNet.dll", "JBDVS_", devlink::kFamilyJb, 1, false, Cut::kJb, 0, 1, kNone, Talk::kG711},
    {"WWANet.dll", "WWANet_", devlink::kFamilyWwa, 1, false, Cut::kTa, 0, 1, 1, Talk::kG711},
    {"GRTNet.dll", "GRTNet_", devlink::kFamilyGrt, 1, true, Cut::kTa, 1, 0, 0, Talk::kG711},
    {"TPSNet.dll", "TPSNet_", devlink::kFamilyTps, 1, false, Cut::kTa, 1, 0, 0, Talk::kG711},
    {"XMNET.DLL", "XMNet_", devlink::kFamilyXm, 1, false, Cut::kTa, kNone, 0, 0, Talk::kG711},
    {"IPNCNet.dll", "IPNCNet_", devlink::kFamilyIpnc, 1, false, Cut::kTa, 1, 0, 0, Talk::kRaw},
    {"DLKNet.dll", "DLKNet_", devlink::kFamilyDlk, 1, false, Cut::kTa, 1, 0, 0, Talk::kG711},
    {"TMCNet.dll", "TMCNet_", devlink::kFamilyTmc, 1, false, Cut::kTa, 1, 0, 0, Talk::kG711},
    {"QVNet.dll", "QVIPC_", devlink::kFamilyQv, 1, false, Cut::kTa, 1, 0, 0, Talk::kNone},
    {"GSNet.dll", "GSNet_", devlink::kFamilyGs, 1, false, Cut::kTa, 0, 1, 2, Talk::kG711},
    {"AntsNet.dll", "AntsNet_", devlink::kFamilyAnts, 1, false, Cut::kTa, 1, 0, 0, Talk::kG711},
    {"ABNet.dll", "ABNet_", devlink::kFamilyAb, 1, false, Cut::kTa, 0, 1, 1, Talk::kG711},
    {"HWNet.dll", "HWNet_", devlink::kFamilyHw, 1, false, Cut::kTa, 0, 1, 2, Talk::kG711},
    {"TANet.dll", "TANet_", devlink::kFamilyTa, 0, false, Cut::kTa, 1, 0, 0, Talk::kPass},
    {"BSTNet.dll", "BSTNet_", devlink::kFamilyBst, 1, false, Cut::kTa, 1, 0, 0, Talk::kG711},
    {"APLNet.dll", "APLNet_", devlink::kFamilyApl, 1, true, Cut::kTa, 1, 0, 0, Talk::kG711},
    {"HYNet.dll", "HYNet_", devlink::kFamilyHy, 1, false, Cut::kTa, kNone, 0, 0, Talk::kG711},
    {"CSNet.dll", "CSDVR_", devlink::kFamilyCs, 1, false, Cut::kTa, 0, 1, 1, Talk::kG711},
};

// Test names and messages name the library.
void PrintTo(const Row& row, std::ostream* os) { *os << row.file; }

// Joins prefix and operation to find an export: "NVR_" and "Login" give NVR_Login. Nothing in this
// struct unloads the module.
struct Library {
  Library(const Row& row) : prefix(row.prefix) {
    const std::string path = compat::FindLibraryFile(row.file);
    // A library this process has not loaded yet still has its first handle.
    fresh = !path.empty() && ::dlopen(path.c_str(), RTLD_NOW | RTLD_NOLOAD) == nullptr;
    // Must come after the RTLD_NOLOAD test above; once the library is loaded here, that test would
    // find it and fresh would be false.
    module = compat::LoadLibrary(row.file);
  }
  // A missing export is recorded as a test failure under its full name, and the caller gets null.
  template <typename Fn>
  Fn Get(const std::string& op) const {
    auto fn = reinterpret_cast<Fn>(compat::GetProcAddress(module, (prefix + op).c_str()));
    if (!fn) ADD_FAILURE() << prefix << op << " missing";
    return fn;
  }
  std::string prefix;
  bool fresh = false;
  compat::HMODULE module = nullptr;
};

// Holds its own copy of the bytes, since the blocks are checked after the streams are closed.
struct Block {
  DWORD kind;
  std::vector<BYTE> bytes;
};

// What the data callbacks delivered, by stream handle.
struct Streams {
  // Guards blocks, which OnData fills while the test is polling Count.
  std::mutex m;
  std::map<LONG, std::vector<Block>> blocks;
  // Looking up an unknown stream adds an empty list for it, so a stream without data counts as 0.
  std::size_t Count(LONG stream) {
    std::lock_guard g(m);
    return blocks[stream].size();
  }
  // Returns a copy made under the lock, so the caller can walk it while callbacks may still
  // arrive.
  std::vector<Block> Of(LONG stream) {
    std::lock_guard g(m);
    return blocks[stream];
  }
};

// Keeps the first 400 blocks of each stream and drops later ones. What is kept is therefore an
// unbroken run from the start, which the header check and the joining of JB packets both depend
// on.
void OnData(LONG stream, DWORD kind, BYTE* buffer, DWORD length, void* user) {
  auto* s = static_cast<Streams*>(user);
  std::lock_guard g(s->m);
  auto& list = s->blocks[stream];
  if (list.size() < 400) list.push_back({kind, std::vector<BYTE>(buffer, buffer + length)});
}

struct Heard {
  std::mutex m;
  std::vector<BYTE> kinds;
  std::vector<std::vector<BYTE>> blocks;
};

void OnTalk(LONG, const BYTE* buffer, DWORD length, BYTE kind, void* user) {
  auto* h = static_cast<Heard*>(user);
  std::lock_guard g(h->m);
  // Leaves before either push, so kinds and blocks stay the same length and share their indexes.
  if (h->blocks.size() >= 50) return;
  h->kinds.push_back(kind);
  h->blocks.emplace_back(buffer, buffer + length);
}

// Reads up to four bytes, lowest first, starting from the highest. Bytes 40 1F (hex) give 0x1F and
// then 0x1F40, which is 8000. The caller must make sure that at + bytes lies within b.
std::uint32_t Le(const std::vector<BYTE>& b, std::size_t at, int bytes) {
  std::uint32_t v = 0;
  for (int i = bytes - 1; i >= 0; --i) v = v << 8 | b[at + static_cast<std::size_t>(i)];
  return v;
}

// Compares exactly four bytes, so tag must have at least that many characters; the size test keeps
// memcmp inside a short block.
bool StartsWith(const std::vector<BYTE>& b, const char* tag) {
  return b.size() >= 4 && std::memcmp(b.data(), tag, 4) == 0;
}

// The blocks of one stream as the family delivers them.
void CheckStream(const Row& row, const std::vector<Block>& blocks, int width, int height) {
  // A failed ASSERT in this helper leaves only the helper, so the test body carries on with its
  // next step.
  ASSERT_FALSE(blocks.empty());
  std::size_t i = 0;
  if (row.cut == Cut::kJb) {
    // The description, then packets whose payloads make whole frames.
    EXPECT_EQ(blocks[0].kind, 0u);
    // Fatal on a wrong size, because the reads at offsets 16 and 20 need those bytes to be there.
    ASSERT_EQ(blocks[0].bytes.size(), 44u);
    EXPECT_EQ(Le(blocks[0].bytes, 16, 2), static_cast<std::uint32_t>(width));
    EXPECT_EQ(Le(blocks[0].bytes, 20, 2), static_cast<std::uint32_t>(height));
    int frames = 0;
    std::vector<BYTE> frame;
    // Full length of the frame being joined, taken from its first packet.
    std::uint32_t expected = 0;
    bool first = true;
    for (i = 1; i < blocks.size(); ++i) {
      const auto& b = blocks[i].bytes;
      EXPECT_EQ(blocks[i].kind, 1u);
      ASSERT_GE(b.size(), 20u);
      // A packet is a 20-byte header and its payload, with the payload length in the 16 bits at
      // offset 2. The size test before this keeps the subtraction from wrapping.
      ASSERT_EQ(Le(b, 2, 2), b.size() - 20) << "the packet's payload length";
      ASSERT_LE(b.size() - 20, 8000u);
      // Number 1 opens a new frame and carries the whole frame's length at offset 8; continuations
      // must have 0 there. A frame of 18000 bytes could come as payloads of 8000, 8000 and 2000,
      // with 18000 in the first packet only.
      if (Le(b, 0, 2) == 1) {
        if (first) {
          EXPECT_EQ(b[18], 1) << "the stream starts at a key frame";
        }
        first = false;
        frame.clear();
        expected = Le(b, 8, 4);
      } else {
        ASSERT_FALSE(first) << "a continuation before any first packet";
        EXPECT_EQ(Le(b, 8, 4), 0u);
      }
      frame.insert(frame.end(), b.begin() + 20, b.end());
      if (frame.size() == expected) {
        ++frames;
        // A whole H.264 frame: it starts with a start code.
        EXPECT_TRUE(frame.size() >= 4 && frame[0] == 0 && frame[1] == 0) << "frame " << frames;
      }
      // A finished frame is not cleared until the next first packet, so a surplus continuation
      // with payload pushes it past expected and fails here.
      ASSERT_LE(frame.size(), expected);
    }
    // Collecting can stop in the middle of a frame, so an unfinished last frame is neither counted
    // nor treated as an error.
    EXPECT_GE(frames, 2);
    return;
  }
  // Families without a header kind start straight with a frame, and i stays 0 for them; otherwise
  // the loop below begins after the header.
  if (row.headerKind != kNone) {
    EXPECT_EQ(blocks[0].kind, static_cast<DWORD>(row.headerKind)) << "the header comes first";
    EXPECT_TRUE(StartsWith(blocks[0].bytes, row.cut == Cut::kHx ? "HXVS" : "TAVS"));
    i = 1;
  }
  int video = 0, audio = 0;
  for (; i < blocks.size(); ++i) {
    const auto& b = blocks[i].bytes;
    bool isAudio;
    if (row.cut == Cut::kHx) {
      const HXBlock hx = HXParseBlock(b.data(), b.size());
      ASSERT_TRUE(hx.Kind == HXBlockKind::Video || hx.Kind == HXBlockKind::Audio) << "block " << i;
      isAudio = hx.Kind == HXBlockKind::Audio;
    } else {
      devlink::TAFrameHeader h;
      ASSERT_TRUE(devlink::ParseTAFrameHeader(b.data(), b.size(), &h)) << "block " << i;
      // Equality shows that the block holds one frame with nothing missing and nothing after it.
      ASSERT_EQ(b.size(), sizeof h + h.size) << "one frame a block";
      if (video == 0 && audio == 0) {
        EXPECT_EQ(h.type, devlink::kTAFrameKey) << "the stream starts at a key frame";
      }
      isAudio = h.type == devlink::kTAFrameAudio;
    }
    // The kind is checked against what the payload says it is, so a block labelled with the other
    // kind fails wherever the two numbers differ.
    EXPECT_EQ(blocks[i].kind, static_cast<DWORD>(isAudio ? row.audioKind : row.videoKind)) << "block " << i;
    (isAudio ? audio : video)++;
  }
  EXPECT_GE(video, 2);
  EXPECT_GE(audio, 1);
}

// Bytes 6 and 7 hold the announced length, low byte first: 160 gives A0 00 (hex). The length is
// passed apart from the payload so that a caller can announce more than it supplies.
std::vector<BYTE> TalkBlock(const std::vector<BYTE>& payload, std::size_t announced) {
  std::vector<BYTE> b = {0x00, 0x00, 0x01, 0xF0, 0x0E, 0x02, static_cast<BYTE>(announced),
                         static_cast<BYTE>(announced >> 8)};
  b.insert(b.end(), payload.begin(), payload.end());
  return b;
}

// Sends what the row's talk mode should accept and refuse, compares everything the device received
// with expected, and then waits for sound coming the other way.
void CheckTalk(const Row& row, const Library& lib, LONG login, devemu::Device* dev) {
  Heard heard;
  const LONG talk = lib.Get<PFN_VendorNet_VoiceComStart>("VoiceComStart")(login, &OnTalk, &heard);
  ASSERT_GT(talk, 0);
  auto send = lib.Get<PFN_VendorNet_SetVoiceComData>("SetVoiceComData");
  std::vector<BYTE> alaw(160);
  // Gives 160 different codes, so lost, repeated or swapped bytes show up in the comparison.
  for (std::size_t i = 0; i < alaw.size(); ++i) alaw[i] = static_cast<BYTE>(0x55 ^ i);
  std::vector<BYTE> expected;  // what the device is to receive
  switch (row.talk) {
    case Talk::kG711: {
      const auto good = TalkBlock(alaw, alaw.size());
      EXPECT_TRUE(send(talk, good.data(), static_cast<LONG>(good.size())));
      // Only the payload is expected at the device: 168 bytes are sent and 160 arrive, without the
      // talk header.
      expected = alaw;
      auto wrong = good;
      wrong[3] = 0xF1;
      EXPECT_FALSE(send(talk, wrong.data(), static_cast<LONG>(wrong.size()))) << "no talk header";
      // Announces 161 bytes while holding 160.
      const auto beyond = TalkBlock(alaw, alaw.size() + 1);
      EXPECT_FALSE(send(talk, beyond.data(), static_cast<LONG>(beyond.size()))) << "announces more than it holds";
      EXPECT_FALSE(send(talk, good.data(), 7)) << "shorter than the header";
      break;
    }
    case Talk::kRaw: {
      std::vector<std::int16_t> pcm(160);
      // A ramp from -12000 to 11850 in steps of 150. The unsigned subtraction wraps for small i,
      // and the cast to 16 bits brings back the negative value.
      for (std::size_t i = 0; i < pcm.size(); ++i) pcm[i] = static_cast<std::int16_t>(i * 150 - 12000);
      // 320 bytes are 160 samples of two bytes, which become 160 A-law codes at the device.
      EXPECT_TRUE(send(talk, reinterpret_cast<const BYTE*>(pcm.data()), 320));
      expected.resize(pcm.size());
      devlink::EncodeALaw(pcm.data(), pcm.size(), expected.data());
      EXPECT_FALSE(send(talk, reinterpret_cast<const BYTE*>(pcm.data()), 1)) << "not one sample";
      break;
    }
    case Talk::kNone: {
      // expected stays empty in this case, so any sound that reaches the device fails the
      // comparison below.
      const auto empty = TalkBlock({}, 0);
      EXPECT_TRUE(send(talk, empty.data(), static_cast<LONG>(empty.size())));
      const auto sound = TalkBlock(alaw, alaw.size());
      EXPECT_FALSE(send(talk, sound.data(), static_cast<LONG>(sound.size()))) << "this family sends no sound";
      break;
    }
    case Talk::kPass:
      EXPECT_TRUE(send(talk, alaw.data(), static_cast<LONG>(alaw.size())));
      expected = alaw;
      break;
  }
  if (!expected.empty()) {
    // Waits for at least the expected size, so that surplus bytes go on to fail the exact
    // comparison instead of stalling here.
    ASSERT_TRUE(testsupport::WaitFor([&] { return dev->TalkReceived().size() >= expected.size(); }, 5s));
  } else {
    // With nothing due to arrive there is no event to wait for; the pause gives wrongly forwarded
    // sound time to show up.
    std::this_thread::sleep_for(100ms);
  }
  // Sent exactly once, nothing of the refused blocks.
  EXPECT_EQ(dev->TalkReceived(), expected);

  // The device's sound reaches the talk callback.
  ASSERT_TRUE(testsupport::WaitFor([&] {
    std::lock_guard g(heard.m);
    return heard.blocks.size() >= 2;
  }, 5s));
  {
    // The talk is still open, so OnTalk may be adding blocks and the lock is needed again.
    std::lock_guard g(heard.m);
    for (BYTE k : heard.kinds) EXPECT_EQ(k, VENDORNET_TALK_FROM_DEVICE);
    // The device talks 40 ms of G.711 at a time: 320 codes, or 640 bytes of PCM.
    EXPECT_EQ(heard.blocks.back().size(), row.talk == Talk::kRaw ? 640u : 320u);
  }
  EXPECT_TRUE(lib.Get<PFN_VendorNet_VoiceComStop>("VoiceComStop")(talk));
}

}  // namespace

class VendorNetFamily : public ::testing::TestWithParam<Row> {};

TEST_P(VendorNetFamily, ServesItsFamilyAsItsAdapterExpects) {
  // Declared outside the inner block so that the devices outlive the objects made in it, such as
  // the buffers the callbacks write to.
  testsupport::EmulatedDevices emulated;
  {
    const Row& row = GetParam();
    devemu::DeviceConfig cfg;
    cfg.family = row.family;
    cfg.channels = 3;
    cfg.alarmIn = 2;
    cfg.alarmOut = 1;
    cfg.deviceType = 7;
    cfg.hourlyRecordings = false;
    devemu::Device* dev = emulated.AddAt("127.0.0." + std::to_string(130 + row.family), cfg);
    ASSERT_NE(dev, nullptr);

    Library lib(row);
    ASSERT_NE(lib.module, nullptr);
    ASSERT_TRUE(lib.Get<PFN_VendorNet_Startup>("Startup")(0, 0));
    BYTE info[VENDORNET_DEVICEINFO_SIZE + 8];
    // The fill pattern makes an overrun visible: the byte just after the record must still be 0xEE
    // after the login.
    std::memset(info, 0xEE, sizeof info);
    const LONG login =
        lib.Get<PFN_VendorNet_Login>("Login")(dev->Host().c_str(), "admin", "12345", dev->Port(), info);
    ASSERT_GE(login, row.firstHandle);
    // The exact number can be expected only if this test loaded the library; earlier use in the
    // same process may already have taken handles.
    if (lib.fresh) {
      EXPECT_EQ(login, row.firstHandle) << "the first handle of this library";
    }
    EXPECT_EQ(info[VENDORNET_DEVICEINFO_ALARMIN], 2);
    EXPECT_EQ(info[VENDORNET_DEVICEINFO_ALARMOUT], 1);
    EXPECT_EQ(info[VENDORNET_DEVICEINFO_TYPE], 7);
    EXPECT_EQ(info[VENDORNET_DEVICEINFO_CHANNELS], 3);
    EXPECT_EQ(info[VENDORNET_DEVICEINFO_SIZE], 0xEE) << "nothing beyond the 53-byte record";
    // A wrong password must give a handle below the valid range; this call also passes null for
    // the device record.
    EXPECT_LT(lib.Get<PFN_VendorNet_Login>("Login")(dev->Host().c_str(), "admin", "wrong", dev->Port(), nullptr),
              row.firstHandle);

    // The data callback: on the login for the families that key it there,
    // on each stream otherwise.
    Streams streams;
    auto setCallback = lib.Get<PFN_VendorNet_SetDataCallback>("SetDataCallback");
    // Both outcomes are checked: families that set the callback per stream must refuse the login
    // handle here.
    EXPECT_EQ(setCallback(login, &OnData, &streams), row.callbackOnLogin ? TRUE : FALSE);
    auto open = lib.Get<PFN_VendorNet_OpenChannel>("OpenChannel");
    const LONG main = open(login, 0, 0, 0, nullptr, 0);
    const LONG sub = open(login, 1, 0, 1, nullptr, 0);
    // Login, main and sub handles must rise in that order, so the three differ and streams.blocks
    // keeps the two streams apart.
    ASSERT_GT(main, login);
    ASSERT_GT(sub, main);
    if (!row.callbackOnLogin) {
      EXPECT_TRUE(setCallback(main, &OnData, &streams));
      EXPECT_TRUE(setCallback(sub, &OnData, &streams));
    }
    // JB needs more blocks because its first is the description and a frame may take several
    // packets.
    const std::size_t enough = row.cut == Cut::kJb ? 12 : 10;
    ASSERT_TRUE(testsupport::WaitFor(
        [&] { return streams.Count(main) >= enough && streams.Count(sub) >= enough; }, 10s));
    auto close = lib.Get<PFN_VendorNet_CloseChannel>("CloseChannel");
    EXPECT_TRUE(close(main));
    EXPECT_TRUE(close(sub));
    // The width and height matter only to the JB branch of CheckStream; the other layouts are
    // checked by their framing.
    CheckStream(row, streams.Of(main), cfg.mainWidth, cfg.mainHeight);
    CheckStream(row, streams.Of(sub), cfg.subWidth, cfg.subHeight);

    // Configuration blocks travel as they are; a buffer too small for the
    // device's block gets nothing of it, and the block's size.
    const std::int32_t colour[4] = {10, 20, 30, -1};
    EXPECT_TRUE(lib.Get<PFN_VendorNet_SetDVRConfig>("SetDVRConfig")(login, VENDORNET_CONFIG_COLOR, 1, colour,
                                                                    sizeof colour));
    auto getConfig = lib.Get<PFN_VendorNet_GetDVRConfig>("GetDVRConfig");
    std::int32_t back[6] = {7, 7, 7, 7, 7, 7};
    // Goes in as the buffer's 24 bytes and must come back as the block's 16, leaving back[4], the
    // first value past the block, at 7.
    LONG size = sizeof back;
    EXPECT_TRUE(getConfig(login, VENDORNET_CONFIG_COLOR, 1, back, &size));
    EXPECT_EQ(size, 16);
    EXPECT_EQ(std::memcmp(back, colour, sizeof colour), 0);
    EXPECT_EQ(back[4], 7);
    size = 8;
    // Put back to 7 because the successful call stored 10 here; otherwise the check for an
    // untouched buffer could not work.
    back[0] = 7;
    EXPECT_FALSE(getConfig(login, VENDORNET_CONFIG_COLOR, 1, back, &size));
    EXPECT_EQ(size, 16) << "the device's block size";
    EXPECT_EQ(back[0], 7);

    CheckTalk(row, lib, login, dev);

    EXPECT_TRUE(lib.Get<PFN_VendorNet_Logout>("Logout")(login));
    lib.Get<PFN_VendorNet_Cleanup>("Cleanup")();
  }
}

// One test per library, named after its file.
INSTANTIATE_TEST_SUITE_P(Libraries, VendorNetFamily, ::testing::ValuesIn(kRows),
                         [](const ::testing::TestParamInfo<Row>& info) {
                           // GoogleTest allows only letters, digits and underscores in these
                           // names, so the name stops at the dot: DHNET.DLL becomes DHNET. The
                           // names must also be unique among the rows.
                           std::string name;
                           for (const char* c = info.param.file; *c != 0 && *c != '.'; ++c) name += *c;
                           return name;
                         });

// A library's LAN search lists the devices of its own family only, as the
// 200-byte search records its adapter hands on.
TEST(VendorNetFamilies, ASearchListsTheDevicesOfTheLibrarysFamily) {
  testsupport::EmulatedDevices emulated;
  ASSERT_NE(emulated.StartLanDiscovery(), nullptr);
  devemu::DeviceConfig cfg;
  cfg.hourlyRecordings = false;
  cfg.family = devlink::kFamilyDh;
  ASSERT_NE(emulated.AddAt("127.0.0.120", cfg), nullptr);
  cfg.family = devlink::kFamilyDlk;
  devemu::Device* camera = emulated.AddAt("127.0.0.121", cfg);
  ASSERT_NE(camera, nullptr);

  // Picks the DLKNet row by its position, so a row inserted above it shifts the index; the prefix
  // check that follows catches this.
  Library dlk(kRows[12]);
  ASSERT_EQ(dlk.prefix, "DLKNet_");
  ASSERT_GT(dlk.Get<PFN_VendorNet_SearchInit>("SearchInit")(), 0);
  // Two devices are running, and the expected count of 1 shows that the one of the other family
  // was left out.
  EXPECT_EQ(dlk.Get<PFN_VendorNet_SearchOpen>("SearchOpen")(0, 500), 1);
  // Has room for two records, 400 bytes, so a single result is not due to a lack of space.
  std::vector<BYTE> buffer(2 * kLanDeviceRecordSize, 0);
  LONG size = static_cast<LONG>(buffer.size());
  ASSERT_EQ(dlk.Get<PFN_VendorNet_SearchGetIPData>("SearchGetIPData")(0, buffer.data(), &size), 1);
  LanDeviceRecord found;
  // Copied into a real record rather than cast, since a byte buffer gives no promise about the
  // record's alignment.
  std::memcpy(&found, buffer.data(), sizeof found);
  EXPECT_EQ(LanGetText(found.Address), "127.0.0.121");
  EXPECT_EQ(found.Port, camera->Port());
  dlk.Get<PFN_VendorNet_SearchClose>("SearchClose")(0);
  dlk.Get<PFN_VendorNet_SearchDeInit>("SearchDeInit")(0);
}
