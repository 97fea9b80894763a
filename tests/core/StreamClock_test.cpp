// Telling a stream that started over from one that goes on, by the device
// time its blocks carry.
#include <gtest/gtest.h>

#include <vector>

#include "core/StreamKeyFrame.h"
#include "libs/shared/HXStream.h"

namespace {

// Builds a block as raw header bytes followed by the payload. The 4 given to the header is the
// payload's length and must match the bytes appended below.
std::vector<BYTE> HXVideo(std::uint32_t ms) {
  const HXVideoFrameHeader h = HXMakeVideoFrameHeader(4, ms, false);
  std::vector<BYTE> block(reinterpret_cast<const BYTE*>(&h), reinterpret_cast<const BYTE*>(&h) + sizeof h);
  block.insert(block.end(), {1, 2, 3, 4});
  return block;
}

std::vector<BYTE> HXAudio(std::uint32_t ms) {
  const HXAudioFrameHeader h = HXMakeAudioFrameHeader(4, ms, 0);
  std::vector<BYTE> block(reinterpret_cast<const BYTE*>(&h), reinterpret_cast<const BYTE*>(&h) + sizeof h);
  block.insert(block.end(), {1, 2, 3, 4});
  return block;
}

// Each step pairs the device's time with the local tick at which the block arrives. A jump ahead
// counts when the ticks do not explain it: 60000 ms in 60000 ticks goes on, 94999000 ms in 1040
// ticks is a restart. Going back 200 ms is tolerated, going back 89960 ms is not. After a restart
// the new time is the base, so 40 to 80 goes on.
TEST(StreamClock, GoesOnUntilTheDeviceTimeGoesBackOrLeapsAhead) {
  struct Step {
    std::uint32_t deviceMs;
    DWORD tick;
    bool restarted;
  };
  struct Case {
    const char* name;
    std::vector<Step> steps;
  } cases[] = {
      {"steady", {{1000, 50, false}, {1040, 90, false}, {5040, 4090, false}}},
      {"a little back, frames out of order", {{1000, 50, false}, {800, 90, false}}},
      {"back to the start after a reconnect", {{90000, 50, false}, {40, 1200, true}, {80, 1240, false}}},
      {"ahead of the time that passed", {{1000, 50, false}, {95000000, 1090, true}}},
      {"ahead after a long wait is no restart", {{1000, 50, false}, {61000, 60050, false}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A new clock for each case, as the first block it sees has nothing to be compared with and
    // must not report a restart.
    TStreamClock clock;
    for (const Step& s : c.steps) {
      const auto block = HXVideo(s.deviceMs);
      EXPECT_EQ(clock.Restarted(TStreamFormat::HX, block.data(), static_cast<int>(block.size()), s.tick), s.restarted)
          << s.deviceMs;
    }
  }
}

TEST(StreamClock, OnlyVideoTimesCountAndANewFileStartsTheCount) {
  TStreamClock clock;
  const auto first = HXVideo(50000);
  EXPECT_FALSE(clock.Restarted(TStreamFormat::HX, first.data(), static_cast<int>(first.size()), 10));
  const auto audio = HXAudio(3);  // audio keeps a time of its own
  EXPECT_FALSE(clock.Restarted(TStreamFormat::HX, audio.data(), static_cast<int>(audio.size()), 20));
  const auto video = HXVideo(3);
  EXPECT_FALSE(clock.Restarted(TStreamFormat::Unknown, video.data(), static_cast<int>(video.size()), 30));
  // The same video block, at 3 ms after 50000, is now passed as HX; with the old time forgotten it
  // counts as a first block and not as a step back.
  clock.Reset();
  EXPECT_FALSE(clock.Restarted(TStreamFormat::HX, video.data(), static_cast<int>(video.size()), 40));
}

}  // namespace
