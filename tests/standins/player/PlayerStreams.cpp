/*
 * Turns one short encoded video loop into test streams in three different framings, with helpers
 * to save them and to measure a decoded JPEG. Each builder takes its pictures from Loop, writes a
 * stream header, adds blocks with a key flag beside each one, and ends with NoteKeys, which turns
 * those flags into byte offsets. FileBytes joins the header and blocks in the same order, so the
 * offsets are valid in its result. A missing encoder or a file that cannot be opened throws.
 */
#include "tests/standins/player/PlayerStreams.h"

#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <stdexcept>

#include <jpeglib.h>

extern "C" {
#include <libavutil/log.h>
}

#include "emulator/StreamLoop.h"
#include "libs/shared/HXStream.h"
#include "standins/devlink/G711.h"
#include "standins/devlink/TAStream.h"
#include "tests/support/ScratchFolder.h"

namespace playertest {
namespace {

// The exact frame count is checked here because the builders index loop->frames from 0 to frames -
// 1 without looking at its size.
std::shared_ptr<const devemu::VideoLoop> Loop(int frames, int gop, int width, int height) {
  av_log_set_level(AV_LOG_ERROR);  // the encoder's statistics are noise here
  auto loop = devemu::EncodeVideoLoop(width, height, 25, frames, gop, 7, nullptr);
  if (!loop || static_cast<int>(loop->frames.size()) != frames)
    throw std::runtime_error("no video encoder");
  return loop;
}

// Copies the record's bytes just as they lie in memory, so T must be trivially copyable and hold
// no pointers.
template <typename T>
void Append(std::vector<std::uint8_t>& out, const T& record) {
  std::size_t at = out.size();
  out.resize(at + sizeof record);
  std::memcpy(out.data() + at, &record, sizeof record);
}

std::int64_t MsOf(std::int64_t frame, int fps) { return frame * 1000 / fps; }

// Needs one key flag per block, in block order. With a 40-byte header and blocks of 100, 50 and 80
// bytes flagged true, false, true, the offsets are 40 and 190.
void NoteKeys(Stream& s, const std::vector<bool>& keys) {
  std::int64_t at = static_cast<std::int64_t>(s.header.size());
  for (std::size_t i = 0; i < s.blocks.size(); ++i) {
    if (keys[i]) s.keyOffsets.push_back(at);
    at += static_cast<std::int64_t>(s.blocks[i].size());
  }
}

}  // namespace

Stream HikStream(int frames, int gop, int width, int height, bool audio) {
  auto loop = Loop(frames, gop, width, height);
  Stream s;
  s.frames = frames;
  s.width = width;
  s.height = height;
  auto sound = audio ? devemu::SharedAudioLoop() : nullptr;
  if (audio && !sound) throw std::runtime_error("no MP2 encoder");
  // The header and the muxer get the same sound, or null for both, so that they agree on whether
  // there is audio.
  s.header = devemu::HikStreamHeaderFor(*loop, sound.get());
  auto mux = devemu::PsMuxer::Create(loop, sound);
  std::vector<bool> keys;
  for (int i = 0; i < frames; ++i) {
    std::vector<std::uint8_t> block;
    mux->Next(&block);
    s.blocks.push_back(std::move(block));
    keys.push_back(loop->frames[static_cast<std::size_t>(i)].key);
  }
  NoteKeys(s, keys);
  return s;
}

// With audio, blocks holds two entries per picture, video then sound with the same timestamp,
// while s.frames still counts pictures only.
Stream HxStream(int frames, int gop, bool audio, std::int16_t level) {
  auto loop = Loop(frames, gop, kHXStreamWidth, kHXStreamHeight);
  Stream s;
  s.frames = frames;
  s.width = kHXStreamWidth;
  s.height = kHXStreamHeight;
  Append(s.header, HXMakeStreamHeader(0));
  std::vector<bool> keys;
  for (int i = 0; i < frames; ++i) {
    const auto& f = loop->frames[static_cast<std::size_t>(i)];
    auto ts = static_cast<std::uint32_t>(MsOf(i, 25));
    std::vector<std::uint8_t> block;
    Append(block, HXMakeVideoFrameHeader(static_cast<std::uint32_t>(f.data.size()), ts, f.key));
    block.insert(block.end(), f.data.begin(), f.data.end());
    s.blocks.push_back(std::move(block));
    keys.push_back(f.key);
    if (audio) {
      // At 25 fps a frame lasts 40 ms, which is 320 samples at 8 kHz.
      std::vector<std::int16_t> pcm(320, level);
      std::vector<std::uint8_t> alaw(pcm.size());
      devlink::EncodeALaw(pcm.data(), pcm.size(), alaw.data());
      std::vector<std::uint8_t> a;
      Append(a, HXMakeAudioFrameHeader(static_cast<std::uint32_t>(alaw.size()), ts, 0));
      a.insert(a.end(), alaw.begin(), alaw.end());
      s.blocks.push_back(std::move(a));
      // Sound blocks need a flag too, or keys would fall out of step with blocks in NoteKeys.
      keys.push_back(false);
    }
  }
  NoteKeys(s, keys);
  return s;
}

Stream TaStream(int frames, int gop) {
  auto loop = Loop(frames, gop, 352, 288);
  Stream s;
  s.frames = frames;
  s.width = 352;
  s.height = 288;
  Append(s.header, devlink::MakeTAStreamHeader(352, 288, 25, devlink::kTAAudioNone));
  std::vector<bool> keys;
  for (int i = 0; i < frames; ++i) {
    const auto& f = loop->frames[static_cast<std::size_t>(i)];
    std::vector<std::uint8_t> block;
    Append(block, devlink::MakeTAFrameHeader(f.key ? devlink::kTAFrameKey : devlink::kTAFrameOther,
                                             static_cast<std::uint32_t>(MsOf(i, 25)),
                                             static_cast<std::uint32_t>(f.data.size())));
    block.insert(block.end(), f.data.begin(), f.data.end());
    s.blocks.push_back(std::move(block));
    keys.push_back(f.key);
  }
  NoteKeys(s, keys);
  return s;
}

std::vector<std::uint8_t> FileBytes(const Stream& s) {
  std::vector<std::uint8_t> out = s.header;
  for (const auto& b : s.blocks) out.insert(out.end(), b.begin(), b.end());
  return out;
}

void WriteFile(const std::string& path, const std::vector<std::uint8_t>& bytes) {
  std::FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) throw std::runtime_error("cannot write " + path);
  std::fwrite(bytes.data(), 1, bytes.size(), f);
  std::fclose(f);
}

std::string TempPath(const std::string& name) {
  // The folder is made on the first call and shared by later ones, so the same name gives the same
  // path again.
  static TempFolder scratch;  // removed when the test program ends
  return scratch.Dir + "/" + name;
}

namespace {
// mgr must stay the first member: OnErr casts the jpeg_error_mgr pointer back to the whole struct.
struct JpegErr {
  jpeg_error_mgr mgr;
  std::jmp_buf jump;
};
// libjpeg expects error_exit not to return, and its default ends the process, so this jumps back
// into JpegSize.
void OnErr(j_common_ptr c) { std::longjmp(reinterpret_cast<JpegErr*>(c->err)->jump, 1); }
}  // namespace

bool JpegSize(const std::vector<std::uint8_t>& jpeg, int& width, int& height) {
  jpeg_decompress_struct cinfo;
  JpegErr err;
  cinfo.err = jpeg_std_error(&err.mgr);
  // Set after jpeg_std_error, which fills in the default handlers and would overwrite it.
  err.mgr.error_exit = OnErr;
  if (setjmp(err.jump)) {
    jpeg_destroy_decompress(&cinfo);
    return false;
  }
  jpeg_create_decompress(&cinfo);
  jpeg_mem_src(&cinfo, jpeg.data(), static_cast<unsigned long>(jpeg.size()));
  jpeg_read_header(&cinfo, TRUE);
  jpeg_start_decompress(&cinfo);
  std::vector<std::uint8_t> row(static_cast<std::size_t>(cinfo.output_width) * cinfo.output_components);
  // Decodes all rows into the same buffer, as the pixels are not kept; jpeg_finish_decompress
  // reports an error if rows are left unread.
  while (cinfo.output_scanline < cinfo.output_height) {
    JSAMPROW r = row.data();
    jpeg_read_scanlines(&cinfo, &r, 1);
  }
  width = static_cast<int>(cinfo.output_width);
  height = static_cast<int>(cinfo.output_height);
  jpeg_finish_decompress(&cinfo);
  jpeg_destroy_decompress(&cinfo);
  return true;
}

}  // namespace playertest
