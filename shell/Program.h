#pragma once
// The program's run from its main block: English texts, one running program
// per data folder, the sound output and the wave player, then the main window
// until it closes (or a signal to end closes it as its close command does);
// a re-login starts the program anew once the window has released everything.
#include <functional>
#include <memory>

namespace compat {
class AudioOutput;
}
class TfrmMain;
class TSingleInstance;

struct TProgramHooks {
  // Where the program's sound goes; none: the sound card through Qt Multimedia.
  std::shared_ptr<compat::AudioOutput> Sound;
  // Run once, from the event loop, after the main window was built and shown.
  std::function<void(TfrmMain&)> Started;
  // Starts the program anew after a re-login, given the guard to let go of;
  // none: the program file again with "/Reload".
  std::function<void(TSingleInstance&)> Restart;
};

// Needs the QApplication. Answers the program's exit code.
int RunProgram(const TProgramHooks& hooks = {});
