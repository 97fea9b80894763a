/*
 * Supplies the parts of a player port that do not depend on its library: refusing defaults for
 * device playback, unit conversions, play state bookkeeping, file-end notices and the cutting of
 * clips. A derived port asks its library first and then calls the matching After method, which
 * updates State and SpeedLevel and fires OnStateChange. CutFileRange gets its byte offsets from
 * the lookups it is given and copies through CopyBytes.
 */
#include "core/RealPlayCore.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <memory>
#include <vector>

#include "compat/debuglog.h"
#include "compat/messages.h"
#include "compat/paths.h"
#include "compat/videosurface.h"

std::string PlayerLocalPath(const std::string& fileName) {
  if (fileName.empty()) return fileName;
  return compat::LocalPath(fileName);
}

TRPCBase::TRPCBase() = default;

TRPCBase::~TRPCBase() { ClearFileList(); }

bool TRPCBase::CapturePicture(const std::string&) { return false; }

bool TRPCBase::SetFileEndMsg(HWND wnd, UINT msg) {
  FileEndWnd = wnd;
  FileEndMsg = msg;
  return true;
}

bool TRPCBase::DevLogin(const std::string&, const std::string&, const std::string&, WORD) {
  return false;
}

bool TRPCBase::DevLogout() { return false; }

int TRPCBase::DevFindFiles(BYTE, int, TDateTime, TDateTime) { return 0; }

void TRPCBase::DevGetFile(const std::string&, int&, TDateTime&, std::string& fileName) {
  fileName.clear();
}

bool TRPCBase::DevPlayByTime(BYTE, int, const SYSTEMTIME*, int, int, int) { return false; }

void TRPCBase::ClearFileList() { FileList.clear(); }

bool TRPCBase::GetFileInfo(int index, TRecFileInfo& info) const {
  if (index < 0 || static_cast<std::size_t>(index) >= FileList.size()) return false;
  info = FileList[static_cast<std::size_t>(index)];
  return true;
}

int TRPCBase::ColorToPercent(int libraryValue) {
  return static_cast<int>(std::lrint(libraryValue / 128.0 * 100.0));
}

int TRPCBase::PercentToColor(int percent) {
  return static_cast<int>(std::lrint(percent / 100.0 * 128.0));
}

// The product is formed in 64 bits so that no DWORD overflows it. The division truncates: 32768
// gives 50 and 65534 gives 99.
WORD TRPCBase::VolumeToPercent(DWORD libraryValue) {
  return static_cast<WORD>(static_cast<std::uint64_t>(libraryValue) * 100 / 65535);
}

DWORD TRPCBase::PercentToVolume(WORD percent) {
  return static_cast<DWORD>(static_cast<std::uint32_t>(percent) * 65535 / 100);
}

void TRPCBase::NotifyFileEnd() noexcept {
  try {
    if (OnFileEnd) OnFileEnd(this);
  } catch (const std::exception& e) {
    compat::OutputDebugString(std::string("[QZM] file end handler: ") + e.what());
  } catch (...) {
    compat::OutputDebugString("[QZM] file end handler failed");
  }
  // Posted even when the handler threw, with Port read only after the handler ran.
  if (FileEndWnd) PostMessage(FileEndWnd, FileEndMsg, static_cast<WPARAM>(Port.load()), 0);
}

void TRPCBase::FireStateChange(BYTE state) {
  if (OnStateChange) OnStateChange(this, state);
}

void TRPCBase::SetState(BYTE state) {
  State = state;
  FireStateChange(state);
}

// A success goes back to normal speed with no frames thrown; a refusal changes nothing but still
// fires OnStateChange with the old State.
bool TRPCBase::AfterPlay(bool ok) {
  if (ok) {
    Playing = true;
    State = kStatePlaying;
    SpeedLevel = 0;
    ThrowBFrameNum(0);
  }
  FireStateChange(State);
  return ok;
}

bool TRPCBase::AfterPause(bool paused, bool ok) {
  // Releasing the pause keeps the state: callers follow it with Play.
  if (ok && paused) State = kStatePaused;
  FireStateChange(State);
  return ok;
}

// Moves one step up, to 4 at most, also from a slow level: -2 becomes -1 while State says fast.
// From level 2 on, frame throwing is set to 2.
void TRPCBase::AfterFast() {
  State = kStateFast;
  SpeedLevel = std::min(SpeedLevel + 1, 4);
  if (SpeedLevel > 1) ThrowBFrameNum(2);
  FireStateChange(kStateFast);
}

// Mirrors AfterFast down to -4. Throwing ends only at level 0 or below, so a step from 3 to 2
// leaves it on.
void TRPCBase::AfterSlow() {
  State = kStateSlow;
  SpeedLevel = std::max(SpeedLevel - 1, -4);
  if (SpeedLevel <= 0) ThrowBFrameNum(0);
  FireStateChange(kStateSlow);
}

void TRPCBase::AfterStop() {
  SpeedLevel = 0;
  Playing = false;
  SetState(kStateStopped);
}

void TRPCBase::ClearWindow() {
  if (!Window) return;
  if (auto surface = compat::SurfaceOf(Window)) surface->Clear();
}

// Maps 100 in a 704-wide window to 50 in a 352-wide picture. rect is changed only once the client
// size is known to be positive, which also keeps the divisions from a zero divisor.
bool TRPCBase::ScaleToPicture(RECT& rect, int pictureWidth, int pictureHeight) const {
  auto surface = compat::SurfaceOf(Window);
  if (!surface) return false;
  int clientWidth = 0, clientHeight = 0;
  surface->ClientSize(clientWidth, clientHeight);
  if (clientWidth <= 0 || clientHeight <= 0) return false;
  const double sx = static_cast<double>(pictureWidth) / clientWidth;
  const double sy = static_cast<double>(pictureHeight) / clientHeight;
  rect.left = static_cast<LONG>(std::lrint(rect.left * sx));
  rect.right = static_cast<LONG>(std::lrint(rect.right * sx));
  rect.top = static_cast<LONG>(std::lrint(rect.top * sy));
  rect.bottom = static_cast<LONG>(std::lrint(rect.bottom * sy));
  return true;
}

namespace {

struct FileCloser {
  void operator()(std::FILE* f) const {
    if (f) std::fclose(f);
  }
};
using FilePtr = std::unique_ptr<std::FILE, FileCloser>;

// Copies 10000 bytes with a blockSize of 4096 as 4096, 4096 and 1808. A short read ends the copy,
// and counts as success only when requireAll is false and the source merely ended. blockSize must
// be above zero, since a read of nothing never lowers count.
bool CopyBytes(std::FILE* from, std::FILE* to, std::int64_t count, std::size_t blockSize,
               bool requireAll) {
  std::vector<char> block(blockSize);
  while (count > 0) {
    const std::size_t want = static_cast<std::size_t>(std::min<std::int64_t>(count, blockSize));
    const std::size_t got = std::fread(block.data(), 1, want, from);
    if (got > 0 && std::fwrite(block.data(), 1, got, to) != got) return false;
    count -= static_cast<std::int64_t>(got);
    if (got < want) return !requireAll && !std::ferror(from);
  }
  return true;
}

bool SameFile(int a, int b) {
  struct stat sa, sb;
  return ::fstat(a, &sa) == 0 && ::fstat(b, &sb) == 0 && sa.st_dev == sb.st_dev &&
         sa.st_ino == sb.st_ino;
}

}  // namespace

bool TRPCBase::CutFileRange(const std::string& outFile, int startSecond, int endSecond,
                            const KeyFrameLookup& keyFrameAt,
                            const KeyFrameLookup& nextKeyFrameAt, int headLength,
                            std::size_t blockSize) {
  std::int64_t startOffset = 0, endOffset = 0;
  if (!keyFrameAt(startSecond * 1000, startOffset)) return false;
  if (!nextKeyFrameAt(endSecond * 1000, endOffset)) return false;
  if (startOffset < 0 || endOffset <= startOffset) return false;

  FilePtr source(std::fopen(PlayerLocalPath(FileName).c_str(), "rb"));
  if (!source) return false;
  const std::string outPath = PlayerLocalPath(outFile);
  if (outPath.empty()) return false;
  bool ok = false;
  {
    // Opened before it is emptied: the clip is refused when its name, in any
    // spelling (drive letter, mapped folder, link), reaches the file being cut.
    const int fd = ::open(outPath.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
    if (fd < 0) return false;
    if (SameFile(::fileno(source.get()), fd)) {
      compat::OutputDebugString("[QZM] CutFile: the clip would overwrite its source " + FileName);
      ::close(fd);
      return false;
    }
    // fdopen does not empty the file even with "wb", hence the ftruncate. Once it succeeds, out
    // owns fd.
    FilePtr out(::ftruncate(fd, 0) == 0 ? ::fdopen(fd, "wb") : nullptr);
    if (!out) {
      ::close(fd);
      return false;
    }
    // The header is read from the start of the source, before the seek, and must be there whole;
    // the range may stop early at the end of the file.
    ok = CopyBytes(source.get(), out.get(), std::max(headLength, 0), blockSize, true) &&
         std::fseek(source.get(), static_cast<long>(startOffset), SEEK_SET) == 0 &&
         CopyBytes(source.get(), out.get(), endOffset - startOffset, blockSize, false);
    // A clip that could not be flushed to disk is as lost as one not written.
    ok = std::fflush(out.get()) == 0 && ok;
    // release keeps out from closing the stream a second time, and the call stands before ok so
    // that it runs even after a failed copy.
    ok = std::fclose(out.release()) == 0 && ok;
  }
  if (!ok) std::remove(outPath.c_str());
  return ok;
}

// Answers what the last reset said, so a buffer that is empty at the outset gives false without a
// reset.
bool TRPCBase::DrainSourceBuffer(const std::function<int()>& remain,
                                 const std::function<bool()>& reset) {
  bool result = false;
  while (remain() != 0) {
    result = reset();
    if (!result) break;
  }
  return result;
}

// Sleeps only between tries: 3 attempts wait at most twice, and 0 or fewer give false without
// calling feed.
bool TRPCBase::FeedWithRetries(int attempts, const std::function<bool()>& feed) {
  bool ok = false;
  for (int i = 0; i < attempts; ++i) {
    if (i > 0) compat::Sleep(1);
    ok = feed();
    if (ok) break;
  }
  return ok;
}
