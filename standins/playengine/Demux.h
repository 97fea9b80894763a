#pragma once
// Demuxers turn a family's byte stream into whole video frames and audio
// blocks, each with its time and the offset where it starts.
//
// Formats read (by content, never by file name alone):
// - Hik: stream header (any length up to 2048 bytes) + MPEG program stream;
// - HX: "HXVS" header + "HXVF" / "HXAF" frames;
// - TA: "TAVS" header + "TAFR" frames;
// - AVI files (through libavformat);
// - bare H.264 (Annex B) as a last resort for streams.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "standins/playengine/ByteSource.h"

extern "C" {
#include <libavcodec/codec_id.h>
}

namespace playengine {

struct Packet {
  bool video = true;
  bool key = false;
  std::int64_t timeMs = 0;  // video: always set (counted on when the stream gives none)
  std::int64_t pos = 0;      // byte offset where the frame's container unit starts
  std::vector<std::uint8_t> data;
};

struct StreamInfo {
  AVCodecID video = AV_CODEC_ID_H264;
  std::vector<std::uint8_t> videoExtra;  // codec extradata (AVI)
  AVCodecID audio = AV_CODEC_ID_NONE;
  int audioRate = 8000;
  int audioChannels = 1;
  int audioBitsPerSample = 0;  // ADPCM only
  int width = 0;               // hints from the header; 0 unknown
  int height = 0;
  int frameRate = 0;
  std::int64_t headerLength = 0;  // bytes before the first frame in a file
};

// One entry per video frame of a file, in file order.
struct IndexEntry {
  std::int64_t pos = 0;
  std::int64_t timeMs = 0;  // as the demuxer gives it (Packet::timeMs)
  bool key = false;
};

class Demuxer {
 public:
  virtual ~Demuxer() = default;
  // The next packet; false at the end (file end, or stream closed/interrupted).
  virtual bool Next(Packet& out) = 0;
  // Restarts reading at an indexed frame (files only).
  virtual bool SeekTo(const IndexEntry& e) = 0;
  virtual const StreamInfo& Info() const = 0;
  // Bytes read from the source and not handed out yet.
  virtual std::size_t Buffered() const { return 0; }
};

enum class Format { Unknown, HikPs, Hx, Ta, Avi, Es };

// Decides the format of a stream from its open header, or, when the header
// names none, from the first data (which the demuxer then reads again).
Format SniffHeader(const std::uint8_t* header, std::size_t len);
Format SniffData(const std::uint8_t* data, std::size_t len);

// A demuxer over a stream (source buffer) or a non-AVI file.
std::unique_ptr<Demuxer> MakeStreamDemuxer(Format f, std::unique_ptr<ByteSource> src,
                                           const std::uint8_t* header, std::size_t headerLen);
// Opens a recording file of any supported format; nullptr when unreadable.
std::unique_ptr<Demuxer> OpenFileDemuxer(const std::string& path);

// Reads a whole file once and lists its video frames; false when it holds none.
bool BuildIndex(const std::string& path, std::vector<IndexEntry>& index, StreamInfo& info);

}  // namespace playengine
