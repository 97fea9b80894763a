#include "standins/playengine/Demux.h"

#include <algorithm>
#include <cstring>
#include <deque>
#include <map>

#include "libs/shared/HXStream.h"
#include "standins/devlink/HikStreamHeader.h"
#include "standins/devlink/TAStream.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
}

namespace playengine {
namespace {

// A frame larger than this is corrupt data, not a frame.
constexpr std::uint32_t kMaxFrame = 8 * 1024 * 1024;
// Frame time counted on when a stream carries none (25 frames per second).
constexpr std::int64_t kDefaultFrameMs = 40;
// A Hik stream header is at most this long; the program stream follows it.
constexpr std::size_t kMaxHikHeader = 2048;
// Sound rates a header may name; anything else is taken as the default.
constexpr int kDefaultAudioRate = 8000;
constexpr std::int64_t kMaxAudioRate = 192000;

int AudioRate(std::int64_t given) {
  return given > 0 && given <= kMaxAudioRate ? static_cast<int>(given) : kDefaultAudioRate;
}

bool StartsWith(const std::uint8_t* p, std::size_t len, const char* magic) {
  return len >= 4 && std::memcmp(p, magic, 4) == 0;
}

bool IsPackStart(const std::uint8_t* p) { return p[0] == 0 && p[1] == 0 && p[2] == 1 && p[3] == 0xBA; }

bool IsAnnexB(const std::uint8_t* p, std::size_t len) {
  return (len >= 4 && p[0] == 0 && p[1] == 0 && p[2] == 0 && p[3] == 1) ||
         (len >= 3 && p[0] == 0 && p[1] == 0 && p[2] == 1 && p[3] < 0xB9);
}

// Offset of the first pack start within the Hik header limit, or -1.
std::int64_t FindPackStart(const std::uint8_t* p, std::size_t len) {
  std::size_t limit = std::min(len, kMaxHikHeader + 4);
  for (std::size_t i = 0; i + 4 <= limit; ++i)
    if (IsPackStart(p + i)) return static_cast<std::int64_t>(i);
  return -1;
}

// Keeps video times monotonic and present when the stream gives none.
class FrameClock {
 public:
  std::int64_t Stamp(std::int64_t given) {
    if (given < 0) given = last_ < 0 ? 0 : last_ + step_;
    if (last_ >= 0 && given > last_ && given - last_ < 1000) step_ = given - last_;
    last_ = given;
    return given;
  }
  void Reset() { last_ = -1; }

 private:
  std::int64_t last_ = -1;
  std::int64_t step_ = kDefaultFrameMs;
};

// Buffers of packets the port is done with, for the next packets: a port's
// thread both makes and hands back its packets, so steady playing allocates
// no packet memory.
std::vector<std::vector<std::uint8_t>>& SpareBuffers() {
  thread_local std::vector<std::vector<std::uint8_t>> spare;
  return spare;
}

std::vector<std::uint8_t> SpareBuffer() {
  auto& spare = SpareBuffers();
  if (spare.empty()) return {};
  std::vector<std::uint8_t> v = std::move(spare.back());
  spare.pop_back();
  return v;
}

void GiveBack(std::vector<std::uint8_t>&& v) {
  auto& spare = SpareBuffers();
  if (v.capacity() == 0 || v.capacity() > 4 * 1024 * 1024 || spare.size() >= 16) return;
  v.clear();
  spare.push_back(std::move(v));
}

Packet VideoPacket(const std::uint8_t* p, std::size_t n, std::int64_t pts90k, std::int64_t pos, bool key) {
  Packet pk;
  pk.data = SpareBuffer();
  pk.video = true;
  pk.key = key;
  pk.timeMs = pts90k < 0 ? -1 : pts90k / 90;
  pk.pos = pos;
  pk.data.assign(p, p + n);
  return pk;
}

// Cuts an H.264 or H.265 byte stream into access units where the standards
// say one begins: at a delimiter, parameter set or SEI, or at the first
// slice of a picture, once the unit in hand holds a slice. Each unit takes
// the time stamp and position of the chunk it began in. (libavcodec's parser
// finds the same units, but allocates and zeroes a copy of every one.)
class AccessUnitCutter {
 public:
  explicit AccessUnitCutter(bool hevc) : hevc_(hevc) {}

  // Feeds a chunk (nullptr/0 flushes) and appends the units it completes.
  void Feed(const std::uint8_t* data, std::size_t len, std::int64_t pts90k, std::int64_t pos,
            std::deque<Packet>& out) {
    if (data == nullptr) {
      Emit(unit_.size(), out);
      unit_.clear();
      scanned_ = 0;
      hasSlice_ = false;
      return;
    }
    if (unit_.empty()) {
      unitPts_ = pts90k;
      unitPos_ = pos;
      pts90k = -1;
    }
    unit_.insert(unit_.end(), data, data + len);
    // The NAL header, and the slice header's first byte that says whether
    // the slice is a picture's first.
    const std::size_t headerBytes = hevc_ ? 3 : 2;
    std::size_t at = scanned_;
    for (;;) {
      std::size_t code = NextStartCode(at);
      if (code == kNone) {
        at = std::max(at, unit_.size() >= 2 ? unit_.size() - 2 : 0);
        break;
      }
      if (code + 3 + headerBytes > unit_.size()) {
        at = code;  // judged once the rest of the header comes
        break;
      }
      const Nal nal = Classify(unit_.data() + code + 3);
      if (nal.begins && hasSlice_) {
        // A four-byte start code's leading zero goes with the new unit.
        const std::size_t cut = code > 0 && unit_[code - 1] == 0 ? code - 1 : code;
        Emit(cut, out);
        unit_.erase(unit_.begin(), unit_.begin() + static_cast<std::ptrdiff_t>(cut));
        code -= cut;
        unitPts_ = pts90k;
        unitPos_ = pos;
        pts90k = -1;
        hasSlice_ = false;
      }
      if (nal.slice && !hasSlice_) {
        hasSlice_ = true;
        key_ = nal.key;
      }
      at = code + 3;
    }
    scanned_ = at;
  }

 private:
  static constexpr std::size_t kNone = static_cast<std::size_t>(-1);
  struct Nal {
    bool begins = false;  // begins a unit after a unit's slices
    bool slice = false;
    bool key = false;  // a picture decodable on its own
  };

  Nal Classify(const std::uint8_t* h) const {
    Nal n;
    if (hevc_) {
      const int type = (h[0] >> 1) & 0x3F;
      n.slice = type <= 31;
      n.key = type >= 16 && type <= 23;
      n.begins = n.slice ? (h[2] & 0x80) != 0
                         : (type >= 32 && type <= 35) || type == 39 || (type >= 41 && type <= 44) ||
                               (type >= 48 && type <= 55);
    } else {
      const int type = h[0] & 0x1F;
      n.slice = type >= 1 && type <= 5;
      n.key = type == 5;
      // A slice's first_mb_in_slice of 0 is coded as a single 1 bit.
      n.begins = n.slice ? (h[1] & 0x80) != 0 : (type >= 6 && type <= 9) || (type >= 14 && type <= 18);
    }
    return n;
  }

  // Offset of the next 00 00 01 at or after from.
  std::size_t NextStartCode(std::size_t from) const {
    const std::uint8_t* b = unit_.data();
    const std::size_t n = unit_.size();
    for (std::size_t i = from + 2; i < n; ++i) {
      const void* one = std::memchr(b + i, 1, n - i);
      if (one == nullptr) return kNone;
      i = static_cast<std::size_t>(static_cast<const std::uint8_t*>(one) - b);
      if (b[i - 1] == 0 && b[i - 2] == 0) return i - 2;
    }
    return kNone;
  }

  void Emit(std::size_t n, std::deque<Packet>& out) {
    if (n > 0) out.push_back(VideoPacket(unit_.data(), n, unitPts_, unitPos_, hasSlice_ && key_));
  }

  bool hevc_;
  std::vector<std::uint8_t> unit_;  // the unit being gathered
  std::size_t scanned_ = 0;         // where the search for start codes goes on
  bool hasSlice_ = false;
  bool key_ = false;
  std::int64_t unitPts_ = -1;
  std::int64_t unitPos_ = 0;
};

// Splits an Annex B byte stream into whole frames: H.264 and H.265 by their
// access units, other codecs by libavcodec's parser.
class FrameParser {
 public:
  explicit FrameParser(AVCodecID codec) { Reset(codec); }
  ~FrameParser() { Close(); }
  FrameParser(const FrameParser&) = delete;
  FrameParser& operator=(const FrameParser&) = delete;

  // Feeds a chunk (nullptr/0 flushes) and appends the frames it completes.
  void Feed(const std::uint8_t* data, std::size_t len, std::int64_t pts90k, std::int64_t pos,
            std::deque<Packet>& out) {
    if (cutter_) {
      cutter_->Feed(data, len, pts90k, pos, out);
      return;
    }
    if (!parser_) {  // a codec without a parser: each chunk is taken as a frame
      if (data && len) out.push_back(VideoPacket(data, len, pts90k, pos, false));
      return;
    }
    bool flush = data == nullptr;
    do {
      std::uint8_t* frame = nullptr;
      int frameLen = 0;
      int used = av_parser_parse2(parser_, ctx_, &frame, &frameLen, data, static_cast<int>(len),
                                  pts90k < 0 ? AV_NOPTS_VALUE : pts90k, AV_NOPTS_VALUE, pos);
      if (used < 0) return;
      if (data) {
        data += used;
        len -= static_cast<std::size_t>(used);
      }
      if (frameLen > 0) {
        std::int64_t pts = parser_->pts == AV_NOPTS_VALUE ? -1 : parser_->pts;
        out.push_back(VideoPacket(frame, static_cast<std::size_t>(frameLen), pts, parser_->pos,
                                  parser_->key_frame == 1));
      }
      if (flush) break;
    } while (len > 0);
  }
  void Reset(AVCodecID codec) {
    Close();
    if (codec == AV_CODEC_ID_H264 || codec == AV_CODEC_ID_HEVC) {
      cutter_ = std::make_unique<AccessUnitCutter>(codec == AV_CODEC_ID_HEVC);
    } else {
      parser_ = av_parser_init(codec);
      ctx_ = avcodec_alloc_context3(nullptr);
    }
  }

 private:
  void Close() {
    cutter_.reset();
    if (parser_) av_parser_close(parser_);
    parser_ = nullptr;
    avcodec_free_context(&ctx_);
  }
  std::unique_ptr<AccessUnitCutter> cutter_;
  AVCodecParserContext* parser_ = nullptr;
  AVCodecContext* ctx_ = nullptr;
};

AVCodecID HikVideoCodec(std::uint32_t c) {
  return c == devlink::kVideoMpeg4 ? AV_CODEC_ID_MPEG4 : AV_CODEC_ID_H264;
}

// An HX stream's sound is G.726 when its header or audio frame says so, else A-law.
AVCodecID HxAudioCodec(bool g726) { return g726 ? AV_CODEC_ID_ADPCM_G726 : AV_CODEC_ID_PCM_ALAW; }

AVCodecID HikAudioCodec(std::uint16_t c) {
  switch (c) {
    case devlink::kAudioMp2: return AV_CODEC_ID_MP2;
    case devlink::kAudioG711A: return AV_CODEC_ID_PCM_ALAW;
    case devlink::kAudioG711U: return AV_CODEC_ID_PCM_MULAW;
    default: return AV_CODEC_ID_NONE;
  }
}

// Base of the demuxers that read a ByteSource.
class SourceDemuxer : public Demuxer {
 public:
  explicit SourceDemuxer(std::unique_ptr<ByteSource> src) : src_(std::move(src)), rd_(*src_) {}
  bool SeekTo(const IndexEntry& e) override {
    ready_.clear();
    clock_.Reset();
    OnSeek();
    return rd_.SeekTo(e.pos);
  }
  const StreamInfo& Info() const override { return info_; }
  std::size_t Buffered() const override {
    std::size_t n = rd_.Available();
    for (const auto& p : ready_) n += p.data.size();
    return n;
  }
  bool Next(Packet& out) override {
    while (ready_.empty()) {
      if (!ParseUnit()) {
        if (!flushed_) {
          flushed_ = true;
          Flush();
          continue;
        }
        return false;
      }
      flushed_ = false;
    }
    GiveBack(std::move(out.data));  // the caller is done with the packet it held
    out = std::move(ready_.front());
    ready_.pop_front();
    if (out.video) out.timeMs = clock_.Stamp(out.timeMs);
    return true;
  }
  // Skips bytes before the first frame (a file's header).
  void SkipHeader(std::int64_t n) {
    info_.headerLength = n;
    rd_.SeekTo(n);
  }

 protected:
  // Reads one container unit; false at the end of the source.
  virtual bool ParseUnit() = 0;
  virtual void Flush() {}
  virtual void OnSeek() {}

  std::unique_ptr<ByteSource> src_;
  Reader rd_;
  StreamInfo info_;
  std::deque<Packet> ready_;
  FrameClock clock_;
  bool flushed_ = false;
};

// MPEG program stream: packs, a stream map, and PES packets of video and audio.
class PsDemuxer : public SourceDemuxer {
 public:
  PsDemuxer(std::unique_ptr<ByteSource> src, const std::uint8_t* header, std::size_t len)
      : SourceDemuxer(std::move(src)), parser_(AV_CODEC_ID_H264) {
    devlink::HikStreamHeader h;
    if (devlink::ParseHikStreamHeader(header, len, &h)) {
      info_.video = HikVideoCodec(h.videoCodec);
      info_.audio = HikAudioCodec(h.audioCodec);
      info_.audioRate = AudioRate(h.audioRate);
      info_.audioChannels = h.audioChannels ? h.audioChannels : 1;
      info_.width = h.width;
      info_.height = h.height;
      info_.frameRate = h.frameRate;
      parser_.Reset(info_.video);
    }
  }

 protected:
  bool ParseUnit() override {
    if (!rd_.Ensure(4)) return false;
    const std::uint8_t* d = rd_.Data();
    if (!(d[0] == 0 && d[1] == 0 && d[2] == 1)) {
      rd_.Skip(1);
      return true;
    }
    std::uint8_t code = d[3];
    if (code == 0xBA) return ParsePack();
    if (code == 0xB9) {
      rd_.Skip(4);
      return true;
    }
    if (code < 0xB9) {  // not a system start code: lost sync
      rd_.Skip(1);
      return true;
    }
    if (!rd_.Ensure(6)) return false;
    std::size_t len = (static_cast<std::size_t>(rd_.Data()[4]) << 8) | rd_.Data()[5];
    if (!rd_.Ensure(6 + len)) return false;
    d = rd_.Data();
    if (code == 0xBC) ParseStreamMap(d + 6, len);
    else if ((code >= 0xE0 && code <= 0xEF) || (code >= 0xC0 && code <= 0xDF))
      ParsePes(code, d + 6, len);
    rd_.Skip(6 + len);
    return true;
  }
  void Flush() override { parser_.Feed(nullptr, 0, -1, packPos_, ready_); }
  void OnSeek() override { parser_.Reset(info_.video); }

 private:
  bool ParsePack() {
    packPos_ = rd_.Offset();
    if (!rd_.Ensure(14)) return false;
    const std::uint8_t* d = rd_.Data();
    if ((d[4] & 0xC0) == 0x40) rd_.Skip(14 + (d[13] & 7));  // MPEG-2 pack header
    else rd_.Skip(12);                                        // MPEG-1
    return true;
  }

  void ParseStreamMap(const std::uint8_t* p, std::size_t len) {
    if (len < 6) return;
    std::size_t info = (static_cast<std::size_t>(p[2]) << 8) | p[3];
    std::size_t i = 4 + info;
    if (i + 2 > len) return;
    std::size_t mapLen = (static_cast<std::size_t>(p[i]) << 8) | p[i + 1];
    i += 2;
    std::size_t end = std::min(len, i + mapLen);
    while (i + 4 <= end) {
      std::uint8_t type = p[i], id = p[i + 1];
      std::size_t esInfo = (static_cast<std::size_t>(p[i + 2]) << 8) | p[i + 3];
      if (id >= 0xE0 && id <= 0xEF) {
        AVCodecID v = type == 0x10 ? AV_CODEC_ID_MPEG4
                      : type == 0x24 ? AV_CODEC_ID_HEVC
                      : type == 0x1B ? AV_CODEC_ID_H264
                                     : info_.video;
        if (v != info_.video) {
          info_.video = v;
          parser_.Reset(v);
        }
      } else if (id >= 0xC0 && id <= 0xDF) {
        if (type == 0x90) info_.audio = AV_CODEC_ID_PCM_ALAW;
        else if (type == 0x91) info_.audio = AV_CODEC_ID_PCM_MULAW;
        else if (type == 0x03 || type == 0x04) info_.audio = AV_CODEC_ID_MP2;
      }
      i += 4 + esInfo;
    }
  }

  void ParsePes(std::uint8_t code, const std::uint8_t* p, std::size_t len) {
    std::int64_t pts = -1;
    std::size_t skip = 0;
    if (len >= 3 && (p[0] & 0xC0) == 0x80) {  // MPEG-2 PES header
      std::size_t hlen = p[2];
      if (3 + hlen > len) return;
      if ((p[1] & 0x80) && hlen >= 5) pts = ReadPts(p + 3);
      skip = 3 + hlen;
    } else {  // MPEG-1: stuffing, buffer size, time stamps
      while (skip < len && p[skip] == 0xFF) ++skip;
      if (skip + 2 <= len && (p[skip] & 0xC0) == 0x40) skip += 2;
      if (skip < len && (p[skip] & 0xF0) == 0x20 && skip + 5 <= len) {
        pts = ReadPts(p + skip);
        skip += 5;
      } else if (skip < len && (p[skip] & 0xF0) == 0x30 && skip + 10 <= len) {
        pts = ReadPts(p + skip);
        skip += 10;
      } else if (skip < len && p[skip] == 0x0F) {
        skip += 1;
      }
    }
    const std::uint8_t* payload = p + skip;
    std::size_t n = len - skip;
    if (n == 0) return;
    if (code >= 0xE0) {
      parser_.Feed(payload, n, pts, packPos_, ready_);
    } else {
      // Without a header or stream map saying otherwise, these ids carry MPEG audio.
      if (info_.audio == AV_CODEC_ID_NONE) info_.audio = AV_CODEC_ID_MP2;
      Packet pk;
      pk.data = SpareBuffer();
      pk.video = false;
      pk.timeMs = pts < 0 ? -1 : pts / 90;
      pk.pos = packPos_;
      pk.data.assign(payload, payload + n);
      ready_.push_back(std::move(pk));
    }
  }

  static std::int64_t ReadPts(const std::uint8_t* p) {
    return (static_cast<std::int64_t>(p[0] & 0x0E) << 29) | (static_cast<std::int64_t>(p[1]) << 22) |
           (static_cast<std::int64_t>(p[2] & 0xFE) << 14) | (static_cast<std::int64_t>(p[3]) << 7) |
           (p[4] >> 1);
  }

  FrameParser parser_;
  std::int64_t packPos_ = 0;
};

// HX stream: "HXVS" header, then "HXVF" video and "HXAF" audio frames.
class HxDemuxer : public SourceDemuxer {
 public:
  HxDemuxer(std::unique_ptr<ByteSource> src, const std::uint8_t* header, std::size_t len)
      : SourceDemuxer(std::move(src)) {
    HXBlock b = HXParseBlock(header, len);
    info_.video = AV_CODEC_ID_H264;
    info_.audio = HxAudioCodec(b.Kind == HXBlockKind::StreamHeader && b.G726);
    info_.audioBitsPerSample = 2;
    info_.width = static_cast<int>(kHXStreamWidth);
    info_.height = static_cast<int>(kHXStreamHeight);
  }

 protected:
  bool ParseUnit() override {
    if (!rd_.Ensure(4)) return false;
    std::int64_t at = rd_.Offset();
    std::size_t need = sizeof(HXAudioFrameHeader);
    rd_.Ensure(need);  // the end of the stream may leave fewer bytes
    HXBlock b = HXParseBlock(rd_.Data(), rd_.Available());
    if (b.Kind == HXBlockKind::None || b.DataSize > kMaxFrame) {
      rd_.Skip(1);  // resynchronise on the next magic
      return true;
    }
    if (!rd_.Ensure(b.HeaderSize + b.DataSize)) return false;
    if (b.Kind == HXBlockKind::StreamHeader) {
      info_.audio = HxAudioCodec(b.G726);
      rd_.Skip(b.HeaderSize);
      return true;
    }
    Packet pk;
    pk.data = SpareBuffer();
    pk.video = b.Kind == HXBlockKind::Video;
    pk.key = b.KeyFrame;
    pk.timeMs = b.Timestamp;
    pk.pos = at;
    if (!pk.video) info_.audio = HxAudioCodec(b.G726);
    rd_.Skip(b.HeaderSize);
    rd_.Take(b.DataSize, pk.data);
    ready_.push_back(std::move(pk));
    return true;
  }
};

// TA stream: "TAVS" header, then "TAFR" frames.
class TaDemuxer : public SourceDemuxer {
 public:
  TaDemuxer(std::unique_ptr<ByteSource> src, const std::uint8_t* header, std::size_t len)
      : SourceDemuxer(std::move(src)) {
    devlink::TAStreamHeader h;
    if (devlink::ParseTAStreamHeader(header, len, &h)) Apply(h);
  }

 protected:
  bool ParseUnit() override {
    if (!rd_.Ensure(4)) return false;
    std::int64_t at = rd_.Offset();
    if (StartsWith(rd_.Data(), rd_.Available(), devlink::kTAStreamMagic)) {
      if (!rd_.Ensure(sizeof(devlink::TAStreamHeader))) return false;
      devlink::TAStreamHeader h;
      if (devlink::ParseTAStreamHeader(rd_.Data(), rd_.Available(), &h)) {
        Apply(h);
        rd_.Skip(h.headerSize);
      } else {
        rd_.Skip(1);
      }
      return true;
    }
    if (!rd_.Ensure(sizeof(devlink::TAFrameHeader))) return false;
    devlink::TAFrameHeader h;
    if (!devlink::ParseTAFrameHeader(rd_.Data(), rd_.Available(), &h)) {
      rd_.Skip(1);
      return true;
    }
    if (!rd_.Ensure(sizeof h + h.size)) return false;
    Packet pk;
    pk.data = SpareBuffer();
    pk.video = h.type != devlink::kTAFrameAudio;
    pk.key = h.type == devlink::kTAFrameKey;
    pk.timeMs = h.timestamp;
    pk.pos = at;
    rd_.Skip(sizeof h);
    rd_.Take(h.size, pk.data);
    ready_.push_back(std::move(pk));
    return true;
  }

 private:
  void Apply(const devlink::TAStreamHeader& h) {
    info_.video = h.videoCodec == devlink::kTAVideoH265 ? AV_CODEC_ID_HEVC : AV_CODEC_ID_H264;
    info_.audio = h.audioCodec == devlink::kTAAudioG711A   ? AV_CODEC_ID_PCM_ALAW
                  : h.audioCodec == devlink::kTAAudioG711U ? AV_CODEC_ID_PCM_MULAW
                                                           : AV_CODEC_ID_NONE;
    info_.audioRate = AudioRate(h.audioRate);
    info_.width = h.width;
    info_.height = h.height;
    info_.frameRate = h.frameRate;
  }
};

// Bare H.264 elementary stream: frames found by the parser, times counted on.
class EsDemuxer : public SourceDemuxer {
 public:
  explicit EsDemuxer(std::unique_ptr<ByteSource> src)
      : SourceDemuxer(std::move(src)), parser_(AV_CODEC_ID_H264) {}

 protected:
  bool ParseUnit() override {
    if (!rd_.Ensure(1)) return false;
    std::size_t n = std::min<std::size_t>(rd_.Available(), 4096);
    parser_.Feed(rd_.Data(), n, -1, rd_.Offset(), ready_);
    rd_.Skip(n);
    return true;
  }
  void Flush() override { parser_.Feed(nullptr, 0, -1, rd_.Offset(), ready_); }
  void OnSeek() override { parser_.Reset(AV_CODEC_ID_H264); }

 private:
  FrameParser parser_;
};

// Any container libavformat reads (the TMC family's .AVI recordings).
class AvDemuxer : public Demuxer {
 public:
  static std::unique_ptr<AvDemuxer> Open(const std::string& path) {
    std::unique_ptr<AvDemuxer> d(new AvDemuxer);
    if (avformat_open_input(&d->fmt_, path.c_str(), nullptr, nullptr) < 0) return nullptr;
    if (avformat_find_stream_info(d->fmt_, nullptr) < 0) return nullptr;
    d->video_ = av_find_best_stream(d->fmt_, AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
    if (d->video_ < 0) return nullptr;
    d->audio_ = av_find_best_stream(d->fmt_, AVMEDIA_TYPE_AUDIO, -1, -1, nullptr, 0);
    const AVCodecParameters* v = d->fmt_->streams[d->video_]->codecpar;
    d->info_.video = v->codec_id;
    if (v->extradata && v->extradata_size > 0)
      d->info_.videoExtra.assign(v->extradata, v->extradata + v->extradata_size);
    d->info_.width = v->width;
    d->info_.height = v->height;
    AVRational fr = d->fmt_->streams[d->video_]->avg_frame_rate;
    if (fr.num > 0 && fr.den > 0) d->info_.frameRate = static_cast<int>(av_q2d(fr) + 0.5);
    if (d->audio_ >= 0) {
      const AVCodecParameters* a = d->fmt_->streams[d->audio_]->codecpar;
      d->info_.audio = a->codec_id;
      d->info_.audioRate = AudioRate(a->sample_rate);
      d->info_.audioChannels = a->ch_layout.nb_channels > 0 ? a->ch_layout.nb_channels : 1;
      d->info_.audioBitsPerSample = a->bits_per_coded_sample;
    }
    d->pkt_ = av_packet_alloc();
    return d;
  }
  ~AvDemuxer() override {
    av_packet_free(&pkt_);
    avformat_close_input(&fmt_);
  }
  bool Next(Packet& out) override {
    while (av_read_frame(fmt_, pkt_) >= 0) {
      int si = pkt_->stream_index;
      if (si != video_ && si != audio_) {
        av_packet_unref(pkt_);
        continue;
      }
      AVRational tb = fmt_->streams[si]->time_base;
      std::int64_t ts = pkt_->pts != AV_NOPTS_VALUE ? pkt_->pts : pkt_->dts;
      out.video = si == video_;
      out.key = (pkt_->flags & AV_PKT_FLAG_KEY) != 0;
      out.timeMs = ts == AV_NOPTS_VALUE ? -1 : av_rescale_q(ts, tb, AVRational{1, 1000});
      out.pos = pkt_->pos;
      // What comes before the first chunk is the file's header (kept by clip cutting).
      if (info_.headerLength == 0 && pkt_->pos > 0) info_.headerLength = pkt_->pos;
      out.data.assign(pkt_->data, pkt_->data + pkt_->size);
      av_packet_unref(pkt_);
      if (out.video) out.timeMs = clock_.Stamp(out.timeMs);
      return true;
    }
    return false;
  }
  bool SeekTo(const IndexEntry& e) override {
    clock_.Reset();
    AVRational tb = fmt_->streams[video_]->time_base;
    std::int64_t ts = av_rescale_q(e.timeMs, AVRational{1, 1000}, tb);
    return av_seek_frame(fmt_, video_, ts, AVSEEK_FLAG_BACKWARD) >= 0;
  }
  const StreamInfo& Info() const override { return info_; }

 private:
  AvDemuxer() = default;
  AVFormatContext* fmt_ = nullptr;
  AVPacket* pkt_ = nullptr;
  int video_ = -1;
  int audio_ = -1;
  StreamInfo info_;
  FrameClock clock_;
};

}  // namespace

Format SniffHeader(const std::uint8_t* h, std::size_t len) {
  if (!h || len < 4) return Format::Unknown;
  if (StartsWith(h, len, "HXVS")) return Format::Hx;
  if (StartsWith(h, len, devlink::kTAStreamMagic)) return Format::Ta;
  if (StartsWith(h, len, devlink::kHikStreamMagic)) return Format::HikPs;
  if (StartsWith(h, len, "RIFF")) return Format::Avi;
  return Format::Unknown;
}

Format SniffData(const std::uint8_t* d, std::size_t len) {
  if (!d || len < 4) return Format::Unknown;
  Format f = SniffHeader(d, len);
  if (f != Format::Unknown) return f;
  if (StartsWith(d, len, "HXVF") || StartsWith(d, len, "HXAF")) return Format::Hx;
  if (StartsWith(d, len, devlink::kTAFrameMagic)) return Format::Ta;
  if (FindPackStart(d, len) >= 0) return Format::HikPs;
  if (IsAnnexB(d, len)) return Format::Es;
  return Format::Unknown;
}

std::unique_ptr<Demuxer> MakeStreamDemuxer(Format f, std::unique_ptr<ByteSource> src,
                                           const std::uint8_t* header, std::size_t headerLen) {
  switch (f) {
    case Format::Hx: return std::make_unique<HxDemuxer>(std::move(src), header, headerLen);
    case Format::Ta: return std::make_unique<TaDemuxer>(std::move(src), header, headerLen);
    case Format::Es: return std::make_unique<EsDemuxer>(std::move(src));
    case Format::HikPs:
    case Format::Unknown: return std::make_unique<PsDemuxer>(std::move(src), header, headerLen);
    case Format::Avi: return nullptr;  // AVI is read from files only
  }
  return nullptr;
}

std::unique_ptr<Demuxer> OpenFileDemuxer(const std::string& path) {
  auto file = FileSource::Open(path);
  if (!file) return nullptr;
  std::vector<std::uint8_t> head(kMaxHikHeader + 64);
  head.resize(file->Read(head.data(), head.size()));
  file->Seek(0);
  Format f = SniffData(head.data(), head.size());
  if (f == Format::Avi || f == Format::Unknown) return AvDemuxer::Open(path);
  if (f == Format::HikPs) {
    std::int64_t start = FindPackStart(head.data(), head.size());
    auto d = std::make_unique<PsDemuxer>(std::move(file), head.data(),
                                         start > 0 ? static_cast<std::size_t>(start) : 0);
    d->SkipHeader(start > 0 ? start : 0);
    return d;
  }
  if (f == Format::Hx) {
    auto d = std::make_unique<HxDemuxer>(std::move(file), head.data(), head.size());
    if (StartsWith(head.data(), head.size(), "HXVS")) d->SkipHeader(sizeof(HXStreamHeader));
    return d;
  }
  if (f == Format::Ta) {
    devlink::TAStreamHeader h{};
    bool hasHeader = devlink::ParseTAStreamHeader(head.data(), head.size(), &h);
    auto d = std::make_unique<TaDemuxer>(std::move(file), head.data(), head.size());
    if (hasHeader) d->SkipHeader(h.headerSize);
    return d;
  }
  return std::make_unique<EsDemuxer>(std::move(file));
}

bool BuildIndex(const std::string& path, std::vector<IndexEntry>& index, StreamInfo& info) {
  auto d = OpenFileDemuxer(path);
  if (!d) return false;
  index.clear();
  Packet pk;
  while (d->Next(pk))
    if (pk.video) index.push_back(IndexEntry{pk.pos, pk.timeMs, pk.key});
  info = d->Info();
  return !index.empty();
}

}  // namespace playengine
