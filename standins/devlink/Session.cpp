/*
 * Logs in to a device over a link and replaces that link when it drops. A lost link reaches
 * OnClosed, which starts a worker that repeats Connect and the restore handler until both succeed
 * or End is called. The mutex guards the current link, the worker and the flags these threads
 * share. A shared_ptr must own the object, since the callbacks and the worker take their
 * references from it.
 */
#include "standins/devlink/Session.h"

#include <chrono>

namespace devlink {

Session::Session(Login login, Handlers handlers)
    : login_(std::move(login)), handlers_(std::move(handlers)) {}

Session::~Session() { End(); }

std::uint32_t Session::Connect(DeviceInfo* info) {
  // The callbacks hold the session weakly, so the link it owns cannot keep it alive.
  std::weak_ptr<Session> weak = weak_from_this();
  auto fresh = std::make_shared<Link>(
      [weak](const FrameHeader& h, const std::uint8_t* d, std::size_t n) {
        if (auto s = weak.lock())
          if (s->handlers_.onEvent) s->handlers_.onEvent(h, d, n);
      },
      [weak] {
        if (auto s = weak.lock()) s->OnClosed();
      });
  std::uint32_t status = fresh->Connect(login_.host, login_.port, login_.family, login_.connectMs);
  if (status != kOk) return status;
  Writer w;
  w.Str(login_.user).Str(login_.password);
  std::vector<std::uint8_t> reply;
  status = fresh->Request(kLogin, w, &reply);
  Reader r(reply);
  const std::uint32_t session = r.U32();
  DeviceInfo got;
  if (status == kOk && !DeviceInfo::Read(r, &got)) status = kBadData;
  if (status != kOk) {
    fresh->Close();
    return status;
  }
  fresh->SetSession(session);
  // ended_ is tested under the lock that publishes link_, so a login finishing during End is
  // closed here and not installed afterwards.
  std::lock_guard<std::mutex> lock(m_);
  if (ended_) {
    fresh->Close();
    return kNoSession;
  }
  if (info != nullptr) *info = got;
  link_ = std::move(fresh);
  return kOk;
}

std::shared_ptr<Link> Session::Current() {
  std::lock_guard<std::mutex> lock(m_);
  return link_;
}

bool Session::Alive() {
  auto link = Current();
  return link && link->Alive();
}

void Session::OnClosed() {
  if (handlers_.onLost) handlers_.onLost();
  std::thread finished;
  {
    std::lock_guard<std::mutex> lock(m_);
    if (ended_ || reconnector_.joinable()) {
      // A worker that is still trying keeps trying; one that succeeded and
      // lost the session again is finished and is replaced.
      if (ended_ || !restored_) return;
      // Assigning over a joinable std::thread terminates the program, so the old worker is moved
      // out first.
      finished = std::move(reconnector_);
    }
    restored_ = false;
    reconnector_ = std::thread([self = shared_from_this()] { self->ReconnectLoop(); });
  }
  // It returned once it had restored the session: joining only waits for it to exit.
  if (finished.joinable()) finished.join();
}

void Session::End() {
  std::thread worker;
  std::shared_ptr<Link> last;
  {
    std::lock_guard<std::mutex> lock(m_);
    ended_ = true;
    // Moved out so that the join happens without the mutex, which the worker needs to see ended_.
    worker = std::move(reconnector_);
    last = link_;
    wake_.notify_all();
  }
  if (worker.joinable()) {
    // The worker's reference can be the last one, which runs the destructor on that thread, and a
    // thread cannot join itself.
    if (worker.get_id() == std::this_thread::get_id())
      worker.detach();
    else
      worker.join();
  }
  if (last) last->Close();
}

void Session::ReconnectLoop() {
  for (;;) {
    {
      std::unique_lock<std::mutex> lock(m_);
      wake_.wait_for(lock, std::chrono::seconds(1), [&] { return ended_; });
      if (ended_) return;
    }
    DeviceInfo info;
    if (Connect(&info) == kOk) {
      auto link = Current();
      if (link && (!handlers_.restore || handlers_.restore(*link))) {
        std::lock_guard<std::mutex> lock(m_);
        restored_ = true;
        return;
      }
    }
  }
}

}  // namespace devlink
