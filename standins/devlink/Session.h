#pragma once
// One login of a device library stand-in: a session with the device that
// the library brings back by itself when the device goes away, once a second
// until the device answers again or the login is ended.
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "standins/devlink/Link.h"

namespace devlink {

class Session : public std::enable_shared_from_this<Session> {
 public:
  struct Handlers {
    // Events of the current connection, on its reader thread.
    Link::EventFn onEvent;
    // The device went away; reconnecting starts right after.
    std::function<void()> onLost;
    // After a reconnection, on the reconnecting thread: bring the login's
    // streams and alarm channel back over link; false when the device is
    // gone again (the next attempt follows).
    std::function<bool(Link& link)> restore;
  };
  struct Login {
    std::string host;
    std::uint16_t port = 0;
    std::uint16_t family = 0;
    std::string user, password;
    int connectMs = 3000;
  };

  Session(Login login, Handlers handlers);
  ~Session();
  Session(const Session&) = delete;
  Session& operator=(const Session&) = delete;

  // Connects, greets and logs in; answers a Status, info the device's description.
  std::uint32_t Connect(DeviceInfo* info);
  // The connection of the moment; nullptr before the first Connect.
  std::shared_ptr<Link> Current();
  bool Alive();
  // Ends the session for good: no reconnection after this.
  void End();

 private:
  void OnClosed();
  void ReconnectLoop();
  const Login login_;
  const Handlers handlers_;
  std::mutex m_;  // guards everything below
  std::shared_ptr<Link> link_;
  std::condition_variable wake_;
  std::thread reconnector_;
  bool ended_ = false;
  bool restored_ = false;  // the last reconnection worker has finished its work
};

}  // namespace devlink
