/*
 * Runs requests and events over one socket, with a reader thread that sorts the incoming frames.
 * Request registers a Pending under a new tag, sends its frame and sleeps; ReadLoop finds the tag,
 * fills in the answer and wakes it. Frames without the reply flag go to onEvent on the reader
 * thread. State is shared by the Link and the thread, so it outlives a Link closed from within a
 * handler.
 */
#include "standins/devlink/Link.h"

#include <sys/socket.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <map>
#include <mutex>
#include <thread>

#include "standins/devlink/Socket.h"

namespace devlink {

struct Link::State {
  EventFn onEvent;
  ClosedFn onClosed;
  std::mutex m;  // guards fd writes, pending and the flags below
  std::condition_variable cv;
  int fd = -1;
  bool dead = true;
  bool closing = false;
  std::uint32_t session = 0;
  std::uint32_t nextTag = 1;
  struct Pending {
    bool done = false;
    std::uint32_t status = kRecvFailed;
    std::vector<std::uint8_t> payload;
  };
  // The pointers lead to locals of waiting Request calls, so an entry must be gone before its
  // Request returns.
  std::map<std::uint32_t, Pending*> pending;
  std::mutex sendM;  // one frame at a time on the socket
  std::thread reader;

  // The caller holds m. Waiting requests wake with kRecvFailed instead of sitting out their
  // timeout.
  void FailAll() {
    for (auto& [tag, p] : pending) {
      p->done = true;
      p->status = kRecvFailed;
    }
    pending.clear();
    cv.notify_all();
  }
};

namespace {

void ReadLoop(std::shared_ptr<Link::State> s, int fd) {
  FrameHeader h;
  const std::uint8_t* payload = nullptr;
  FrameReader frames(fd);
  for (;;) {
    if (frames.Next(&h, &payload) != ReadResult::kOk) break;
    if (h.flags & kFlagReply) {
      std::lock_guard<std::mutex> lock(s->m);
      auto it = s->pending.find(h.tag);
      if (it == s->pending.end()) continue;  // a reply nobody waits for any more
      Link::State::Pending* p = it->second;
      s->pending.erase(it);
      Reader r(payload, h.size);
      const std::uint32_t status = r.U32();
      p->status = r.ok() ? status : static_cast<std::uint32_t>(kBadData);
      // The first four bytes are the status: a reply of 12 bytes leaves 8 for the caller. One too
      // short for a status reports kBadData and passes on its bytes as they are.
      p->payload.assign(payload + (r.ok() ? 4 : 0), payload + h.size);
      p->done = true;
      s->cv.notify_all();
      continue;
    }
    // Called without m, so the handler may use Post or Close. A Request from here would get no
    // answer before its timeout, since this thread is the one that reads replies.
    if (s->onEvent) s->onEvent(h, payload, h.size);
    // A handler may have closed the link; its socket is gone then.
    std::lock_guard<std::mutex> lock(s->m);
    if (s->closing) return;
  }
  bool notify = false;
  {
    std::lock_guard<std::mutex> lock(s->m);
    // onClosed reports only a connection that ended by itself, not one ended by Close, and it too
    // runs without the lock.
    notify = !s->closing && !s->dead;
    s->dead = true;
    s->FailAll();
  }
  if (notify && s->onClosed) s->onClosed();
}

}  // namespace

Link::Link(EventFn onEvent, ClosedFn onClosed) : s_(std::make_shared<State>()) {
  s_->onEvent = std::move(onEvent);
  s_->onClosed = std::move(onClosed);
}

Link::~Link() { Close(); }

// Drops an earlier connection first. A timeout of 0 or less means 3000 ms, applied to the
// connecting and to the hello separately.
std::uint32_t Link::Connect(const std::string& host, std::uint16_t port, std::uint16_t family,
                            int timeoutMs) {
  Close();
  sockaddr_in addr{};
  if (!ResolveLoopback(host, port, &addr)) return kConnectFailed;
  const int fd = ConnectTo(addr, timeoutMs > 0 ? timeoutMs : 3000);
  if (fd < 0) return kConnectFailed;
  {
    std::lock_guard<std::mutex> lock(s_->m);
    s_->fd = fd;
    s_->dead = false;
    // The Close above set this flag; left on, ReadLoop would stop after the first event.
    s_->closing = false;
    s_->session = 0;
  }
  // The reader must be running before the hello, because it delivers the reply Request waits for.
  s_->reader = std::thread(ReadLoop, s_, fd);
  Writer hello;
  hello.U16(kProtocolVersion).U16(family);
  const std::uint32_t status = Request(kHello, hello, nullptr, timeoutMs > 0 ? timeoutMs : 3000);
  if (status != kOk) Close();
  return status;
}

std::uint32_t Link::Request(std::uint16_t type, const Writer& payload,
                            std::vector<std::uint8_t>* reply, int timeoutMs) {
  State::Pending p;
  FrameHeader h;
  h.type = type;
  h.size = static_cast<std::uint32_t>(payload.Bytes().size());
  int fd;
  {
    std::lock_guard<std::mutex> lock(s_->m);
    if (s_->dead) return kSendFailed;
    fd = s_->fd;
    h.session = s_->session;
    h.tag = s_->nextTag++;
    // When the counter wraps, tag 0 is skipped.
    if (s_->nextTag == 0) s_->nextTag = 1;
    // Registered before sending: a quick reply would otherwise find no entry and be dropped.
    s_->pending[h.tag] = &p;
  }
  bool sent;
  {
    std::lock_guard<std::mutex> lock(s_->sendM);
    sent = SendFrame(fd, h, payload.Bytes().data());
  }
  std::unique_lock<std::mutex> lock(s_->m);
  if (!sent) {
    s_->pending.erase(h.tag);
    return kSendFailed;
  }
  // The predicate covers a reply that came before the wait began as well as spurious wake-ups. On
  // timeout the entry is removed, and ReadLoop ignores the late reply.
  if (!s_->cv.wait_for(lock, std::chrono::milliseconds(timeoutMs), [&] { return p.done; })) {
    s_->pending.erase(h.tag);
    return kTimedOut;
  }
  if (reply != nullptr) *reply = std::move(p.payload);
  return p.status;
}

// Registers nothing and waits for nothing: true means the frame was sent, not that the other side
// handled it.
bool Link::Post(std::uint16_t type, std::uint32_t tag, const void* data, std::size_t n) {
  FrameHeader h;
  h.type = type;
  h.tag = tag;
  h.size = static_cast<std::uint32_t>(n);
  int fd;
  {
    std::lock_guard<std::mutex> lock(s_->m);
    if (s_->dead) return false;
    fd = s_->fd;
    h.session = s_->session;
  }
  std::lock_guard<std::mutex> lock(s_->sendM);
  return SendFrame(fd, h, data);
}

void Link::Close() {
  std::thread reader;
  {
    std::lock_guard<std::mutex> lock(s_->m);
    s_->closing = true;
    // Shutdown wakes a reader blocked on the socket; the descriptor itself is closed only further
    // down, after the join.
    if (s_->fd >= 0) ::shutdown(s_->fd, SHUT_RDWR);
    s_->dead = true;
    s_->FailAll();
    // The thread is moved out so that it can be joined without m, which ReadLoop needs in order to
    // finish.
    reader = std::move(s_->reader);
  }
  if (reader.joinable()) {
    if (reader.get_id() == std::this_thread::get_id())
      reader.detach();  // the loop ends by itself once this handler returns
    else
      reader.join();
  }
  std::lock_guard<std::mutex> lock(s_->m);
  CloseSocket(s_->fd);
  s_->fd = -1;
}

bool Link::Alive() const {
  std::lock_guard<std::mutex> lock(s_->m);
  return !s_->dead;
}

// Goes into the header of the requests and posts that follow; Connect sets it back to 0.
void Link::SetSession(std::uint32_t session) {
  std::lock_guard<std::mutex> lock(s_->m);
  s_->session = session;
}

std::uint32_t Link::Session() const {
  std::lock_guard<std::mutex> lock(s_->m);
  return s_->session;
}

}  // namespace devlink
