#pragma once
// The program's wave player: plays wave files through Qt Multimedia on the
// GUI thread, whichever thread asks. Install it with SetWavePlayer.
#include <QObject>
#include <string>

#include "core/Utilities.h"

class QSoundEffect;

class TQtWavePlayer : public TWavePlayer {
 public:
  // Create on the GUI thread; remove it from SetWavePlayer before it goes.
  TQtWavePlayer();
  ~TQtWavePlayer() override;
  TQtWavePlayer(const TQtWavePlayer&) = delete;
  TQtWavePlayer& operator=(const TQtWavePlayer&) = delete;

  void Stop() override;
  // False, playing nothing, when the machine has no sound output.
  bool Play(const std::string& fileName, bool loop) override;

 private:
  QObject* context_;     // GUI thread; owns the sound
  QSoundEffect* sound_;
};
