#pragma once
// Writes a family's stream, fed block by block, into a playable .AVI
// (libavformat). Blocks go into a bounded buffer; the recorder's own thread
// demuxes them and writes, so that the feeding thread never waits on the disk.
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "standins/playengine/ByteSource.h"
#include "standins/playengine/Demux.h"

struct AVFormatContext;
struct AVStream;

namespace playengine {

class AviRecorder {
 public:
  // Creates the file; nullptr when it cannot be created.
  static std::shared_ptr<AviRecorder> Start(const std::string& path, const std::uint8_t* header,
                                            std::size_t len);
  ~AviRecorder();
  bool Input(const std::uint8_t* data, std::size_t len);
  // Writes what is buffered and closes the file; false (file removed) when no
  // picture was ever written.
  bool Stop();

 private:
  AviRecorder() = default;
  void Run();
  bool WriteHeld(std::deque<Packet>& held, const std::optional<Packet>& sound,
                 const StreamInfo& info);
  // The header: the first key frame's picture, and sound when `sound` is a
  // block of a kind an .AVI carries (G.711, MPEG audio).
  bool WriteHeader(const Packet& key, const StreamInfo& info, const Packet* sound);
  void AddAudioStream(const StreamInfo& info, const Packet& sound);
  void Write(const Packet& pk);
  void WriteVideo(const Packet& pk);
  void WriteAudio(const Packet& pk);

  std::string path_;
  std::vector<std::uint8_t> header_;
  std::shared_ptr<SourceBuffer> buffer_;
  std::thread thread_;
  std::mutex stopM_;
  bool stopped_ = false;
  bool ok_ = false;
  bool created_ = false;

  AVFormatContext* out_ = nullptr;
  AVStream* video_ = nullptr;
  AVStream* audio_ = nullptr;
  bool headerWritten_ = false;
  int fps_ = 25;
  std::int64_t firstMs_ = -1;
  std::int64_t lastPts_ = -1;
  std::int64_t audioSamples_ = 0;
  int audioRate_ = 8000;
  int samplesPerBlock_ = 0;  // MPEG audio: samples a frame; G.711: 0, one a byte
};

// Reads the first bytes of a stream to tell its format, then hands back a
// demuxer that sees the stream from its very first byte.
std::unique_ptr<Demuxer> SniffStream(std::shared_ptr<SourceBuffer> buffer,
                                     const std::vector<std::uint8_t>& header);

}  // namespace playengine
