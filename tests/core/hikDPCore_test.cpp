// The Hik device playback port's player slots against a PlayM4 that logs
// every call (tests/fakes/player): while the port holds no port number they
// answer neutral values and ask the library nothing.
#include <gtest/gtest.h>

#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "compat/library.h"
#include "compat/paths.h"
#include "core/hikDPCore.h"

namespace fs = std::filesystem;

namespace {

// Reads the fake library's call log as lines. A negative answer is taken to mean that the buffer
// is too small, so it grows fourfold, from 64 KiB to 256 KiB and on, until the text fits. Reading
// also has to empty the log, because the test below discards one reading and expects the next to
// hold new calls alone.
std::vector<std::string> TakeLog(compat::HMODULE lib) {
  auto take = reinterpret_cast<int (*)(char*, int)>(compat::GetProcAddress(lib, "Fake_TakeLog"));
  std::string text(1 << 16, '\0');
  while (take(text.data(), static_cast<int>(text.size())) < 0) text.resize(text.size() * 4);
  std::vector<std::string> lines;
  // Going through c_str ends the text at its first zero byte; otherwise the unused rest of the
  // buffer would be read as a further line.
  std::istringstream in(text.c_str());
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

TEST(HikDPC, PlayerSlotsWithoutAPortNumberAnswerNeutralValuesAndCallNothing) {
  // Set before the port is made and the library loaded, so that PlayM4.dll is found in the
  // fakeplay folder beside the test program.
  compat::SetProgramFolder((fs::read_symlink("/proc/self/exe").parent_path() / "fakeplay").string());
  THikDPC port;
  compat::HMODULE lib = compat::LoadLibrary("PlayM4.dll");
  ASSERT_NE(lib, nullptr);
  TakeLog(lib);  // what the port's making asked
  port.SetPort(5);
  // The calls below rest on this: with the number still at -1 they must answer without reaching
  // the library.
  EXPECT_EQ(port.Port, -1) << "the port never takes a number";

  int w = 1, h = 1, b = 1, c = 1, s = 1, u = 1;
  RECT r{0, 0, 10, 10};
  EXPECT_EQ(port.GetCurrentFrameRate(), 0);
  EXPECT_EQ(port.GetDisplayBuf(), 0);
  EXPECT_EQ(port.GetFileHeadLength(), 0);
  EXPECT_EQ(port.GetLastError(), 0);
  EXPECT_EQ(port.GetCurrentFrameNum(), 0);
  EXPECT_EQ(port.GetSdkVersion(), 0);
  EXPECT_EQ(port.GetVolume(), 0);
  EXPECT_FALSE(port.SetCurrentFrameNum(3));
  EXPECT_FALSE(port.GetDisplayType());
  EXPECT_FALSE(port.SetDisplayType(true));
  EXPECT_EQ(port.GetFileTimeByName("x.mpg"), 0);
  EXPECT_EQ(port.GetFileFramesByName("x.mpg"), 0);
  EXPECT_FALSE(port.GetPictureSize(w, h));
  EXPECT_FALSE(port.ThrowBFrameNum(2));
  EXPECT_FALSE(port.RefreshPlay());
  EXPECT_FALSE(port.ResetSourceBufFlag());
  EXPECT_EQ(port.GetSourceBufferRemain(), 0);
  EXPECT_FALSE(port.RegisterDrawFun(nullptr, 0));
  EXPECT_FALSE(port.SetDisplayCallBack(nullptr));
  EXPECT_FALSE(port.SetOverlayMode(true, 0));
  EXPECT_FALSE(port.CutFile("out.mpg", 0, 5));
  EXPECT_FALSE(port.ResetSourceBuffer());
  EXPECT_FALSE(port.GetColor(b, c, s, u));
  EXPECT_FALSE(port.SetColor(50, 50, 50, 50));
  EXPECT_EQ(port.GetFileTimeEx("x.mpg"), 0);
  EXPECT_EQ(port.GetFileFramesEx("x.mpg"), 0);
  EXPECT_FALSE(port.SetDisplayRegion(&r, true));
  EXPECT_FALSE(port.OpenStream("HDR", 3));
  EXPECT_FALSE(port.InputData("data", 4));
  // Fast and Slow have no result to check, so the log alone shows whether they called anything.
  port.Fast();
  port.Slow();
  EXPECT_FALSE(port.Play());
  const auto log = TakeLog(lib);
  // The message is built only when the check fails, so front() is not reached on an empty log.
  EXPECT_TRUE(log.empty()) << log.size() << " calls, the first: " << log.front();
  compat::FreeLibrary(lib);
}

TEST(HikDPC, TitlesKindsAndLengthsFollowTheProgramsNaming) {
  const TDateTime start = EncodeDateTime(2016, 3, 5, 14, 7, 9);
  // The title is a leading 1, channel 02 from the source name, the start as 160305 and 140709, and
  // the length in seconds as 0600. Times count in days, so 600 / 86400.0 is ten minutes.
  EXPECT_EQ(THikDPC::TitleOf(THikDPC::KindOfFileType(0), "ch02_20160305140709", start,
                             start + 600 / 86400.0),
            "1021603051407090600.MPG");
  EXPECT_EQ(THikDPC::KindOfFileType(1), 3);
  EXPECT_EQ(THikDPC::KindOfFileType(6), 2);
  EXPECT_EQ(THikDPC::KindOfFileType(2), 4);
  EXPECT_EQ(THikDPC::FileTypeOfRecType(5), 255) << "Event Record searches every type";
  EXPECT_EQ(THikDPC::FileTypeOfRecType(4), 2);
  // 19 hours are 68400 seconds and are answered as 3600, while 5 hours come back unchanged as
  // 18000. A length that is too long is thus replaced, not cut to the limit.
  EXPECT_EQ(THikDPC::FileSecondsOf(start, start + 19 / 24.0), 3600);
  EXPECT_EQ(THikDPC::FileSecondsOf(start, start + 18000 / 86400.0), 18000);
}

}  // namespace
