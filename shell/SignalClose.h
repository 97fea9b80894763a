#pragma once
// The signals that ask a program to end (SIGTERM from the session or the
// system going down, SIGINT from a terminal, SIGHUP when the terminal goes)
// end this one as its own close command does: logs written, the desktop
// saved, recordings ended. The handlers only put the signal's number into a
// pipe; the window thread reads it from there and calls OnSignal, where the
// program may do whatever closing takes.
#include <QObject>
#include <functional>
#include <string>

#include <signal.h>

class QSocketNotifier;

class TSignalClose : public QObject {
 public:
  // Takes SIGTERM, SIGINT and SIGHUP, for one object at a time; make it on
  // the window thread.
  TSignalClose();
  // The signals' handlers go back to what they were.
  ~TSignalClose() override;
  TSignalClose(const TSignalClose&) = delete;
  TSignalClose& operator=(const TSignalClose&) = delete;

  // Whether a signal to end came, heard or not yet.
  bool Requested() const;

  // While the program starts, a signal to end it ends it at once, as if it
  // had no handler: nothing of the window can close it yet, and a step of
  // the start may hold the window thread for long. Off at construction.
  void SetStarting(bool starting);

  // Runs on the window thread for every signal that came.
  std::function<void(int signal)> OnSignal;

  // While one lives, a signal to end that comes during the start is heard
  // as at any other time, from the window thread: for a box, dialog or
  // splash of the start that waits with its events flowing, which OnSignal
  // can end (or after which the start looks at EndRequested). Make it on
  // the window thread, around that wait only; what names the wait in the
  // debug output, at its start and at its end.
  class TWaiting {
   public:
    explicit TWaiting(const char* what);
    ~TWaiting();
    TWaiting(const TWaiting&) = delete;
    TWaiting& operator=(const TWaiting&) = delete;

   private:
    const char* what_;
    bool starting_;
  };
  // Whether a signal to end came to the object that takes them (false when
  // none does).
  static bool EndRequested();

 private:
  void Read();

  QSocketNotifier* notifier_ = nullptr;
  bool heard_ = false;
  struct sigaction previous_[3] = {};
};
