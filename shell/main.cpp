// The program's main block: the application object, the start-up splash the
// program shows, then the program's run (shell/Program.h).
#include <QApplication>

#include "components/FlashImage.h"
#include "shell/Main.h"
#include "shell/Program.h"

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  TfrmMain::SplashStay = [](TfrmStartupFlash& splash) { splash.ShowSplash(); };
  return RunProgram();
}
