// The program's main block: English texts, one running instance per user
// session, then the main window until it closes; a re-login starts the
// program anew once the window has released everything.
#include <QApplication>

#include "components/FlashImage.h"
#include "core/Language.h"
#include "core/MessageHelpers.h"
#include "core/ParamStore.h"
#include "shell/Main.h"
#include "shell/SignalClose.h"
#include "shell/SingleInstance.h"

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  // The program always runs in English.
  WriteParamInt("Language", 2);
  LanguageIndex = ReadParamInt("Language", 0);
  QApplication::setApplicationDisplayName(QStringLiteral("Network Video Surveillance Software"));

  TSingleInstance guard;
  if (!ClaimSingleInstance(guard, RegReadBool("OneApp", true))) {
    ShowPromptBox(Translate("The software has been in operation!"), 5, 0, 0);
    return 0;
  }

  TfrmMain::SplashStay = [](TfrmStartupFlash& splash) { splash.ShowSplash(); };
  bool restart = false;
  int result = 0;
  TSignalClose endSignals;
  {
    TfrmMain window;
    // A later start asks this one to come forward.
    guard.OnActivate = [&window] { window.dfds1Click(); };
    // SIGTERM, SIGINT and SIGHUP close the program as its close command does.
    endSignals.OnSignal = [&window](int) { window.CloseWithoutAsking(); };
    if (window.FormCreate() && !endSignals.Requested()) {
      window.show();
      result = app.exec();
    }
    endSignals.OnSignal = nullptr;
    guard.OnActivate = nullptr;
    restart = window.Restart;
  }
  if (restart) RestartProgram(guard, QApplication::applicationFilePath());
  return result;
}
