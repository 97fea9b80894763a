#include "compat/qt/qtsink.h"

#include <atomic>

#include <QApplication>
#include <QCoreApplication>
#include <QEvent>
#include <QEventLoop>
#include <QPointer>
#include <QPainter>
#include <QThread>
#include <QTimer>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

#include "compat/datetime.h"

namespace compat {

namespace {

// Marks a sink's receiver with its handle, so that any copy of this layer
// (the program's or a window library's) finds the widget behind a handle.
constexpr char kHandleProperty[] = "compatWindowHandle";

QEvent::Type MessageEventType() {
  static const QEvent::Type type = static_cast<QEvent::Type>(QEvent::registerEventType());
  return type;
}

// A sender waiting on another thread for the handler's result.
struct Reply {
  std::mutex m;
  std::condition_variable cv;
  bool done = false;
  LRESULT result = 0;

  void Finish(LRESULT r) {
    {
      std::lock_guard g(m);
      if (done) return;
      done = true;
      result = r;
    }
    cv.notify_all();
  }
};

class MessageEvent : public QEvent {
 public:
  MessageEvent(UINT msg, WPARAM w, LPARAM l, std::shared_ptr<Reply> reply)
      : QEvent(MessageEventType()), msg_(msg), w_(w), l_(l), reply_(std::move(reply)) {}
  // Qt drops the events of a receiver that is destroyed: a waiting sender
  // then gets 0, as from a window that was destroyed.
  ~MessageEvent() override {
    if (reply_) reply_->Finish(0);
  }
  UINT msg_;
  WPARAM w_;
  LPARAM l_;
  std::shared_ptr<Reply> reply_;
};

class Receiver;

// The registered sink. It outlives its receiver (the registry and senders
// hold it); once the receiver is gone it refuses every message.
class QtSink : public MessageSink {
 public:
  QtSink(MessageHandler handler, std::shared_ptr<VideoSurface> surface)
      : handler_(std::move(handler)), surface_(std::move(surface)) {}

  bool Post(UINT msg, WPARAM w, LPARAM l) override;
  LRESULT Send(UINT msg, WPARAM w, LPARAM l) override;
  std::shared_ptr<VideoSurface> Surface() override { return surface_; }

  void Attach(Receiver* r, QThread* thread) {
    std::lock_guard g(m_);
    receiver_ = r;
    thread_ = thread;
  }
  void Detach() {
    std::lock_guard g(m_);
    receiver_ = nullptr;
  }
  LRESULT Handle(UINT msg, WPARAM w, LPARAM l) const { return CallHandler(handler_, msg, w, l); }
  HWND hwnd = nullptr;

 private:
  std::mutex m_;
  Receiver* receiver_ = nullptr;
  QThread* thread_ = nullptr;
  MessageHandler handler_;
  std::shared_ptr<VideoSurface> surface_;
};

// Lives on the owner's thread and runs the handler for queued messages.
class Receiver : public QObject {
 public:
  explicit Receiver(std::shared_ptr<QtSink> sink) : sink_(std::move(sink)) {}
  ~Receiver() override {
    sink_->Detach();
    UnregisterSink(sink_->hwnd);
  }
  bool event(QEvent* e) override {
    if (e->type() != MessageEventType()) return QObject::event(e);
    auto* m = static_cast<MessageEvent*>(e);
    const LRESULT r = sink_->Handle(m->msg_, m->w_, m->l_);
    if (m->reply_) m->reply_->Finish(r);
    return true;
  }

 private:
  std::shared_ptr<QtSink> sink_;
};

bool QtSink::Post(UINT msg, WPARAM w, LPARAM l) {
  // Under the lock: the receiver cannot be destroyed meanwhile.
  std::lock_guard g(m_);
  if (!receiver_) return false;
  QCoreApplication::postEvent(receiver_, new MessageEvent(msg, w, l, nullptr));
  return true;
}

LRESULT QtSink::Send(UINT msg, WPARAM w, LPARAM l) {
  auto reply = std::make_shared<Reply>();
  {
    std::lock_guard g(m_);
    if (!receiver_) return 0;
    if (QThread::currentThread() == thread_) {
      // Already on the owner's thread: the handler runs at once, as a sent
      // message to a window of the calling thread does.
      reply.reset();
    } else {
      QCoreApplication::postEvent(receiver_, new MessageEvent(msg, w, l, reply), Qt::HighEventPriority);
    }
  }
  if (!reply) return Handle(msg, w, l);
  std::unique_lock lk(reply->m);
  reply->cv.wait(lk, [&] { return reply->done; });
  return reply->result;
}

// The GUI thread's pump for library waits; other threads have no windows.
bool PumpGuiThread() {
  if (!IsGuiThread()) return true;
  PumpEvents();
  return !QCoreApplication::closingDown();
}

// Keeps the objects whose deferred delete came up inside a pump. Only the
// program's copy of this layer pumps: the window libraries that carry a copy
// of their own show windows but never wait with events flowing.
class HeldDeletes : public QObject {
 public:
  explicit HeldDeletes(QObject* app) : QObject(app) { app->installEventFilter(this); }
  // Hands what was kept to a stand-in whose own delete is asked for from
  // here: Qt delivers it once the handler that pumped has returned to its
  // loop, and the stand-in frees them then. (A second delete asked for the
  // kept object itself would be dropped: Qt takes it for a repeat.)
  void Release();
  static int depth;

 protected:
  bool eventFilter(QObject* watched, QEvent* e) override;

 private:
  friend class ReleaseAfter;
  std::vector<QPointer<QObject>> held_;
};

// Frees the objects it was given when it is itself freed by its deferred
// delete; inside a pump they are kept again.
class ReleaseAfter : public QObject {
 public:
  ReleaseAfter(HeldDeletes* owner, std::vector<QPointer<QObject>> objects)
      : QObject(owner), owner_(owner), objects_(std::move(objects)) {}
  ~ReleaseAfter() override {
    for (QPointer<QObject>& o : objects_) {
      if (o.isNull()) continue;
      if (HeldDeletes::depth > 0)
        owner_->held_.push_back(o);
      else
        delete o.data();
    }
  }

 private:
  HeldDeletes* owner_;
  std::vector<QPointer<QObject>> objects_;
};

void HeldDeletes::Release() {
  if (held_.empty()) return;
  std::vector<QPointer<QObject>> held;
  held.swap(held_);
  (new ReleaseAfter(this, std::move(held)))->deleteLater();
}

bool HeldDeletes::eventFilter(QObject* watched, QEvent* e) {
  if (e->type() != QEvent::DeferredDelete || depth == 0 || watched == this) return false;
  if (dynamic_cast<ReleaseAfter*>(watched) != nullptr) return false;
  if (auto* w = qobject_cast<QWidget*>(watched)) w->hide();
  held_.emplace_back(watched);
  return true;
}

int HeldDeletes::depth = 0;

HeldDeletes* Held() {
  static QPointer<HeldDeletes> held;
  if (held.isNull() && QCoreApplication::instance() != nullptr) held = new HeldDeletes(QCoreApplication::instance());
  return held.data();
}

}  // namespace

HWND CreateQtSink(QObject* owner, MessageHandler handler, std::shared_ptr<VideoSurface> surface) {
  if (!owner) return nullptr;
  SetThreadMessagePump(&PumpGuiThread);
  auto sink = std::make_shared<QtSink>(std::move(handler), std::move(surface));
  auto* receiver = new Receiver(sink);
  if (receiver->thread() != owner->thread()) receiver->moveToThread(owner->thread());
  // A child is destroyed with its owner, which unregisters the handle.
  receiver->setParent(owner);
  sink->Attach(receiver, owner->thread());
  sink->hwnd = RegisterSink(sink);
  receiver->setProperty(kHandleProperty, QVariant::fromValue(reinterpret_cast<quintptr>(sink->hwnd)));
  return sink->hwnd;
}

bool WidgetsReady() {
  return qobject_cast<QApplication*>(QCoreApplication::instance()) != nullptr && IsGuiThread();
}

bool IsGuiThread() {
  QCoreApplication* app = QCoreApplication::instance();
  return app != nullptr && QThread::currentThread() == app->thread();
}

namespace {

// A stretch of the GUI thread inside a pump; the outermost one that ends asks
// again for the deletes kept meanwhile.
class InsidePump {
 public:
  InsidePump() : held_(Held()) { ++HeldDeletes::depth; }
  ~InsidePump() {
    if (--HeldDeletes::depth == 0 && held_ != nullptr) held_->Release();
  }
  InsidePump(const InsidePump&) = delete;
  InsidePump& operator=(const InsidePump&) = delete;

 private:
  QPointer<HeldDeletes> held_;
};

}  // namespace

void PumpEvents(bool userInput) {
  if (!IsGuiThread()) return;
  const InsidePump inside;
  QCoreApplication::processEvents(userInput ? QEventLoop::AllEvents : QEventLoop::ExcludeUserInputEvents);
}

bool Pumping() { return HeldDeletes::depth > 0; }

void ReleaseWindow(QObject* window) {
  if (window == nullptr) return;
  if (!Pumping()) {
    delete window;
    return;
  }
  if (auto* w = qobject_cast<QWidget*>(window)) w->hide();
  window->deleteLater();
}

void PumpUntil(const std::function<bool()>& done, bool userInput) {
  static int waits = 0;
  const bool pump = IsGuiThread();
  if (pump) ++waits;
  for (;;) {
    bool held = false;
    if (pump && WhileWaiting) {
      const InsidePump inside;
      held = WhileWaiting(waits);
    }
    if (pump) PumpEvents(userInput);
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
    if (!held && done()) break;
  }
  if (pump) --waits;
}

void WaitWithEvents(DWORD ms, const std::function<bool()>& done) {
  const DWORD start = GetTickCount();
  PumpUntil([&] { return static_cast<DWORD>(GetTickCount() - start) > ms || (done && done()); });
}

QWidget* WidgetOfHandle(HWND wnd) {
  if (wnd == nullptr || !WidgetsReady()) return nullptr;
  const auto wanted = reinterpret_cast<quintptr>(wnd);
  for (QWidget* w : QApplication::allWidgets()) {
    for (QObject* child : w->children()) {
      const QVariant v = child->property(kHandleProperty);
      if (v.isValid() && v.value<quintptr>() == wanted) return w;
    }
  }
  return nullptr;
}

namespace {

// How long pictures pushed to video widgets gather before they are painted
// together: less than a display's refresh.
constexpr int kPaintBatchMs = 10;

// Widgets with a new picture, painted in batches: the first picture after a
// batch asks the GUI thread for the next one, and every widget whose picture
// comes meanwhile is painted in the same pass. Many windows playing at once
// then wake the GUI thread at the display's pace, not once per picture.
class PaintBatch {
 public:
  // Any thread; the widget's surface asks once until it has painted. True
  // when the caller is to Schedule the next batch (outside its own locks).
  bool Add(QWidget* w) {
    std::lock_guard g(m_);
    pending_.push_back(w);
    if (scheduled_ || QCoreApplication::instance() == nullptr) return false;
    scheduled_ = true;
    return true;
  }
  void Schedule() {
    if (QCoreApplication* app = QCoreApplication::instance())
      QMetaObject::invokeMethod(
          app, [this] { QTimer::singleShot(kPaintBatchMs, Qt::PreciseTimer, QCoreApplication::instance(), [this] { Run(); }); },
          Qt::QueuedConnection);
  }
  // GUI thread: a widget that goes is painted no more.
  void Remove(QWidget* w) {
    std::lock_guard g(m_);
    pending_.erase(std::remove(pending_.begin(), pending_.end(), w), pending_.end());
  }

 private:
  // The lock is held only for a few instructions by the player threads, but
  // those run at a lower priority: one that lost the processor while holding
  // it must not hold up the GUI thread, which tries again a moment later.
  void Run() {
    if (!m_.try_lock()) {
      QTimer::singleShot(1, Qt::PreciseTimer, QCoreApplication::instance(), [this] { Run(); });
      return;
    }
    running_.swap(pending_);
    scheduled_ = false;
    m_.unlock();
    for (QWidget* w : running_) w->update();
    running_.clear();
  }

  std::mutex m_;
  std::vector<QWidget*> pending_;
  std::vector<QWidget*> running_;  // GUI thread only
  bool scheduled_ = false;
};

PaintBatch& Paints() {
  static PaintBatch batch;
  return batch;
}

}  // namespace

// The video surface of a VideoWidget: frames arrive on player threads, the
// widget paints the newest on the GUI thread.
class VideoWidget::FrameSurface : public VideoSurface {
 public:
  explicit FrameSurface(VideoWidget* w) : widget_(w) {}

  void PushFrame(std::shared_ptr<const VideoFrame> frame) override {
    if (frame) ++received_;
    bool schedule;
    {
      std::lock_guard g(m_);
      newest_.swap(frame);  // the picture it replaces goes after the lock
      schedule = RequestPaint();
    }
    if (schedule) Paints().Schedule();
  }
  void ClientSize(int& width, int& height) const override {
    std::lock_guard g(m_);
    width = visible_ ? width_ : 0;
    height = visible_ ? height_ : 0;
  }
  void Clear() override { PushFrame(nullptr); }
  // The widget shows pictures at its own size: converted to it, they are
  // painted without scaling.
  bool TargetSize(int& width, int& height) const override {
    ClientSize(width, height);
    return true;
  }

  std::shared_ptr<const VideoFrame> Newest() {
    std::lock_guard g(m_);
    paintPending_ = false;
    return newest_;
  }
  std::shared_ptr<const VideoFrame> Peek() const {
    std::lock_guard g(m_);
    return newest_;
  }
  void SetSize(int w, int h) {
    std::lock_guard g(m_);
    width_ = w;
    height_ = h;
  }
  void SetVisible(bool v) {
    std::lock_guard g(m_);
    visible_ = v;
  }
  long Received() const { return received_; }
  void Detach() {
    std::lock_guard g(m_);
    if (widget_) Paints().Remove(widget_);
    widget_ = nullptr;
  }

 private:
  // One repaint asked at a time, however fast frames come; true when the
  // next batch is to be scheduled.
  bool RequestPaint() {
    if (!widget_ || paintPending_) return false;
    paintPending_ = true;
    return Paints().Add(widget_);
  }

  mutable std::mutex m_;
  VideoWidget* widget_;
  std::shared_ptr<const VideoFrame> newest_;
  bool paintPending_ = false;
  bool visible_ = false;
  int width_ = 0;
  int height_ = 0;
  std::atomic<long> received_{0};
};

VideoWidget::VideoWidget(QWidget* parent, MessageHandler handler)
    : QWidget(parent), surfaceImpl_(std::make_shared<FrameSurface>(this)), surface_(surfaceImpl_) {
  setAttribute(Qt::WA_OpaquePaintEvent);
  surfaceImpl_->SetSize(width(), height());
  hwnd_ = CreateQtSink(this, std::move(handler), surface_);
}

VideoWidget::~VideoWidget() {
  // Players may keep the surface: from now on it only stores frames.
  surfaceImpl_->Detach();
  UnregisterSink(hwnd_);
}

std::shared_ptr<const VideoFrame> VideoWidget::NewestFrame() const { return surfaceImpl_->Peek(); }

long VideoWidget::FramesReceived() const { return surfaceImpl_->Received(); }

void VideoWidget::PaintIdle(QPainter& p) { p.fillRect(rect(), Qt::black); }

void VideoWidget::paintEvent(QPaintEvent*) {
  QPainter p(this);
  const std::shared_ptr<const VideoFrame> frame = surfaceImpl_->Newest();
  if (!frame || frame->width <= 0 || frame->height <= 0 ||
      frame->pixels.size() < static_cast<std::size_t>(frame->width) * frame->height * 4) {
    PaintIdle(p);
    PaintOver(p);
    return;
  }
  const QImage image(frame->pixels.data(), frame->width, frame->height, frame->width * 4, QImage::Format_RGB32);
  // Players convert to the surface's size: then the picture is copied as it
  // is; only a frame made before a resize is scaled.
  if (image.size() == size())
    p.drawImage(0, 0, image);
  else
    p.drawImage(rect(), image);
  ++painted_;
  PaintOver(p);
}

void VideoWidget::resizeEvent(QResizeEvent* e) {
  surfaceImpl_->SetSize(width(), height());
  QWidget::resizeEvent(e);
}

void VideoWidget::showEvent(QShowEvent* e) {
  surfaceImpl_->SetVisible(true);
  QWidget::showEvent(e);
}

void VideoWidget::hideEvent(QHideEvent* e) {
  surfaceImpl_->SetVisible(false);
  QWidget::hideEvent(e);
}

}  // namespace compat
