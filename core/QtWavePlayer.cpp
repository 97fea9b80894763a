#include "core/QtWavePlayer.h"

#include <QAudioDevice>
#include <QMediaDevices>
#include <QMetaObject>
#include <QSoundEffect>
#include <QUrl>

TQtWavePlayer::TQtWavePlayer() : context_(new QObject), sound_(new QSoundEffect(context_)) {}

TQtWavePlayer::~TQtWavePlayer() { delete context_; }

void TQtWavePlayer::Stop() {
  QMetaObject::invokeMethod(context_, [s = sound_] { s->stop(); }, Qt::QueuedConnection);
}

bool TQtWavePlayer::Play(const std::string& fileName, bool loop) {
  if (QMediaDevices::audioOutputs().isEmpty()) return false;
  const QUrl url = QUrl::fromLocalFile(QString::fromStdString(fileName));
  QMetaObject::invokeMethod(
      context_,
      [s = sound_, url, loop] {
        s->setSource(url);
        s->setLoopCount(loop ? QSoundEffect::Infinite : 1);
        s->play();
      },
      Qt::QueuedConnection);
  return true;
}
