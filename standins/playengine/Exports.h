#pragma once
// What the player libraries' exports share: each export is one line over
// these helpers, which find the port, map the engine's answers to the C
// results, and let no exception out (an exception answers the failure value).
#include <cstring>
#include <string>
#include <vector>

#include "standins/playengine/Picture.h"
#include "standins/playengine/PlayEngine.h"

namespace playengine::exports {

template <typename R, typename F>
R Guard(R fail, F&& body) noexcept {
  try {
    return body();
  } catch (...) {
    return fail;
  }
}

// Runs body(port) for a valid port number; `fail` otherwise.
template <typename R, typename F>
R WithPort(Library& lib, LONG port, R fail, F&& body) noexcept {
  return Guard(fail, [&]() -> R {
    auto p = lib.Get(port);
    return p ? body(*p) : fail;
  });
}

// A BOOL export over a bool engine call.
template <typename F>
BOOL Do(Library& lib, LONG port, F&& body) noexcept {
  return WithPort(lib, port, BOOL(FALSE), [&](Port& p) { return BOOL(body(p) ? TRUE : FALSE); });
}

inline LONG Seconds(LONG ms) { return ms < 0 ? -1 : ms / 1000; }

inline std::string Text(const char* s) { return s ? s : ""; }

template <typename Pos>
BOOL KeyFramePos(Library& lib, LONG port, DWORD value, DWORD by, Pos* pos, bool next) noexcept {
  return Do(lib, port, [&](Port& p) {
    if (!pos) return false;
    KeyFrameInfo k;
    if (!p.KeyFrame(next, value, by, k)) return false;
    std::memset(pos, 0, sizeof *pos);
    pos->nFilePos = k.pos;
    pos->nFrameNum = k.frameNumber;
    pos->nFrameTime = k.timeMs;
    return true;
  });
}

inline BOOL GetColor(Library& lib, LONG port, int* b, int* c, int* s, int* h) noexcept {
  return Do(lib, port, [&](Port& p) {
    if (!b || !c || !s || !h) return false;
    p.GetColor(*b, *c, *s, *h);
    return true;
  });
}

inline BOOL PictureSize(Library& lib, LONG port, LONG* w, LONG* h) noexcept {
  return Do(lib, port, [&](Port& p) {
    if (!w || !h) return false;
    LONG pw = 0, ph = 0;
    if (!p.PictureSize(pw, ph)) return false;
    *w = pw;
    *h = ph;
    return true;
  });
}

// The picture being shown, as JPEG or BMP bytes.
inline bool EncodePicture(Port& p, bool jpeg, int quality, std::vector<std::uint8_t>& out) {
  std::vector<std::uint8_t> bgra;
  int w = 0, h = 0;
  if (!p.Snapshot(bgra, w, h)) return false;
  if (jpeg) return EncodeJpeg(bgra.data(), w, h, quality, out);
  EncodeBmp(bgra.data(), w, h, out);
  return true;
}

// Copies the picture into the caller's buffer; `written` gets the size
// needed even when the buffer is too small (and the call fails).
inline BOOL PictureToBuffer(Library& lib, LONG port, bool jpeg, BYTE* buf, DWORD size,
                            DWORD* written) noexcept {
  return Do(lib, port, [&](Port& p) {
    std::vector<std::uint8_t> bytes;
    if (!buf || !written || !EncodePicture(p, jpeg, lib.JpegQuality(), bytes)) return false;
    *written = static_cast<DWORD>(bytes.size());
    if (bytes.size() > size) return false;
    std::memcpy(buf, bytes.data(), bytes.size());
    return true;
  });
}

inline BOOL PictureToFile(Library& lib, LONG port, bool jpeg, const char* file) noexcept {
  return Do(lib, port, [&](Port& p) {
    std::vector<std::uint8_t> bytes;
    return file && EncodePicture(p, jpeg, lib.JpegQuality(), bytes) && WriteFileBytes(file, bytes);
  });
}

inline BOOL ConvertToBmpFile(const BYTE* buf, LONG size, LONG w, LONG h, LONG type,
                             const char* file) noexcept {
  return Guard(BOOL(FALSE), [&]() -> BOOL {
    std::vector<std::uint8_t> bgra, bmp;
    if (!file || size < 0 || !ToBgra(buf, static_cast<std::size_t>(size), w, h, type, bgra))
      return FALSE;
    EncodeBmp(bgra.data(), w, h, bmp);
    return WriteFileBytes(file, bmp) ? TRUE : FALSE;
  });
}

}  // namespace playengine::exports
