#include "compat/messages.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <exception>
#include <map>
#include <mutex>
#include <shared_mutex>
#include <thread>

#include "compat/debuglog.h"

namespace compat {

namespace {

// Handles count up from a base that no pointer of ours can equal, and are
// never handed out twice: a stale handle finds nothing.
struct Registry {
  std::shared_mutex m;
  std::map<std::uintptr_t, std::shared_ptr<MessageSink>> sinks;
  std::uintptr_t next = 0x10000;
};

Registry& Sinks() {
  static Registry r;
  return r;
}

std::uintptr_t Key(HWND wnd) { return reinterpret_cast<std::uintptr_t>(wnd); }

}  // namespace

HWND RegisterSink(std::shared_ptr<MessageSink> sink) {
  if (!sink) return nullptr;
  Registry& r = Sinks();
  std::unique_lock g(r.m);
  r.next += 4;
  r.sinks.emplace(r.next, std::move(sink));
  return reinterpret_cast<HWND>(r.next);
}

void UnregisterSink(HWND wnd) {
  std::shared_ptr<MessageSink> gone;
  {
    Registry& r = Sinks();
    std::unique_lock g(r.m);
    auto it = r.sinks.find(Key(wnd));
    if (it == r.sinks.end()) return;
    gone = std::move(it->second);
    r.sinks.erase(it);
  }
  // gone is released outside the lock: its destructor may unregister others.
}

std::shared_ptr<MessageSink> FindSink(HWND wnd) {
  Registry& r = Sinks();
  std::shared_lock g(r.m);
  auto it = r.sinks.find(Key(wnd));
  return it == r.sinks.end() ? nullptr : it->second;
}


struct QueueSink::Impl {
  struct Pending {
    std::condition_variable cv;
    bool done = false;
    LRESULT result = 0;
  };
  struct Item {
    UINT msg;
    WPARAM wParam;
    LPARAM lParam;
    std::shared_ptr<Pending> reply;  // set for sends
  };
  std::mutex m;
  std::condition_variable cv;  // queue changed (for PumpUntil)
  std::deque<Item> queue;
  bool closed = false;
  std::thread::id owner = std::this_thread::get_id();

  // Queues a send and waits for the owner to handle it. keep (the caller's
  // reference to the sink) is dropped once queued, so that a sink whose owner
  // lets go while a sender waits is still destroyed and wakes the sender.
  LRESULT SendAndWait(UINT msg, WPARAM wParam, LPARAM lParam, std::shared_ptr<QueueSink> keep) {
    auto reply = std::make_shared<Pending>();
    std::unique_lock lk(m);
    if (closed) return 0;
    queue.push_back({msg, wParam, lParam, reply});
    cv.notify_all();
    lk.unlock();
    keep.reset();
    lk.lock();
    reply->cv.wait(lk, [&] { return reply->done; });
    return reply->result;
  }
};

// The registry holds this forwarder rather than the queue sink itself, so
// that dropping the last reference to a QueueSink closes it.
class QueueSink::Ref : public MessageSink {
 public:
  explicit Ref(std::weak_ptr<QueueSink> sink) : sink_(std::move(sink)) {}
  bool Post(UINT msg, WPARAM wParam, LPARAM lParam) override {
    auto s = sink_.lock();
    return s && s->Post(msg, wParam, lParam);
  }
  LRESULT Send(UINT msg, WPARAM wParam, LPARAM lParam) override {
    auto s = sink_.lock();
    if (!s) return 0;
    if (std::this_thread::get_id() == s->impl_->owner) return s->Send(msg, wParam, lParam);
    std::shared_ptr<Impl> impl = s->impl_;
    return impl->SendAndWait(msg, wParam, lParam, std::move(s));
  }

 private:
  std::weak_ptr<QueueSink> sink_;
};

LRESULT CallHandler(const MessageHandler& handler, UINT msg, WPARAM wParam, LPARAM lParam) {
  if (!handler) return 0;
  try {
    return handler(msg, wParam, lParam);
  } catch (const std::exception& e) {
    OutputDebugString(std::string("message handler raised: ") + e.what());
  } catch (...) {
    OutputDebugString("message handler raised an exception");
  }
  return 0;
}

QueueSink::QueueSink(MessageHandler handler) : impl_(std::make_shared<Impl>()), handler_(std::move(handler)) {}

std::shared_ptr<QueueSink> QueueSink::Create(MessageHandler handler) {
  std::shared_ptr<QueueSink> sink(new QueueSink(std::move(handler)));
  sink->hwnd_ = RegisterSink(std::make_shared<Ref>(sink));
  return sink;
}

QueueSink::~QueueSink() { Close(); }

bool QueueSink::Post(UINT msg, WPARAM wParam, LPARAM lParam) {
  {
    std::lock_guard g(impl_->m);
    if (impl_->closed) return false;
    impl_->queue.push_back({msg, wParam, lParam, nullptr});
  }
  impl_->cv.notify_all();
  return true;
}

LRESULT QueueSink::Send(UINT msg, WPARAM wParam, LPARAM lParam) {
  if (std::this_thread::get_id() == impl_->owner) {
    {
      std::lock_guard g(impl_->m);
      if (impl_->closed) return 0;
    }
    return CallHandler(handler_, msg, wParam, lParam);
  }
  return impl_->SendAndWait(msg, wParam, lParam, nullptr);
}

int QueueSink::Pump() {
  if (std::this_thread::get_id() != impl_->owner) return 0;
  std::deque<Impl::Item> batch;
  {
    std::lock_guard g(impl_->m);
    if (impl_->closed) return 0;
    batch.swap(impl_->queue);
  }
  int handled = 0;
  for (auto& item : batch) {
    const LRESULT result = CallHandler(handler_, item.msg, item.wParam, item.lParam);
    ++handled;
    if (item.reply) {
      std::lock_guard g(impl_->m);
      item.reply->result = result;
      item.reply->done = true;
      item.reply->cv.notify_all();
    }
  }
  return handled;
}

bool QueueSink::PumpUntil(const std::function<bool()>& pred, unsigned ms) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
  for (;;) {
    Pump();
    if (pred()) return true;
    std::unique_lock lk(impl_->m);
    if (std::chrono::steady_clock::now() >= deadline) break;
    // Short slices: pred may turn true without any message arriving.
    impl_->cv.wait_until(lk, std::min(deadline, std::chrono::steady_clock::now() + std::chrono::milliseconds(5)),
                         [&] { return !impl_->queue.empty() || impl_->closed; });
  }
  Pump();
  return pred();
}

int QueueSink::Queued() const {
  std::lock_guard g(impl_->m);
  return static_cast<int>(impl_->queue.size());
}

void QueueSink::Close() {
  std::deque<Impl::Item> dropped;
  {
    std::lock_guard g(impl_->m);
    if (impl_->closed) return;
    impl_->closed = true;
    dropped.swap(impl_->queue);
    // Waiting senders get 0, as from a window that was destroyed.
    for (auto& item : dropped)
      if (item.reply) {
        item.reply->done = true;
        item.reply->cv.notify_all();
      }
  }
  impl_->cv.notify_all();
  UnregisterSink(hwnd_);
}

namespace {
std::atomic<bool (*)()> threadPump{nullptr};
}  // namespace

bool ProcessThreadMessages() {
  auto pump = threadPump.load();
  return pump == nullptr || pump();
}

void SetThreadMessagePump(bool (*pump)()) { threadPump = pump; }

}  // namespace compat

BOOL PostMessage(HWND wnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  // Outside the registry lock: a post may drop the last reference to a sink,
  // whose destructor unregisters it. Sinks refuse messages once closed.
  auto sink = compat::FindSink(wnd);
  return sink && sink->Post(msg, wParam, lParam) ? TRUE : FALSE;
}

LRESULT SendMessage(HWND wnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  auto sink = compat::FindSink(wnd);
  return sink ? sink->Send(msg, wParam, lParam) : 0;
}

BOOL IsWindow(HWND wnd) { return compat::FindSink(wnd) ? TRUE : FALSE; }
