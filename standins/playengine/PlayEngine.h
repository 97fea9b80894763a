#pragma once
// The decoding engine under the player stand-ins (PlayM4, HXPLAY, TMCPLAY,
// TAPlay). A Library is one player library's table of ports; a Port is one
// numbered decoding and display channel: a live stream fed through InputData,
// a recording file, or (TMCPLAY) a recorder writing fed data into an .AVI.
//
// Each port number owns one Port object for the library's lifetime; a port
// holds at most one stream, file or recording at a time, and an open on a
// busy number is refused with error 2, so that two users of one number never
// close each other's file.
//
// Threads: every port that plays runs one decode thread, which paces the
// pictures, pushes BGRA frames to the window's video surface, and calls the
// caller's callbacks and posts the file-end notice. Calls from the window
// thread and from a device thread (InputData) may interleave freely.
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "compat/audio.h"
#include "compat/videosurface.h"
#include "compat/wintypes.h"
#include "standins/playengine/ByteSource.h"
#include "standins/playengine/Codec.h"
#include "standins/playengine/Demux.h"

namespace playengine {

// Error numbers (the same in every library's header).
enum : DWORD {
  kErrNone = 0,
  kErrParameter = 1,
  kErrOrder = 2,  // the port already holds a stream, file or recording; or holds none
  kErrBufferFull = 3,
  kErrOpenFile = 4,
  kErrNotSupported = 5,
  kErrDecode = 6,
  kErrCreateFile = 8,
  kErrInvalidPort = 9,
};

// Key frame queries: what `value` means.
enum : DWORD { kByFrameNumber = 1, kByTimeMs = 2 };

constexpr int kMinSpeed = -4;
constexpr int kMaxSpeed = 4;
constexpr std::size_t kDefaultBufferSize = 2000000;

struct KeyFrameInfo {
  std::int64_t pos = 0;  // byte offset in the file
  LONG frameNumber = 0;
  LONG timeMs = 0;  // from the file start
};

// Where decoded sound goes when set on the library (tests use it). Without
// one, sound goes to compat::CurrentAudioOutput(), or is dropped when that
// is unset.
class PcmSink {
 public:
  virtual ~PcmSink() = default;
  // 16-bit mono samples at `rate`, volume already applied; called on the port's thread.
  virtual void Write(LONG port, const std::int16_t* pcm, std::size_t count, int rate) = 0;
};

// How a live port copes with more pictures than it can decode (tests and
// benchmarks read it). A live port (a stream in real-time mode) weighs the
// data waiting in it by what a picture takes to decode and show. Once that
// backlog has lasted (a burst worked off at once drops nothing), it drops
// late pictures before converting them, keeping one in each kShowIntervalMs
// of the stream's time; further behind it lets H.264 and H.265 decoders skip
// pictures nothing refers to; further still it leaves the rest of the group
// of pictures undecoded, up to the next key frame. So every window keeps a
// steady reduced rate, and the data waiting in a port stays bounded.
struct LoadStats {
  long decoded = 0;       // pictures out of the decoder
  long shown = 0;         // of them converted and handed to the window or callbacks
  long droppedLate = 0;   // dropped late, before conversion
  long skippedToKey = 0;  // frames not decoded while waiting for a key frame
  long nonRefSpells = 0;  // times the decoder was let skip non-reference pictures
  std::size_t maxWaitingBytes = 0;  // the most data seen waiting in the source buffer
  // The most pictures seen waiting (as the port weighs them) when it still
  // decoded a picture other than a key frame, once its estimates settled.
  double maxWaitingDecoded = 0;
};

struct LibraryTraits {
  std::string name;                 // for traces
  std::int64_t defaultHeaderLength;  // GetFileHeadLength before any file was opened
  // SetDisplayRegion: the flag asks for the whole picture (TRUE) and the
  // rectangle is in window client coordinates (HXPLAY's contract).
  bool regionFlagMeansWhole = false;
};

class Library;
class AviRecorder;

class Port {
 public:
  enum class Mode { None, Stream, File, Record };

  Port(Library& lib, LONG number);
  ~Port();
  Port(const Port&) = delete;
  Port& operator=(const Port&) = delete;

  LONG Number() const { return number_; }
  DWORD LastError() const;
  Mode CurrentMode() const;

  // Live streams.
  bool SetStreamOpenMode(DWORD mode);  // 0 real time, 1 paced by the stream's times
  LONG StreamOpenMode() const;
  bool OpenStream(const std::uint8_t* header, std::size_t len, std::size_t bufferSize);
  bool InputData(const std::uint8_t* data, std::size_t len);
  bool CloseStream();
  LONG SourceBufferRemain() const;
  bool ResetSourceBuffer();
  bool ResetSourceBufFlag();

  // Recording files.
  bool OpenFile(const std::string& path);
  bool CloseFile();

  // Playing.
  bool Play(HWND wnd);
  bool Stop();
  bool Pause(bool paused);
  bool Fast();
  bool Slow();
  int Speed() const;
  bool OneByOne();
  bool OneByOneBack();
  bool SetPlayedTimeMs(std::int64_t ms);
  bool SetCurrentFrame(LONG frame);
  bool SetPlayPos(float relative);
  float PlayPos() const;
  LONG PlayedTimeMs() const;  // -1 when nothing is open
  LONG CurrentFrame() const;
  LONG PlayedFrames() const;
  LONG TotalFrames() const;  // -1 without a file
  LONG FileTimeMs() const;   // -1 without a file
  LONG FrameRate() const;
  bool KeyFrame(bool next, DWORD value, DWORD by, KeyFrameInfo& out);

  // The picture.
  bool PictureSize(LONG& width, LONG& height);
  // The picture being shown, decoded size, in BGRA.
  bool Snapshot(std::vector<std::uint8_t>& bgra, int& width, int& height);
  bool RefreshPlay();
  LONG DisplayBuf() const;
  bool SetDisplayBuf(DWORD frames);
  bool SetColor(int brightness, int contrast, int saturation, int hue);
  void GetColor(int& brightness, int& contrast, int& saturation, int& hue) const;
  bool SetDisplayType(LONG type);  // 1 normal, 2 quarter size
  LONG DisplayType() const;
  bool SetDisplayRegion(const RECT* rect, bool enable);
  bool SetPicQuality(bool high);
  bool PicQuality() const;
  bool SetOverlayMode(bool overlay, DWORD colorKey);
  LONG OverlayMode() const;
  DWORD ColorKey() const;
  bool ThrowBFrames(DWORD count);

  // Sound.
  bool SetVolume(DWORD volume);  // 0..0xFFFF
  DWORD Volume() const;
  bool SetSoundShare(bool on);

  // Notices and callbacks (called on the port's thread).
  bool SetFileEndMsg(HWND wnd, UINT msg);
  void SetFileEndCallback(std::function<void()> fn);
  void SetFileRefCallback(std::function<void()> fn);
  // (BGRA pixels, size, width, height, time ms)
  void SetDisplayCallback(
      std::function<void(const std::uint8_t*, LONG, LONG, LONG, LONG)> fn);
  void SetDrawCallback(std::function<void(std::uint8_t*, LONG, LONG)> fn);

  LoadStats Load() const;
  // The backlog, in ms of work waiting, at which a live port is behind; it
  // is no longer once the backlog falls under half of it.
  static constexpr double kLateMs = 100;
  static constexpr int kLastingMs = 300;  // behind this long: drop late pictures before converting
  static constexpr double kNonRefMs = 250;  // and skip non-reference pictures
  static constexpr int kCalmMs = 2000;  // until it has not been behind for this long
  static constexpr double kToKeyMs = 1000;  // drop up to the next key frame
  static constexpr double kToKeyPictures = 100;  // that too, behind for however short
  static constexpr int kSettlePictures = 8;  // pictures a port sees before it weighs its backlog
  static constexpr std::int64_t kShowIntervalMs = 50;  // while late: one picture per 50 ms of stream

  // Writing fed data into an .AVI (a port never opened for display).
  bool StartDataRecord(const std::string& path, const std::uint8_t* header, std::size_t len);
  bool StopDataRecord();


 private:
  using Lock = std::unique_lock<std::mutex>;
  bool Fail(DWORD error);  // under m_
  bool IsOpen() const { return mode_ == Mode::Stream || mode_ == Mode::File; }
  void StartThread(Lock& lk);
  void StopThread(Lock& lk);
  void ResetPlayState();
  void RequestSeek(LONG frame);
  void Run();
  bool PrepareStream();
  // Live streams: weighs the data waiting before a video packet; true when
  // the packet is dropped undecoded.
  bool ShedLoad(const Packet& pk, std::size_t waitingBytes, std::size_t bytesSinceVideo);
  void OnFrame(AVFrame* f);
  void OnAudio(const Packet& pk);
  bool WaitDisplayTime(Lock& lk, std::int64_t ms);
  void OnEnd(Lock& lk);
  void DoSeek(LONG frame);
  LONG FrameOfTime(std::int64_t rawMs) const;
  LONG FrameAtOrBefore(std::int64_t relMs) const;
  // The last key frame's index entry at or before `entry` (file order); -1 when none.
  std::ptrdiff_t KeyEntryAtOrBefore(std::size_t entry) const;
  bool Paced() const { return mode_ == Mode::File || streamMode_ == 1; }
  std::int64_t FrameDurationMs() const;
  LONG FileTimeLocked() const;
  bool OnOwnThread() const;

  Library& lib_;
  const LONG number_;
  mutable std::mutex m_;
  std::condition_variable cv_;
  Mode mode_ = Mode::None;
  DWORD lastError_ = kErrNone;
  DWORD streamMode_ = 0;

  // What is open.
  std::shared_ptr<SourceBuffer> buffer_;
  std::vector<std::uint8_t> header_;
  std::vector<IndexEntry> index_;   // file order
  std::vector<std::int64_t> times_;  // frame times in presentation order
  std::vector<LONG> frameOfEntry_;   // index entry -> frame number
  std::vector<std::size_t> entryOfFrame_;
  std::int64_t firstMs_ = 0;
  std::unique_ptr<Demuxer> demux_;
  std::shared_ptr<AviRecorder> recorder_;

  // The decode thread and what it owns.
  std::thread thread_;
  std::atomic<bool> running_{false};
  bool quit_ = false;
  VideoDecoder vdec_;
  AudioDecoder adec_;
  FrameConverter conv_;
  bool refNotified_ = false;
  // Load shedding (the decode thread's; late_ and load_ under m_).
  double bytesPerPicture_ = 0;
  int pictures_ = 0;
  double pictureMs_ = 0;
  bool behind_ = false;
  std::chrono::steady_clock::time_point behindSince_, calmSince_;
  bool waitKey_ = false;
  bool late_ = false;
  std::int64_t lastShownMs_ = -1;
  LoadStats load_;

  // Play state.
  bool paused_ = false;
  int steps_ = 0;
  int speed_ = 0;
  bool atEnd_ = false;
  bool endNotified_ = false;
  bool seekPending_ = false;
  LONG seekFrame_ = 0;
  LONG skipUntil_ = -1;
  bool clockValid_ = false;
  std::chrono::steady_clock::time_point wallBase_;
  std::int64_t msBase_ = 0;
  bool idle_ = true;

  // What was shown.
  LONG width_ = 0, height_ = 0;
  LONG currentFrame_ = 0;
  LONG playedFrames_ = 0;
  std::int64_t currentMs_ = -1;
  std::int64_t lastStreamMs_ = -1;
  LONG measuredRate_ = 0;
  FramePtr lastDecoded_;
  std::shared_ptr<const compat::VideoFrame> lastShown_;

  // Display settings.
  HWND wnd_ = nullptr;
  std::shared_ptr<compat::VideoSurface> surface_;
  Colour colour_;
  DWORD volume_ = 0xFFFF;
  bool soundShare_ = false;
  DWORD throwB_ = 0;
  LONG displayType_ = 1;
  bool regionOn_ = false;
  RECT region_{};
  bool picQuality_ = true;
  bool overlay_ = false;
  DWORD colorKey_ = 0;

  // Notices.
  HWND endWnd_ = nullptr;
  UINT endMsg_ = 0;
  std::function<void()> fileEnd_;
  std::function<void()> fileRef_;
  std::function<void(const std::uint8_t*, LONG, LONG, LONG, LONG)> display_;
  std::function<void(std::uint8_t*, LONG, LONG)> draw_;
};

// One player library's ports and library-wide settings.
class Library {
 public:
  static constexpr LONG kMaxPort = 500;
  explicit Library(LibraryTraits traits);
  ~Library();

  const LibraryTraits& Traits() const { return traits_; }
  // The port of a number (made on first use); nullptr out of range.
  std::shared_ptr<Port> Get(LONG number);
  // Port numbers handed out by the library (PlayM4): never 0 nor the probe port 92.
  bool AllocatePort(LONG& number);
  bool FreePort(LONG number);

  // Exclusive sound: one port at a time; StopSound silences it.
  bool PlaySound(LONG port);
  bool StopSound();
  bool SoundOn(LONG port) const;

  void SetJpegQuality(int q) { jpegQuality_ = q; }
  int JpegQuality() const { return jpegQuality_; }
  void NoteHeaderLength(std::int64_t n) { headerLength_ = n; }
  std::int64_t FileHeadLength() const {
    std::int64_t n = headerLength_;
    return n >= 0 ? n : traits_.defaultHeaderLength;
  }

  // Tests: every picture a port decodes takes this much longer, as on a
  // machine too slow for the streams (0: no delay).
  void SetExtraDecodeTime(std::chrono::microseconds t) { extraDecodeUs_ = t.count(); }
  std::chrono::microseconds ExtraDecodeTime() const { return std::chrono::microseconds(extraDecodeUs_.load()); }

  // Where sound goes (all ports of this library); nullptr: the process's output.
  void SetPcmSink(std::shared_ptr<PcmSink> sink);
  std::shared_ptr<PcmSink> Sink() const;

 private:
  LibraryTraits traits_;
  mutable std::mutex m_;
  std::map<LONG, std::shared_ptr<Port>> ports_;
  std::vector<bool> allocated_ = std::vector<bool>(kMaxPort, false);
  std::atomic<LONG> soundPort_{-1};
  std::atomic<int> jpegQuality_{90};
  std::atomic<std::int64_t> headerLength_{-1};
  std::atomic<std::int64_t> extraDecodeUs_{0};
  std::shared_ptr<PcmSink> sink_;
};

}  // namespace playengine
