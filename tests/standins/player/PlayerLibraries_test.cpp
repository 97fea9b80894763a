// The player libraries as the program loads them: by Windows name, entries
// by name. Recordings of every family play to their end with one notice,
// TMCPLAY writes an .AVI that both it and PlayM4 play back, snapshots are
// JPEG pictures, a live Hik stream reaches the window's surface, and the
// sounding port's sound reaches the process's sound output.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "compat/audio.h"
#include "compat/library.h"
#include "compat/messages.h"
#include "compat/videosurface.h"
#include "platform/PlayM4.h"
#include "platform/VendorPlay.h"
#include "tests/standins/player/PlayerStreams.h"

using namespace playertest;
using namespace std::chrono_literals;

namespace {

// The message number the recorder of end notices asks for with SetFileEndMsg and then matches in
// its sink, so both sides have to use this constant.
constexpr UINT kFileEndMsg = 3024;

// Pairs a loaded module with the prefix its entries carry, so one test body can drive several
// libraries: Get("OpenFile") looks up "PlayM4_OpenFile" in one and "HXPlay_OpenFile" in another.
struct Library {
  explicit Library(const std::string& dll, std::string prefix) : prefix(std::move(prefix)) {
    module = compat::LoadLibrary(dll);
  }
  // The cast is unchecked, so Fn must match the entry's real signature. A missing entry is
  // recorded as a test failure and null is returned; the test is not stopped here.
  template <typename Fn>
  Fn Get(const std::string& op) const {
    auto fn = reinterpret_cast<Fn>(compat::GetProcAddress(module, (prefix + op).c_str()));
    if (!fn) ADD_FAILURE() << prefix << op << " missing";
    return fn;
  }
  compat::HMODULE module;
  std::string prefix;
};

// The function-local static loads the library on the first call and hands the same module to later
// callers. The three functions below work the same way.
Library& PlayM4() {
  static Library lib("PlayM4.dll", "PlayM4_");
  return lib;
}
Library& HxPlay() {
  static Library lib("HXPLAY.DLL", "HXPlay_");
  return lib;
}
Library& TmcPlay() {
  static Library lib("TMCPLAY.DLL", "TMCPlay_");
  return lib;
}
Library& TaPlay() {
  static Library lib("TAPlay.DLL", "TAPlay_");
  return lib;
}

// A surface with a window handle bound to it. The surface must stay declared before the handle,
// because members are initialized in declaration order and the handle is made from the surface.
struct Window {
  std::shared_ptr<compat::MemorySurface> surface = std::make_shared<compat::MemorySurface>();
  HWND wnd = compat::CreateSurfaceWindow(surface);
  ~Window() { compat::UnregisterSink(wnd); }
};

// Offers the blocks in order and repeats a refused one until it is taken, so nothing is skipped.
// The count of tries restarts with each block: the 2001st refusal gives up, after at least two
// seconds of sleeping.
bool Feed(PFN_VendorPlay_InputData input, LONG port, const Stream& s) {
  for (const auto& b : s.blocks) {
    int tries = 0;
    while (!input(port, b.data(), static_cast<DWORD>(b.size()))) {
      if (++tries > 2000) return false;
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
  }
  return true;
}

// TMCPLAY writes what a port that was never opened for display is fed.
std::string RecordAvi(const Stream& s, const std::string& name) {
  // The stream's header goes to StartDataRecord and its blocks go through InputData on the same
  // port, so start must come first, and stop comes before the path is handed out for reading. The
  // checks are EXPECT because gtest's ASSERT macros cannot be used in a function that returns a
  // value.
  std::string path = TempPath(name);
  auto start = TmcPlay().Get<PFN_VendorPlay_StartDataRecord>("StartDataRecord");
  auto input = TmcPlay().Get<PFN_VendorPlay_InputData>("InputData");
  auto stop = TmcPlay().Get<PFN_VendorPlay_StopDataRecord>("StopDataRecord");
  EXPECT_TRUE(start(81, path.c_str(), s.header.data(), static_cast<DWORD>(s.header.size())));
  EXPECT_TRUE(Feed(input, 81, s));
  EXPECT_TRUE(stop(81));
  return path;
}

}  // namespace

// Each ENTRIES list expands the given macro once per entry, so an entry added to a binding is
// checked here without an edit. The entry's name is turned into a string, joined to the library's
// prefix and looked up.
TEST(PlayerLibraries, EachLibraryExportsEveryEntryItsBindingLooksUp) {
#define CHECK_ENTRY(lib, name, result, params) \
  EXPECT_NE(compat::GetProcAddress(lib().module, (lib().prefix + #name).c_str()), nullptr) << #name;
#define CHECK_PLAYM4(name, result, params) CHECK_ENTRY(PlayM4, name, result, params)
#define CHECK_HX(name, result, params) CHECK_ENTRY(HxPlay, name, result, params)
#define CHECK_TMC(name, result, params) CHECK_ENTRY(TmcPlay, name, result, params)
#define CHECK_TA(name, result, params) CHECK_ENTRY(TaPlay, name, result, params)
  // Modules are checked first, and with ASSERT, so that a library that failed to load ends the
  // test before the lookups would report each of its entries.
  for (auto* lib : {&PlayM4(), &HxPlay(), &TmcPlay(), &TaPlay()}) ASSERT_NE(lib->module, nullptr);
  PLAYM4_ENTRIES(CHECK_PLAYM4)
  HXPLAY_ENTRIES(CHECK_HX)
  TMCPLAY_ENTRIES(CHECK_TMC)
  TAPLAY_ENTRIES(CHECK_TA, CHECK_TA)
#undef CHECK_ENTRY
}

namespace {

// One row of a table-driven test. The members are plain function pointers, which is why the stream
// lambdas in the tables must not capture anything.
struct FileCase {
  const char* name;
  Library& (*lib)();
  std::string (*file)(const Stream&);  // writes the recording and answers its path
  Stream (*stream)();
};

// The file name is built from the picture width and the header size, so two streams that agree in
// both share a path. The tests write each recording just before they use it.
std::string AsIs(const Stream& s) {
  std::string path = TempPath(std::string("rec-") + std::to_string(s.width) + "-" +
                              std::to_string(s.header.size()) + ".rec");
  WriteFile(path, FileBytes(s));
  return path;
}

std::string ViaTmcRecorder(const Stream& s) { return RecordAvi(s, "tmc.AVI"); }

// Atomic because the test polls it while the library may call back from another thread. Its
// address also serves as the user pointer, so a callback that arrives with a different pointer is
// not counted.
std::atomic<int> g_fileEnds{0};
void OnFileEnd(LONG, void* user) {
  if (user == &g_fileEnds) ++g_fileEnds;
}

}  // namespace

// Each stream has 50 pictures at 25 a second, hence the expected total of 50 frames and file time
// of 2 seconds.
TEST(PlayerLibraries, RecordingsOfEveryFamilyPlayToTheirEndWithOneNotice) {
  const FileCase cases[] = {
      {"PlayM4: Hik .MPG", PlayM4, AsIs, [] { return HikStream(50, 25); }},
      {"HXPLAY: HX recording", HxPlay, AsIs, [] { return HxStream(50, 25); }},
      {"TAPlay: TA recording", TaPlay, AsIs, [] { return TaStream(50, 25); }},
      {"TMCPLAY: its own .AVI", TmcPlay, ViaTmcRecorder, [] { return HikStream(50, 25); }},
      {"PlayM4: TMCPLAY's .AVI", PlayM4, ViaTmcRecorder, [] { return HikStream(50, 25); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Library& lib = c.lib();
    // PlayM4 differs from the others in two ways here: its callback entry is spelled with a small
    // b, and no end message is requested from it, so zero notices are expected.
    bool playm4 = lib.prefix == "PlayM4_";
    Stream s = c.stream();
    std::string path = c.file(s);
    int notices = 0;
    // Counts a message only when its number matches and its first parameter is 2, the port opened
    // below.
    auto sink = compat::QueueSink::Create([&](UINT msg, WPARAM wp, LPARAM) -> LRESULT {
      if (msg == kFileEndMsg && wp == 2) ++notices;
      return 0;
    });
    Window w;
    // The counter is shared by all the cases, so it is cleared before the next file is opened.
    g_fileEnds = 0;
    const LONG port = 2;
    ASSERT_TRUE(lib.Get<PFN_VendorPlay_OpenFile>("OpenFile")(port, path.c_str()));
    EXPECT_EQ(lib.Get<PFN_VendorPlay_GetFileTotalFrames>("GetFileTotalFrames")(port), 50);
    EXPECT_EQ(lib.Get<PFN_VendorPlay_GetFileTime>("GetFileTime")(port), 2);
    lib.Get<PFN_VendorPlay_SetFileEndCallBack>(playm4 ? "SetFileEndCallback" : "SetFileEndCallBack")(
        port, OnFileEnd, &g_fileEnds);
    if (!playm4)
      lib.Get<PFN_VendorPlay_SetFileEndMsg>("SetFileEndMsg")(port, sink->Handle(), kFileEndMsg);
    ASSERT_TRUE(lib.Get<PFN_VendorPlay_Play>("Play")(port, w.wnd));
    auto fast = lib.Get<PFN_VendorPlay_Fast>("Fast");
    for (int i = 0; i < 4; ++i) fast(port);  // sixteen times as fast
    // Waits for at least one end rather than exactly one, so a surplus callback fails the equality
    // check below instead of stalling here.
    ASSERT_TRUE(WaitFor([&] { return g_fileEnds > 0; }, 10s));
    // The condition is never true, so the pump runs to its limit. That gives the posted message
    // time to arrive, and a second notice the chance to show itself.
    sink->PumpUntil([] { return false; }, 200);
    EXPECT_EQ(g_fileEnds, 1);
    EXPECT_EQ(notices, playm4 ? 0 : 1);
    // The raised speed must not cost pictures: all 50 have to reach the surface.
    EXPECT_EQ(w.surface->FrameCount(), 50);
    LONG width = 0, height = 0;
    EXPECT_TRUE(lib.Get<PFN_VendorPlay_GetPictureSize>("GetPictureSize")(port, &width, &height));
    EXPECT_EQ(width, s.width);
    EXPECT_EQ(height, s.height);
    EXPECT_TRUE(lib.Get<PFN_VendorPlay_Stop>("Stop")(port));
    EXPECT_TRUE(lib.Get<PFN_VendorPlay_CloseFile>("CloseFile")(port));
  }
}

TEST(PlayerLibraries, TmcRecorderLeavesNoFileWithoutAPictureAndReportsUncreatableFiles) {
  auto start = TmcPlay().Get<PFN_VendorPlay_StartDataRecord>("StartDataRecord");
  auto stop = TmcPlay().Get<PFN_VendorPlay_StopDataRecord>("StopDataRecord");
  auto error = TmcPlay().Get<PFN_VendorPlay_GetLastError>("GetLastError");
  std::string empty = TempPath("empty.AVI");
  // A recording may start without a header. Since no picture follows, the stop reports failure and
  // no file may remain.
  ASSERT_TRUE(start(85, empty.c_str(), nullptr, 0));
  EXPECT_FALSE(stop(85));
  EXPECT_FALSE(std::filesystem::exists(empty));
  // The parent folder does not exist, so the start itself fails. The error is read before the next
  // call on the port, and the stop must fail too because no recording is running.
  std::string nowhere = TempPath("no-such-folder/x.AVI");
  EXPECT_FALSE(start(85, nowhere.c_str(), nullptr, 0));
  EXPECT_EQ(error(85), VENDORPLAY_CREATE_FILE_ERROR);
  EXPECT_FALSE(stop(85));
}

TEST(PlayerLibraries, SnapshotsAreJpegPicturesOfTheShownPicture) {
  Stream s = HikStream(10, 10);
  std::string path = TempPath("snap.mpg");
  WriteFile(path, FileBytes(s));
  Window w;
  LONG port = -1;
  ASSERT_TRUE(PlayM4().Get<PFN_PlayM4_GetPort>("GetPort")(&port));
  // The quality call takes no port, so it is a setting of the library and not of this one picture
  // source.
  ASSERT_TRUE(PlayM4().Get<PFN_PlayM4_SetJpegQuality>("SetJpegQuality")(100));
  ASSERT_TRUE(PlayM4().Get<PFN_PlayM4_OpenFile>("OpenFile")(port, path.c_str()));
  ASSERT_TRUE(PlayM4().Get<PFN_PlayM4_Play>("Play")(port, w.wnd));
  // A picture has to be on the surface before the pause, or there might be nothing to take a
  // snapshot of.
  ASSERT_TRUE(WaitFor([&] { return w.surface->FrameCount() > 0; }, 5s));
  // Hold the picture still: both snapshots below must see the same one.
  ASSERT_TRUE(PlayM4().Get<PFN_PlayM4_Pause>("Pause")(port, 1));
  // Generous room for the picture: 8 bytes per pixel plus 54, so 352 by 288 would give 811,062
  // bytes. The cast makes the whole product std::size_t arithmetic.
  std::vector<std::uint8_t> jpeg(static_cast<std::size_t>(s.width) * s.height * 8 + 54);
  DWORD written = 0;
  ASSERT_TRUE(PlayM4().Get<PFN_PlayM4_GetJPEG>("GetJPEG")(port, jpeg.data(),
                                                          static_cast<DWORD>(jpeg.size()), &written));
  EXPECT_GT(written, 1024u);
  // Cut to the bytes written, so that the size parser does not see the unused rest of the buffer.
  jpeg.resize(written);
  int width = 0, height = 0;
  ASSERT_TRUE(JpegSize(jpeg, width, height));
  EXPECT_EQ(width, s.width);
  EXPECT_EQ(height, s.height);
  // The call is told of 100 bytes although the picture needs more than 1024. It must fail yet
  // still report the full size, which lets a caller allocate and try again.
  DWORD small = 0;
  EXPECT_FALSE(PlayM4().Get<PFN_PlayM4_GetJPEG>("GetJPEG")(port, jpeg.data(), 100, &small));
  EXPECT_EQ(small, written);  // the size it would need
  PlayM4().Get<PFN_PlayM4_CloseFile>("CloseFile")(port);
  PlayM4().Get<PFN_PlayM4_FreePort>("FreePort")(port);
}

TEST(PlayerLibraries, PlayM4ShowsALiveHikStreamOnItsWindowsSurface) {
  Stream s = HikStream(25, 25);
  Window w;
  LONG port = -1;
  ASSERT_TRUE(PlayM4().Get<PFN_PlayM4_GetPort>("GetPort")(&port));
  EXPECT_NE(port, 0);
  EXPECT_NE(port, 92);
  // The order matters: the mode is set before the stream is opened, the header goes in with the
  // open call, and the blocks follow once the port is playing.
  ASSERT_TRUE(PlayM4().Get<PFN_PlayM4_SetStreamOpenMode>("SetStreamOpenMode")(port, 0));
  ASSERT_TRUE(PlayM4().Get<PFN_PlayM4_OpenStream>("OpenStream")(
      port, s.header.data(), static_cast<DWORD>(s.header.size()), 614400));
  ASSERT_TRUE(PlayM4().Get<PFN_PlayM4_Play>("Play")(port, w.wnd));
  ASSERT_TRUE(FeedAsTaken(PlayM4().Get<PFN_PlayM4_InputData>("InputData"),
                          PlayM4().Get<PFN_PlayM4_GetSourceBufferRemain>("GetSourceBufferRemain"), port, s.blocks));
  // One missing picture is tolerated, so 24 of the 25 are enough.
  EXPECT_TRUE(WaitFor([&] { return w.surface->FrameCount() >= s.frames - 1; }));
  ASSERT_TRUE(w.surface->Newest());
  EXPECT_EQ(w.surface->Newest()->width, s.width);
  EXPECT_TRUE(PlayM4().Get<PFN_PlayM4_Stop>("Stop")(port));
  EXPECT_TRUE(PlayM4().Get<PFN_PlayM4_CloseStream>("CloseStream")(port));
  EXPECT_TRUE(PlayM4().Get<PFN_PlayM4_FreePort>("FreePort")(port));
}

namespace {
// Stands where the program's sound card output would.
struct AudioRecorder : compat::AudioOutput {
  // May run on a different thread from the test, hence the lock. Every call's rate is kept so that
  // each can be checked, while for the channels the latest value is enough.
  void Write(const std::int16_t*, std::size_t samples, int rate, int channels) override {
    std::lock_guard lk(m);
    total += samples;
    rates.push_back(rate);
    this->channels = channels;
  }
  std::size_t Total() {
    std::lock_guard lk(m);
    return total;
  }
  std::mutex m;
  std::size_t total = 0;
  std::vector<int> rates;
  int channels = 0;
};
}  // namespace

// The library has no sink of its own, so its sound goes to the output the
// program installed, across the library edge; a port without sound is silent.
TEST(PlayerLibraries, SoundOfTheSoundingPortReachesTheProcesssAudioOutput) {
  Stream s = HxStream(20, 10, true);
  auto out = std::make_shared<AudioRecorder>();
  // The test keeps its own reference to the recorder, so the totals can still be read after the
  // output is uninstalled.
  compat::SetAudioOutput(out);
  Window w;
  const LONG port = 12;
  auto input = HxPlay().Get<PFN_VendorPlay_InputData>("InputData");
  auto remain = HxPlay().Get<PFN_VendorPlay_GetSourceBufferRemain>("GetSourceBufferRemain");
  ASSERT_TRUE(HxPlay().Get<PFN_VendorPlay_OpenStream>("OpenStream")(
      port, s.header.data(), static_cast<DWORD>(s.header.size()), 614400));
  ASSERT_TRUE(HxPlay().Get<PFN_VendorPlay_Play>("Play")(port, w.wnd));

  // Fed as fast as it takes data, a live port that falls behind drops
  // pictures, as a busy machine makes it.
  ASSERT_TRUE(FeedAsTaken(input, remain, port, s.blocks));
  EXPECT_TRUE(WaitFor([&] { return w.surface->FrameCount() >= s.frames - 1; }, 30s)) << w.surface->FrameCount();
  // By now all pictures but at most one have been shown, so a leak of sound from the silent port
  // would have had time to appear.
  EXPECT_EQ(out->Total(), 0u) << "sound was off";

  ASSERT_TRUE(HxPlay().Get<PFN_VendorPlay_PlaySound>("PlaySound")(port));
  // The same blocks are fed a second time to the port that is still playing, now with its sound
  // on.
  ASSERT_TRUE(FeedAsTaken(input, remain, port, s.blocks));
  // 320 times 10 is 3200 samples, which is 0.4 seconds of one channel at 8000 a second.
  EXPECT_TRUE(WaitFor([&] { return out->Total() >= 320u * 10; }, 30s)) << out->Total();
  EXPECT_TRUE(HxPlay().Get<PFN_VendorPlay_StopSound>("StopSound")());
  compat::SetAudioOutput(nullptr);
  EXPECT_TRUE(HxPlay().Get<PFN_VendorPlay_Stop>("Stop")(port));
  EXPECT_TRUE(HxPlay().Get<PFN_VendorPlay_CloseStream>("CloseStream")(port));
  // The fields are read directly under this lock. Calling Total() here would lock the same
  // non-recursive mutex twice.
  std::lock_guard lk(out->m);
  EXPECT_EQ(out->channels, 1);
  for (int rate : out->rates) EXPECT_EQ(rate, 8000);
}

namespace {
// A missing file makes file_size throw, while a file that cannot be opened gives an empty result.
// The final resize drops bytes that were not read.
std::vector<std::uint8_t> ReadBytes(const std::string& path) {
  std::vector<std::uint8_t> bytes(std::filesystem::file_size(path));
  std::FILE* f = std::fopen(path.c_str(), "rb");
  std::size_t got = f ? std::fread(bytes.data(), 1, bytes.size(), f) : 0;
  if (f) std::fclose(f);
  bytes.resize(got);
  return bytes;
}
}  // namespace

// Clips are cut the way the player ports cut them: the library's file header,
// then the bytes from the start key frame up to the next key frame after the
// end. Each library must play its own clips.
TEST(PlayerLibraries, ClipsCutAtTheLibrariesKeyFramePositionsPlay) {
  const FileCase cases[] = {
      {"PlayM4: Hik .MPG", PlayM4, AsIs, [] { return HikStream(50, 25); }},
      {"HXPLAY: HX recording", HxPlay, AsIs, [] { return HxStream(50, 25); }},
      {"TAPlay: TA recording", TaPlay, AsIs, [] { return TaStream(50, 25); }},
      {"TMCPLAY: its own .AVI", TmcPlay, ViaTmcRecorder, [] { return HikStream(50, 25); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Library& lib = c.lib();
    Stream s = c.stream();
    std::string path = c.file(s);
    const LONG port = 3;
    ASSERT_TRUE(lib.Get<PFN_VendorPlay_OpenFile>("OpenFile")(port, path.c_str()));
    // Takes no port: the header length belongs to the library and does not depend on the file that
    // is open.
    LONG head = lib.Get<PFN_VendorPlay_GetFileHeadLength>("GetFileHeadLength")();
    VENDORPLAY_FRAME_POS from{}, to{};
    ASSERT_TRUE(lib.Get<PFN_VendorPlay_GetKeyFramePos>("GetKeyFramePos")(port, 0, 2, &from));
    // At 25 pictures a second, 500 milliseconds lies in the first second, so the next key frame is
    // picture 25. From 1500 there is none left, and that failing call must leave the position
    // alone, as it is checked afterwards.
    ASSERT_TRUE(lib.Get<PFN_VendorPlay_GetNextKeyFramePos>("GetNextKeyFramePos")(port, 500, 2, &to));
    EXPECT_FALSE(lib.Get<PFN_VendorPlay_GetNextKeyFramePos>("GetNextKeyFramePos")(port, 1500, 2, &to));
    ASSERT_TRUE(lib.Get<PFN_VendorPlay_CloseFile>("CloseFile")(port));
    EXPECT_EQ(to.nFrameNum, 25);
    // These three checks guard the iterator arithmetic below: a start before the header's end
    // would copy header bytes twice, and an end not after the start would give an empty or invalid
    // range.
    ASSERT_GT(head, 0);
    ASSERT_LE(head, from.nFilePos);
    ASSERT_LT(from.nFilePos, to.nFilePos);
    auto bytes = ReadBytes(path);
    std::vector<std::uint8_t> clip(bytes.begin(), bytes.begin() + head);
    // The end position is exclusive, so the key frame there stays out and the clip holds pictures
    // 0 to 24, which are the 25 frames expected below.
    clip.insert(clip.end(), bytes.begin() + from.nFilePos, bytes.begin() + to.nFilePos);
    std::string clipPath = path + ".clip";
    WriteFile(clipPath, clip);
    ASSERT_TRUE(lib.Get<PFN_VendorPlay_OpenFile>("OpenFile")(port, clipPath.c_str()));
    EXPECT_EQ(lib.Get<PFN_VendorPlay_GetFileTotalFrames>("GetFileTotalFrames")(port), 25);
    EXPECT_TRUE(lib.Get<PFN_VendorPlay_CloseFile>("CloseFile")(port));
  }
}

namespace {
// Global because the display callback has no user pointer through which a test could pass its own
// object.
struct Shown {
  std::mutex m;
  std::vector<std::uint8_t> pixels;
  LONG width = 0, height = 0, type = 0;
  int count = 0;
};
Shown g_shown;
void OnDisplay(LONG, const BYTE* buf, LONG size, LONG w, LONG h, LONG, LONG type, LONG) {
  std::lock_guard lk(g_shown.m);
  // Copies the pixels, so the test can use them after the callback has returned and the library
  // has moved on.
  g_shown.pixels.assign(buf, buf + size);
  g_shown.width = w;
  g_shown.height = h;
  g_shown.type = type;
  ++g_shown.count;
}
}  // namespace

TEST(PlayerLibraries, DisplayCallbackPicturesConvertToBmpFiles) {
  Stream s = HikStream(10, 10);
  std::string path = TempPath("display.mpg");
  WriteFile(path, FileBytes(s));
  LONG port = -1;
  ASSERT_TRUE(PlayM4().Get<PFN_PlayM4_GetPort>("GetPort")(&port));
  ASSERT_TRUE(PlayM4().Get<PFN_PlayM4_OpenFile>("OpenFile")(port, path.c_str()));
  // Installed before Play so that the first pictures are not missed.
  ASSERT_TRUE(PlayM4().Get<PFN_PlayM4_SetDisplayCallBack>("SetDisplayCallBack")(port, OnDisplay));
  ASSERT_TRUE(PlayM4().Get<PFN_PlayM4_Play>("Play")(port, nullptr));  // no window: callback only
  ASSERT_TRUE(WaitFor([] { std::lock_guard lk(g_shown.m); return g_shown.count >= 3; }, 5s));
  PlayM4().Get<PFN_PlayM4_Stop>("Stop")(port);
  std::string bmp = TempPath("frame.bmp");
  {
    std::lock_guard lk(g_shown.m);
    EXPECT_EQ(g_shown.type, PLAYM4_PIC_BGRA32);
    EXPECT_EQ(g_shown.width, s.width);
    ASSERT_TRUE(PlayM4().Get<PFN_PlayM4_ConvertToBmpFile>("ConvertToBmpFile")(
        g_shown.pixels.data(), static_cast<LONG>(g_shown.pixels.size()), g_shown.width,
        g_shown.height, g_shown.type, bmp.c_str()));
    // The claimed size of 100 bytes is too small for the picture, so the conversion must fail. It
    // names the same file, and the checks below also require that the good file from the first
    // call survives.
    EXPECT_FALSE(PlayM4().Get<PFN_PlayM4_ConvertToBmpFile>("ConvertToBmpFile")(
        g_shown.pixels.data(), 100, g_shown.width, g_shown.height, g_shown.type, bmp.c_str()));
  }
  auto bytes = ReadBytes(bmp);
  // A BMP file starts with a 14-byte file header and a 40-byte info header, so 54 bytes must exist
  // before the fields are indexed.
  ASSERT_GE(bytes.size(), 54u);
  // Reads a little-endian number: the bytes 54, 0, 0, 0 give 54.
  auto u32 = [&](std::size_t at) {
    return bytes[at] | bytes[at + 1] << 8 | bytes[at + 2] << 16 | bytes[at + 3] << 24;
  };
  EXPECT_EQ(bytes[0], 'B');
  EXPECT_EQ(bytes[1], 'M');
  // Offset 2 holds the file size, 18 the width, 22 the height and 28 the bits per pixel. The file
  // has 24 bits although the callback delivered 32, so the conversion drops the fourth byte of
  // each pixel.
  EXPECT_EQ(u32(2), bytes.size());
  EXPECT_EQ(u32(18), static_cast<std::uint32_t>(s.width));
  EXPECT_EQ(u32(22), static_cast<std::uint32_t>(s.height));
  EXPECT_EQ(bytes[28], 24);
  PlayM4().Get<PFN_PlayM4_CloseFile>("CloseFile")(port);
  PlayM4().Get<PFN_PlayM4_FreePort>("FreePort")(port);
}
