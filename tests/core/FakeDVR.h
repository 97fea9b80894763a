/*
 * StubDVR answers the adapter interface with fixed results, so a test adapter overrides just what
 * it watches. FakeDVR builds its channels in the constructor, registers a stream under a new
 * handle in OpenChannel and drops it by that handle in CloseChannel. Header and Data look up the
 * stream object of a channel and pass the test's bytes to the base's dispatch functions. Counters
 * and hooks let a test see or interrupt these calls; the hooks run on the thread that made the
 * call.
 */
#pragma once
// An adapter without a library for the stream tests: it counts what it is
// asked and lets the test deliver headers and blocks as a library would,
// through the framework's stream dispatch.
#include <atomic>
#include <functional>
#include <mutex>
#include <vector>

#include "core/NetDVRCore.h"

// An adapter whose every device function succeeds and does nothing; a test
// adapter adds opening and closing streams and overrides what it watches.
class StubDVR : public TNetDVRBase {
 public:
  int GetLastError() override { return 0; }
  bool IsTalking() override { return false; }
  int GetCapability() override { return 1; }
  int GetSDKVersion() override { return 0; }
  void SetActive(bool value) override { Active = value; }
  void SetConnectTime(int) override {}
  bool IsTimeout() override { return false; }
  bool Login(const std::string&, const std::string&, WORD, const std::string&) override { return true; }
  int Logout() override { return 0; }
  bool SetDrawCallback(TDrawFunc, void*) override { return true; }
  void MakeKeyFrame(BYTE, bool) override {}
  int PTZControl(BYTE, WORD, WORD) override { return 1; }
  int PTZStop(BYTE, WORD, WORD) override { return 1; }
  bool CaptureJPEG(BYTE, WORD, const std::string&) override { return true; }
  bool StartTalk() override { return true; }
  void StopTalk() override {}
  int SendTalkData(const BYTE*, int) override { return 0; }
  bool RestoreConfig() override { return true; }
  bool SaveConfig() override { return true; }
  bool Reboot(BYTE) override { return true; }
  bool StartDVRRecord(BYTE, int) override { return true; }
  bool StopDVRRecord(BYTE) override { return true; }
  bool SetShowString(int, std::span<const TShowString>, int) override { return true; }
  bool StartAlarm() override { return true; }
  bool StopAlarm() override { return true; }
  bool SetTime(const SYSTEMTIME&) override { return true; }
  bool GetChannelNames() override { return true; }
  int SetConfig(int, int, int, void*) override { return 1; }
  int GetConfig(int, int, int, void*) override { return -1; }
  int GetWorkState(int&) override { return 0; }
  // The getters with reference parameters answer true and write nothing, so a caller goes on with
  // the values it put there before the call.
  bool GetShowStrings(int, std::vector<TShowString>&, int&) override { return true; }
  bool SetOSDConfig(int, int, int, int, int, int, int) override { return true; }
  bool GetOSDConfig(int, int&, int&, int&, int&, int&, int&) override { return true; }
  bool SetNetConfig(int, const std::string&, int, const std::string&, const std::string&,
                    const std::string&) override {
    return true;
  }
  bool GetNetConfig(int, std::string&, WORD&, std::string&, std::string&, std::string&) override {
    return true;
  }
  bool SetVideoColor(int, int, int, int, int) override { return true; }
  bool GetVideoColor(int, int&, int&, int&, int&) override { return true; }
  bool SetCompressConfig(int, int, int, int, int, int, int) override { return true; }
  bool GetCompressConfig(int, int&, int&, int&, int&, int&, int&) override { return true; }
};

class FakeDVR : public StubDVR {
 public:
  // The count is stored as a BYTE, so channels must stay within 0 to 255. Active is set last, once
  // the channels are built.
  explicit FakeDVR(int channels = 2, const std::string& host = "10.1.1.1", WORD port = 8000) {
    Host = host;
    Port = port;
    UseDataCallback = true;
    BuildChannels(channels, nullptr);
    ChannelCount = static_cast<BYTE>(channels);
    Active = true;
  }
  ~FakeDVR() override { Active = false; }

  int OpenChannel(BYTE channel, BYTE, BYTE stream, HWND) override {
    ++opens;
    const int handle = nextHandle++;
    AddOpenStream(channel, stream, handle);
    // The hook runs after the stream is registered but before the caller has the handle, so a test
    // can act in that gap. It gets the stream's lowest bit, 0 or 1, while AddOpenStream got the
    // value as passed.
    if (onOpen) onOpen(channel, stream & 1);
    return handle;
  }
  // Counts calls, not streams: a handle closed twice adds two, and the answer is true for an
  // unknown handle as well.
  bool CloseChannel(int handle) override {
    ++closes;
    RemoveOpenStream(handle);
    return true;
  }
  void MakeKeyFrame(BYTE, bool) override {
    // Counted before the hook, so a hook that reads keyFrames during the first request sees 1.
    ++keyFrames;
    if (onKeyFrame) onKeyFrame();
  }

  // As the library's callback would: a header, then data blocks.
  void Header(int channel, int stream, const void* data, int length) {
    DispatchHeader(&GetChannel(channel)->GetStream(stream), static_cast<const BYTE*>(data), length);
  }
  void Data(int channel, int stream, const void* data, int length) {
    DispatchData(&GetChannel(channel)->GetStream(stream), static_cast<const BYTE*>(data), length);
  }

  std::atomic<int> opens{0}, closes{0}, keyFrames{0};
  // Runs inside OpenChannel (channel, stream).
  std::function<void(int, int)> onOpen;
  // Runs inside MakeKeyFrame.
  std::function<void()> onKeyFrame;
  // The first open gets 100, the next 101; a handle is not given out again, so a reopened stream
  // differs from its earlier opening.
  int nextHandle = 100;
};
