#include "shell/SingleInstance.h"

#include <QCryptographicHash>
#include <QDir>
#include <QLocalServer>
#include <QLocalSocket>
#include <QProcess>
#include <QStandardPaths>

namespace {

// The user's runtime folder (private to the user's session), else the home folder.
QString DefaultFolder() {
  QString dir = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
  if (dir.isEmpty()) dir = QDir::homePath();
  return dir;
}

constexpr char kComeForward[] = "activate\n";
constexpr qsizetype kMaxSocketPath = 100;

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

bool TSingleInstance::Acquire() {
  if (held_) return true;
  lock_ = std::make_unique<QLockFile>(lockPath_);
  // A lock whose owning process is gone is stale and removed by tryLock; no
  // age limit, since a live owner may hold it for days.
  lock_->setStaleLockTime(0);
  if (!lock_->tryLock(0)) {
    // Only a lock that another start holds means that start runs.
    folderRefused_ = lock_->error() != QLockFile::LockFailedError;
    lock_.reset();
    if (!folderRefused_) AskFirstToComeForward();
    return false;
  }
  folderRefused_ = false;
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
  if (lock_) {
    lock_->unlock();
    lock_.reset();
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
