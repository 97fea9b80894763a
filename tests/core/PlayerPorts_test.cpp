// The player ports against libraries that log every call (tests/fakes/player):
// what each port asks of its library, and the state it reports back.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "compat/drives.h"
#include "compat/library.h"
#include "compat/messages.h"
#include "compat/paths.h"
#include "compat/videosurface.h"
#include "core/HXRPCore.h"
#include "core/TARPCore.h"
#include "core/TMRPCore.h"
#include "core/hikRPCore.h"

namespace fs = std::filesystem;

namespace {

constexpr UINT kFileEndMsg = 3024;

// Points library loading at the fakes, once, before any port binds.
void UseFakeLibraries() {
  // A static local is initialised once per process, so later calls change nothing. Both fixtures
  // call this before they create a port.
  static const bool done = [] {
    compat::SetProgramFolder(fs::read_symlink("/proc/self/exe").parent_path() / "fakeplay");
    return true;
  }();
  (void)done;
}

// The test side of one fake library.
class FakeLib {
 public:
  // Loads the library under the name the port binds, so the log and the answers reached here are
  // those of the port's own library. Nothing frees the module in a destructor, which lets Fresh
  // return a FakeLib by value.
  explicit FakeLib(const std::string& dll) : module_(compat::LoadLibrary(dll)) {}
  bool Loaded() const { return module_ != nullptr; }
  // Returns the calls logged since the last take and leaves the log empty, so each check sees only
  // what came after the previous one. A negative answer means the buffer was too small: it grows
  // from 65536 to 262144 bytes and so on. Reading through c_str() drops the zero padding behind
  // the text.
  std::vector<std::string> TakeLog() {
    auto take = Fn<int (*)(char*, int)>("Fake_TakeLog");
    std::string text(1 << 16, '\0');
    while (take(text.data(), static_cast<int>(text.size())) < 0) text.resize(text.size() * 4);
    std::vector<std::string> lines;
    std::istringstream in(text.c_str());
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
  }
  // A key that is a call's name sets what that call returns; a key with a suffix sets a value it
  // hands out. With "GetPort" at 1 and "GetPort.port" at 3, the call succeeds and delivers port 3.
  void Set(const char* key, long value) {
    Fn<void (*)(const char*, long)>("Fake_SetAnswer")(key, value);
  }
  void Reset() { Fn<void (*)()>("Fake_Reset")(); }
  // The fake is handed PostMessage, so its end notice travels through the same message queues as
  // the sinks the tests create.
  void EndFile(LONG port) {
    using PostFn = BOOL (*)(HWND, UINT, WPARAM, LPARAM);
    Fn<void (*)(LONG, PostFn)>("Fake_EndFile")(port, &PostMessage);
  }

 private:
  template <typename F>
  F Fn(const char* name) {
    auto f = reinterpret_cast<F>(compat::GetProcAddress(module_, name));
    // Throwing names the missing entry in the test result, where a call through a null pointer
    // would end the whole run.
    if (!f) throw std::runtime_error(std::string("fake lacks ") + name);
    return f;
  }
  compat::HMODULE module_;
};

// Matches a whole log line, arguments included; CountPrefix is for calls whose arguments vary.
bool Contains(const std::vector<std::string>& log, const std::string& call) {
  return std::find(log.begin(), log.end(), call) != log.end();
}

// rfind with position 0 can match only at the start of the line, so "InputData(" counts that call
// on every port number but not lines that merely contain it.
long CountPrefix(const std::vector<std::string>& log, const std::string& prefix) {
  return std::count_if(log.begin(), log.end(),
                       [&](const std::string& l) { return l.rfind(prefix, 0) == 0; });
}

struct PortKind {
  const char* name;
  const char* dll;
  std::function<std::unique_ptr<TRPCBase>()> make;
  // GoogleTest finds this by overload and prints the name for a failing parameter instead of its
  // raw bytes.
  friend void PrintTo(const PortKind& k, std::ostream* os) { *os << k.name; }
};

// A port listed here runs through every TEST_P below. The names also end up in the test names, so
// they must be unique and made of letters, digits or underscores.
std::vector<PortKind> AllPorts() {
  return {
      {"PlayM4", "PlayM4.dll", [] { return std::make_unique<THikRPC>(); }},
      {"HX", "HXPLAY.DLL", [] { return std::make_unique<THXRPC>(); }},
      {"TMC", "TMCPLAY.DLL", [] { return std::make_unique<TMCRPC>(); }},
      {"TA", "TAPlay.DLL", [] { return std::make_unique<TTARPC>(); }},
  };
}

class PlayerPortTest : public ::testing::TestWithParam<PortKind> {
 protected:
  // The order matters. The fakes must be in place before the port binds, and Reset comes after the
  // port's creation so that calls from its constructor stay out of the log. SetPort comes after
  // Reset, so its calls may still be in the log when a test begins.
  void SetUp() override {
    UseFakeLibraries();
    port_ = GetParam().make();
    lib_ = std::make_unique<FakeLib>(GetParam().dll);
    ASSERT_TRUE(lib_->Loaded());
    lib_->Reset();
    port_->OnStateChange = [this](TRPCBase*, BYTE s) { states_.push_back(s); };
    port_->SetPort(3);
  }
  // The port goes first, while states_ still exists: members die in reverse order, so otherwise a
  // state reported during destruction would reach a vector already gone.
  void TearDown() override { port_.reset(); }

  // Builds the log line expected for this port. The number is read at the time of the call because
  // a library may assign its own. args brings its leading comma: on port 3, Call("ThrowBFrameNum",
  // ",2") gives "ThrowBFrameNum(3,2)".
  std::string Call(const std::string& op, const std::string& args = "") {
    return op + "(" + std::to_string(port_->Port.load()) + args + ")";
  }

  std::unique_ptr<TRPCBase> port_;
  std::unique_ptr<FakeLib> lib_;
  std::vector<BYTE> states_;
};

TEST_P(PlayerPortTest, SpeedLadderClimbsToFourAndFallsToMinusFour) {
  ASSERT_TRUE(port_->Play());
  lib_->TakeLog();
  // The fifth call finds the level at 4 and leaves it there, yet still asks the library. The first
  // call asks once and the other four twice, which makes 1 + 2 * 4 = 9.
  for (int i = 0; i < 5; ++i) port_->Fast();
  EXPECT_EQ(port_->SpeedLevel, 4);
  EXPECT_EQ(port_->State, kStateFast);
  // The library drops 2 B frames before each step; above level 1 the port asks again.
  EXPECT_EQ(CountPrefix(lib_->TakeLog(), Call("ThrowBFrameNum", ",2")), 5 + 4);

  // From 4 through 3 and 2 to 1 the playback is still fast, so B frames stay dropped. Only the
  // step from 1 to 0 asks for them back, with a count of 0.
  for (int i = 0; i < 3; ++i) port_->Slow();
  EXPECT_EQ(port_->SpeedLevel, 1);
  EXPECT_EQ(CountPrefix(lib_->TakeLog(), Call("ThrowBFrameNum", ",0")), 0);
  port_->Slow();
  EXPECT_EQ(port_->SpeedLevel, 0);
  EXPECT_TRUE(Contains(lib_->TakeLog(), Call("ThrowBFrameNum", ",0")));
  // Five steps down from 0 pass -1, -2 and -3, reach -4 and stay there.
  for (int i = 0; i < 5; ++i) port_->Slow();
  EXPECT_EQ(port_->SpeedLevel, -4);
  EXPECT_EQ(port_->State, kStateSlow);
}

TEST_P(PlayerPortTest, PlayResetsSpeedAndReleasingPauseKeepsPausedState) {
  // Speeding up before Play is allowed and reports kStateFast, the first entry in the list checked
  // below.
  port_->Fast();
  ASSERT_TRUE(port_->Play());
  EXPECT_EQ(port_->SpeedLevel, 0);
  EXPECT_TRUE(port_->Playing);
  ASSERT_TRUE(port_->Pause(true));
  ASSERT_TRUE(port_->Pause(false));
  EXPECT_EQ(port_->State, kStatePaused);
  ASSERT_TRUE(port_->Play());
  // Both Pause calls report kStatePaused, the releasing one too, so the state appears twice; only
  // the next Play leaves it.
  EXPECT_EQ(states_, (std::vector<BYTE>{kStateFast, kStatePlaying, kStatePaused, kStatePaused,
                                        kStatePlaying}));

  lib_->Set("Play", 0);
  EXPECT_FALSE(port_->Play());
  EXPECT_EQ(states_.back(), kStatePlaying) << "a failed Play still reports the state";
}

TEST_P(PlayerPortTest, OpenFileOnOpenPortReportsStoppedThenOpening) {
  ASSERT_TRUE(port_->OpenFile("/tmp/first.rec"));
  EXPECT_TRUE(port_->Opened);
  EXPECT_EQ(port_->FileName, "/tmp/first.rec");
  states_.clear();
  // Opening over an open file closes the first one, which adds kStateStopped ahead of
  // kStateOpening.
  ASSERT_TRUE(port_->OpenFile("/tmp/second.rec"));
  EXPECT_EQ(states_, (std::vector<BYTE>{kStateStopped, kStateOpening}));

  // Both entries are made to refuse, so the check holds whichever of them a port uses.
  lib_->Set("OpenFile", 0);
  lib_->Set("OpenFileEx", 0);
  EXPECT_FALSE(port_->OpenFile("/tmp/missing.rec"));
  EXPECT_FALSE(port_->Opened);
}

TEST_P(PlayerPortTest, ColourAndVolumeCrossInPercent) {
  ASSERT_TRUE(port_->OpenFile("/tmp/a.rec"));
  lib_->TakeLog();
  // Colours run from 0 to 128 in the library, so 50 percent crosses as 64 and must read back as
  // 50.
  ASSERT_TRUE(port_->SetColor(50, 50, 50, 50));
  EXPECT_TRUE(Contains(lib_->TakeLog(), Call("SetColor", ",0,64,64,64,64")));
  int b = 0, c = 0, s = 0, h = 0;
  ASSERT_TRUE(port_->GetColor(b, c, s, h));
  EXPECT_EQ((std::vector<int>{b, c, s, h}), (std::vector<int>{50, 50, 50, 50}));

  // The library's volume runs to 65535: half of it is 32767.5, which is cut to 32767.
  port_->SetVolume(50);
  EXPECT_TRUE(Contains(lib_->TakeLog(), Call("SetVolume", ",32767")));
  lib_->Set("volume", 65535);
  EXPECT_EQ(port_->GetVolume(), 100);
}

TEST_P(PlayerPortTest, EachFileEndReachesTheOwnerOnce) {
  std::vector<std::pair<WPARAM, LPARAM>> notices;
  auto owner = compat::QueueSink::Create([&](UINT msg, WPARAM w, LPARAM l) -> LRESULT {
    if (msg == kFileEndMsg) notices.emplace_back(w, l);
    return 0;
  });
  int fileEnds = 0;
  port_->OnFileEnd = [&](TRPCBase* sender) {
    EXPECT_EQ(sender, port_.get());
    ++fileEnds;
  };
  port_->SetFileEndMsg(owner->Handle(), kFileEndMsg);
  ASSERT_TRUE(port_->OpenFile("/tmp/a.rec"));
  // A plain copy of the number, taken after the open, serves both the fake and the comparison with
  // the message's WPARAM.
  const LONG port = port_->Port;
  lib_->EndFile(port);
  // Waiting for a second notice gives a duplicate time to arrive; a good run uses the full 200 ms.
  owner->PumpUntil([&] { return notices.size() >= 2; }, 200);
  ASSERT_EQ(notices.size(), 1u);
  EXPECT_EQ(notices[0].first, static_cast<WPARAM>(port));
  EXPECT_EQ(fileEnds, 1);
}

TEST_P(PlayerPortTest, CutFileCopiesHeaderAndKeyFrameRangeOrWritesNothing) {
  // The port's name in the folder keeps the runs for the four ports apart.
  const fs::path dir = fs::temp_directory_path() / ("cut_" + std::string(GetParam().name));
  fs::create_directories(dir);
  std::string source(50000, '\0');
  // The bytes step by 7 and repeat only after 256, so a copy from a slightly wrong offset does not
  // compare equal.
  for (std::size_t i = 0; i < source.size(); ++i) source[i] = static_cast<char>(i * 7);
  std::ofstream(dir / "src.rec", std::ios::binary) << source;
  ASSERT_TRUE(port_->OpenFile((dir / "src.rec").string()));
  lib_->Set("GetFileHeadLength", 40);
  lib_->Set("GetKeyFramePos.pos", 1000);
  lib_->Set("GetNextKeyFramePos.pos", 46000);

  const fs::path out = dir / "clip.rec";
  ASSERT_TRUE(port_->CutFile(out.string(), 2, 9));
  std::ifstream in(out, std::ios::binary);
  std::string clip((std::istreambuf_iterator<char>(in)), {});
  // The clip is the 40 header bytes followed by bytes 1000 up to, not including, 46000: 45040
  // bytes in all. The end is the key frame the library names, not the frame number passed in.
  EXPECT_EQ(clip, source.substr(0, 40) + source.substr(1000, 45000));
  // The clip has to go, or the checks below that a failed cut leaves no file would find this one.
  fs::remove(out);

  struct Case {
    const char* what;
    const char* key;
    long value;
    std::string outFile;
  } cases[] = {
      {"no end key frame", "GetNextKeyFramePos", 0, out.string()},
      {"no start key frame", "GetKeyFramePos", 0, out.string()},
      {"end before start", "GetNextKeyFramePos.pos", 1000, out.string()},
      {"output cannot be created", "GetKeyFramePos.pos", 1000,
       (dir / "no-such-dir" / "clip.rec").string()},
  };
  for (const auto& c : cases) {
    // All four answers are restored before each case, so the one spoiled by the previous case does
    // not carry over.
    lib_->Set("GetKeyFramePos", 1);
    lib_->Set("GetNextKeyFramePos", 1);
    lib_->Set("GetKeyFramePos.pos", 1000);
    lib_->Set("GetNextKeyFramePos.pos", 46000);
    lib_->Set(c.key, c.value);
    EXPECT_FALSE(port_->CutFile(c.outFile, 2, 9)) << c.what;
    EXPECT_FALSE(fs::exists(c.outFile)) << c.what;
  }
  fs::remove_all(dir);
}

// A clip named as the open file, in whatever spelling, would empty the
// source before reading it: refused, and the source stays whole.
TEST_P(PlayerPortTest, CutFileRefusesToWriteOverItsSourceUnderAnySpelling) {
  const std::string folder = "cutsrc_" + std::string(GetParam().name);
  // The folder lies under the one that stands for drive D, so the Windows spellings below lead to
  // the same file as the native path.
  const fs::path dir = fs::path(compat::DriveFolder('D')) / folder;
  fs::remove_all(dir);  // what a failed run left
  fs::create_directories(dir);
  // A shared_ptr runs its deleter even for a null pointer, so the folder is removed on every way
  // out, including the return made by a failed ASSERT.
  const std::shared_ptr<void> cleanup(nullptr, [&](void*) { fs::remove_all(dir); });
  const std::string source(30000, 'v');
  const fs::path src = dir / "src.rec";
  std::ofstream(src, std::ios::binary) << source;
  fs::create_symlink(src, dir / "link.rec");
  // A hard link is a second name with nothing in its path pointing to the first, so comparing path
  // text, even with symlinks resolved, cannot detect it.
  fs::create_hard_link(src, dir / "hard.rec");
  lib_->Set("GetFileHeadLength", 40);
  lib_->Set("GetKeyFramePos.pos", 1000);
  lib_->Set("GetNextKeyFramePos.pos", 20000);
  const std::string spellings[] = {
      src.string(),
      "D:\\" + folder + "\\src.rec",
      "d:/" + folder + "/SRC.REC",
      (dir / "." / "src.rec").string(),
      (dir / "link.rec").string(),
      (dir / "hard.rec").string(),
  };
  // The source is opened under a native and a Windows name, and each is tried against all six
  // spellings: twelve refused cuts.
  for (const std::string& opened : {src.string(), "D:\\" + folder + "\\src.rec"}) {
    ASSERT_TRUE(port_->OpenFile(opened));
    for (const auto& out : spellings) {
      EXPECT_FALSE(port_->CutFile(out, 2, 9)) << opened << " cut into " << out;
      // Reading the source again after each attempt ties any damage to the spelling that caused
      // it.
      std::ifstream in(src, std::ios::binary);
      EXPECT_EQ(std::string((std::istreambuf_iterator<char>(in)), {}), source) << out;
    }
  }
  // A refused cut must not remove the links it was pointed at either.
  EXPECT_TRUE(fs::exists(dir / "link.rec") && fs::exists(dir / "hard.rec"));
  EXPECT_TRUE(port_->CutFile((dir / "clip.rec").string(), 2, 9));
  // A new name in the same folder is accepted: 40 header bytes plus 20000 - 1000 = 19000 bytes of
  // video.
  EXPECT_EQ(fs::file_size(dir / "clip.rec"), 40u + 19000u);
}

TEST_P(PlayerPortTest, ProbesByNameUseTheirFixedPorts) {
  // With opens refused, the probes must answer 0 and must not close. Closing port 92 or 0 after a
  // failed open would end a file that someone else has open there.
  lib_->Set("OpenFile", 0);
  EXPECT_EQ(port_->GetFileTimeByName("/tmp/none.rec"), 0);
  auto log = lib_->TakeLog();
  EXPECT_FALSE(Contains(log, "CloseFile(92)")) << "a refused open leaves the holder's file open";
  EXPECT_EQ(port_->GetFileTimeEx("/tmp/none.rec"), 0);
  EXPECT_FALSE(Contains(lib_->TakeLog(), "CloseFile(0)"));

  lib_->Set("OpenFile", 1);
  lib_->Set("GetFileTime", 125);
  lib_->Set("GetFileTotalFrames", 3000);
  EXPECT_EQ(port_->GetFileTimeByName("/tmp/a.rec"), 125);
  EXPECT_EQ(port_->GetFileFramesEx("/tmp/a.rec"), 3000);
  EXPECT_EQ(port_->GetFileTimeEx("/tmp/a.rec"), 125);
  // This log covers all three successful probes; the checks look at port 0, where an open has to
  // be paired with a close.
  log = lib_->TakeLog();
  EXPECT_TRUE(Contains(log, "OpenFile(0,/tmp/a.rec)"));
  EXPECT_TRUE(Contains(log, "CloseFile(0)"));
}

// The data thread feeds while the window thread stops and closes: once the
// close has returned, nothing more reaches the library for that port.
TEST_P(PlayerPortTest, FeedingStopsReachingTheLibraryOnceClosed) {
  const BYTE header[40] = {};
  ASSERT_TRUE(port_->OpenStream(header, sizeof header));
  ASSERT_TRUE(port_->Play());
  // The number is kept now because closing can give it back, as the PlayM4 port does by going to
  // -1.
  const LONG port = port_->Port;
  std::atomic<bool> run{true};
  std::thread feeder([&] {
    const BYTE block[512] = {};
    while (run) port_->InputData(block, sizeof block);
  });
  while (CountPrefix(lib_->TakeLog(), "InputData(") == 0) std::this_thread::yield();
  // The feeder is still running during both calls; that overlap is what the test is about.
  port_->Stop();
  port_->CloseStream();
  // Taken before the feeder is told to stop, so it holds whatever the feeder got through up to
  // this moment, before and after the close.
  const auto closed = lib_->TakeLog();
  run = false;
  // Joined before the ASSERT below, which may return early: destroying a thread that is still
  // joinable ends the process.
  feeder.join();
  const auto it = std::find(closed.begin(), closed.end(), "CloseStream(" + std::to_string(port) + ")");
  ASSERT_NE(it, closed.end());
  // Only the part of the log from the CloseStream line onwards is counted; calls before it are
  // legitimate.
  EXPECT_EQ(CountPrefix({it, closed.end()}, "InputData("), 0);
  EXPECT_FALSE(port_->Opened);
}

INSTANTIATE_TEST_SUITE_P(AllPorts, PlayerPortTest, ::testing::ValuesIn(AllPorts()),
                         [](const auto& info) { return std::string(info.param.name); });

// Per-port details.

class PortDetailTest : public ::testing::Test {
 protected:
  void SetUp() override { UseFakeLibraries(); }
  // Called after a port is created, it drops the constructor's calls from the log; called before,
  // it keeps them, as the recorder test needs.
  FakeLib Fresh(const char* dll) {
    FakeLib lib(dll);
    lib.Reset();
    return lib;
  }
};

TEST_F(PortDetailTest, PlayM4PortNumbersComeFromTheLibrary) {
  THikRPC port;
  FakeLib lib = Fresh("PlayM4.dll");
  lib.Set("GetPort", 0);
  port.SetPort(7);
  EXPECT_EQ(port.Port, 7) << "the number passed is the fallback";
  lib.Set("GetPort", 1);
  lib.Set("GetPort.port", 3);
  port.SetPort(7);
  EXPECT_EQ(port.Port, 3);
  // The refused GetPort left 7 in use as the fallback, so the second SetPort frees 7 before it
  // asks again and receives 3.
  EXPECT_EQ(lib.TakeLog(), (std::vector<std::string>{"GetPort(ptr)", "FreePort(7)", "GetPort(ptr)"}));

  const BYTE header[40] = {};
  ASSERT_TRUE(port.OpenStream(header, sizeof header));
  EXPECT_TRUE(port.CloseStream());
  EXPECT_EQ(port.Port, -1) << "closing gives the number back";
  EXPECT_TRUE(Contains(lib.TakeLog(), "FreePort(3)"));
}

TEST_F(PortDetailTest, PlayM4AsksNothingOfAClosedPort) {
  THikRPC port;
  FakeLib lib = Fresh("PlayM4.dll");
  port.SetPort(1);
  std::vector<BYTE> states;
  port.OnStateChange = [&](TRPCBase*, BYTE s) { states.push_back(s); };
  // Drops the calls made by SetPort, so the empty log below speaks for the closed port alone.
  lib.TakeLog();
  EXPECT_FALSE(port.Stop());
  EXPECT_FALSE(port.CloseFile(true));
  EXPECT_FALSE(port.SetSound(true));
  port.SetVolume(80);
  const BYTE block[16] = {};
  EXPECT_FALSE(port.InputData(block, sizeof block));
  EXPECT_TRUE(lib.TakeLog().empty());
  EXPECT_TRUE(states.empty());
}

TEST_F(PortDetailTest, PlayM4ReopensAStreamStillOpenOnce) {
  THikRPC port;
  FakeLib lib = Fresh("PlayM4.dll");
  lib.Set("GetPort.port", 4);
  port.SetPort(0);
  const BYTE header[40] = {};
  ASSERT_TRUE(port.OpenStream(header, sizeof header));
  // The reopening fails with GetLastError at 2. The port closes the stream and tries once more,
  // and must then give up: two opens, one close, no endless retry.
  lib.Set("OpenStream", 0);
  lib.Set("GetLastError", 2);
  lib.TakeLog();
  EXPECT_FALSE(port.OpenStream(header, sizeof header));
  const auto log = lib.TakeLog();
  EXPECT_EQ(CountPrefix(log, "OpenStream(4,"), 2);
  EXPECT_EQ(CountPrefix(log, "CloseStream(4)"), 1);
  EXPECT_FALSE(port.Opened);
}

TEST_F(PortDetailTest, PlayM4SnapshotRefusesATinyPicture) {
  THikRPC port;
  FakeLib lib = Fresh("PlayM4.dll");
  port.SetPort(0);
  const fs::path file = fs::temp_directory_path() / "playm4_snapshot.jpg";
  // The old content is three bytes long, so its size shows whether a refused snapshot touched the
  // file: 800 bytes are refused, 5000 replace it.
  std::ofstream(file) << "old";
  lib.Set("picture.size", 800);
  EXPECT_FALSE(port.SnapshotJPEG(file.string()));
  EXPECT_EQ(fs::file_size(file), 3u);
  lib.Set("picture.size", 5000);
  EXPECT_TRUE(port.SnapshotJPEG(file.string()));
  EXPECT_EQ(fs::file_size(file), 5000u);
  fs::remove(file);
}

TEST_F(PortDetailTest, HXDisplayResourcesFollowThePortNumber) {
  THXRPC port;
  FakeLib lib = Fresh("HXPLAY.DLL");
  EXPECT_EQ(port.Port, -1);
  port.SetPort(5);
  port.SetPort(6);
  // The resources of number 5 are released before those of 6 are set up. Nothing is released for
  // the initial -1.
  EXPECT_EQ(lib.TakeLog(),
            (std::vector<std::string>{"InitDDrawEx(5)", "RealeseDDrawEx(5)", "InitDDrawEx(6)"}));
  EXPECT_TRUE(port.CloseStream()) << "nothing open";
  EXPECT_EQ(port.Port, 6) << "closing keeps the number";
  lib.Set("StopSound", 1);
  port.SetSound(false);
  EXPECT_FALSE(port.SoundOn);
  EXPECT_FALSE(port.OneByOneBack());
  EXPECT_FALSE(port.RegisterDrawFun(nullptr, 0));
  // The false answer from OneByOneBack comes from the port itself; the library is not asked.
  EXPECT_FALSE(Contains(lib.TakeLog(), "OneByOneBack(6)"));
}

TEST_F(PortDetailTest, TMCAndTAPortsKeepTheNumberTheyAreGiven) {
  // The lambda owns the port, so it can destroy it and then read from the log what the destructor
  // asked for.
  auto check = [&](std::unique_ptr<TRPCBase> port, const char* dll) {
    FakeLib lib(dll);
    EXPECT_EQ(port->Port, 0);
    lib.TakeLog();
    port->SetPort(9);
    EXPECT_EQ(port->Port, 9);
    EXPECT_TRUE(lib.TakeLog().empty()) << dll;
    port.reset();
    EXPECT_TRUE(Contains(lib.TakeLog(), "RealeseDDraw()")) << dll;
  };
  check(std::make_unique<TMCRPC>(), "TMCPLAY.DLL");
  check(std::make_unique<TTARPC>(), "TAPlay.DLL");
}

TEST_F(PortDetailTest, TMCRecorderWritesWhatItIsFed) {
  // The reset comes before the port is created, so InitDDraw(0) from the constructor belongs to
  // the expected log. It carries 0 because SetPort(82) comes later.
  FakeLib lib = Fresh("TMCPLAY.DLL");
  auto recorder = std::make_unique<TMCRPC>();
  recorder->SetPort(2 + 80);
  const BYTE header[40] = {};
  ASSERT_TRUE(recorder->StartDataRecord("/tmp/rec.AVI", header, sizeof header));
  const BYTE block[100] = {};
  EXPECT_TRUE(recorder->InputData(block, sizeof block));
  recorder->StopDataRecord();
  // Destroyed before the log is taken, so that the closing RealeseDDraw() is part of it.
  recorder.reset();
  EXPECT_EQ(lib.TakeLog(),
            (std::vector<std::string>{"InitDDraw(0)", "StartDataRecord(82,/tmp/rec.AVI,ptr,40)",
                                      "InputData(82,ptr,100)", "StopDataRecord(82)",
                                      "RealeseDDraw()"}));
}

TEST_F(PortDetailTest, TAPortAsksTheLibraryOnlyWhileOpen) {
  TTARPC port;
  FakeLib lib = Fresh("TAPlay.DLL");
  std::vector<BYTE> states;
  port.OnStateChange = [&](TRPCBase*, BYTE s) { states.push_back(s); };
  const BYTE block[16] = {};
  EXPECT_FALSE(port.InputData(block, sizeof block));
  EXPECT_FALSE(port.SetPlayedTimeEx(10));
  EXPECT_TRUE(port.Stop()) << "asks the library even when stopped";
  EXPECT_TRUE(port.CloseFile(true)) << "nothing open";
  // One state comes from Stop and one from CloseFile, although no file was open and the library
  // was not asked to close one.
  EXPECT_EQ(states, (std::vector<BYTE>{kStateStopped, kStateStopped}));
  port.SetPicQuality(0);
  port.SetPicQuality(1);
  const auto log = lib.TakeLog();
  EXPECT_EQ(CountPrefix(log, "InputData("), 0);
  EXPECT_EQ(CountPrefix(log, "SetPlayedTimeEx("), 0);
  EXPECT_EQ(CountPrefix(log, "CloseFile("), 0);
  EXPECT_TRUE(Contains(log, "SetPicQuality(0,0)"));
  EXPECT_TRUE(Contains(log, "SetPicQuality(0,1)"));
}

// Partial zoom: each library gets the region its own way; an empty window
// fails instead of dividing by its size.
TEST_F(PortDetailTest, DisplayRegionIsScaledToThePicture) {
  auto surface = std::make_shared<compat::MemorySurface>(352, 288);
  HWND wnd = compat::CreateSurfaceWindow(surface);
  // A surface of 0 by 0 stands for the empty window, whose size cannot be divided by.
  HWND hidden = compat::CreateSurfaceWindow(std::make_shared<compat::MemorySurface>(0, 0));
  const RECT big{10, 20, 100, 200};
  const RECT tiny{10, 10, 20, 20};
  struct Case {
    const char* what;
    std::function<std::unique_ptr<TRPCBase>()> make;
    const char* dll;
    RECT rect;
    bool zoom;
    HWND window;
    bool answer;
    // The fakes print a region as left:top:right:bottom. The picture is 704x576 in a 352x288
    // window, so scaling doubles: 10:20:100:200 becomes 20:40:200:400. The HX port passes the
    // rectangle unscaled and marks whole or zoom in the last argument; the TMC port turns a region
    // of 10 by 10 into nil, the whole picture.
    std::string call;  // "" when the library is not asked for a region
  } cases[] = {
      {"PlayM4 zoom", [] { return std::make_unique<THikRPC>(); }, "PlayM4.dll", big, true, wnd,
       true, "SetDisplayRegion(0,0,20:40:200:400,wnd,1)"},
      {"PlayM4 whole", [] { return std::make_unique<THikRPC>(); }, "PlayM4.dll", big, false, wnd,
       true, "SetDisplayRegion(0,0,nil,wnd,1)"},
      {"PlayM4 empty window", [] { return std::make_unique<THikRPC>(); }, "PlayM4.dll", big, true,
       hidden, false, ""},
      {"HX zoom", [] { return std::make_unique<THXRPC>(); }, "HXPLAY.DLL", big, true, wnd, true,
       "SetDisplayRegion(0,0,10:20:100:200,0,0)"},
      {"HX whole", [] { return std::make_unique<THXRPC>(); }, "HXPLAY.DLL", big, false, wnd, true,
       "SetDisplayRegion(0,0,10:20:100:200,0,1)"},
      {"TMC small", [] { return std::make_unique<TMCRPC>(); }, "TMCPLAY.DLL", tiny, true, wnd,
       true, "SetDisplayRegion(0,0,nil,wnd,1)"},
      {"TMC empty window", [] { return std::make_unique<TMCRPC>(); }, "TMCPLAY.DLL", big, true,
       hidden, false, ""},
      {"TA small", [] { return std::make_unique<TTARPC>(); }, "TAPlay.DLL", tiny, true, wnd, true,
       "SetDisplayRegion(0,0,20:20:40:40,wnd,0)"},
      {"TA whole", [] { return std::make_unique<TTARPC>(); }, "TAPlay.DLL", big, false, wnd, true,
       "SetDisplayRegion(0,0,10:20:100:200,wnd,0)"},
  };
  for (const auto& c : cases) {
    auto port = c.make();
    FakeLib lib = Fresh(c.dll);
    lib.Set("width", 704);
    lib.Set("height", 576);
    port->SetPort(0);
    port->Window = c.window;
    // Clears what creating and numbering the port logged, so only the region call is judged.
    lib.TakeLog();
    EXPECT_EQ(port->SetDisplayRegion(&c.rect, c.zoom), c.answer) << c.what;
    const auto log = lib.TakeLog();
    if (c.call.empty())
      EXPECT_EQ(CountPrefix(log, "SetDisplayRegion("), 0) << c.what;
    else
      EXPECT_TRUE(Contains(log, c.call)) << c.what << ": " << ::testing::PrintToString(log);
  }
  compat::UnregisterSink(wnd);
  compat::UnregisterSink(hidden);
}

TEST(PlayerScales, ColourRoundsHalvesToEven) {
  struct {
    // 16 of 128 is 12.5 percent and goes to the even 12; 100 of 128 is 78.125 and goes to 78.
    int library, percent;
  } cases[] = {{0, 0}, {64, 50}, {128, 100}, {16, 12}, {100, 78}};
  for (const auto& c : cases) EXPECT_EQ(TRPCBase::ColorToPercent(c.library), c.percent) << c.library;
  EXPECT_EQ(TRPCBase::PercentToColor(50), 64);
  EXPECT_EQ(TRPCBase::PercentToVolume(50), 32767u);
  EXPECT_EQ(TRPCBase::PercentToVolume(100), 65535u);
  // Volumes are cut, not rounded: 32767 of 65535 is just under 50 percent and gives 49, so 50
  // percent does not survive the way there and back.
  EXPECT_EQ(TRPCBase::VolumeToPercent(32767), 49);
}

}  // namespace
