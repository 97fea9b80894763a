#pragma once
// The player port: the program's handle on one decoding and display channel
// of a player library. Every live window, playback window, SD-card player and
// device playback window owns one; the stream reader also records through one.
#include <atomic>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "compat/datetime.h"
#include "compat/thread.h"
#include "compat/wintypes.h"

// One recording file on a device, as the device playback ports list them.
struct TRecFileInfo {
  std::string FileName;  // the file's name on the device
  std::string Title;     // display text; DevGetFile looks files up by it
  int Kind = 0;
  TDateTime StartTime = 0;
  TDateTime EndTime = 0;
  std::int32_t FileSize = 0;
};

class TRPCBase;
using TPlayStateEvent = std::function<void(TRPCBase* sender, BYTE state)>;
using TPortNotifyEvent = std::function<void(TRPCBase* sender)>;

// Play states.
constexpr BYTE kStateOpening = 0;
constexpr BYTE kStatePlaying = 1;
constexpr BYTE kStatePaused = 2;
constexpr BYTE kStateFast = 3;
constexpr BYTE kStateSlow = 4;
constexpr BYTE kStateStopped = 5;

class TRPCBase {
 public:
  TRPCBase();
  virtual ~TRPCBase();
  TRPCBase(const TRPCBase&) = delete;
  TRPCBase& operator=(const TRPCBase&) = delete;

  void* OwnerWindow = nullptr;  // the preview window the port plays in (set by the local player)
  bool SoundOn = false;
  // Read by the device data thread before it feeds the port.
  std::atomic<bool> Playing{false};
  std::atomic<bool> Opened{false};
  int BufferSize = 0;
  std::atomic<int> Port{-1};
  int DisplayDevice = 0;
  std::string FileName;
  HWND Window = nullptr;
  int SpeedLevel = 0;
  BYTE PlayerType = 0;
  int UserID = -1;
  int PlayHandle = -1;
  int FileSeconds = 0;
  TDateTime StartTime = 0;
  TPortNotifyEvent OnFileEnd;  // runs on the player library's thread
  BYTE State = kStateStopped;
  TPlayStateEvent OnStateChange;
  bool LoggedIn = false;
  std::vector<TRecFileInfo> FileList;
  bool DevicePlay = false;
  // Where and what to post when a played file ends (wParam = Port).
  HWND FileEndWnd = nullptr;
  UINT FileEndMsg = 0;

  virtual int GetCurrentFrameRate() = 0;
  virtual int ReservedSlot1() { return -1; }
  virtual int GetDisplayBuf() = 0;
  virtual int GetFileHeadLength() = 0;
  virtual int GetLastError() = 0;
  virtual int GetCurrentFrameNum() = 0;
  virtual int GetPlayedTime() = 0;
  virtual int GetFileTotalFrames() = 0;
  virtual int GetFileTime() = 0;
  virtual int GetSdkVersion() = 0;
  virtual WORD GetVolume() = 0;
  virtual void ReservedSlot11() {}
  virtual bool SetCurrentFrameNum(int frameNum) = 0;
  virtual bool SetPlayedTimeEx(int seconds) = 0;
  virtual void SetVolume(WORD volume) = 0;
  virtual bool GetDisplayType() = 0;
  virtual bool SetDisplayType(bool quarter) = 0;
  virtual void SetPort(int port) { Port = port; }
  virtual int GetFileTimeByName(const std::string& fileName) = 0;
  virtual int GetFileFramesByName(const std::string& fileName) = 0;
  // Binds the port's library when needed; answers whether it is bound.
  static bool LoadSDK() { return false; }
  virtual bool SetStreamOpenMode(int mode) = 0;
  virtual bool OpenStream(const void* header, int headerLength) = 0;
  virtual bool CloseStream() = 0;
  virtual bool OpenFile(const std::string& fileName) = 0;
  virtual bool CloseFile(bool repaint) = 0;
  virtual bool InputData(const void* buffer, int length) = 0;
  virtual bool Play() = 0;
  virtual bool Pause(bool paused) = 0;
  virtual bool Stop() = 0;
  virtual bool SetSound(bool on) = 0;
  virtual void Fast() = 0;
  virtual void Slow() = 0;
  virtual bool OneByOneBack() = 0;
  virtual bool OneByOne() = 0;
  virtual bool GetPictureSize(int& width, int& height) = 0;
  virtual bool SnapshotJPEG(const std::string& fileName) = 0;
  virtual bool CapturePicture(const std::string& fileName);
  virtual bool ConvertToBmpFile(void* buffer, int size, int width, int height, int picType,
                                const std::string& fileName) = 0;
  virtual bool ThrowBFrameNum(int count) = 0;
  virtual bool SetPicQuality(int quality) = 0;
  virtual bool RefreshPlay() = 0;
  virtual bool ResetSourceBufFlag() = 0;
  virtual int GetSourceBufferRemain() = 0;
  virtual bool RegisterDrawFun(void* drawFun, int user) = 0;
  virtual bool SetDisplayCallBack(void* callBack) = 0;
  virtual bool SetOverlayMode(bool overlay, DWORD colorKey) = 0;
  virtual bool CutFile(const std::string& outFile, int startSecond, int endSecond) = 0;
  virtual bool ResetSourceBuffer() = 0;
  virtual bool GetColor(int& brightness, int& contrast, int& saturation, int& hue) = 0;
  virtual bool SetColor(int brightness, int contrast, int saturation, int hue) = 0;
  // Stores where the file-end notice goes; answers whether the library agreed.
  virtual bool SetFileEndMsg(HWND wnd, UINT msg);
  virtual int GetFileTimeEx(const std::string& fileName) = 0;
  virtual int GetFileFramesEx(const std::string& fileName) = 0;
  virtual bool SetDisplayRegion(const RECT* rect, bool zoom) = 0;
  virtual bool DevLogin(const std::string& host, const std::string& user,
                        const std::string& password, WORD port);
  virtual bool DevLogout();
  virtual int DevFindFiles(BYTE channel, int recType, TDateTime startTime, TDateTime endTime);
  virtual void DevGetFile(const std::string& title, int& fileSize, TDateTime& startTime,
                          std::string& fileName);
  virtual bool DevPlayByTime(BYTE channel, int recType, const SYSTEMTIME* time, int reserved1,
                             int reserved2, int reserved3);

  void ClearFileList();
  // Copies the index-th file record; false when there is none.
  bool GetFileInfo(int index, TRecFileInfo& info) const;

  // Colour crosses the port in percent and the libraries in 0..128; volume
  // crosses in 0..100 and the libraries in 0..65535.
  static int ColorToPercent(int libraryValue);
  static int PercentToColor(int percent);
  static WORD VolumeToPercent(DWORD libraryValue);
  static DWORD PercentToVolume(WORD percent);

  // Called by the libraries' file-end callbacks, on the library's thread;
  // nothing thrown by OnFileEnd goes back into the library.
  void NotifyFileEnd() noexcept;

 protected:
  // Steps every port takes after asking its library.
  bool AfterPlay(bool ok);
  bool AfterPause(bool paused, bool ok);
  void AfterFast();
  void AfterSlow();
  void AfterStop();
  void FireStateChange(BYTE state);
  void SetState(BYTE state);
  // Clears the video window to its background.
  void ClearWindow();
  // Scales a window-client rectangle to picture coordinates; false when the
  // window has no client area.
  bool ScaleToPicture(RECT& rect, int pictureWidth, int pictureHeight) const;

  // Key frame positions of the open file by time, as byte offsets.
  using KeyFrameLookup = std::function<bool(int ms, std::int64_t& offset)>;
  // Copies the file header and the key-frame range [startSecond, endSecond]
  // of FileName into outFile; removes a partial output on any failure.
  bool CutFileRange(const std::string& outFile, int startSecond, int endSecond,
                    const KeyFrameLookup& keyFrameAt, const KeyFrameLookup& nextKeyFrameAt,
                    int headLength, std::size_t blockSize);
  // Resets the source buffer until the library reports nothing remains.
  static bool DrainSourceBuffer(const std::function<int()>& remain,
                                const std::function<bool()>& reset);
  // Asks the library to take a block, sleeping 1 ms between refusals.
  static bool FeedWithRetries(int attempts, const std::function<bool()>& feed);

  // Held around the library calls that open, feed, stop or close the port's
  // stream, so that the data thread never feeds a stream the window thread is
  // closing (and never a port number handed to someone else).
  compat::TCriticalSection StreamLock;
};

// The path on disk of a file name a caller passes ("E:\FDB\..." included).
std::string PlayerLocalPath(const std::string& fileName);

// A port over a player library of the common calling contract: PlayM4 and the
// vendor libraries name and shape these entries alike, so the operations they
// are asked alike have one body here. TApi is the binding's entry table; it
// names the key-frame position record (FramePos) and its by-time lookup
// (ByFrameTime).
template <typename TApi>
class TLibraryRPC : public TRPCBase {
 public:
  int GetCurrentFrameRate() override { return Value(Api().GetCurrentFrameRate, 0, Port.load()); }
  int GetDisplayBuf() override { return Value(Api().GetDisplayBuf, 0, Port.load()); }
  int GetFileHeadLength() override { return Value(Api().GetFileHeadLength, 0); }
  int GetLastError() override { return Value(Api().GetLastError, 0, Port.load()); }
  int GetFileTotalFrames() override { return Value(Api().GetFileTotalFrames, 0, Port.load()); }
  WORD GetVolume() override {
    return VolumeToPercent(static_cast<DWORD>(Value(Api().GetVolume, 0, Port.load())));
  }
  bool SetCurrentFrameNum(int frameNum) override {
    return Ok(Api().SetCurrentFrameNum, Port.load(), static_cast<DWORD>(frameNum));
  }
  bool SetPlayedTimeEx(int seconds) override {
    return Ok(Api().SetPlayedTimeEx, Port.load(), static_cast<DWORD>(seconds) * 1000);
  }
  int GetFileTimeByName(const std::string& fileName) override {
    return ProbeFile(kProbePort, fileName, Probe::Time);
  }
  int GetFileFramesByName(const std::string& fileName) override {
    return ProbeFile(kProbePort, fileName, Probe::Frames);
  }
  int GetFileTimeEx(const std::string& fileName) override {
    return ProbeFile(0, fileName, Probe::Time);
  }
  int GetFileFramesEx(const std::string& fileName) override {
    return GetFileFramesByName(fileName);
  }
  bool SetStreamOpenMode(int mode) override {
    return Ok(Api().SetStreamOpenMode, Port.load(), static_cast<DWORD>(mode));
  }
  bool Play() override { return AfterPlay(Ok(Api().Play, Port.load(), Window)); }
  bool Pause(bool paused) override {
    return AfterPause(paused, Ok(Api().Pause, Port.load(), static_cast<DWORD>(paused ? 1 : 0)));
  }
  void Fast() override {
    Ok(Api().ThrowBFrameNum, Port.load(), DWORD{2});
    Ok(Api().Fast, Port.load());
    AfterFast();
  }
  void Slow() override {
    Ok(Api().Slow, Port.load());
    AfterSlow();
  }
  bool OneByOne() override { return Ok(Api().OneByOne, Port.load()); }
  bool GetPictureSize(int& width, int& height) override {
    LONG w = 0, h = 0;
    if (!Ok(Api().GetPictureSize, Port.load(), &w, &h)) return false;
    width = w;
    height = h;
    return true;
  }
  bool ConvertToBmpFile(void* buffer, int size, int width, int height, int picType,
                        const std::string& fileName) override {
    return Ok(Api().ConvertToBmpFile, static_cast<const BYTE*>(buffer), size, width, height,
              picType, PlayerLocalPath(fileName).c_str());
  }
  bool ThrowBFrameNum(int count) override {
    return Ok(Api().ThrowBFrameNum, Port.load(), static_cast<DWORD>(count));
  }
  bool SetPicQuality(int) override { return Ok(Api().SetPicQuality, Port.load(), TRUE); }
  bool RefreshPlay() override { return Ok(Api().RefreshPlay, Port.load()); }
  bool ResetSourceBufFlag() override { return Ok(Api().ResetSourceBufFlag, Port.load()); }
  int GetSourceBufferRemain() override {
    return Value(Api().GetSourceBufferRemain, 0, Port.load());
  }
  bool SetOverlayMode(bool overlay, DWORD colorKey) override {
    return Ok(Api().SetOverlayMode, Port.load(), overlay ? TRUE : FALSE, colorKey);
  }
  bool ResetSourceBuffer() override {
    compat::CsGuard guard(StreamLock);
    return DrainSourceBuffer([this] { return GetSourceBufferRemain(); },
                             [this] { return Ok(Api().ResetSourceBuffer, Port.load()); });
  }
  bool GetColor(int& brightness, int& contrast, int& saturation, int& hue) override {
    int b = 0, c = 0, s = 0, h = 0;
    if (!Ok(Api().GetColor, Port.load(), DWORD{0}, &b, &c, &s, &h)) return false;
    brightness = ColorToPercent(b);
    contrast = ColorToPercent(c);
    saturation = ColorToPercent(s);
    hue = ColorToPercent(h);
    return true;
  }
  bool SetColor(int brightness, int contrast, int saturation, int hue) override {
    return Ok(Api().SetColor, Port.load(), DWORD{0}, PercentToColor(brightness),
              PercentToColor(contrast), PercentToColor(saturation), PercentToColor(hue));
  }

 protected:
  // The entry table of the port's library; every entry is empty while the
  // library is not bound.
  virtual const TApi& Api() const = 0;

  // An entry the library lacks fails the operation instead of being called.
  template <typename Fn, typename... Args>
  static bool Ok(Fn fn, Args... args) {
    return fn && fn(args...) != FALSE;
  }
  template <typename Fn, typename... Args>
  static long Value(Fn fn, long fallback, Args... args) {
    return fn ? static_cast<long>(fn(args...)) : fallback;
  }

  // The file-end callback given to the library, with the port as its user value.
  static void PortFileEnd(LONG, void* user) { static_cast<TRPCBase*>(user)->NotifyFileEnd(); }

  // CutFile over the library's key-frame lookups, copying blockSize bytes at a time.
  bool CutByKeyFrames(const std::string& outFile, int startSecond, int endSecond,
                      std::size_t blockSize) {
    auto lookup = [this](auto fn) {
      return [this, fn](int ms, std::int64_t& offset) {
        typename TApi::FramePos pos{};
        if (ms < 0 || !Ok(fn, Port.load(), static_cast<DWORD>(ms), TApi::ByFrameTime, &pos))
          return false;
        offset = pos.nFilePos;
        return true;
      };
    };
    return CutFileRange(outFile, startSecond, endSecond, lookup(Api().GetKeyFramePos),
                        lookup(Api().GetNextKeyFramePos), GetFileHeadLength(), blockSize);
  }

 private:
  static constexpr LONG kProbePort = 92;
  enum class Probe { Time, Frames };
  int ProbeFile(LONG probePort, const std::string& fileName, Probe what) {
    const bool opened = Ok(Api().OpenFile, probePort, PlayerLocalPath(fileName).c_str());
    long value = 0;
    if (opened)
      value = what == Probe::Time ? Value(Api().GetFileTime, 0, probePort)
                                  : Value(Api().GetFileTotalFrames, 0, probePort);
    // Closed only when this probe opened it: a refused open means another port
    // object holds the number, and its file stays open.
    if (opened) Ok(Api().CloseFile, probePort);
    return static_cast<int>(value);
  }
};
