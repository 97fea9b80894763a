#pragma once
// Where a port's bytes come from: a recording file, or the source buffer that
// InputData fills. Demuxers read through a Reader, which buffers, peeks and
// knows the absolute offset of every byte (key frame positions are offsets).
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace playengine {

class ByteSource {
 public:
  virtual ~ByteSource() = default;
  // Up to n bytes; 0 at the end (end of file, or the stream closed or interrupted).
  virtual std::size_t Read(std::uint8_t* dst, std::size_t n) = 0;
  // Files only: moves to an absolute offset.
  virtual bool Seek(std::int64_t pos) = 0;
};

class FileSource : public ByteSource {
 public:
  static std::unique_ptr<FileSource> Open(const std::string& path);
  ~FileSource() override;
  std::size_t Read(std::uint8_t* dst, std::size_t n) override;
  bool Seek(std::int64_t pos) override;
  std::int64_t Size() const { return size_; }

 private:
  explicit FileSource(std::FILE* f, std::int64_t size) : f_(f), size_(size) {}
  std::FILE* f_;
  std::int64_t size_;
};

// The source buffer of a stream port: a bounded FIFO of the size the port
// asked for. Push refuses a block that does not fit (the caller retries);
// Read blocks until data arrives, the buffer closes or a reader is interrupted.
class SourceBuffer : public ByteSource {
 public:
  explicit SourceBuffer(std::size_t capacity);
  bool Push(const std::uint8_t* data, std::size_t n);
  std::size_t Read(std::uint8_t* dst, std::size_t n) override;
  bool Seek(std::int64_t) override { return false; }
  std::size_t Remain() const;
  std::size_t Capacity() const { return capacity_; }
  void Reset();  // drops what is buffered
  // No more data will come; readers drain what is left, then see the end.
  void Close();
  // Wakes a blocked reader with 0 at once (until Resume), keeping the data.
  void Interrupt();
  void Resume();
  // Set when a block was refused since the last reset of the flag.
  bool RefusedFlag() const;
  void ResetRefusedFlag();

 private:
  mutable std::mutex m_;
  std::condition_variable cv_;
  const std::size_t capacity_;
  std::unique_ptr<std::uint8_t[]> data_;
  std::size_t head_ = 0;  // next byte to read
  std::size_t size_ = 0;  // bytes buffered
  bool closed_ = false;
  bool interrupted_ = false;
  bool refused_ = false;
};

// Buffered reading with peeking and absolute offsets over a ByteSource.
class Reader {
 public:
  explicit Reader(ByteSource& src, std::int64_t startOffset = 0) : src_(src), base_(startOffset) {}
  // Makes at least n bytes available; false when the source ended first.
  bool Ensure(std::size_t n);
  std::size_t Available() const { return end_ - pos_; }
  const std::uint8_t* Data() const { return buf_.data() + pos_; }
  void Skip(std::size_t n);
  // Copies n bytes out (after Ensure(n)).
  void Take(std::size_t n, std::vector<std::uint8_t>& out);
  std::int64_t Offset() const { return base_ + static_cast<std::int64_t>(pos_); }
  bool SeekTo(std::int64_t offset);

 private:
  void Compact();
  ByteSource& src_;
  std::vector<std::uint8_t> buf_;  // capacity; bytes [pos_, end_) are unread
  std::size_t pos_ = 0;
  std::size_t end_ = 0;
  std::int64_t base_ = 0;  // offset of buf_[0]
};

}  // namespace playengine
