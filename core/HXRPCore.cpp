/*
 * Plays HX streams and recordings through the HXPLAY library by overriding the TVendorRPC steps;
 * Port ties the calls together, and -1 means that no display resources are held.
 */
#include "core/HXRPCore.h"

#include "platform/HXPLAY.h"

THXRPC::THXRPC() : TVendorRPC(HXPlayLibrary()) {
  Port = -1;
  PlayerType = 10;
}

THXRPC::~THXRPC() {
  compat::CsGuard guard(StreamLock);
  if (Opened) CloseAllInLibrary();
  if (Port != -1) Ok(Api().RealeseDDrawEx, Port.load());
}

void THXRPC::SetPort(int port) {
  compat::CsGuard guard(StreamLock);
  if (Port != -1) Ok(Api().RealeseDDrawEx, Port.load());
  Port = port;
  Ok(Api().InitDDrawEx, LONG{port});
}

bool THXRPC::SetSound(bool on) {
  if (on) {
    SoundOn = Ok(Api().PlaySound, Port.load());
    return SoundOn;
  }
  const bool stopped = Ok(Api().StopSound);
  // The stop call names no port. When it fails, SoundOn stays true, so the flag still matches the
  // player.
  SoundOn = !stopped;
  return stopped;
}

bool THXRPC::CapturePicture(const std::string& fileName) {
  return Ok(Api().CatchPicEx, Port.load(), PlayerLocalPath(fileName).c_str(),
            LONG{VENDORPLAY_CATCH_BMP});
}

bool THXRPC::SetDisplayRegion(const RECT* rect, bool zoom) {
  return LibrarySetDisplayRegion(rect, nullptr, !zoom);
}

bool THXRPC::OpenStreamOnce(const void* header, int headerLength) {
  const LONG port = Port;
  Ok(Api().SetDDrawDevice, port, static_cast<DWORD>(DisplayDevice));
  Ok(Api().SetTimerType, port, DWORD{2}, DWORD{0});
  // A negative length would turn into a huge DWORD, so it goes out as 0.
  return Ok(Api().OpenStream, port, static_cast<const BYTE*>(header),
            static_cast<DWORD>(headerLength > 0 ? headerLength : 0),
            static_cast<DWORD>(BufferSize > 0 ? BufferSize : 0));
}
