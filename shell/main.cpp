// The program's main block: log the operator in, then show the live preview
// grid. The main window with its device tree, engines and pages is built
// around this grid in later steps.
#include <QApplication>
#include <QMainWindow>

#include "core/Language.h"
#include "core/ParamStore.h"
#include "core/UserRole.h"
#include "live/PreviewFrame.h"
#include "shell/uCPUInfo.h"
#include "shell/unUserLogin.h"

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  QApplication::setApplicationDisplayName(QStringLiteral("Network Video Surveillance Software"));

  TUserMgr users;
  users.Load();
  TfrmUserLogin login(&users, std::string(), LanguageIndex.load());
  if (login.exec() != QDialog::Accepted) return 0;

  QMainWindow window;
  auto* grid = new TPreviewFrame(&window);
  grid->SetChannelCount(ReadParamBool("UseBigChan", false) ? 81 : 64);
  window.setCentralWidget(grid);
  window.resize(1280, 800);
  grid->SetSplitter(ReadParamInt("Splitter", 9));
  window.show();
  SetKeepAwake(false);
  const int result = app.exec();
  SetKeepAwake(true);
  return result;
}
