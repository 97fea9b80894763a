#include "core/TMRPCore.h"

#include "platform/TMPLAY.h"

namespace {

// Smaller regions than this show the whole picture.
constexpr LONG kMinRegion = 30;

}  // namespace

TMCRPC::TMCRPC() : TVendorRPC(TMCPlayLibrary()) {
  Port = 0;
  PlayerType = 21;
  Ok(Api().InitDDraw, HWND{nullptr});
}

TMCRPC::~TMCRPC() {
  // The recording thread destroys a recorder while the data thread may
  // still be in InputData: the stream lock orders them.
  compat::CsGuard guard(StreamLock);
  if (Opened) CloseAllInLibrary();
  Ok(Api().RealeseDDraw);
}

bool TMCRPC::LoadSDK() { return TMCPlayLibrary().Bind(); }

void TMCRPC::ReleaseSDK() {
  auto& library = TMCPlayLibrary();
  if (library.Loaded()) Ok(library.Api().RealeseSDK);
}

bool TMCRPC::StartDataRecord(const std::string& fileName, const void* header,
                             int headerLength) {
  compat::CsGuard guard(StreamLock);
  Recording = Ok(Api().StartDataRecord, Port.load(), PlayerLocalPath(fileName).c_str(),
                 static_cast<const BYTE*>(header),
                 static_cast<DWORD>(headerLength > 0 ? headerLength : 0));
  return Recording;
}

void TMCRPC::StopDataRecord() {
  compat::CsGuard guard(StreamLock);
  Ok(Api().StopDataRecord, Port.load());
  Recording = false;
}

bool TMCRPC::SetDisplayRegion(const RECT* rect, bool zoom) {
  if (!zoom || !rect || rect->right - rect->left < kMinRegion ||
      rect->bottom - rect->top < kMinRegion)
    return LibrarySetDisplayRegion(nullptr, Window, true);
  int width = 0, height = 0;
  if (!GetPictureSize(width, height)) return false;
  RECT scaled = *rect;
  if (!ScaleToPicture(scaled, width, height)) return false;
  const bool r = LibrarySetDisplayRegion(&scaled, Window, true);
  RefreshPlay();
  return r;
}

bool TMCRPC::OpenStreamOnce(const void* header, int headerLength) {
  const LONG port = Port;
  Ok(Api().SetDDrawDevice, port, static_cast<DWORD>(DisplayDevice));
  Ok(Api().SetTimerType, port, DWORD{2}, DWORD{0});
  // This library takes the window at open time and sizes its own buffer.
  return Ok(Api().OpenStreamExEx, port, Window, static_cast<const BYTE*>(header),
            static_cast<DWORD>(headerLength > 0 ? headerLength : 0));
}

bool TMCRPC::OpenFileOnce(const std::string& localPath) {
  return Ok(Api().OpenFileEx, Port.load(), localPath.c_str(), Window);
}
