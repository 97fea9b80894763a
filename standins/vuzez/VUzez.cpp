// The talk-audio server over Qt Multimedia: the wave input captures from the
// default input device and hands out fixed blocks; the wave output plays
// blocks written from any thread on the default output device. Both need the
// program's QCoreApplication; both refuse to start without a device.
#include "standins/vuzez/VUzez.h"

#include <QAudioDevice>
#include <QAudioFormat>
#include <QAudioSink>
#include <QAudioSource>
#include <QCoreApplication>
#include <QIODevice>
#include <QMediaDevices>
#include <QMetaObject>
#include <QPointer>
#include <QThread>
#include <atomic>
#include <memory>
#include <mutex>

// C linkage keeps the exported names unmangled, so a loader can look them up by name, and default
// visibility keeps them exported even in a build that hides symbols.
#define VUZEZ_EXPORT extern "C" __attribute__((visibility("default")))

namespace {

using namespace vuzez;

// Only VT_I4 and VT_UI4 are read as numbers; an empty variant or one of another type gives def, so
// each caller's default also covers a wrongly typed argument.
LONG IntOf(const VARIANT& v, LONG def) {
  if (v.vt == VT_I4) return v.lVal;
  if (v.vt == VT_UI4) return static_cast<LONG>(v.ulVal);
  return def;
}

// Gives false before touching format when the rate code is unknown or the channel count is neither
// 1 nor 2. Any nonzero sixteenBit means 16-bit.
bool MakeFormat(LONG channels, LONG rateCode, LONG sixteenBit, QAudioFormat& format) {
  const int rate = RateOfCode(rateCode);
  if (rate == 0 || channels < 1 || channels > 2) return false;
  format.setSampleRate(rate);
  format.setChannelCount(static_cast<int>(channels));
  format.setSampleFormat(sixteenBit != 0 ? QAudioFormat::Int16 : QAudioFormat::UInt8);
  return true;
}

// The count starts at 1, the creator's own reference, so a new object is handed out without an
// AddRef. The destructor is protected: objects end through Release, which keeps the count in a
// local because refs_ is gone after the delete.
template <class Interface>
class TRefCounted : public Interface {
 public:
  ULONG AddRef() override { return ++refs_; }
  ULONG Release() override {
    const ULONG left = --refs_;
    if (left == 0) delete this;
    return left;
  }

 protected:
  virtual ~TRefCounted() = default;

 private:
  std::atomic<ULONG> refs_{1};
};

// ---------------------------------------------------------------------------

class TWaveIn final : public TRefCounted<VUzezIn> {
 public:
  // Holds one sink at a time and takes no reference on it, so the sink has to outlive the
  // connection or call Unadvise first.
  HRESULT Advise(VUzezInEvents* sink) override {
    if (sink == nullptr) return E_POINTER;
    if (sink_ != nullptr) return CONNECT_E_ADVISELIMIT;
    sink_ = sink;
    return S_OK;
  }
  HRESULT Unadvise() override {
    if (sink_ == nullptr) return CONNECT_E_NOCONNECTION;
    sink_ = nullptr;
    return S_OK;
  }

  // Stops a running capture before checking anything, so a refused Start also leaves the input
  // stopped.
  HRESULT Start(VARIANT blocksPerSecond, VARIANT channels, VARIANT sixteenBit, VARIANT rate) override {
    Stop();
    QAudioFormat format;
    const LONG perSecond = IntOf(blocksPerSecond, 0);
    // A missing block rate reads as 0 and is refused here, which also keeps the division below
    // from dividing by zero.
    if (perSecond < 1 || perSecond > 100 ||
        !MakeFormat(IntOf(channels, 1), IntOf(rate, 0), IntOf(sixteenBit, 1), format))
      return E_FAIL;
    if (QCoreApplication::instance() == nullptr) return E_FAIL;
    const QAudioDevice device = QMediaDevices::defaultAudioInput();
    if (device.isNull() || !device.isFormatSupported(format)) return E_FAIL;
    // At 8000 Hz and 50 blocks a second a block is 160 frames, 320 bytes in 16-bit mono. The
    // division drops the remainder: 11025 / 50 gives 220 frames.
    blockBytes_ = format.bytesForFrames(format.sampleRate() / static_cast<int>(perSecond));
    source_ = std::make_unique<QAudioSource>(device, format);
    io_ = source_->start();
    if (io_ == nullptr || source_->error() != QAudio::NoError) {
      source_.reset();
      io_ = nullptr;
      return E_FAIL;
    }
    // With io_ as the context object, the connection ends when the source destroys its device, so
    // Drain isn't called for a capture that is gone.
    QObject::connect(io_, &QIODevice::readyRead, io_, [this] { Drain(); });
    return S_OK;
  }

  // io_ belongs to source_, so it is cleared along with it. The unfinished block is dropped, or
  // the next capture would begin with old sound.
  HRESULT Stop() override {
    if (source_) source_->stop();
    source_.reset();
    io_ = nullptr;
    pending_.clear();
    return S_OK;
  }

 private:
  ~TWaveIn() override { Stop(); }

  // The device delivers arbitrary amounts, so the remainder waits in pending_: with 320-byte
  // blocks, 700 bytes make two blocks and leave 60. Blocks are removed even when no sink is set,
  // which keeps pending_ from growing.
  void Drain() {
    if (io_ == nullptr) return;
    pending_.append(io_->readAll());
    while (blockBytes_ > 0 && pending_.size() >= blockBytes_) {
      VARIANT data;
      VariantInit(&data);
      if (compat::BytesToVariant(pending_.constData(), blockBytes_, &data) && sink_ != nullptr)
        sink_->OnWaveData(data, blockBytes_);
      VariantClear(&data);
      pending_.remove(0, blockBytes_);
    }
  }

  VUzezInEvents* sink_ = nullptr;
  std::unique_ptr<QAudioSource> source_;
  QIODevice* io_ = nullptr;
  QByteArray pending_;
  int blockBytes_ = 0;
};

// ---------------------------------------------------------------------------

class TWaveOut final : public TRefCounted<VUzezOut> {
 public:
  HRESULT Open(VARIANT channels, VARIANT rate, VARIANT sixteenBit, VARIANT bufferBytes, VARIANT buffers) override {
    Close();
    QAudioFormat format;
    if (!MakeFormat(IntOf(channels, 1), IntOf(rate, 0), IntOf(sixteenBit, 1), format)) return E_FAIL;
    if (QCoreApplication::instance() == nullptr) return E_FAIL;
    const QAudioDevice device = QMediaDevices::defaultAudioOutput();
    if (device.isNull() || !device.isFormatSupported(format)) return E_FAIL;
    // The defaults allow 4096 * 10 = 40960 bytes, 2.56 seconds of 16-bit mono at 8000 Hz. Smaller
    // requests are raised to 256 bytes and one buffer.
    const LONG bytes = std::max<LONG>(256, IntOf(bufferBytes, 4096));
    const LONG count = std::max<LONG>(1, IntOf(buffers, 10));
    {
      std::lock_guard g(m_);
      maxQueued_ = static_cast<qsizetype>(bytes) * count;
      queue_.clear();
    }
    // The sink lives on a thread of its own: writes come from device threads.
    thread_ = std::make_unique<QThread>();
    thread_->start();
    holder_ = new QObject;
    holder_->moveToThread(thread_.get());
    // The sink is made on thread_ as a child of holder_. The blocking call makes the caller wait,
    // so io_ is settled before it is tested below.
    QMetaObject::invokeMethod(holder_, [this, device, format] {
      sink_ = new QAudioSink(device, format, holder_);
      io_ = sink_->start();
    }, Qt::BlockingQueuedConnection);
    if (io_ == nullptr) {
      Close();
      return E_FAIL;
    }
    return S_OK;
  }

  // The bytes are copied out of the variant before the lock is taken, to keep the lock short. A
  // size of zero or less succeeds without a look at whether the output is open.
  HRESULT Write(const VARIANT& data, VARIANT size) override {
    const LONG n = IntOf(size, 0);
    if (n <= 0) return S_OK;
    QByteArray bytes(n, 0);
    if (!compat::VariantToBytes(bytes.data(), n, data)) return E_FAIL;
    std::lock_guard g(m_);
    if (holder_ == nullptr) return S_FALSE;
    queue_.append(bytes);
    // Drops from the front: with a limit of 40960, adding 1280 bytes to 40000 removes the oldest
    // 320.
    if (queue_.size() > maxQueued_) queue_.remove(0, queue_.size() - maxQueued_);
    // One posted Flush takes whatever has gathered by the time it runs, so further writes needn't
    // post again. Posting under m_ means Close can't delete the holder in between.
    if (!flushPosted_) {
      flushPosted_ = true;
      QMetaObject::invokeMethod(holder_, [this] { Flush(); }, Qt::QueuedConnection);
    }
    return S_OK;
  }

  // Clearing holder_ under the lock turns later writes away with S_FALSE. The lock must be
  // released before the blocking call: a Flush already queued on thread_ needs m_, and the two
  // would wait for each other forever.
  HRESULT Close() override {
    QObject* holder;
    {
      std::lock_guard g(m_);
      holder = holder_;
      holder_ = nullptr;
      queue_.clear();
    }
    if (holder != nullptr) {
      QMetaObject::invokeMethod(holder, [this, holder] {
        if (sink_) sink_->stop();
        delete holder;  // and the sink with it
        sink_ = nullptr;
        io_ = nullptr;
      }, Qt::BlockingQueuedConnection);
    }
    // The thread has to finish before its QThread is destroyed; Qt aborts the program when a
    // running one is deleted.
    if (thread_) {
      thread_->quit();
      thread_->wait();
      thread_.reset();
    }
    return S_OK;
  }

 private:
  ~TWaveOut() override { Close(); }

  // Takes the queue by swapping it under the lock and writes after releasing it, so writers aren't
  // held up by the sound device.
  void Flush() {
    QByteArray bytes;
    {
      std::lock_guard g(m_);
      flushPosted_ = false;
      bytes.swap(queue_);
    }
    if (io_ != nullptr && !bytes.isEmpty()) io_->write(bytes);
  }

  std::mutex m_;
  QByteArray queue_;       // under m_
  qsizetype maxQueued_ = 0;  // under m_
  bool flushPosted_ = false;  // under m_
  QObject* holder_ = nullptr;  // under m_; lives on thread_
  std::unique_ptr<QThread> thread_;
  QAudioSink* sink_ = nullptr;  // on thread_
  QIODevice* io_ = nullptr;     // on thread_
};

}  // namespace

// Hands out the object itself rather than a class factory, with the one reference it was born
// with, which the caller must release. The output is nulled first, so every later failure leaves
// null there. Exceptions are caught because they must not cross the C interface.
VUZEZ_EXPORT HRESULT DllGetClassObject(const GUID* clsid, const GUID* iid, void** object) {
  if (!object) return E_POINTER;
  *object = nullptr;
  if (!clsid || !iid) return E_POINTER;
  try {
    if (*clsid == CLSID_VUzezIn) {
      if (!(*iid == IID_VUzezIn)) return E_NOINTERFACE;
      *object = static_cast<VUzezIn*>(new TWaveIn);
      return S_OK;
    }
    if (*clsid == CLSID_VUzezOut) {
      if (!(*iid == IID_VUzezOut)) return E_NOINTERFACE;
      *object = static_cast<VUzezOut*>(new TWaveOut);
      return S_OK;
    }
  } catch (...) {
    return E_OUTOFMEMORY;
  }
  return CLASS_E_CLASSNOTAVAILABLE;
}

// Nothing to write down: the program finds the library beside itself.
VUZEZ_EXPORT HRESULT DllRegisterServer() { return S_OK; }
VUZEZ_EXPORT HRESULT DllUnregisterServer() { return S_OK; }
// Live objects aren't counted, so the answer is always that the library must stay loaded.
VUZEZ_EXPORT HRESULT DllCanUnloadNow() { return S_FALSE; }
