#pragma once
// The processor usage and memory load the status line shows every second,
// and the keep-awake request the program holds while it runs: read from
// /proc, and a screen-saver inhibit on the session bus.
#include <cstdint>
#include <functional>
#include <stdexcept>
#include <string>

// A failure of the processor sampling; the status timer ignores it.
class ECPUInfoError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Takes one sample of every processor instance (the whole machine first,
// then each processor); raises ECPUInfoError on failure.
void CollectCPUData();
// The busy fraction, 0..1, averaged over every instance between the last two
// samples; takes a sample first when there is none. Raises "CPU index out of
// bounds" for an index outside 0..instance count - 1.
double GetCPUUsage(int index);
void ReleaseCPUData();
// Where the samples are read; /proc/stat unless a test says otherwise.
void SetCPUStatSource(std::function<std::string()> read);

struct TMemoryStatus {
  std::uint64_t TotalMB = 0;
  int LoadPercent = 0;  // the part of memory in use
};
// From /proc/meminfo (or the text given); false when it cannot be read.
bool GetMemoryStatus(TMemoryStatus& status);
bool ParseMemInfo(const std::string& text, TMemoryStatus& status);

// release false: the session keeps the display awake and the screen saver
// off while the program runs; true: the request is dropped. Both may be
// called repeatedly; only the first of each changes anything.
void SetKeepAwake(bool release);
// Switches the screen saver off for as long as the program keeps awake.
void DisableScreenSaver();
// Whether the program holds the request now.
bool KeepingAwake();
