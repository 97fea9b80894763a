#include "compat/qt/qtaudio.h"

#include <QAudioDevice>
#include <QAudioFormat>
#include <QAudioSink>
#include <QCoreApplication>
#include <QIODevice>
#include <QMediaDevices>
#include <QThread>
#include <QTimer>
#include <algorithm>
#include <deque>
#include <limits>
#include <mutex>
#include <vector>

namespace compat {

struct QtAudioOutput::Shared {
  std::mutex m;
  std::deque<std::int16_t> queue;  // interleaved, in the format below
  int rate = 0;
  int channels = 0;
  bool pumpPending = false;
  int maxQueueMs = 500;
};

// Owns the sink; every member runs on the output's thread.
class QtAudioOutput::Worker : public QObject {
 public:
  Worker(std::shared_ptr<Shared> shared, QAudioDevice device)
      : shared_(std::move(shared)), device_(std::move(device)), retry_(new QTimer(this)) {
    retry_->setSingleShot(true);
    QObject::connect(retry_, &QTimer::timeout, this, [this] { Pump(); });
  }

  // Hands the device as much of the queue as it has room for; without a
  // device (or a sink that would not start) the queue is simply emptied.
  void Pump() {
    retry_->stop();
    if (closed_) return;
    int rate, channels;
    {
      std::lock_guard lk(shared_->m);
      shared_->pumpPending = false;
      rate = shared_->rate;
      channels = shared_->channels;
    }
    if (rate <= 0 || channels <= 0) return;
    if (rate != rate_ || channels != channels_) Open(rate, channels);
    std::size_t room = std::numeric_limits<std::size_t>::max();
    if (io_) {
      room = static_cast<std::size_t>(std::max<qsizetype>(sink_->bytesFree(), 0)) / 2;
      room -= room % static_cast<std::size_t>(channels);
    }
    bool more = false;
    {
      std::lock_guard lk(shared_->m);
      // A writer changed the format meanwhile and has queued the next pump.
      if (shared_->rate != rate || shared_->channels != channels) return;
      std::size_t n = std::min(room, shared_->queue.size());
      if (io_) buf_.assign(shared_->queue.begin(), shared_->queue.begin() + static_cast<long>(n));
      shared_->queue.erase(shared_->queue.begin(), shared_->queue.begin() + static_cast<long>(n));
      more = !shared_->queue.empty();
    }
    if (io_ && !buf_.empty()) {
      io_->write(reinterpret_cast<const char*>(buf_.data()),
                 static_cast<qint64>(buf_.size() * sizeof(std::int16_t)));
      buf_.clear();
    }
    // The device is full: come back when it has played some.
    if (more) retry_->start(10);
  }

  void Close() {
    closed_ = true;
    retry_->stop();
    io_ = nullptr;
    sink_.reset();
  }

 private:
  void Open(int rate, int channels) {
    io_ = nullptr;
    sink_.reset();
    rate_ = rate;
    channels_ = channels;
    if (device_.isNull()) return;
    QAudioFormat format;
    format.setSampleRate(rate);
    format.setChannelCount(channels);
    format.setSampleFormat(QAudioFormat::Int16);
    sink_ = std::make_unique<QAudioSink>(device_, format);
    // About 200 ms in the device: enough to ride out a late block, short
    // enough that live sound stays close to its picture.
    sink_->setBufferSize(static_cast<qsizetype>(rate) * channels * 2 / 5);
    io_ = sink_->start();
    if (!io_ || sink_->error() != QAudio::NoError) {
      io_ = nullptr;
      sink_.reset();
    }
  }

  std::shared_ptr<Shared> shared_;
  QAudioDevice device_;
  QTimer* retry_;
  std::unique_ptr<QAudioSink> sink_;
  QIODevice* io_ = nullptr;
  int rate_ = 0;
  int channels_ = 0;
  bool closed_ = false;
  std::vector<std::int16_t> buf_;
};

namespace {
void ClearQtAudioAtExit() {
  if (dynamic_cast<QtAudioOutput*>(CurrentAudioOutput().get())) SetAudioOutput(nullptr);
}
}  // namespace

QtAudioOutput::QtAudioOutput(int maxQueueMs) : shared_(std::make_shared<Shared>()) {
  shared_->maxQueueMs = std::max(maxQueueMs, 20);
  // Asked here, on the creating (GUI) thread, so that the sound backend
  // starts there rather than on the sink's thread.
  QAudioDevice device = QMediaDevices::defaultAudioOutput();
  hasDevice_ = !device.isNull();
  static const bool registered = [] {
    qAddPostRoutine(ClearQtAudioAtExit);
    return true;
  }();
  (void)registered;
  thread_ = std::make_unique<QThread>();
  thread_->setObjectName(QStringLiteral("audio output"));
  worker_ = new Worker(shared_, device);
  worker_->moveToThread(thread_.get());
  thread_->start();
}

QtAudioOutput::~QtAudioOutput() {
  // The sink and its timers belong to the output's thread: close them
  // there, then the worker (idle, its thread ended) can go from here.
  if (thread_->isRunning())
    QMetaObject::invokeMethod(worker_, [w = worker_] { w->Close(); }, Qt::BlockingQueuedConnection);
  thread_->quit();
  thread_->wait();
  delete worker_;
}

void QtAudioOutput::Write(const std::int16_t* pcm, std::size_t samples, int rate, int channels) {
  if (!pcm || rate <= 0 || channels <= 0) return;
  samples -= samples % static_cast<std::size_t>(channels);
  if (samples == 0) return;
  bool wake = false;
  {
    std::lock_guard lk(shared_->m);
    auto& q = shared_->queue;
    if (rate != shared_->rate || channels != shared_->channels) {
      q.clear();
      shared_->rate = rate;
      shared_->channels = channels;
    }
    std::size_t limit = static_cast<std::size_t>(rate) * static_cast<std::size_t>(channels) *
                        static_cast<std::size_t>(shared_->maxQueueMs) / 1000;
    limit -= limit % static_cast<std::size_t>(channels);
    if (samples >= limit) {
      q.assign(pcm + (samples - limit), pcm + samples);
    } else {
      q.insert(q.end(), pcm, pcm + samples);
      if (q.size() > limit) q.erase(q.begin(), q.begin() + static_cast<long>(q.size() - limit));
    }
    wake = !shared_->pumpPending;
    shared_->pumpPending = true;
  }
  if (wake) QMetaObject::invokeMethod(worker_, [w = worker_] { w->Pump(); }, Qt::QueuedConnection);
}

std::size_t QtAudioOutput::QueuedSamples() const {
  std::lock_guard lk(shared_->m);
  return shared_->queue.size();
}

}  // namespace compat
