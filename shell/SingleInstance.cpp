#include "shell/SingleInstance.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QLocalServer>
#include <QLocalSocket>
#include <QProcess>
#include <QStandardPaths>
#include <QSysInfo>
#include <cerrno>
#include <cstring>

#include "compat/damagedfile.h"
#include "compat/debuglog.h"

namespace {

// The user's runtime folder (private to the user's session), else the home folder.
QString DefaultFolder() {
  QString dir = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
  if (dir.isEmpty()) dir = QDir::homePath();
  return dir;
}

constexpr char kComeForward[] = "activate\n";
constexpr qsizetype kMaxSocketPath = 100;
// Rounds of looking at the lock file while other starts remove it or set
// it aside between the steps.
constexpr int kLockRounds = 8;

bool SameFile(const struct stat& a, const struct stat& b) { return a.st_dev == b.st_dev && a.st_ino == b.st_ino; }

// What the lock file holds for whoever looks (the first line is the pid).
QByteArray LockContents() {
  return QByteArray::number(static_cast<qint64>(::getpid())) + '\n' +
         QCoreApplication::applicationName().toUtf8() + '\n' + QSysInfo::machineHostName().toUtf8() + '\n';
}

}  // namespace

TSingleInstance::TSingleInstance(const QString& name, const QString& folder) {
  const QString dir = QDir(folder.isEmpty() ? DefaultFolder() : folder).absolutePath();
  lockPath_ = QDir(dir).filePath(name + QStringLiteral(".lock"));
  // The socket lies beside the lock, so that whoever reaches the lock
  // reaches the start that holds it.
  key_ = QDir(dir).filePath(name + QStringLiteral(".sock"));
  // A socket's path holds about a hundred bytes: the socket of a deeper
  // folder lies in the temp folder, named after the folder.
  if (key_.toLocal8Bit().size() >= kMaxSocketPath) {
    const QByteArray id = QCryptographicHash::hash(dir.toUtf8(), QCryptographicHash::Sha1).toHex().left(16);
    key_ = QDir(QDir::tempPath()).filePath(name + QStringLiteral("-") + QString::fromLatin1(id) + QStringLiteral(".sock"));
  }
}

TSingleInstance::~TSingleInstance() { Release(); }

int TSingleInstance::TakeLock() {
  const QByteArray path = QFile::encodeName(lockPath_);
  const std::string shown = path.toStdString();
  for (int round = 0; round < kLockRounds; ++round) {
    struct stat st;
    const bool there = ::lstat(path.constData(), &st) == 0;
    if (there && !S_ISREG(st.st_mode)) {
      // A folder (or a link, a pipe) is no start's lock: it goes aside.
      std::string keptAs;
      if (!compat::KeepDamagedFile(shown, &keptAs, true)) {
        staleFault_ = "something that is not a file stands in its place and cannot be moved aside";
        return -1;
      }
      compat::OutputDebugString("[QZM] The lock file " + shown + " was not a file; it is kept as " + keptAs);
      continue;
    }
    int fd = ::open(path.constData(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0644);
    if (fd < 0 && there && (errno == EACCES || errno == EPERM)) {
      // A lock file this user cannot write: a start that holds it runs;
      // one nobody holds is removed.
      fd = ::open(path.constData(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
      const bool held = fd >= 0 && ::flock(fd, LOCK_SH | LOCK_NB) != 0 && errno == EWOULDBLOCK;
      if (fd >= 0) ::close(fd);
      if (held) return -1;
      if (::unlink(path.constData()) == 0) continue;
      staleFault_ = std::strerror(errno);
      return -1;
    }
    if (fd < 0) {
      if (errno == ENOENT || errno == ELOOP) continue;  // changed meanwhile
      folderRefused_ = true;
      return -1;
    }
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0 && errno == EWOULDBLOCK) {
      ::close(fd);
      return -1;  // a running start holds it
    }
    // Ours, unless another start removed that file meanwhile.
    struct stat held, now;
    if (::fstat(fd, &held) != 0 || ::stat(path.constData(), &now) != 0 || !SameFile(held, now)) {
      ::close(fd);
      continue;
    }
    if (held.st_size > 0)
      compat::OutputDebugString("[QZM] The lock file " + shown + " was left by a start that is gone; taken over");
    const QByteArray contents = LockContents();
    if (::ftruncate(fd, 0) != 0 ||
        ::pwrite(fd, contents.constData(), contents.size(), 0) != static_cast<ssize_t>(contents.size())) {
      // (a full disk)
      ::unlink(path.constData());
      ::close(fd);
      folderRefused_ = true;
      return -1;
    }
    return fd;
  }
  // Others kept changing it: as if another start held it.
  return -1;
}

bool TSingleInstance::Acquire() {
  if (held_) return true;
  folderRefused_ = false;
  staleFault_.clear();
  lockFd_ = TakeLock();
  if (lockFd_ < 0) {
    // Only a lock that another start holds means that start runs.
    if (!folderRefused_ && staleFault_.empty()) AskFirstToComeForward();
    return false;
  }
  held_ = true;
  // The lock is ours, so a socket of that name is a leftover of a start that died.
  QLocalServer::removeServer(key_);
  server_ = new QLocalServer();
  server_->setSocketOptions(QLocalServer::UserAccessOption);
  if (!server_->listen(key_)) qWarning("single instance: cannot listen on %s", qPrintable(key_));
  QObject::connect(server_, &QLocalServer::newConnection, server_, [this] {
    while (QLocalSocket* peer = server_->nextPendingConnection()) {
      QObject::connect(peer, &QLocalSocket::disconnected, peer, &QObject::deleteLater);
      auto readRequests = [this, peer] {
        while (peer->canReadLine()) {
          if (peer->readLine() == kComeForward && OnActivate) OnActivate();
        }
      };
      QObject::connect(peer, &QLocalSocket::readyRead, peer, readRequests);
      readRequests();  // what arrived before the connection was taken
    }
  });
  return true;
}

void TSingleInstance::Release() {
  if (server_) {
    server_->close();
    delete server_;
    server_ = nullptr;
  }
  if (lockFd_ >= 0) {
    // Removed while still held, and only while it is still this start's.
    const QByteArray path = QFile::encodeName(lockPath_);
    struct stat held, now;
    if (::fstat(lockFd_, &held) == 0 && ::stat(path.constData(), &now) == 0 && SameFile(held, now))
      ::unlink(path.constData());
    ::close(lockFd_);
    lockFd_ = -1;
  }
  held_ = false;
}

void TSingleInstance::AskFirstToComeForward() {
  QLocalSocket socket;
  socket.connectToServer(key_);
  if (!socket.waitForConnected(1000)) return;
  socket.write(kComeForward);
  socket.waitForBytesWritten(1000);
  socket.disconnectFromServer();
  if (socket.state() != QLocalSocket::UnconnectedState) socket.waitForDisconnected(1000);
}

bool ClaimSingleInstance(TSingleInstance& guard, bool oneApp) { return !oneApp || guard.Acquire(); }

bool RestartProgram(TSingleInstance& guard, const QString& program) {
  guard.Release();
  return QProcess::startDetached(program, {QStringLiteral("/Reload")});
}
