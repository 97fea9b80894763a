#include "core/unDVRDataCore.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>

#include "compat/debuglog.h"
#include "compat/library.h"
#include "compat/paths.h"
#include "core/HXRPCore.h"
#include "core/NetDVRCore.h"
#include "core/RealPlayCore.h"
#include "core/TMRPCore.h"
#include "core/hikRPCore.h"

namespace {

constexpr BYTE kAviTypeCode = 21;
constexpr BYTE kNoPlayerTypeCode = 37;
constexpr int kAviPortBase = 80;
constexpr std::int64_t kUnmeasuredAviSize = 20480;
constexpr int kDirectWriteFailureLimit = 20;
constexpr WORD kDirectHeaderWaitMs = 3000;
// The blocks held for a new file after the stream started over: at most
// this much, for at most this long (the engine starts the file at its next
// pass).
constexpr std::size_t kMaxHeldBytes = 8 * 1024 * 1024;
constexpr DWORD kHeldForMs = 10000;

// Libraries of these families never draw themselves: the reader's player does.
bool DrawsThroughPlayer(BYTE typeCode) {
  switch (typeCode) {
    case 0: case 1: case 3: case 10: case 16: case 18: case 21: case 28:
      return true;
    default:
      return false;
  }
}

std::unique_ptr<TRPCBase> MakePlayer(BYTE typeCode) {
  switch (typeCode) {
    case 10:
    case 32:
      return std::make_unique<THXRPC>();
    case kAviTypeCode:
      return std::make_unique<TMCRPC>();
    case kNoPlayerTypeCode:
      return nullptr;
    default:
      return std::make_unique<THikRPC>();
  }
}

}  // namespace

TNetDVRDataBase::TNetDVRDataBase() { LastDataTick = GetTickCount(); }

TNetDVRDataBase::~TNetDVRDataBase() {
  compat::OutputDebugString("[VRS]Free reader " + Host);
  Player.reset();
  Flush();
  // an owner that forgot to end the recording must not leak the file
  compat::CsGuard g(FileLock);
  AviRecorder.reset();
  if (FileHandle >= 0) ::close(FileHandle);
  FileHandle = -1;
}

bool TNetDVRDataBase::PlayerOpen() {
  compat::CsGuard g(PlayerLock);
  return Player && Player->Opened;
}

bool TNetDVRDataBase::HasPlayer() {
  compat::CsGuard g(PlayerLock);
  return Player != nullptr;
}

bool TNetDVRDataBase::SetPlayerSound(bool on) {
  compat::CsGuard g(PlayerLock);
  if (Player == nullptr) return false;
  Player->SetSound(on);
  return Player->SoundOn;
}

bool TNetDVRDataBase::PlayerSound() {
  compat::CsGuard g(PlayerLock);
  return Player != nullptr && Player->SoundOn;
}

bool TNetDVRDataBase::FeedPlayer(const BYTE* buffer, int length) {
  compat::CsGuard g(PlayerLock);
  if (!Player || !Player->Opened) return false;
  Player->InputData(buffer, length);
  return true;
}

bool TNetDVRDataBase::OpenPlayer(HWND window) {
  compat::CsGuard g(PlayerLock);
  if (!Player) return true;
  // The window let go of this reader while it was being opened: its
  // player stays stopped.
  if (QueueState == kQueueClose) return false;
  if (Player->Opened || Player->Playing) {
    Player->Stop();
    Player->CloseStream();
  }
  Player->Window = window;
  Player->SetPort(Player->Port);
  std::vector<BYTE> header;
  {
    compat::CsGuard f(FileLock);
    header.assign(Header, Header + HeaderLength);
  }
  Player->OpenStream(header.data(), static_cast<int>(header.size()));
  return Player->Play();
}

void TNetDVRDataBase::ClosePlayer() {
  compat::CsGuard g(PlayerLock);
  if (Player && (Player->Opened || Player->Playing)) {
    Player->Stop();
    Player->CloseStream();
  }
}

void TNetDVRDataBase::SetHeader(const BYTE* buffer, int length) {
  compat::CsGuard g(FileLock);
  HeaderLength = std::clamp(length, 0, kReaderHeaderSize);
  if (HeaderLength > 0) std::memcpy(Header, buffer, static_cast<std::size_t>(HeaderLength));
}

void TNetDVRDataBase::TakeHeader(const TSubChannel& source) {
  BYTE header[kReaderHeaderSize];
  std::uint32_t serial = 0;
  const int length = source.CopyHeader(header, kReaderHeaderSize, &serial);
  compat::CsGuard g(FileLock);
  HeaderSerial = serial;
  if (length <= 0) return;
  HeaderLength = length;
  std::memcpy(Header, header, static_cast<std::size_t>(length));
  if (Recording && !StreamRestart.exchange(true))
    compat::OutputDebugString("[VRS]New stream header, the file ends: " + RecordFile);
}

bool TNetDVRDataBase::StartRecord(std::string& fileName, int index, bool flushFirst, bool askKeyFrame) {
  {
    compat::CsGuard g(FileLock);
    RecordError = 0;
    FileWritten = false;
    if (!Opened || HeaderLength <= 0) return false;
    // a file still open would never be closed: its descriptor would leak
    StopRecord(true);
    bool ok = false;
    int error = 0;
    if (TypeCode == kAviTypeCode) {
      try {
        AviRecorder = std::make_unique<TMCRPC>();
      } catch (const compat::EAssertionFailed& e) {
        compat::OutputDebugString(std::string("[VRS]") + e.what());
        return false;
      }
      AviRecorder->SetPort(index + kAviPortBase);
      AviRecorder->Window = nullptr;
      fileName = compat::ChangeFileExt(fileName, ".AVI");
      ok = AviRecorder->StartDataRecord(fileName, Header, HeaderLength);
      if (!ok) {
        error = errno != 0 ? errno : EIO;
        AviRecorder.reset();
      }
      FlushBuffer = ok && flushFirst;
      AviMode = ok;
    } else {
      const std::string disk = compat::LocalNewPath(fileName);
      // a new file only: an existing recording is never cut short
      FileHandle = disk.empty() ? -1 : ::open(disk.c_str(), O_CREAT | O_EXCL | O_RDWR | O_CLOEXEC, 0644);
      error = FileHandle >= 0 ? 0 : disk.empty() ? ENOENT : errno;
      FileBytes_ = 0;
      if (FileHandle >= 0) {
        FlushBuffer = flushFirst;
        // a file without its header plays nowhere: treat it as not created
        if (!WriteLocked(Header, HeaderLength)) {
          error = errno != 0 ? errno : EIO;
          ::close(FileHandle);
          FileHandle = -1;
          ::unlink(disk.c_str());
        }
      }
      AviMode = false;
      ok = FileHandle >= 0;
    }
    if (!ok) {
      RecordError = error;
      return false;
    }
    KeyFrameGate.Arm(Header, HeaderLength);
    Format_ = StreamFormatOf(Header, HeaderLength);
    StreamClock_.Reset();
    Recording = true;
    RecordStart = Now();
    RecordFile = fileName;
    WriteFailures = 0;
    WriteHeld();
  }
  // The file waits for a key frame: have the device send one now rather
  // than at the end of its picture group. Outside the file lock, which the
  // device library's data thread takes.
  if (askKeyFrame) MakeKeyFrame();
  return true;
}

void TNetDVRDataBase::StopRecord(bool takeLock) {
  // Always under the file lock: a data thread writing a block must never see
  // a descriptor that is being closed (the number is reused at once).
  compat::CsGuard g(FileLock);
  Recording = false;
  if (TypeCode == kAviTypeCode && AviRecorder) {
    AviRecorder->StopDataRecord();
    AviRecorder.reset();
  }
  if (FileHandle >= 0) ::close(FileHandle);
  FileHandle = -1;
  if (takeLock) RecordStart = 0;
}

bool TNetDVRDataBase::WriteLocked(const BYTE* buffer, int length) {
  const auto size = static_cast<std::size_t>(length);
  errno = 0;
  const bool ok = FileWriter ? FileWriter(FileHandle, buffer, size) : compat::WriteAll(FileHandle, buffer, size);
  if (ok) {
    FileBytes_ += length;
    return true;
  }
  // A block written in part would end the file in the middle of a packet:
  // the file goes back to the last whole one, and stays playable.
  const int error = errno;
  if (::ftruncate(FileHandle, FileBytes_) == 0) ::lseek(FileHandle, FileBytes_, SEEK_SET);
  errno = error;
  return false;
}

bool TNetDVRDataBase::WriteRecord(const BYTE* buffer, int length) {
  if (!Recording) return false;
  compat::CsGuard g(FileLock);
  if (!Recording) return false;
  if (StreamRestart) {
    Hold(buffer, length);
    LastDataTick = GetTickCount();
    return true;
  }
  return WriteBlock(buffer, length);
}

bool TNetDVRDataBase::WriteBlock(const BYTE* buffer, int length) {
  if (!KeyFrameGate.Pass(buffer, length)) {
    LastDataTick = GetTickCount();  // the stream is alive, the file just waits
    return true;
  }
  if (StreamClock_.Restarted(Format_, buffer, length, GetTickCount())) {
    compat::OutputDebugString("[VRS]Stream started over, the file ends: " + RecordFile);
    StreamRestart = true;
    Hold(buffer, length);
    LastDataTick = GetTickCount();
    return true;
  }
  if (TypeCode == kAviTypeCode) {
    if (AviRecorder) AviRecorder->InputData(buffer, length);
    LastDataTick = GetTickCount();
    FileWritten = true;
    return true;
  }
  // after a failed write the file ends where it was whole
  if (FileHandle < 0 || StreamError) return false;
  if (WriteLocked(buffer, length)) {
    LastDataTick = GetTickCount();
    FileWritten = true;
    return true;
  }
  const int error = errno != 0 ? errno : EIO;
  compat::OutputDebugString("[VRS]WriteFile Fail. ERR:" + std::to_string(error));
  // Told once by the recording engine, which ends the file here; the blocks
  // after this one wait for the next file.
  RecordError = error;
  StreamError = true;
  return false;
}

void TNetDVRDataBase::Hold(const BYTE* buffer, int length) {
  if (Held_.empty()) HeldTick_ = GetTickCount();
  if (HeldBytes_ + static_cast<std::size_t>(length) > kMaxHeldBytes) {
    // too much to keep: the next file begins at a later key frame
    Held_.clear();
    HeldBytes_ = 0;
  }
  Held_.emplace_back(buffer, buffer + length);
  HeldBytes_ += static_cast<std::size_t>(length);
}

void TNetDVRDataBase::WriteHeld() {
  std::vector<std::vector<BYTE>> held;
  held.swap(Held_);
  HeldBytes_ = 0;
  const bool restarted = StreamRestart.exchange(false);
  // blocks of a recording that ended meanwhile belong to no new file
  if (!restarted || static_cast<DWORD>(GetTickCount() - HeldTick_) > kHeldForMs) return;
  for (const auto& block : held) {
    if (StreamRestart)
      Hold(block.data(), static_cast<int>(block.size()));
    else
      WriteBlock(block.data(), static_cast<int>(block.size()));
  }
}

int TNetDVRDataBase::GetRecordSeconds() {
  compat::CsGuard g(FileLock);
  if (RecordStart == 0) return 0;
  return static_cast<int>(std::trunc((Now() - RecordStart) * compat::kSecondsPerDay));
}

std::int64_t TNetDVRDataBase::GetRecordFileSize() {
  compat::CsGuard g(FileLock);
  if (AviMode) {
    const std::int64_t size = compat::FileSize(compat::LocalPath(RecordFile));
    return size < 0 ? kUnmeasuredAviSize : size;
  }
  struct stat st;
  if (FileHandle < 0 || ::fstat(FileHandle, &st) != 0) return 0;
  return static_cast<std::int64_t>(st.st_size);
}

bool TNetDVRDataBase::SameStream(const TNetDVRDataBase& other) const {
  return Host == other.Host && Port == other.Port && Channel == other.Channel &&
         SubStream == other.SubStream;
}

void TNetDVRDataBase::LockFile(bool enter) {
  if (enter)
    FileLock.Enter();
  else
    FileLock.Leave();
}

// ---------------------------------------------------------------------------

TNetDVRDirect::TNetDVRDirect() = default;

TNetDVRDirect::~TNetDVRDirect() {
  if (StreamHandle < 0 || !DVR) return;
  if (TDVRChannel* ch = DVR->GetChannel(Channel)) ch->OnData.Clear();
  CloseDirect();
}

void TNetDVRDirect::SetDVR(TNetDVRBase* dvr, int playerPort, bool createPlayer) {
  DVR = dvr;
  if (dvr) TypeCode = dvr->TypeCode;
  if (!createPlayer) return;
  compat::CsGuard g(PlayerLock);
  Player = MakePlayer(TypeCode);
  if (!Player) return;
  Player->SetPort(playerPort);
  Player->BufferSize = kLivePlayerBufferSize;
  Player->SetStreamOpenMode(0);
  Player->Window = nullptr;
  if (Player->PlayerType == 10 && DisplayMode == 1) Player->BufferSize = 0;
}

bool TNetDVRDirect::IsLogin() { return DVR && DVR->Active; }

void TNetDVRDirect::MakeKeyFrame() {
  if (DVR) DVR->MakeKeyFrame(static_cast<BYTE>(Channel), SubStream != 0);
}

int TNetDVRDirect::PTZControl(bool stop, WORD command, WORD speed) {
  if (!DVR) return 0;
  const auto ch = static_cast<BYTE>(Channel);
  return stop ? DVR->PTZStop(ch, command, speed) : DVR->PTZControl(ch, command, speed);
}

int TNetDVRDirect::Snapshot(const std::string& fileName) {
  compat::CsGuard g(PlayerLock);
  return Player ? static_cast<int>(Player->SnapshotJPEG(fileName)) : 0;
}

void TNetDVRDirect::CloseDirect() {
  if (StreamHandle >= 0 && DVR) DVR->CloseChannel(StreamHandle);
  StreamHandle = -1;
}

void TNetDVRDirect::SetOpen(bool value) {
  if (value)
    ReOpen();
  else
    CloseDirect();
}

bool TNetDVRDirect::ReOpen() {
  if (!IsLogin()) {
    StreamHandle = -1;
    return false;
  }
  CloseDirect();
  return Open(Host, Channel, std::string(), 0, SubStream, nullptr);
}

bool TNetDVRDirect::Open(const std::string& host, int channel, const std::string&, int,
                         BYTE subStream, HWND window) {
  if (!DVR) return false;
  Host = host;
  Channel = channel;
  SubStream = subStream;
  compat::CsGuard g(OpenLock);
  if (!DVR->Active) DVR->SetActive(true);
  if (!DVR->Active) return false;
  TDVRChannel* ch = DVR->GetChannel(channel);
  if (!ch) return false;
  if (DrawsThroughPlayer(TypeCode)) window = nullptr;
  ch->OnData.Set([this](TNetDVRBase*, TDVRChannel*, int stream, const BYTE* buffer, int length) {
    DirectData(stream, buffer, length);
  });
  StreamHandle = DVR->OpenChannel(static_cast<BYTE>(channel), 0, subStream, window);
  TSubChannel& stream = ch->GetStream(subStream);
  stream.Opened = StreamHandle >= 0;
  if (StreamHandle >= 0) {
    MakeKeyFrame();
    if (stream.HeaderLength() == 0) stream.WaitHeader(kDirectHeaderWaitMs);
    BYTE header[kReaderHeaderSize];
    SetHeader(header, stream.CopyHeader(header, kReaderHeaderSize));
  }
  LastDataTick = GetTickCount();
  Opened = StreamHandle >= 0;
  return Opened;
}

void TNetDVRDirect::DirectData(int stream, const BYTE* buffer, int length) {
  // the channel's event carries both of its streams
  if ((stream & 1) != (SubStream & 1)) return;
  LastDataTick = GetTickCount();
  if (OnData) OnData(this, buffer, length);
  FeedPlayer(buffer, length);
  compat::CsGuard g(FileLock);
  if (FileHandle < 0 || !Recording || !KeyFrameGate.Pass(buffer, length)) return;
  if (WriteLocked(buffer, length)) {
    WriteFailures = 0;
    FileWritten = true;
    return;
  }
  const int error = errno;
  RecordError = error;
  if (++WriteFailures < kDirectWriteFailureLimit || !OnWriteError) return;
  OnWriteError(this, RecordFile, error);
  WriteFailures = 0;
  compat::OutputDebugString("[VRS]WriteFile Fail. ERR:" + std::to_string(error));
  StopRecord(false);
  StreamError = true;
}
