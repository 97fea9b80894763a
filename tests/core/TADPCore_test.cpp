// The TA device playback port against its library's absence and against a
// library (tests/fakes/tanet) that answers whatever a device might: nothing
// is called that is not there, names stay in their field, and a search's
// count is bounded before anything is allocated.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>

#include "compat/datetime.h"
#include "compat/library.h"
#include "compat/paths.h"
#include "core/TADPCore.h"

namespace fs = std::filesystem;

namespace {

fs::path BinFolder() { return fs::read_symlink("/proc/self/exe").parent_path(); }

TEST(TADPCore, WithoutItsLibraryEveryOperationAnswersFailureAndCallsNothing) {
  const fs::path empty = fs::temp_directory_path() / "vistamon-tadpc-none";
  fs::create_directories(empty);
  compat::SetProgramFolder(empty.string());
  EXPECT_FALSE(TTADPC::LoadSDK());
  TTADPC port;
  EXPECT_FALSE(port.DevLogin("127.0.0.2", "admin", "12345", 8000));
  EXPECT_EQ(port.UserID, -1);
  EXPECT_EQ(port.DevFindFiles(0, 0, Now() - 1, Now()), 0);
  EXPECT_TRUE(port.FileList.empty());
  SYSTEMTIME at{};
  GetLocalTime(&at);
  EXPECT_FALSE(port.DevPlayByTime(0, 0, &at, 0, 0, 0));
  port.UserID = 3;  // as if logged in: the entries are still missing
  EXPECT_FALSE(port.DevPlayByTime(0, 0, &at, 0, 0, 0));
  EXPECT_FALSE(port.OpenFile("1012603051400000600.MPG"));
  EXPECT_FALSE(port.Play());
  EXPECT_EQ(port.GetLastError(), 0);
  EXPECT_EQ(port.GetPlayedTime(), 0);
}

TEST(TADPCore, ASearchKeepsNamesInTheirFieldAndBoundsTheDevicesCount) {
  compat::SetProgramFolder((BinFolder() / "tanet-fake").string());
  ASSERT_TRUE(TTADPC::LoadSDK());
  compat::HMODULE fake = compat::LoadLibrary("TANet.dll");
  ASSERT_NE(fake, nullptr);
  auto setCount = reinterpret_cast<void (*)(long)>(compat::GetProcAddress(fake, "FakeTA_SetFindCount"));
  auto largest = reinterpret_cast<long (*)()>(compat::GetProcAddress(fake, "FakeTA_LargestBuffer"));
  ASSERT_TRUE(setCount && largest);

  TTADPC port;
  ASSERT_TRUE(port.DevLogin("127.0.0.2", "admin", "12345", 8000));
  setCount(3);
  ASSERT_EQ(port.DevFindFiles(0, 0, Now() - 1, Now()), 3);
  ASSERT_EQ(port.FileList.size(), 3u);
  // Kind 3 from the first character, channel "AA" is no number: 01.
  EXPECT_EQ(port.FileList[0].FileName.size(), 256u);
  EXPECT_EQ(port.FileList[0].Title, "301260305140000" "0600.MPG");
  EXPECT_EQ(port.FileList[0].Kind, 3);

  // A device that claims two thousand million files gets a bounded buffer.
  setCount(0x7FFFFFFF);
  EXPECT_EQ(port.DevFindFiles(0, 0, Now() - 1, Now()), 0x7FFFFFFF);
  EXPECT_EQ(largest(), TTADPC::kMaxFiles * TTADPC::kRecordSize);
  EXPECT_EQ(port.FileList.size(), static_cast<std::size_t>(TTADPC::kMaxFiles));
  compat::FreeLibrary(fake);
}

TEST(TADPCore, RecordTypesAndTitlesFollowTheProgramsNaming) {
  EXPECT_EQ(TTADPC::TypeCodeOf(0), 1);
  EXPECT_EQ(TTADPC::TypeCodeOf(4), 5);
  EXPECT_EQ(TTADPC::TypeCodeOf(5), 1) << "Event Record searches as all";
  std::uint8_t record[TTADPC::kRecordSize] = {};
  std::memcpy(record, "103_x", 5);
  SYSTEMTIME start{2016, 3, 0, 5, 14, 7, 9, 0}, end = start;
  end.wMinute = 17;
  std::memcpy(record + 256, &start, sizeof start);
  std::memcpy(record + 272, &end, sizeof end);
  EXPECT_EQ(TTADPC::FileOfRecord(record).Title, "1041603051407090600.MPG");
  std::memcpy(record, "Xzz", 3);
  EXPECT_EQ(TTADPC::FileOfRecord(record).Title, "1011603051407090600.MPG");
}

}  // namespace
