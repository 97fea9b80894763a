#pragma once
// The local player's bookkeeping: one player per playback window (the port
// that decodes into it and the start time of the file it plays), the list of
// files found for each window's camera, and the exchange of a window's player
// when a camera of another device family needs another port class. Nothing
// here knows windows, the time bar or the file index.
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "compat/datetime.h"
#include "compat/wintypes.h"

class TRPCBase;

namespace PlayerCore {

class TPlayChannel;

// One file of a window's list: the path of a local recording, or the title
// of a device file. (The index has a row builder of the same name; this one
// lives apart in its namespace.)
class TFileData {
 public:
  std::string FileName;
};

class TPlayer {
 public:
  // The port by vendor code: 0 and 5 PlayM4 (the Hik device port when
  // devicePlay), 10, 31 and 32 HX, 28 TA (its device port when devicePlay),
  // any other PlayM4.
  TPlayer(BYTE vendorCode, bool devicePlay);
  ~TPlayer();
  TPlayer(const TPlayer&) = delete;
  TPlayer& operator=(const TPlayer&) = delete;

  // Start time plus the played seconds; the played seconds as a plain
  // number when the file's name gave no start time.
  TDateTime CurrentTime();
  int TotalTime();
  // Opens the file on the port; StartTime comes from the file's name (0 for
  // a name that does not follow the naming rule). Answers the port's result.
  bool OpenFile(const std::string& fileName);
  // Plays the device channel from time on (device ports).
  bool PlayByTime(BYTE channel, TDateTime time);

  std::unique_ptr<TRPCBase> PlayerPort;
  TPlayChannel* PlayChannel = nullptr;  // not owned
  TDateTime StartTime = 0;
  int Window = 0;
};

class TPlayChannel {
 public:
  TPlayChannel() = default;
  TPlayChannel(const TPlayChannel&) = delete;
  TPlayChannel& operator=(const TPlayChannel&) = delete;

  // Frees every entry; Current stays.
  void Clear() { Files.clear(); }
  TFileData* AddFile();
  int Count() const { return static_cast<int>(Files.size()); }
  // nullptr outside 0..Count-1.
  TFileData* GetFile(int index) const;

  std::vector<std::unique_ptr<TFileData>> Files;
  int Current = 0;
  BYTE Channel = 0;
  std::string Host;
  int Window = 0;
};

class TPlayChannels {
 public:
  TPlayChannel* Add();
  void Clear() { Items.clear(); }
  // Empties every channel's list; the channels stay.
  void ClearFiles();
  // nullptr outside 0..count-1.
  TPlayChannel* Get(int index) const;
  int Count() const { return static_cast<int>(Items.size()); }

  std::vector<std::unique_ptr<TPlayChannel>> Items;
};

class TPlayerMgr {
 public:
  // n PlayM4 players, player i on port i and window i.
  explicit TPlayerMgr(int n);
  ~TPlayerMgr();
  TPlayerMgr(const TPlayerMgr&) = delete;
  TPlayerMgr& operator=(const TPlayerMgr&) = delete;

  // nullptr outside 0..Count-1.
  TPlayer* GetPlayer(int index) const;
  // The player of window index, stopped and closed, whose port fits the
  // vendor code and the device flag: the one there when its port's family
  // and device flag match, else a new one (the old one retired, its port
  // number moved out of the way). nullptr for an index out of range. Safe
  // from the open workers of several windows at once.
  TPlayer* GetPlayerFor(BYTE vendorCode, int index, bool devicePlay);
  // Stops and closes every player's port and detaches its file list.
  void StopAll();
  int RetiredCount() const;

  std::vector<std::unique_ptr<TPlayer>> Players;
  TPlayChannels PlayChannels;
  int Count = 0;

 private:
  // Guards Players and Retired against the open workers, and the binding of
  // the player libraries a new port may load.
  mutable std::recursive_mutex lock_;
  std::vector<std::unique_ptr<TPlayer>> Retired;
};

}  // namespace PlayerCore
