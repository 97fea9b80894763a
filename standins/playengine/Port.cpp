#include <sched.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>

#include "compat/debuglog.h"
#include "compat/messages.h"
#include "standins/playengine/AvLog.h"
#include "standins/playengine/PlayEngine.h"
#include "standins/playengine/Recorder.h"

extern "C" {
#include <libavcodec/avcodec.h>
}

namespace playengine {
namespace {

constexpr std::size_t kMinBuffer = 64 * 1024;
constexpr std::size_t kMaxBuffer = 64 * 1024 * 1024;
// A jump in the stream's times longer than this restarts the clock instead of waiting.
constexpr std::int64_t kMaxWaitMs = 3000;
// How much nicer than the thread that started it a port's decode thread runs.
constexpr int kDecodeNice = 10;

// Who may be holding a port's frames when the caller wants a picture copied.
FramePtr RefFrame(const FramePtr& f) { return f ? CloneFrame(f.get()) : nullptr; }

}  // namespace

Port::Port(Library& lib, LONG number) : lib_(lib), number_(number) {}

Port::~Port() {
  Lock lk(m_);
  StopThread(lk);
  auto rec = std::move(recorder_);
  lk.unlock();
  if (rec) rec->Stop();
}

bool Port::Fail(DWORD error) {
  lastError_ = error;
  return false;
}

DWORD Port::LastError() const {
  std::lock_guard lk(m_);
  return lastError_;
}

Port::Mode Port::CurrentMode() const {
  std::lock_guard lk(m_);
  return mode_;
}

// ---- streams -------------------------------------------------------------

bool Port::SetStreamOpenMode(DWORD mode) {
  std::lock_guard lk(m_);
  if (mode > 1) return Fail(kErrParameter);
  streamMode_ = mode;
  lastError_ = kErrNone;
  return true;
}

LONG Port::StreamOpenMode() const {
  std::lock_guard lk(m_);
  return static_cast<LONG>(streamMode_);
}

bool Port::OpenStream(const std::uint8_t* header, std::size_t len, std::size_t bufferSize) {
  Lock lk(m_);
  if (mode_ != Mode::None) return Fail(kErrOrder);
  if (bufferSize == 0) bufferSize = kDefaultBufferSize;
  buffer_ = std::make_shared<SourceBuffer>(std::clamp(bufferSize, kMinBuffer, kMaxBuffer));
  header_.assign(header, header + (header ? len : 0));
  demux_.reset();  // made by the decode thread once the stream shows its format
  mode_ = Mode::Stream;
  ResetPlayState();
  lastError_ = kErrNone;
  return true;
}

bool Port::InputData(const std::uint8_t* data, std::size_t len) {
  Lock lk(m_);
  if (!data && len) return Fail(kErrParameter);
  if (mode_ == Mode::Record) {
    auto rec = recorder_;
    lk.unlock();
    bool ok = rec->Input(data, len);
    lk.lock();
    return ok ? true : Fail(kErrBufferFull);
  }
  if (mode_ != Mode::Stream) return Fail(kErrOrder);
  auto buf = buffer_;
  lk.unlock();
  if (buf->Push(data, len)) return true;
  lk.lock();
  return Fail(kErrBufferFull);
}

bool Port::OnOwnThread() const { return thread_.get_id() == std::this_thread::get_id(); }

bool Port::CloseStream() {
  Lock lk(m_);
  // The decode thread's own callbacks cannot pull its stream from under it.
  if (mode_ != Mode::Stream || OnOwnThread()) return Fail(kErrOrder);
  buffer_->Close();
  StopThread(lk);
  auto surface = std::move(surface_);
  mode_ = Mode::None;
  buffer_.reset();
  demux_.reset();
  ResetPlayState();
  lk.unlock();
  if (surface) surface->Clear();
  return true;
}

LONG Port::SourceBufferRemain() const {
  std::lock_guard lk(m_);
  return buffer_ ? static_cast<LONG>(buffer_->Remain()) : 0;
}

bool Port::ResetSourceBuffer() {
  std::lock_guard lk(m_);
  if (!buffer_) return Fail(kErrOrder);
  buffer_->Reset();
  return true;
}

bool Port::ResetSourceBufFlag() {
  std::lock_guard lk(m_);
  if (!buffer_) return Fail(kErrOrder);
  buffer_->ResetRefusedFlag();
  return true;
}

// ---- files ---------------------------------------------------------------

bool Port::OpenFile(const std::string& path) {
  {
    std::lock_guard lk(m_);
    if (mode_ != Mode::None) return Fail(kErrOrder);
  }
  // Indexing reads the whole file: done without the lock, checked again after.
  std::vector<IndexEntry> index;
  StreamInfo info;
  bool ok = !path.empty() && BuildIndex(path, index, info);
  auto demux = ok ? OpenFileDemuxer(path) : nullptr;
  Lock lk(m_);
  if (!demux) return Fail(kErrOpenFile);
  if (mode_ != Mode::None) return Fail(kErrOrder);
  index_ = std::move(index);
  times_.clear();
  for (const auto& e : index_) times_.push_back(e.timeMs);
  std::sort(times_.begin(), times_.end());
  firstMs_ = times_.front();
  frameOfEntry_.resize(index_.size());
  entryOfFrame_.assign(index_.size(), 0);
  for (std::size_t i = 0; i < index_.size(); ++i) {
    LONG f = FrameOfTime(index_[i].timeMs);
    frameOfEntry_[i] = f;
    entryOfFrame_[static_cast<std::size_t>(f)] = i;
  }
  demux_ = std::move(demux);
  mode_ = Mode::File;
  ResetPlayState();
  refNotified_ = false;
  lastError_ = kErrNone;
  lib_.NoteHeaderLength(info.headerLength);
  return true;
}

bool Port::CloseFile() {
  Lock lk(m_);
  if (mode_ != Mode::File || OnOwnThread()) return Fail(kErrOrder);
  StopThread(lk);
  auto surface = std::move(surface_);
  mode_ = Mode::None;
  demux_.reset();
  index_.clear();
  times_.clear();
  ResetPlayState();
  lk.unlock();
  if (surface) surface->Clear();
  return true;
}

// ---- playing -------------------------------------------------------------

void Port::ResetPlayState() {
  paused_ = false;
  steps_ = 0;
  speed_ = 0;
  atEnd_ = false;
  endNotified_ = false;
  seekPending_ = false;
  skipUntil_ = -1;
  clockValid_ = false;
  width_ = height_ = 0;
  currentFrame_ = 0;
  playedFrames_ = 0;
  currentMs_ = -1;
  lastStreamMs_ = -1;
  measuredRate_ = 0;
  lastDecoded_.reset();
  bytesPerPicture_ = 0;
  pictures_ = 0;
  pictureMs_ = 0;
  behind_ = false;
  waitKey_ = false;
  late_ = false;
  lastShownMs_ = -1;
  load_ = LoadStats{};
  lastShown_.reset();
  vdec_.Close();
  adec_.Close();
}

void Port::StartThread(Lock& lk) {
  if (running_) return;
  if (thread_.joinable()) {
    if (thread_.get_id() == std::this_thread::get_id()) return;  // asked from its own callback
    lk.unlock();
    thread_.join();
    lk.lock();
    if (running_) return;
  }
  quit_ = false;
  if (buffer_) buffer_->Resume();
  running_ = true;
  idle_ = false;
  thread_ = std::thread([this] { Run(); });
}

void Port::StopThread(Lock& lk) {
  if (!thread_.joinable()) return;
  quit_ = true;
  if (buffer_) buffer_->Interrupt();
  cv_.notify_all();
  if (thread_.get_id() == std::this_thread::get_id()) return;  // ends when the callback returns
  lk.unlock();
  thread_.join();
  lk.lock();
  quit_ = false;
  if (buffer_) buffer_->Resume();
}

bool Port::Play(HWND wnd) {
  Lock lk(m_);
  if (!IsOpen()) return Fail(kErrOrder);
  if (wnd != wnd_ || !surface_) {
    wnd_ = wnd;
    surface_ = wnd ? compat::SurfaceOf(wnd) : nullptr;
    // A handle that is no video window (never made one, or already gone): nothing shows.
    if (wnd && !surface_)
      compat::OutputDebugString("[VRS] " + lib_.Traits().name + ": window of port " +
                                std::to_string(number_) + " has no video surface");
  }
  paused_ = false;
  steps_ = 0;
  speed_ = 0;
  clockValid_ = false;
  StartThread(lk);
  cv_.notify_all();
  lastError_ = kErrNone;
  return true;
}

bool Port::Stop() {
  Lock lk(m_);
  if (!IsOpen()) return Fail(kErrOrder);
  StopThread(lk);
  paused_ = false;
  steps_ = 0;
  speed_ = 0;
  if (mode_ == Mode::File) RequestSeek(0);  // the next Play starts from the beginning
  return true;
}

bool Port::Pause(bool paused) {
  Lock lk(m_);
  if (!IsOpen()) return Fail(kErrOrder);
  paused_ = paused;
  steps_ = 0;
  clockValid_ = false;
  cv_.notify_all();
  // A picture already being converted is still shown; once Pause returns the
  // shown picture stays, so a snapshot taken next is of the paused picture.
  // The thread never waits unlocked for longer than one packet's work.
  if (paused && running_ && !OnOwnThread())
    cv_.wait(lk, [this] { return idle_ || quit_ || !paused_ || steps_ > 0; });
  return true;
}

bool Port::Fast() {
  std::lock_guard lk(m_);
  if (!IsOpen()) return Fail(kErrOrder);
  speed_ = std::min(speed_ + 1, kMaxSpeed);
  clockValid_ = false;
  cv_.notify_all();
  return true;
}

bool Port::Slow() {
  std::lock_guard lk(m_);
  if (!IsOpen()) return Fail(kErrOrder);
  speed_ = std::max(speed_ - 1, kMinSpeed);
  clockValid_ = false;
  cv_.notify_all();
  return true;
}

int Port::Speed() const {
  std::lock_guard lk(m_);
  return speed_;
}

bool Port::OneByOne() {
  Lock lk(m_);
  if (!IsOpen()) return Fail(kErrOrder);
  paused_ = true;
  if (!atEnd_) steps_ = std::min(steps_ + 1, 1000);
  StartThread(lk);
  cv_.notify_all();
  return true;
}

bool Port::OneByOneBack() {
  Lock lk(m_);
  if (mode_ != Mode::File) return Fail(mode_ == Mode::Stream ? kErrNotSupported : kErrOrder);
  paused_ = true;
  steps_ = 0;
  RequestSeek(std::max<LONG>(currentFrame_ - 1, 0));
  StartThread(lk);
  return true;
}

void Port::RequestSeek(LONG frame) {
  seekPending_ = true;
  seekFrame_ = frame;
  atEnd_ = false;
  endNotified_ = false;
  cv_.notify_all();
}

bool Port::SetPlayedTimeMs(std::int64_t ms) {
  std::lock_guard lk(m_);
  if (mode_ != Mode::File) return Fail(kErrOrder);
  if (ms < 0 || ms > FileTimeLocked()) return Fail(kErrParameter);
  RequestSeek(FrameAtOrBefore(ms));
  return true;
}

bool Port::SetCurrentFrame(LONG frame) {
  std::lock_guard lk(m_);
  if (mode_ != Mode::File) return Fail(kErrOrder);
  if (frame < 0 || frame >= static_cast<LONG>(times_.size())) return Fail(kErrParameter);
  RequestSeek(frame);
  return true;
}

bool Port::SetPlayPos(float relative) {
  std::int64_t ms;
  {
    std::lock_guard lk(m_);
    if (mode_ != Mode::File) return Fail(kErrOrder);
    if (!(relative >= 0.0f && relative <= 1.0f)) return Fail(kErrParameter);
    ms = static_cast<std::int64_t>(std::floor(relative * static_cast<float>(FileTimeLocked())));
  }
  return SetPlayedTimeMs(ms);
}

float Port::PlayPos() const {
  std::lock_guard lk(m_);
  if (mode_ != Mode::File || currentMs_ < 0) return 0.0f;
  LONG total = FileTimeLocked();
  return total > 0 ? static_cast<float>(currentMs_ - firstMs_) / static_cast<float>(total) : 0.0f;
}

LONG Port::PlayedTimeMs() const {
  std::lock_guard lk(m_);
  if (!IsOpen()) return -1;
  return currentMs_ < 0 ? 0 : static_cast<LONG>(currentMs_ - firstMs_);
}

LONG Port::CurrentFrame() const {
  std::lock_guard lk(m_);
  if (!IsOpen()) return -1;
  return currentFrame_;
}

LONG Port::PlayedFrames() const {
  std::lock_guard lk(m_);
  return IsOpen() ? playedFrames_ : -1;
}

LONG Port::TotalFrames() const {
  std::lock_guard lk(m_);
  return mode_ == Mode::File ? static_cast<LONG>(times_.size()) : -1;
}

std::int64_t Port::FrameDurationMs() const {
  if (times_.size() < 2) return 40;
  return std::max<std::int64_t>(1, (times_.back() - times_.front()) /
                                       static_cast<std::int64_t>(times_.size() - 1));
}

LONG Port::FileTimeMs() const {
  std::lock_guard lk(m_);
  return FileTimeLocked();
}

LONG Port::FileTimeLocked() const {
  if (mode_ != Mode::File || times_.empty()) return -1;
  return static_cast<LONG>(times_.back() - times_.front() + FrameDurationMs());
}

LONG Port::FrameRate() const {
  std::lock_guard lk(m_);
  if (mode_ == Mode::File && !times_.empty())
    return static_cast<LONG>((1000 + FrameDurationMs() / 2) / FrameDurationMs());
  return IsOpen() ? measuredRate_ : -1;
}

LONG Port::FrameOfTime(std::int64_t rawMs) const {
  auto it = std::lower_bound(times_.begin(), times_.end(), rawMs);
  if (it == times_.end()) return static_cast<LONG>(times_.size()) - 1;
  return static_cast<LONG>(it - times_.begin());
}

std::ptrdiff_t Port::KeyEntryAtOrBefore(std::size_t entry) const {
  for (std::size_t i = entry + 1; i-- > 0;)
    if (index_[i].key) return static_cast<std::ptrdiff_t>(i);
  return -1;
}

LONG Port::FrameAtOrBefore(std::int64_t relMs) const {
  auto it = std::upper_bound(times_.begin(), times_.end(), firstMs_ + relMs);
  return it == times_.begin() ? 0 : static_cast<LONG>(it - times_.begin()) - 1;
}

bool Port::KeyFrame(bool next, DWORD value, DWORD by, KeyFrameInfo& out) {
  std::lock_guard lk(m_);
  if (mode_ != Mode::File) return Fail(kErrOrder);
  if (by != kByFrameNumber && by != kByTimeMs) return Fail(kErrParameter);
  LONG total = static_cast<LONG>(times_.size());
  LONG frame;
  if (by == kByFrameNumber) {
    frame = static_cast<LONG>(value);
  } else if (next) {
    auto it = std::lower_bound(times_.begin(), times_.end(), firstMs_ + static_cast<std::int64_t>(value));
    frame = static_cast<LONG>(it - times_.begin());
  } else {
    frame = FrameAtOrBefore(value);
  }
  if (frame < 0 || frame >= total) return Fail(kErrParameter);
  std::size_t at = entryOfFrame_[static_cast<std::size_t>(frame)];
  std::ptrdiff_t found = -1;
  if (next) {
    for (std::size_t i = at; i < index_.size(); ++i)
      if (index_[i].key) {
        found = static_cast<std::ptrdiff_t>(i);
        break;
      }
  } else {
    found = KeyEntryAtOrBefore(at);
  }
  if (found < 0) return Fail(kErrParameter);
  const IndexEntry& e = index_[static_cast<std::size_t>(found)];
  out.pos = e.pos;
  out.frameNumber = frameOfEntry_[static_cast<std::size_t>(found)];
  out.timeMs = static_cast<LONG>(e.timeMs - firstMs_);
  return true;
}

// ---- the picture ---------------------------------------------------------

bool Port::PictureSize(LONG& width, LONG& height) {
  std::lock_guard lk(m_);
  if (width_ <= 0) return Fail(IsOpen() ? kErrDecode : kErrOrder);
  width = width_;
  height = height_;
  return true;
}

bool Port::Snapshot(std::vector<std::uint8_t>& bgra, int& width, int& height) {
  FramePtr f;
  Colour c;
  {
    std::lock_guard lk(m_);
    if (!lastDecoded_) return Fail(IsOpen() ? kErrDecode : kErrOrder);
    f = RefFrame(lastDecoded_);
    c = colour_;
  }
  if (!f) return false;
  FrameConverter conv;
  auto frame = conv.Convert(f.get(), 0, 0, 0, 0, 0, 0, c);
  if (!frame) return false;
  bgra = frame->pixels;
  width = frame->width;
  height = frame->height;
  return true;
}

bool Port::RefreshPlay() {
  std::shared_ptr<const compat::VideoFrame> shown;
  std::shared_ptr<compat::VideoSurface> surface;
  {
    std::lock_guard lk(m_);
    if (!IsOpen()) return Fail(kErrOrder);
    shown = lastShown_;
    surface = surface_;
  }
  if (shown && surface) surface->PushFrame(shown);
  return true;
}

LONG Port::DisplayBuf() const {
  std::lock_guard lk(m_);
  return IsOpen() && !idle_ ? 1 : 0;
}

// Each picture is shown as it is decoded: the count is checked, and no queue depends on it.
bool Port::SetDisplayBuf(DWORD frames) {
  std::lock_guard lk(m_);
  if (frames == 0) return Fail(kErrParameter);
  return true;
}

bool Port::SetColor(int b, int c, int s, int h) {
  std::lock_guard lk(m_);
  auto ok = [](int v) { return v >= 0 && v <= 128; };
  if (!ok(b) || !ok(c) || !ok(s) || !ok(h)) return Fail(kErrParameter);
  colour_ = Colour{b, c, s, h};
  return true;
}

void Port::GetColor(int& b, int& c, int& s, int& h) const {
  std::lock_guard lk(m_);
  b = colour_.brightness;
  c = colour_.contrast;
  s = colour_.saturation;
  h = colour_.hue;
}

bool Port::SetDisplayType(LONG type) {
  std::lock_guard lk(m_);
  if (type != 1 && type != 2) return Fail(kErrParameter);
  displayType_ = type;
  return true;
}

LONG Port::DisplayType() const {
  std::lock_guard lk(m_);
  return displayType_;
}

bool Port::SetDisplayRegion(const RECT* rect, bool enable) {
  std::lock_guard lk(m_);
  bool whole = lib_.Traits().regionFlagMeansWhole ? enable : !enable;
  if (!rect || whole) {
    regionOn_ = false;
    return true;
  }
  RECT r = *rect;
  if (lib_.Traits().regionFlagMeansWhole) {  // window client coordinates: map to the picture
    int cw = 0, ch = 0;
    if (surface_) surface_->ClientSize(cw, ch);
    if (cw <= 0 || ch <= 0 || width_ <= 0) return Fail(kErrOrder);
    r.left = r.left * width_ / cw;
    r.right = r.right * width_ / cw;
    r.top = r.top * height_ / ch;
    r.bottom = r.bottom * height_ / ch;
  }
  if (r.right <= r.left || r.bottom <= r.top || r.left < 0 || r.top < 0) return Fail(kErrParameter);
  region_ = r;
  regionOn_ = true;
  return true;
}

bool Port::SetPicQuality(bool high) {
  std::lock_guard lk(m_);
  picQuality_ = high;
  return true;
}

bool Port::PicQuality() const {
  std::lock_guard lk(m_);
  return picQuality_;
}

bool Port::SetOverlayMode(bool overlay, DWORD key) {
  std::lock_guard lk(m_);
  overlay_ = overlay;
  colorKey_ = key;
  return true;
}

LONG Port::OverlayMode() const {
  std::lock_guard lk(m_);
  return overlay_ ? 1 : 0;
}

DWORD Port::ColorKey() const {
  std::lock_guard lk(m_);
  return colorKey_;
}

bool Port::ThrowBFrames(DWORD count) {
  std::lock_guard lk(m_);
  throwB_ = count;
  return true;
}

// ---- sound and notices ---------------------------------------------------

bool Port::SetVolume(DWORD volume) {
  std::lock_guard lk(m_);
  if (volume > 0xFFFF) return Fail(kErrParameter);
  volume_ = volume;
  return true;
}

DWORD Port::Volume() const {
  std::lock_guard lk(m_);
  return volume_;
}

bool Port::SetSoundShare(bool on) {
  std::lock_guard lk(m_);
  soundShare_ = on;
  return true;
}

bool Port::SetFileEndMsg(HWND wnd, UINT msg) {
  std::lock_guard lk(m_);
  endWnd_ = wnd;
  endMsg_ = msg;
  return true;
}

void Port::SetFileEndCallback(std::function<void()> fn) {
  std::lock_guard lk(m_);
  fileEnd_ = std::move(fn);
}

void Port::SetFileRefCallback(std::function<void()> fn) {
  std::lock_guard lk(m_);
  fileRef_ = std::move(fn);
}

void Port::SetDisplayCallback(std::function<void(const std::uint8_t*, LONG, LONG, LONG, LONG)> fn) {
  std::lock_guard lk(m_);
  display_ = std::move(fn);
}

void Port::SetDrawCallback(std::function<void(std::uint8_t*, LONG, LONG)> fn) {
  std::lock_guard lk(m_);
  draw_ = std::move(fn);
}

// ---- recording -----------------------------------------------------------

bool Port::StartDataRecord(const std::string& path, const std::uint8_t* header, std::size_t len) {
  Lock lk(m_);
  if (mode_ != Mode::None) return Fail(kErrOrder);
  if (path.empty()) return Fail(kErrParameter);
  auto rec = AviRecorder::Start(path, header, len);
  if (!rec) return Fail(kErrCreateFile);
  recorder_ = std::move(rec);
  mode_ = Mode::Record;
  lastError_ = kErrNone;
  return true;
}

bool Port::StopDataRecord() {
  Lock lk(m_);
  if (mode_ != Mode::Record) return Fail(kErrOrder);
  auto rec = std::move(recorder_);
  mode_ = Mode::None;
  lk.unlock();
  return rec->Stop();
}

// ---- the decode thread ---------------------------------------------------

bool Port::PrepareStream() {
  std::shared_ptr<SourceBuffer> buf;
  std::vector<std::uint8_t> header;
  {
    std::lock_guard lk(m_);
    if (demux_) return true;
    buf = buffer_;
    header = header_;
  }
  if (!buf) return false;
  auto demux = SniffStream(buf, header);
  std::lock_guard lk(m_);
  if (!demux || quit_) return false;
  demux_ = std::move(demux);
  return true;
}

void Port::Run() {
  // The window thread paints what every port decodes: when the ports want
  // more than the processor has, it keeps its turn and the ports slow down.
  const auto tid = static_cast<id_t>(::syscall(SYS_gettid));
  errno = 0;
  const int nice = ::getpriority(PRIO_PROCESS, tid);
  if (errno == 0) ::setpriority(PRIO_PROCESS, tid, std::min(nice + kDecodeNice, 19));
  // Decoding is batch work: longer turns on the processor, and no turn taken
  // from a thread that just woke, keep each decoder's pictures in the caches.
  sched_param batch{};
  ::sched_setscheduler(static_cast<pid_t>(tid), SCHED_BATCH, &batch);
  bool stream;
  {
    std::lock_guard lk(m_);
    stream = mode_ == Mode::Stream;
  }
  bool ok = stream ? PrepareStream() : true;
  Lock lk(m_);
  if (ok && !vdec_.IsOpen() && demux_) {
    StreamInfo info = demux_->Info();
    lk.unlock();
    ok = vdec_.Open(info);
    adec_.Open(info);
    lk.lock();
  }
  if (!ok) lastError_ = kErrDecode;
  if (ok && mode_ == Mode::File && fileRef_ && !refNotified_) {
    refNotified_ = true;
    auto ref = fileRef_;
    lk.unlock();
    ref();
    lk.lock();
  }
  std::size_t sinceVideo = 0;  // bytes of the packets since the last video packet
  Packet pk;
  while (ok && !quit_) {
    if (seekPending_) {
      seekPending_ = false;
      LONG target = seekFrame_;
      lk.unlock();
      DoSeek(target);
      lk.lock();
      continue;
    }
    if (atEnd_ || (paused_ && steps_ == 0)) {
      idle_ = true;
      cv_.notify_all();
      cv_.wait(lk);
      continue;
    }
    idle_ = false;
    // A live stream's buffer: the port never replaces it while its thread runs.
    SourceBuffer* live = mode_ == Mode::Stream && streamMode_ == 0 ? buffer_.get() : nullptr;
    lk.unlock();
    bool got = demux_->Next(pk);  // (pk's buffer goes back to the demuxer for reuse)
    auto onFrame = [this](AVFrame* f) { OnFrame(f); };
    if (!got) {
      vdec_.Decode(nullptr, onFrame);  // the last pictures wait in the decoder
    } else if (pk.video) {
      // A stream map may name another codec than the one first assumed.
      if (vdec_.Codec() != demux_->Info().video) vdec_.Open(demux_->Info());
      const std::size_t waiting = live ? live->Remain() + demux_->Buffered() : 0;
      const auto started = std::chrono::steady_clock::now();
      if (!ShedLoad(pk, live ? std::max<std::size_t>(waiting, 1) : 0, sinceVideo + pk.data.size())) {
        vdec_.Decode(&pk, onFrame);
        // The wall time a picture takes, waits for the processor included.
        const double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - started).count();
        pictureMs_ += (ms - pictureMs_) / 16;
      }
      sinceVideo = 0;
    } else {
      sinceVideo += pk.data.size();
      if (adec_.Codec() != demux_->Info().audio) adec_.Open(demux_->Info());
      OnAudio(pk);
    }
    lk.lock();
    if (!got && !quit_ && !seekPending_) OnEnd(lk);
  }
  running_ = false;
  idle_ = true;
  cv_.notify_all();
}

bool Port::ShedLoad(const Packet& pk, std::size_t waitingBytes, std::size_t bytes) {
  using Clock = std::chrono::steady_clock;
  if (waitingBytes == 0) {  // not a live stream: every picture is decoded and shown
    if (vdec_.SkipsNonReference()) vdec_.SetSkipNonReference(false);
    waitKey_ = false;
    behind_ = false;
    std::lock_guard lk(m_);
    late_ = false;
    return false;
  }
  // What a picture costs in the buffer (its sound included) and in time to
  // decode and show, on average: so many pictures waiting take so long.
  // (The mean of the pictures so far, of the last 256 or so later: key
  // frames are many times the size of the others.)
  const double b = static_cast<double>(bytes);
  pictures_ = std::min(pictures_ + 1, 256);
  bytesPerPicture_ += (b - bytesPerPicture_) / pictures_;
  const double waiting = static_cast<double>(waitingBytes) / std::max(1.0, bytesPerPicture_);
  const double backlogMs = waiting * pictureMs_;
  // A burst the port works off at once is no reason to drop anything: only
  // a backlog that lasts is.
  const auto now = Clock::now();
  if (backlogMs < kLateMs / 2 || pictures_ < kSettlePictures) {  // (estimates settle first)
    if (behind_) calmSince_ = now;
    behind_ = false;
  } else if (backlogMs >= kLateMs && !behind_) {
    behind_ = true;
    behindSince_ = now;
  }
  const bool lasting = behind_ && now - behindSince_ >= std::chrono::milliseconds(kLastingMs);
  // Far behind: the rest of the group of pictures goes undecoded; decoding
  // starts again at a key frame, which needs nothing before it.
  if (waitKey_ && pk.key) {
    waitKey_ = false;
  } else if (!waitKey_ && !pk.key &&
             ((lasting && backlogMs >= kToKeyMs) || (behind_ && waiting >= kToKeyPictures))) {
    waitKey_ = true;
  }
  bool spell = false;
  if (!waitKey_) {
    if (!vdec_.SkipsNonReference() && lasting && backlogMs >= kNonRefMs) {
      vdec_.SetSkipNonReference(true);
      spell = vdec_.SkipsNonReference();
    } else if (vdec_.SkipsNonReference() && !behind_ &&
               now - calmSince_ >= std::chrono::milliseconds(kCalmMs)) {
      // Only a port that has kept up for a while decodes everything again:
      // a steady reduced rate, not one that swings.
      vdec_.SetSkipNonReference(false);
    }
  }
  std::lock_guard lk(m_);
  late_ = lasting;
  load_.maxWaitingBytes = std::max(load_.maxWaitingBytes, waitingBytes);
  if (!waitKey_ && !pk.key && pictures_ >= kSettlePictures)
    load_.maxWaitingDecoded = std::max(load_.maxWaitingDecoded, waiting);
  if (waitKey_) ++load_.skippedToKey;
  if (spell) ++load_.nonRefSpells;
  return waitKey_;
}

LoadStats Port::Load() const {
  std::lock_guard lk(m_);
  return load_;
}

void Port::OnEnd(Lock& lk) {
  atEnd_ = true;
  if (mode_ != Mode::File || endNotified_) return;
  endNotified_ = true;
  // One notice per end of file: the callback, then the registered message.
  auto fn = fileEnd_;
  HWND wnd = endWnd_;
  UINT msg = endMsg_;
  lk.unlock();
  if (fn) fn();
  if (wnd && msg) PostMessage(wnd, msg, static_cast<WPARAM>(number_), 0);
  lk.lock();
}

void Port::DoSeek(LONG frame) {
  std::size_t keyEntry;
  {
    std::lock_guard lk(m_);
    if (times_.empty()) return;
    frame = std::clamp<LONG>(frame, 0, static_cast<LONG>(times_.size()) - 1);
    const std::size_t at = entryOfFrame_[static_cast<std::size_t>(frame)];
    // A file that starts without a key frame is decoded from its first entry.
    keyEntry = static_cast<std::size_t>(std::max<std::ptrdiff_t>(KeyEntryAtOrBefore(at), 0));
  }
  demux_->SeekTo(index_[keyEntry]);
  vdec_.Flush();
  std::lock_guard lk(m_);
  skipUntil_ = frame;
  atEnd_ = false;
  endNotified_ = false;
  clockValid_ = false;
  if (paused_ && steps_ == 0) steps_ = 1;  // show where the seek landed
}

bool Port::WaitDisplayTime(Lock& lk, std::int64_t ms) {
  for (;;) {
    if (quit_ || seekPending_) return false;
    if (steps_ > 0) {
      clockValid_ = false;
      return true;
    }
    if (paused_) {
      idle_ = true;
      cv_.notify_all();
      cv_.wait(lk);
      idle_ = false;
      continue;
    }
    if (!Paced()) return true;
    auto now = std::chrono::steady_clock::now();
    if (!clockValid_ || ms < msBase_ || ms - msBase_ > kMaxWaitMs << std::max(0, -speed_)) {
      clockValid_ = true;
      wallBase_ = now;
      msBase_ = ms;
      return true;
    }
    std::int64_t us = (ms - msBase_) * 1000;
    us = speed_ >= 0 ? us >> speed_ : us << -speed_;
    auto due = wallBase_ + std::chrono::microseconds(us);
    if (now >= due) return true;
    cv_.wait_until(lk, due);
  }
}

void Port::OnFrame(AVFrame* f) {
  if (const auto extra = lib_.ExtraDecodeTime(); extra.count() > 0) std::this_thread::sleep_for(extra);
  std::int64_t ms = f->best_effort_timestamp != AV_NOPTS_VALUE ? f->best_effort_timestamp : f->pts;
  Lock lk(m_);
  width_ = f->width;
  height_ = f->height;
  if (!lastDecoded_) lastDecoded_.reset(av_frame_alloc());
  av_frame_unref(lastDecoded_.get());
  av_frame_ref(lastDecoded_.get(), f);
  LONG number = mode_ == Mode::File ? FrameOfTime(ms) : playedFrames_;
  if (skipUntil_ >= 0) {
    if (number < skipUntil_) return;  // decoding on from the key frame to the target
    skipUntil_ = -1;
  }
  if (!WaitDisplayTime(lk, ms)) return;
  ++load_.decoded;
  // A live port behind its stream shows one picture in each interval of
  // the stream's time and drops the others before they cost a conversion.
  if (late_ && steps_ == 0 && lastShownMs_ >= 0 && ms >= lastShownMs_ &&
      ms - lastShownMs_ < kShowIntervalMs) {
    ++load_.droppedLate;
    return;
  }
  lastShownMs_ = ms;
  if (steps_ > 0) --steps_;
  vdec_.SetDropBFrames(throwB_ > 0 && speed_ > 1);
  int cx = 0, cy = 0, cw = 0, ch = 0;
  if (regionOn_) {
    cx = std::clamp<int>(region_.left, 0, f->width - 1);
    cy = std::clamp<int>(region_.top, 0, f->height - 1);
    cw = std::clamp<int>(region_.right, cx + 1, f->width) - cx;
    ch = std::clamp<int>(region_.bottom, cy + 1, f->height) - cy;
  }
  int ow = 0, oh = 0;
  if (displayType_ == 2) {
    ow = std::max(2, (cw > 0 ? cw : f->width) / 2);
    oh = std::max(2, (ch > 0 ? ch : f->height) / 2);
  }
  Colour colour = colour_;
  auto surface = surface_;
  auto draw = draw_;
  auto display = display_;
  lk.unlock();
  // A window that is the picture's only viewer gets it converted once, at the
  // window's own size; a hidden window gets nothing converted at all.
  int tw = 0, th = 0;
  if (surface && !draw && !display && surface->TargetSize(tw, th)) {
    if (tw > 0 && th > 0) {
      ow = tw;
      oh = th;
    } else {
      surface.reset();
    }
  }
  // Nobody to show it to: the picture stays decoded only (snapshots convert their own).
  auto frame = surface || draw || display ? conv_.Convert(f, cx, cy, cw, ch, ow, oh, colour)
                                          : nullptr;
  if (!frame && (surface || draw || display)) return;
  if (frame) {
    if (draw) draw(frame->pixels.data(), frame->width, frame->height);
    if (display)
      display(frame->pixels.data(), static_cast<LONG>(frame->pixels.size()), frame->width,
              frame->height, static_cast<LONG>(ms));
    if (surface) surface->PushFrame(frame);
  }
  // The frame counts as shown once the surface has it.
  lk.lock();
  if (frame) {
    lastShown_ = frame;
    ++load_.shown;
  }
  if (mode_ == Mode::Stream) {
    if (lastStreamMs_ >= 0 && ms > lastStreamMs_ && ms - lastStreamMs_ < 1000)
      measuredRate_ = static_cast<LONG>((1000 + (ms - lastStreamMs_) / 2) / (ms - lastStreamMs_));
    lastStreamMs_ = ms;
    if (currentMs_ < 0) firstMs_ = ms;
  }
  currentFrame_ = number;
  currentMs_ = ms;
  ++playedFrames_;
}

void Port::OnAudio(const Packet& pk) {
  DWORD volume;
  {
    std::lock_guard lk(m_);
    if (speed_ != 0 || skipUntil_ >= 0 || !(soundShare_ || lib_.SoundOn(number_))) return;
    volume = volume_;
  }
  // A sink set on the library wins; otherwise the process's sound output.
  auto sink = lib_.Sink();
  auto output = sink ? nullptr : compat::CurrentAudioOutput();
  if ((!sink && !output) || !adec_.IsOpen()) return;
  // Each frame goes out with its own rate: the sound output follows a change.
  adec_.Decode(pk, [&](std::int16_t* pcm, std::size_t n, int rate) {
    for (std::size_t i = 0; i < n; ++i)
      pcm[i] = static_cast<std::int16_t>(pcm[i] * static_cast<std::int64_t>(volume) / 0xFFFF);
    if (sink)
      sink->Write(number_, pcm, n, rate);
    else
      output->Write(pcm, n, rate, 1);
  });
}

// ---- the library ---------------------------------------------------------

Library::Library(LibraryTraits traits) : traits_(std::move(traits)) { RouteLibavLog(); }

Library::~Library() {
  std::map<LONG, std::shared_ptr<Port>> ports;
  {
    std::lock_guard lk(m_);
    ports.swap(ports_);
  }
}

std::shared_ptr<Port> Library::Get(LONG number) {
  if (number < 0 || number >= kMaxPort) return nullptr;
  std::lock_guard lk(m_);
  auto& p = ports_[number];
  if (!p) p = std::make_shared<Port>(*this, number);
  return p;
}

bool Library::AllocatePort(LONG& number) {
  std::lock_guard lk(m_);
  for (LONG n = 1; n < kMaxPort; ++n) {
    if (n == 92 || allocated_[static_cast<std::size_t>(n)]) continue;
    auto it = ports_.find(n);
    if (it != ports_.end() && it->second->CurrentMode() != Port::Mode::None) continue;
    allocated_[static_cast<std::size_t>(n)] = true;
    number = n;
    return true;
  }
  return false;
}

bool Library::FreePort(LONG number) {
  std::lock_guard lk(m_);
  if (number < 0 || number >= kMaxPort || !allocated_[static_cast<std::size_t>(number)]) return false;
  allocated_[static_cast<std::size_t>(number)] = false;
  return true;
}

bool Library::PlaySound(LONG port) {
  if (port < 0 || port >= kMaxPort) return false;
  soundPort_ = port;
  return true;
}

bool Library::StopSound() {
  soundPort_ = -1;
  return true;
}

bool Library::SoundOn(LONG port) const { return soundPort_ == port; }

void Library::SetPcmSink(std::shared_ptr<PcmSink> sink) {
  std::lock_guard lk(m_);
  sink_ = std::move(sink);
}

std::shared_ptr<PcmSink> Library::Sink() const {
  std::lock_guard lk(m_);
  return sink_;
}

}  // namespace playengine
