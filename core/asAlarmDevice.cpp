#include "core/asAlarmDevice.h"

#include "core/Utilities.h"

void TAlarmDevice::Start(bool on, int /*param*/) {
  if (on) return;
  LastTime = 0;
  StartTime = 0;
}

TPlayWav::~TPlayWav() { PlayWave("", true, false); }

void TPlayWav::Start(bool on, int param) {
  TAlarmDevice::Start(on, param);
  // A missing file plays nothing; the rule still counts as sounding, so its
  // hold time ends it as usual.
  if (on) PlayWave(FileName, false, true);
  else PlayWave("", true, false);
  Playing = on;
}
