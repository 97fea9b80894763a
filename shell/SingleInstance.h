#pragma once
// One running program per folder (the program's data folder). The first
// start holds a lock file there (an advisory lock on it, which the system
// lets go of when the process ends, however it ends) and listens on a local
// socket; a later start finds the lock held, asks the first through the
// socket to come forward, and is told to end. A lock file nobody holds is
// left by a start that is gone, whatever it holds (nothing, after a power
// cut; anything at all): it is taken over.
#include <QString>
#include <functional>
#include <memory>
#include <string>

class QLocalServer;

class TSingleInstance {
 public:
  // name tells guards of different programs (or tests) apart; folder is where
  // the lock file and the socket lie (empty: the user's runtime folder, else
  // the home folder); a socket path too long for the system lies in the
  // temp folder instead.
  explicit TSingleInstance(const QString& name = QStringLiteral("vistamon"), const QString& folder = QString());
  ~TSingleInstance();
  TSingleInstance(const TSingleInstance&) = delete;
  TSingleInstance& operator=(const TSingleInstance&) = delete;

  // Takes the guard. False when another running start holds it: that start
  // has then been asked to come forward. A lock left by a start that is gone
  // is taken over; anything else in its place (a folder) is set aside.
  bool Acquire();
  // After a failed Acquire: true when no other start holds the guard but
  // the lock file could not be made at all (a read-only or full folder).
  bool FolderRefused() const { return folderRefused_; }
  // After a failed Acquire: why a lock file that nobody holds could not be
  // taken over or set aside ("" when that was not what failed).
  const std::string& StaleLockFault() const { return staleFault_; }
  // The lock file's path.
  const QString& LockPath() const { return lockPath_; }
  // Drops the lock and stops listening, so that a new process (a restart) can
  // take the guard while this one is still ending. Safe to call twice.
  void Release();
  bool Held() const { return held_; }

  // Run on the GUI thread each time a later start asks this one to come forward.
  std::function<void()> OnActivate;

 private:
  void AskFirstToComeForward();

  // Opens the lock file and takes its lock: the descriptor, -1 when another
  // start holds it or it could not be had (the flags then say why).
  int TakeLock();

  QString key_;
  QString lockPath_;
  int lockFd_ = -1;
  QLocalServer* server_ = nullptr;
  bool held_ = false;
  bool folderRefused_ = false;
  std::string staleFault_;
};

// The single-instance test of a start. True when this start goes on: it now
// holds the guard, or several starts are allowed (oneApp false, the guard is
// then left alone). False when another start holds the guard: that start has
// been asked to come forward and this one must end (or, FolderRefused,
// the folder took no lock file).
bool ClaimSingleInstance(TSingleInstance& guard, bool oneApp);
// Starts program anew with the argument "/Reload" (which nothing reads),
// after letting go of the guard so that the new process can take it.
bool RestartProgram(TSingleInstance& guard, const QString& program);
