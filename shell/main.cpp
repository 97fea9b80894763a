// The program's main block: English texts, one running instance per user
// session, then the main window until it closes; a re-login starts the
// program anew once the window has released everything.
#include <QApplication>
#include <QProcess>

#include "core/Language.h"
#include "core/ParamStore.h"
#include "shell/Main.h"

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  // The program always runs in English.
  WriteParamInt("Language", 2);
  LanguageIndex = ReadParamInt("Language", 0);
  QApplication::setApplicationDisplayName(QStringLiteral("Network Video Surveillance Software"));
  // The single-instance test goes here (a first instance is asked to come
  // forward and this one ends).

  bool restart = false;
  int result = 0;
  {
    TfrmMain window;
    if (window.FormCreate()) {
      window.show();
      result = app.exec();
    }
    restart = window.Restart;
  }
  if (restart) QProcess::startDetached(QApplication::applicationFilePath(), {QStringLiteral("/Reload")});
  return result;
}
