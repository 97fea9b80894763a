#include "shell/SignalClose.h"

#include <fcntl.h>
#include <unistd.h>

#include <QSocketNotifier>
#include <atomic>
#include <cerrno>
#include <string>

#include "compat/debuglog.h"

namespace {

constexpr int kSignals[] = {SIGTERM, SIGINT, SIGHUP};

// The pipe's ends, read by the handler: only what a signal handler may touch.
int g_pipe[2] = {-1, -1};
std::atomic<bool> g_requested{false};
std::atomic<bool> g_starting{false};
static_assert(std::atomic<bool>::is_always_lock_free);

void OnEndSignal(int signal) {
  if (g_starting) {
    // The signal is held while its handler runs: raised again with its
    // default action, it ends the process as soon as the handler returns.
    struct sigaction end = {};
    end.sa_handler = SIG_DFL;
    sigemptyset(&end.sa_mask);
    sigaction(signal, &end, nullptr);
    raise(signal);
    return;
  }
  const int saved = errno;
  g_requested = true;
  const unsigned char number = static_cast<unsigned char>(signal);
  // a full pipe already holds a request to end: this one may go
  [[maybe_unused]] const ssize_t written = ::write(g_pipe[1], &number, 1);
  errno = saved;
}

}  // namespace

TSignalClose::TSignalClose() {
  g_requested = false;
  g_starting = false;
  if (::pipe2(g_pipe, O_CLOEXEC | O_NONBLOCK) != 0) return;
  notifier_ = new QSocketNotifier(g_pipe[0], QSocketNotifier::Read, this);
  connect(notifier_, &QSocketNotifier::activated, this, [this] { Read(); });
  struct sigaction action = {};
  action.sa_handler = &OnEndSignal;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESTART;
  for (int i = 0; i < 3; ++i) sigaction(kSignals[i], &action, &previous_[i]);
}

TSignalClose::~TSignalClose() {
  g_starting = false;
  g_requested = false;
  if (g_pipe[0] < 0) return;
  for (int i = 0; i < 3; ++i) sigaction(kSignals[i], &previous_[i], nullptr);
  delete notifier_;
  ::close(g_pipe[0]);
  ::close(g_pipe[1]);
  g_pipe[0] = g_pipe[1] = -1;
}

bool TSignalClose::Requested() const { return heard_ || g_requested; }

void TSignalClose::SetStarting(bool starting) { g_starting = starting; }

bool TSignalClose::EndRequested() { return g_requested; }

TSignalClose::TWaiting::TWaiting(const char* what) : what_(what), starting_(g_starting.exchange(false)) {
  compat::OutputDebugString(std::string("[QZM] The start waits for the operator: ") + what);
}

TSignalClose::TWaiting::~TWaiting() {
  compat::OutputDebugString(std::string("[QZM] The start waits no more: ") + what_);
  g_starting = starting_;
}

void TSignalClose::Read() {
  unsigned char number = 0;
  while (::read(g_pipe[0], &number, 1) == 1) {
    heard_ = true;
    if (OnSignal) OnSignal(number);
  }
}
