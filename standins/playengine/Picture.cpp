/*
 * Turns BGRA pixels, with rows from the top, into JPEG or BMP bytes, replaces files with finished
 * bytes, and converts YV12 buffers to BGRA. A raw buffer goes through ToBgra, then one encoder,
 * then WriteFileBytes; the functions share no state and pass data through vectors the caller owns.
 * ToBgra and EncodeJpeg reject a null pointer or a size that is not positive, whereas EncodeBmp
 * relies on its caller for that.
 */
#include "standins/playengine/Picture.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <csetjmp>
#include <cstdlib>

#include <jpeglib.h>

namespace playengine {
namespace {

// mgr must stay the first member: OnJpegError casts libjpeg's pointer to it back to the whole
// struct.
struct JpegError {
  jpeg_error_mgr mgr;
  std::jmp_buf jump;
};

// Must not return, as libjpeg cannot go on after error_exit; its default handler would end the
// process.
void OnJpegError(j_common_ptr cinfo) {
  auto* e = reinterpret_cast<JpegError*>(cinfo->err);
  std::longjmp(e->jump, 1);
}

// Overwrites in place, low byte first as BMP needs, so the vector must already reach past the
// field.
void Put16(std::vector<std::uint8_t>& v, std::size_t at, std::uint16_t x) {
  v[at] = x & 0xFF;
  v[at + 1] = x >> 8;
}
void Put32(std::vector<std::uint8_t>& v, std::size_t at, std::uint32_t x) {
  for (int i = 0; i < 4; ++i) v[at + i] = (x >> (8 * i)) & 0xFF;
}

// A bare cast would wrap: 434 would become 178 instead of 255.
std::uint8_t Clamp(int v) { return static_cast<std::uint8_t>(std::clamp(v, 0, 255)); }

}  // namespace

bool EncodeJpeg(const std::uint8_t* bgra, int width, int height, int quality,
                std::vector<std::uint8_t>& out) {
  if (!bgra || width <= 0 || height <= 0) return false;
  jpeg_compress_struct cinfo;
  JpegError err;
  unsigned char* mem = nullptr;
  unsigned long memSize = 0;
  // Built before setjmp because longjmp runs no destructors; the early return then still frees it.
  std::vector<std::uint8_t> row(static_cast<std::size_t>(width) * 3);
  cinfo.err = jpeg_std_error(&err.mgr);
  err.mgr.error_exit = OnJpegError;
  if (setjmp(err.jump)) {
    jpeg_destroy_compress(&cinfo);
    std::free(mem);
    return false;
  }
  jpeg_create_compress(&cinfo);
  jpeg_mem_dest(&cinfo, &mem, &memSize);
  cinfo.image_width = static_cast<JDIMENSION>(width);
  cinfo.image_height = static_cast<JDIMENSION>(height);
  cinfo.input_components = 3;
  cinfo.in_color_space = JCS_RGB;
  jpeg_set_defaults(&cinfo);
  jpeg_set_quality(&cinfo, std::clamp(quality, 1, 100), TRUE);
  jpeg_start_compress(&cinfo, TRUE);
  // jpeg_write_scanlines advances next_scanline, which ends the loop.
  while (cinfo.next_scanline < cinfo.image_height) {
    const std::uint8_t* s = bgra + static_cast<std::size_t>(cinfo.next_scanline) * width * 4;
    for (int x = 0; x < width; ++x) {
      row[x * 3] = s[x * 4 + 2];
      row[x * 3 + 1] = s[x * 4 + 1];
      row[x * 3 + 2] = s[x * 4];
    }
    JSAMPROW r = row.data();
    jpeg_write_scanlines(&cinfo, &r, 1);
  }
  jpeg_finish_compress(&cinfo);
  jpeg_destroy_compress(&cinfo);
  // mem and memSize hold the final buffer only after jpeg_finish_compress; libjpeg allocated it
  // with malloc, hence free.
  out.assign(mem, mem + memSize);
  std::free(mem);
  return true;
}

void EncodeBmp(const std::uint8_t* bgra, int width, int height, std::vector<std::uint8_t>& out) {
  // Rows are padded to a multiple of 4 bytes: width 5 gives 15, stored as 16.
  std::size_t stride = (static_cast<std::size_t>(width) * 3 + 3) & ~std::size_t{3};
  std::size_t dataSize = stride * height;
  // 14 bytes of file header plus 40 of info header; fields not set below, and the row padding,
  // stay zero.
  out.assign(54 + dataSize, 0);
  out[0] = 'B';
  out[1] = 'M';
  Put32(out, 2, static_cast<std::uint32_t>(out.size()));
  Put32(out, 10, 54);
  Put32(out, 14, 40);
  Put32(out, 18, static_cast<std::uint32_t>(width));
  Put32(out, 22, static_cast<std::uint32_t>(height));
  Put16(out, 26, 1);
  Put16(out, 28, 24);
  Put32(out, 34, static_cast<std::uint32_t>(dataSize));
  for (int y = 0; y < height; ++y) {
    const std::uint8_t* s = bgra + static_cast<std::size_t>(height - 1 - y) * width * 4;
    std::uint8_t* d = out.data() + 54 + stride * y;
    for (int x = 0; x < width; ++x) std::memcpy(d + x * 3, s + x * 4, 3);
  }
}

bool WriteFileBytes(const std::string& path, const std::vector<std::uint8_t>& bytes) {
  if (path.empty()) return false;
  std::string tmp = path + ".part";
  std::FILE* f = std::fopen(tmp.c_str(), "wb");
  if (!f) return false;
  bool ok = std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
  // fclose flushes what is still buffered, so a full disk may show only here; it comes first so
  // that it runs even after a short write.
  ok = (std::fclose(f) == 0) && ok;
  if (ok) ok = std::rename(tmp.c_str(), path.c_str()) == 0;
  if (!ok) std::remove(tmp.c_str());
  return ok;
}

bool ToBgra(const std::uint8_t* buf, std::size_t size, int width, int height, int type,
            std::vector<std::uint8_t>& bgra) {
  if (!buf || width <= 0 || height <= 0) return false;
  std::size_t pixels = static_cast<std::size_t>(width) * height;
  if (type == kPicBgra32) {
    if (size < pixels * 4) return false;
    bgra.assign(buf, buf + pixels * 4);
    return true;
  }
  if (type != kPicYv12 || size < pixels * 3 / 2) return false;
  const std::uint8_t* py = buf;
  const std::uint8_t* pv = buf + pixels;  // YV12: V plane before U
  const std::uint8_t* pu = pv + pixels / 4;
  bgra.resize(pixels * 4);
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) {
      int c = py[y * width + x] - 16;
      // Each 2x2 block shares one chroma sample: in a picture 8 wide, x=5, y=3 gives 1*4+2 = 6.
      std::size_t ci = static_cast<std::size_t>(y / 2) * (width / 2) + x / 2;
      int d = pu[ci] - 128, e = pv[ci] - 128;
      std::uint8_t* o = bgra.data() + (static_cast<std::size_t>(y) * width + x) * 4;
      // Fixed point scaled by 256, with 128 to round: Y=235 with neutral chroma gives
      // (298*219+128)>>8 = 255, and Y=16 gives 0.
      o[2] = Clamp((298 * c + 409 * e + 128) >> 8);
      o[1] = Clamp((298 * c - 100 * d - 208 * e + 128) >> 8);
      o[0] = Clamp((298 * c + 516 * d + 128) >> 8);
      o[3] = 255;
    }
  return true;
}

}  // namespace playengine
