#pragma once
// Window messages without windows. A window handle (HWND) names a message
// sink registered here; PostMessage queues to the sink's thread, SendMessage
// runs the handler on the sink's thread and waits for its result (directly
// when already on that thread). Handles are never object addresses: a
// message to a handle whose sink is gone is refused, as to a closed window.
#include <functional>
#include <memory>

#include "compat/wintypes.h"

namespace compat {

class VideoSurface;

class MessageSink {
 public:
  virtual ~MessageSink() = default;
  // Queue the message for the sink's thread. False when it is closing.
  virtual bool Post(UINT msg, WPARAM wParam, LPARAM lParam) = 0;
  // Run the handler on the sink's thread and answer its result.
  virtual LRESULT Send(UINT msg, WPARAM wParam, LPARAM lParam) = 0;
  // The video surface of a window that video plays into, or nullptr.
  virtual std::shared_ptr<VideoSurface> Surface() { return nullptr; }
};

// Registers a sink and answers its new handle (never reused in a run).
HWND RegisterSink(std::shared_ptr<MessageSink> sink);
// After this returns the handle finds nothing; a sink closes itself first so
// that a message already on its way is refused as well.
void UnregisterSink(HWND wnd);
std::shared_ptr<MessageSink> FindSink(HWND wnd);

using MessageHandler = std::function<LRESULT(UINT msg, WPARAM wParam, LPARAM lParam)>;

// Runs a sink's handler (0 without one). An exception it raises is traced
// and answered with 0: it must not unwind into the sender or the pump.
LRESULT CallHandler(const MessageHandler& handler, UINT msg, WPARAM wParam, LPARAM lParam);

// A sink owned by one thread that pumps its queue itself (worker threads,
// tests, libraries without Qt). The owner thread is the creating thread.
class QueueSink : public MessageSink, public std::enable_shared_from_this<QueueSink> {
 public:
  static std::shared_ptr<QueueSink> Create(MessageHandler handler);
  ~QueueSink() override;
  bool Post(UINT msg, WPARAM wParam, LPARAM lParam) override;
  LRESULT Send(UINT msg, WPARAM wParam, LPARAM lParam) override;
  // Handles every queued message and send; answers how many. Owner thread only.
  int Pump();
  // Pumps until pred() is true or ms pass; answers pred().
  bool PumpUntil(const std::function<bool()>& pred, unsigned ms);
  HWND Handle() const { return hwnd_; }
  // Messages and sends waiting for Pump.
  int Queued() const;
  // Refuses further messages, wakes waiting senders with 0, unregisters.
  void Close();

 private:
  explicit QueueSink(MessageHandler handler);
  class Ref;
  struct Impl;
  std::shared_ptr<Impl> impl_;
  MessageHandler handler_;
  HWND hwnd_ = nullptr;
};

// Handles the calling thread's pending window messages, as a library wait
// that keeps the windows responsive does; false once the program is closing
// (the quit message), so the wait can end early. Does nothing and answers
// true until a GUI layer installs its pump, and on threads without windows.
bool ProcessThreadMessages();
// Installed by the GUI layer when its first window is made.
void SetThreadMessagePump(bool (*pump)());

}  // namespace compat

BOOL PostMessage(HWND wnd, UINT msg, WPARAM wParam, LPARAM lParam);
LRESULT SendMessage(HWND wnd, UINT msg, WPARAM wParam, LPARAM lParam);
BOOL IsWindow(HWND wnd);
