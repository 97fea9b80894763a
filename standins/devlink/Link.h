#pragma once
// The client side of one session with an emulated device: one TCP
// connection, requests answered by replies, and events (stream data, talk
// audio, alarms) delivered on the link's own reader thread.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "standins/devlink/Wire.h"

namespace devlink {

class Link {
 public:
  using EventFn = std::function<void(const FrameHeader&, const std::uint8_t*, std::size_t)>;
  // Called once on the reader thread when the peer drops the connection or
  // sends something malformed; never after Close.
  using ClosedFn = std::function<void()>;

  Link(EventFn onEvent, ClosedFn onClosed);
  ~Link();
  Link(const Link&) = delete;
  Link& operator=(const Link&) = delete;

  // Connects to host:port (loopback only) and greets the device as family.
  // Answers a Status.
  std::uint32_t Connect(const std::string& host, std::uint16_t port, std::uint16_t family,
                        int timeoutMs);
  // Sends a request and waits for its reply. Answers the reply's status (or
  // a link failure); reply gets the payload after the status word.
  std::uint32_t Request(std::uint16_t type, const Writer& payload, std::vector<std::uint8_t>* reply,
                        int timeoutMs = 5000);
  std::uint32_t Request(std::uint16_t type, const Writer& payload) {
    return Request(type, payload, nullptr);
  }
  // Sends a frame that expects no reply.
  bool Post(std::uint16_t type, std::uint32_t tag, const void* data, std::size_t n);
  // Ends the session without calling the closed handler. Safe from the
  // reader thread (a handler may close its own link).
  void Close();
  bool Alive() const;
  void SetSession(std::uint32_t session);
  std::uint32_t Session() const;

  struct State;  // shared with the reader thread, which may outlive a Close

 private:
  std::shared_ptr<State> s_;
};

}  // namespace devlink
