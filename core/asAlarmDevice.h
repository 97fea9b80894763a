#pragma once
// What an alarm rule drives besides the main window's actions: its sound.
#include <string>

#include "compat/datetime.h"

class TAlarmDevice {
 public:
  virtual ~TAlarmDevice() = default;
  // Off forgets when the alarm began and when it last came.
  virtual void Start(bool on, int param);

  bool Playing = false;
  TDateTime LastTime = 0;   // the last trigger
  TDateTime StartTime = 0;  // the first trigger of the current sound
};

// Plays a wave file in a loop through the program's sound output.
class TPlayWav : public TAlarmDevice {
 public:
  // Stops every sound.
  ~TPlayWav() override;
  // On: plays FileName in a loop (stopping any sound first); off: stops
  // every sound.
  void Start(bool on, int param) override;

  std::string FileName;
};
