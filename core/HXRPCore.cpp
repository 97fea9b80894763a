#include "core/HXRPCore.h"

#include "platform/HXPLAY.h"

THXRPC::THXRPC() : TVendorRPC(HXPlayLibrary()) {
  Port = -1;
  PlayerType = 10;
}

THXRPC::~THXRPC() {
  compat::CsGuard guard(StreamLock);
  if (Opened) CloseAllInLibrary();
  if (Port != -1 && Api().RealeseDDrawEx) Api().RealeseDDrawEx(Port);
}

void THXRPC::SetPort(int port) {
  compat::CsGuard guard(StreamLock);
  if (Port != -1 && Api().RealeseDDrawEx) Api().RealeseDDrawEx(Port);
  Port = port;
  if (Api().InitDDrawEx) Api().InitDDrawEx(port);
}

bool THXRPC::SetSound(bool on) {
  if (on) {
    SoundOn = Api().PlaySound && Api().PlaySound(Port);
    return SoundOn;
  }
  const bool stopped = Api().StopSound && Api().StopSound();
  SoundOn = !stopped;
  return stopped;
}

bool THXRPC::CapturePicture(const std::string& fileName) {
  return Api().CatchPicEx &&
         Api().CatchPicEx(Port, PlayerLocalPath(fileName).c_str(), VENDORPLAY_CATCH_BMP);
}

bool THXRPC::SetDisplayRegion(const RECT* rect, bool zoom) {
  return LibrarySetDisplayRegion(rect, nullptr, !zoom);
}

bool THXRPC::OpenStreamOnce(const void* header, int headerLength) {
  const LONG port = Port;
  if (Api().SetDDrawDevice) Api().SetDDrawDevice(port, static_cast<DWORD>(DisplayDevice));
  if (Api().SetTimerType) Api().SetTimerType(port, 2, 0);
  return Api().OpenStream &&
         Api().OpenStream(port, static_cast<const BYTE*>(header),
                          static_cast<DWORD>(headerLength > 0 ? headerLength : 0),
                          static_cast<DWORD>(BufferSize > 0 ? BufferSize : 0));
}
