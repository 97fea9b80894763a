/*
 * Fits the shared vendor port to the TAPlay library by supplying its open and close steps and its
 * own handling of seeking, quality and display regions. Display resources are taken in the
 * constructor and given back in the destructor, after whatever is still open has been closed.
 */
#include "core/TARPCore.h"

#include "platform/TAPLAY.h"

namespace {

// A smaller region is handed on but not enabled.
constexpr LONG kMinRegion = 30;

}  // namespace

TTARPC::TTARPC() : TVendorRPC(TAPlayLibrary()) {
  Port = 0;
  BufferSize = 1000000;
  PlayerType = 28;
  Ok(Api().InitDDraw, HWND{nullptr});
}

TTARPC::~TTARPC() {
  if (Opened || Playing) CloseAllInLibrary();
  Ok(Api().RealeseDDraw);
}

bool TTARPC::LoadSDK() { return TAPlayLibrary().Bind(); }

bool TTARPC::SetPlayedTimeEx(int seconds) {
  if (!Opened) return false;
  return TVendorRPC::SetPlayedTimeEx(seconds);
}

bool TTARPC::SetPicQuality(int quality) {
  return Ok(Api().SetPicQuality, Port.load(), quality > 0 ? TRUE : FALSE);
}

bool TTARPC::SetDisplayRegion(const RECT* rect, bool zoom) {
  if (!zoom) {
    const bool r = LibrarySetDisplayRegion(rect, Window, false);
    RefreshPlay();
    return r;
  }
  int width = 0, height = 0;
  if (!rect || !GetPictureSize(width, height)) return false;
  // Measured before scaling, and both sides count: 30 by 30 is enabled, 29 by 200 is not.
  const bool enable =
      rect->right - rect->left >= kMinRegion && rect->bottom - rect->top >= kMinRegion;
  // Scaled in a copy, as the caller's rectangle is const.
  RECT scaled = *rect;
  if (!ScaleToPicture(scaled, width, height)) return false;
  const bool r = LibrarySetDisplayRegion(&scaled, Window, enable);
  RefreshPlay();
  return r;
}

bool TTARPC::OpenStreamOnce(const void* header, int headerLength) {
  const LONG port = Port;
  Ok(Api().SetDDrawDevice, port, static_cast<DWORD>(DisplayDevice));
  // Negative lengths become 0, because -1 as a DWORD would be 4294967295.
  return Ok(Api().OpenStream, port, static_cast<const BYTE*>(header),
            static_cast<DWORD>(headerLength > 0 ? headerLength : 0),
            static_cast<DWORD>(BufferSize > 0 ? BufferSize : 0));
}

bool TTARPC::CloseFileInLibrary() {
  // Takes no port number, so it runs even when this port has nothing open.
  Ok(Api().StopSound);
  // Nothing of this port's to close; the number may serve another port object.
  if (!Opened) return true;
  Ok(Api().Stop, Port.load());
  return Ok(Api().CloseFile, Port.load());
}
