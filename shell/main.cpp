// The program's main block: the application object, the start-up splash the
// program shows, then the program's run (shell/Program.h).
#include <QApplication>

#include "compat/paths.h"
#include "components/FlashImage.h"
#include "shell/Main.h"
#include "shell/Program.h"

int main(int argc, char** argv) {
  // Before anything reads it, and before any thread runs: the home the
  // program was started on, whatever folder it works in later.
  compat::MakeAppPathAbsolute();
  QApplication app(argc, argv);
  TfrmMain::SplashStay = [](TfrmStartupFlash& splash) { splash.ShowSplash(); };
  return RunProgram();
}
