#pragma once
// A stream reader: one consumer of one camera stream (a live window, a
// recording, or both). The stream hub hands it every block of its stream; the
// reader feeds its player port and writes the open recording file, which is
// the stored stream header followed by the raw blocks.
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "compat/datetime.h"
#include "compat/thread.h"
#include "compat/wintypes.h"
#include "core/StreamKeyFrame.h"

class TNetDVRBase;
class TDVRChannel;
class TRPCBase;
class TMCRPC;
class TNetDVRDataBase;
class TSubChannel;

constexpr int kReaderHeaderSize = 2048;
constexpr int kLivePlayerBufferSize = 614400;

// Requests for the preview-opening thread.
constexpr BYTE kQueueNone = 0;
constexpr BYTE kQueueOpen = 1;
constexpr BYTE kQueueClose = 2;
constexpr BYTE kQueueReopen = 3;

using TReaderDataEvent = std::function<void(TNetDVRDataBase* reader, const BYTE* buffer, int length)>;
using TWriteErrorEvent =
    std::function<void(TNetDVRDataBase* reader, const std::string& fileName, int errorCode)>;

class TNetDVRDataBase {
 public:
  TNetDVRDataBase();
  // Frees the player. The owner detaches the reader from the hub first.
  virtual ~TNetDVRDataBase();
  TNetDVRDataBase(const TNetDVRDataBase&) = delete;
  TNetDVRDataBase& operator=(const TNetDVRDataBase&) = delete;

  virtual bool IsLogin() = 0;
  virtual void SetOpen(bool value) = 0;
  // The direct path: opens the device channel without the hub. text and
  // value are not used; window goes to the device library.
  virtual bool Open(const std::string& host, int channel, const std::string& text, int value,
                    BYTE subStream, HWND window) = 0;
  virtual void Flush() {}
  virtual bool ReOpen() = 0;
  virtual void MakeKeyFrame() = 0;
  virtual int PTZControl(bool stop, WORD command, WORD speed) = 0;
  virtual int Snapshot(const std::string& fileName) = 0;
  virtual int ReservedSlot9() = 0;

  // Starts the player on the stored header in window; true without a
  // player, false for a reader queued for closing.
  bool OpenPlayer(HWND window);
  void ClosePlayer();
  // Whether the player takes data now.
  bool PlayerOpen();
  bool HasPlayer();
  // Switches the player's sound; answers the sound state the player has
  // afterwards (false without a player).
  bool SetPlayerSound(bool on);
  bool PlayerSound();
  bool FeedPlayer(const BYTE* buffer, int length);

  // Creates the recording file (fileName is a stored path, "E:\FDB\...") and
  // writes the stored header into it; a recording still open is ended
  // first. A file that exists already is left as it is: false. Type code 21 records through its player library into an .AVI
  // file instead, and fileName says so after. The device is asked for a key
  // frame (unless askKeyFrame is false: the caller asks it, outside its own
  // locks), and the file takes blocks from the first that begins one.
  bool StartRecord(std::string& fileName, int index, bool flushFirst, bool askKeyFrame = true);
  // takeLock false: the caller holds the file lock already.
  void StopRecord(bool takeLock);
  // Appends one block to the open recording; false when not recording or
  // when the write failed (StreamError tells the recording engine). Blocks
  // before the file's first key frame are passed over.
  bool WriteRecord(const BYTE* buffer, int length);
  int GetRecordSeconds();
  std::int64_t GetRecordFileSize();
  bool SameStream(const TNetDVRDataBase& other) const;
  void LockFile(bool enter);

  // Keeps a copy of a stream header (at most 2048 bytes).
  void SetHeader(const BYTE* buffer, int length);
  // The device's stream got a new header (its library started it anew):
  // kept, and a recording's file ends there as when the stream's time
  // starts over (StreamRestart); the next file begins with the new header.
  void TakeHeader(const TSubChannel& source);

  // Made on the preview-opening thread while the window thread may close
  // it: made, replaced and used under the player lock.
  std::unique_ptr<TRPCBase> Player;
  std::unique_ptr<TMCRPC> AviRecorder;
  int FileHandle = -1;  // under the file lock
  TDateTime RecordStart = 0;
  BYTE Header[kReaderHeaderSize] = {};
  int Channel = 0;
  int HeaderLength = 0;
  TReaderDataEvent OnData;
  std::atomic<bool> Opened{false};
  std::atomic<DWORD> LastDataTick{0};
  std::atomic<bool> Recording{false};
  std::string RecordFile;
  std::string Host;
  WORD Port = 0;
  std::string IndexRowID;
  void* Window = nullptr;
  // The preview window's number in its grid, set with Window: the live
  // player's port.
  int WindowIndex = 0;
  std::string StatusText;
  BYTE RecordKind = 0;
  int WriteFailures = 0;
  TWriteErrorEvent OnWriteError;
  std::atomic<bool> StreamError{false};
  // The system's error number of the last failure to make the recording
  // file or to write it (set with a failed StartRecord or with StreamError);
  // 0 when StartRecord failed for want of the stream, not of the file.
  std::atomic<int> RecordError{0};
  // The open file took its first block of the stream: a recording is kept
  // from then on, not from the file's creation.
  std::atomic<bool> FileWritten{false};
  // Writes to the recording file; unset, the whole block goes to the
  // descriptor. Called under the file lock; false with errno set when the
  // block was not written.
  std::function<bool(int fd, const BYTE* buffer, std::size_t length)> FileWriter;
  // The recording engine's, under its list lock: the failure of this
  // recording's file was told, and is not told again until a file of it is
  // written; and when the engine last tried to start a file for it.
  bool FileErrorTold = false;
  DWORD StartTryTick = 0;
  // The engine's too: the recording status pages were told that the open
  // file took its first block (FileWritten).
  std::atomic<bool> WrittenShown{false};
  // The stream started over (its device time went back or leapt ahead, as
  // after a device reconnected): the open file takes no more of it, and the
  // recording engine starts a new file, which begins with the blocks held
  // since. Every file's length is then true to its pictures.
  std::atomic<bool> StreamRestart{false};
  // The serial of the device stream's header this reader holds.
  std::atomic<std::uint32_t> HeaderSerial{0};
  BYTE SubStream = 0;
  BYTE ListIndex = 0;
  void* TreeNode = nullptr;
  HWND DisplayWnd = nullptr;
  TDateTime HoldStart = 0;
  BYTE TypeCode = 0;
  bool AviMode = false;
  std::atomic<bool> FlushBuffer{false};
  std::atomic<BYTE> QueueState{kQueueOpen};
  std::atomic<bool> FeedEnabled{true};
  bool ManualRecording = false;
  // The manual recording's first file was written: it was told a success,
  // and its button holds.
  bool ManualKept = false;
  int DisplayMode = 0;

 protected:
  // Writes the whole block; the caller holds the file lock.
  bool WriteLocked(const BYTE* buffer, int length);

  compat::TCriticalSection FileLock;
  TKeyFrameGate KeyFrameGate;  // under the file lock
  compat::TCriticalSection PlayerLock;
  compat::TCriticalSection OpenLock;

 private:
  // The file lock held: keeps a block for the next file; writes the held
  // blocks into a new one (when they are recent); writes one block of the
  // stream into the file, unless it shows the stream started over.
  void Hold(const BYTE* buffer, int length);
  void WriteHeld();
  bool WriteBlock(const BYTE* buffer, int length);

  // Under the file lock: the open file's stream format and device time, and
  // the blocks held for the next file since the stream started over.
  TStreamFormat Format_ = TStreamFormat::Unknown;
  TStreamClock StreamClock_;
  std::vector<std::vector<BYTE>> Held_;
  std::size_t HeldBytes_ = 0;
  // The bytes of the open file that were written whole.
  std::int64_t FileBytes_ = 0;
  DWORD HeldTick_ = 0;
};

class TNetDVRDirect : public TNetDVRDataBase {
 public:
  TNetDVRDirect();
  ~TNetDVRDirect() override;

  // Binds the device and, with createPlayer, makes the player its type code
  // asks for (10 and 32 HX, 21 TMC, 37 none, any other PlayM4) on port
  // playerPort.
  void SetDVR(TNetDVRBase* dvr, int playerPort, bool createPlayer);

  bool IsLogin() override;
  void SetOpen(bool value) override;
  bool Open(const std::string& host, int channel, const std::string& text, int value,
            BYTE subStream, HWND window) override;
  bool ReOpen() override;
  void MakeKeyFrame() override;
  int PTZControl(bool stop, WORD command, WORD speed) override;
  int Snapshot(const std::string& fileName) override;
  int ReservedSlot9() override { return 0; }

  TNetDVRBase* DVR = nullptr;
  int StreamHandle = -1;

 private:
  void DirectData(int stream, const BYTE* buffer, int length);
  void CloseDirect();
};
