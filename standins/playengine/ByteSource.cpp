/*
 * Carries bytes to a demuxer from a file or from an in-memory ring. One thread may push into the
 * ring while another reads: a mutex guards its positions and flags, and a condition variable wakes
 * the waiting reader. Reader adds a buffer of its own without a lock, so only one thread at a time
 * may use it. A Read that answers 0 makes Ensure fail, whether the source ended or was
 * interrupted.
 */
#include "standins/playengine/ByteSource.h"

#include <algorithm>
#include <cstring>

namespace playengine {

std::unique_ptr<FileSource> FileSource::Open(const std::string& path) {
  std::FILE* f = std::fopen(path.c_str(), "rb");
  if (!f) return nullptr;
  // Stays -1 when the end of the file cannot be reached.
  std::int64_t size = -1;
  if (std::fseek(f, 0, SEEK_END) == 0) size = ftello(f);
  std::fseek(f, 0, SEEK_SET);
  return std::unique_ptr<FileSource>(new FileSource(f, size));
}

FileSource::~FileSource() { std::fclose(f_); }

std::size_t FileSource::Read(std::uint8_t* dst, std::size_t n) { return std::fread(dst, 1, n, f_); }

bool FileSource::Seek(std::int64_t pos) { return fseeko(f_, pos, SEEK_SET) == 0; }

// Left uninitialised: a port opened for every window should not write its
// whole buffer before the first byte comes.
SourceBuffer::SourceBuffer(std::size_t capacity)
    : capacity_(std::max<std::size_t>(capacity, 1)), data_(new std::uint8_t[capacity_]) {}

bool SourceBuffer::Push(const std::uint8_t* data, std::size_t n) {
  {
    std::lock_guard lk(m_);
    if (closed_) return false;
    // All or nothing: a block is never split. Comparing with the free room avoids a sum that could
    // overflow.
    if (n > capacity_ - size_) {
      refused_ = true;
      return false;
    }
    std::size_t tail = (head_ + size_) % capacity_;
    // The block may wrap. With capacity 10, head 7 and size 2 the tail is 9, so a block of 4 puts
    // 1 byte there and 3 at the start.
    std::size_t first = std::min(n, capacity_ - tail);
    std::memcpy(data_.get() + tail, data, first);
    std::memcpy(data_.get(), data + first, n - first);
    size_ += n;
  }
  cv_.notify_all();
  return true;
}

std::size_t SourceBuffer::Read(std::uint8_t* dst, std::size_t n) {
  std::unique_lock lk(m_);
  cv_.wait(lk, [&] { return size_ > 0 || closed_ || interrupted_; });
  // An interrupt wins over buffered data, while closing ends the stream only once the ring is
  // empty.
  if (interrupted_ || size_ == 0) return 0;
  n = std::min(n, size_);
  std::size_t first = std::min(n, capacity_ - head_);
  std::memcpy(dst, data_.get() + head_, first);
  std::memcpy(dst + first, data_.get(), n - first);
  head_ = (head_ + n) % capacity_;
  size_ -= n;
  return n;
}

std::size_t SourceBuffer::Remain() const {
  std::lock_guard lk(m_);
  return size_;
}

void SourceBuffer::Reset() {
  std::lock_guard lk(m_);
  head_ = 0;
  size_ = 0;
}

void SourceBuffer::Close() {
  {
    std::lock_guard lk(m_);
    closed_ = true;
  }
  cv_.notify_all();
}

void SourceBuffer::Interrupt() {
  {
    std::lock_guard lk(m_);
    interrupted_ = true;
  }
  cv_.notify_all();
}

void SourceBuffer::Resume() {
  std::lock_guard lk(m_);
  interrupted_ = false;
}

bool SourceBuffer::RefusedFlag() const {
  std::lock_guard lk(m_);
  return refused_;
}

void SourceBuffer::ResetRefusedFlag() {
  std::lock_guard lk(m_);
  refused_ = false;
}

bool Reader::Ensure(std::size_t n) {
  while (Available() < n) {
    // Moves the unread bytes to the front, so pointers taken from Data() before this call no
    // longer hold.
    Compact();
    // Grows only for a unit larger than any before: steady reading allocates nothing.
    if (buf_.size() < std::max<std::size_t>(n, 64 * 1024))
      buf_.resize(std::max<std::size_t>(n, 64 * 1024));
    std::size_t got = src_.Read(buf_.data() + end_, buf_.size() - end_);
    if (got == 0) return false;
    end_ += got;
  }
  return true;
}

void Reader::Skip(std::size_t n) { pos_ += std::min(n, Available()); }

void Reader::Take(std::size_t n, std::vector<std::uint8_t>& out) {
  n = std::min(n, Available());
  out.assign(Data(), Data() + n);
  pos_ += n;
}

bool Reader::SeekTo(std::int64_t offset) {
  if (!src_.Seek(offset)) return false;
  pos_ = end_ = 0;
  base_ = offset;
  return true;
}

void Reader::Compact() {
  if (pos_ == 0) return;
  std::memmove(buf_.data(), buf_.data() + pos_, end_ - pos_);
  // Keeps Offset() unchanged: base 1000 with pos 200 becomes base 1200 with pos 0.
  base_ += static_cast<std::int64_t>(pos_);
  end_ -= pos_;
  pos_ = 0;
}

}  // namespace playengine
