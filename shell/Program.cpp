#include "shell/Program.h"

#include <QApplication>
#include <QTimer>
#include <cstdio>
#include <cstring>

#include "compat/audio.h"
#include "compat/debuglog.h"
#include "compat/paths.h"
#include "compat/qt/qtaudio.h"
#include "core/Language.h"
#include "core/MessageHelpers.h"
#include "core/ParamStore.h"
#include "core/QtWavePlayer.h"
#include "core/Utilities.h"
#include "shell/Main.h"
#include "setup/unLocalCfg.h"
#include "shell/SignalClose.h"
#include "shell/SingleInstance.h"

namespace {

// A start on a home it cannot use ends with this code.
constexpr int kHomeFaultExit = 1;

// The start's end on a home it cannot use: said on standard error and in
// the timed box, as a desktop start has no terminal.
int TellHomeFault(const std::string& fault) {
  const std::string text =
      fault + " " + Translate("Start the program with VISTAMON_HOME set to a folder it can write in.");
  std::fprintf(stderr, "vistamon: %s\n", text.c_str());
  std::fflush(stderr);
  ShowPromptBox(text, 10, 0, 0);
  return kHomeFaultExit;
}

std::string HomeFaultText(const compat::THomeState& state, const std::string& home) {
  const std::string why = std::strerror(state.Error);
  switch (state.Fault) {
    case compat::THomeFault::Missing:
      return FillIn(Translate("The home folder %s does not exist and cannot be made (%s)."), {home, why});
    case compat::THomeFault::NotAFolder:
      return FillIn(Translate("The home folder %s is not a folder."), {home});
    default:
      return FillIn(Translate("The home folder %s cannot be written (%s)."), {home, why});
  }
}

}  // namespace

int RunProgram(const TProgramHooks& hooks) {
  QApplication::setApplicationDisplayName(QStringLiteral("Network Video Surveillance Software"));
  // Nothing is written to a home the start cannot use: it ends saying why,
  // never as if another start held it. A missing home is made, as for a
  // first start.
  std::string home = compat::AppPath();
  if (home.size() > 1) home.pop_back();  // its "/"
  const compat::THomeState state = compat::PrepareAppPath();
  if (state.Fault != compat::THomeFault::None) return TellHomeFault(HomeFaultText(state, home));
  if (state.Made) compat::OutputDebugString("[QZM] Home folder made: " + home);

  // The program always runs in English; written at every start, the second
  // start that ends at once included.
  WriteParamInt("Language", 2);
  LanguageIndex = ReadParamInt("Language", 0);

  // SIGTERM, SIGINT and SIGHUP close the program as its close command
  // does; during the start they end it at once, but for the boxes, the
  // splash and the login that wait with their events flowing: those they
  // close, and the start ends there as after a cancelled login (code 0, the
  // lock removed).
  TSignalClose endSignals;
  endSignals.OnSignal = [](int) { QCoreApplication::exit(0); };

  // Two programs on one data folder would write the same files: the guard
  // lies in the data folder, whoever starts it from wherever.
  TSingleInstance guard(QStringLiteral("vistamon"), QString::fromStdString(home));
  if (!ClaimSingleInstance(guard, RegReadBool("OneApp", true))) {
    // The home checked above may have turned read-only or full since.
    if (guard.FolderRefused())
      return TellHomeFault(FillIn(
          Translate("The home folder %s cannot be written: the lock file %s cannot be made there."),
          {home, "vistamon.lock"}));
    if (!guard.StaleLockFault().empty())
      return TellHomeFault(
          FillIn(Translate("The lock file %s is held by no running start and cannot be removed (%s)."),
                 {guard.LockPath().toStdString(), guard.StaleLockFault()}));
    TSignalClose::TWaiting waiting("the notice of the start in operation");
    ShowPromptBox(Translate("The software has been in operation!"), 5, 0, 0);
    return 0;
  }
  endSignals.SetStarting(true);

  // A configuration imported by the last run takes its place before
  // anything reads it, whole or not at all.
  std::vector<std::string> notApplied;
  TStagedOutcome staged = TStagedOutcome::None;
  std::string stagedNotice;
  const int notInPlace = ApplyStagedConfig(&notApplied, &staged, &stagedNotice);
  std::string stagedText = stagedNotice;
  if (notInPlace > 0) {
    std::string names;
    for (const std::string& n : notApplied) names += "\n" + n;
    const char* text =
        staged == TStagedOutcome::Refused
            ? "The imported configuration was not applied and the one in use is kept, as these items of it cannot "
              "be loaded:"
        : staged == TStagedOutcome::Held
            ? "The configuration in use could not be wholly put back after an import was cut short; the files set "
              "aside stay in temp/previous and the next start tries again. These items could not be put back:"
            : "The imported configuration was not applied and the one in use is kept; the next start tries again. "
              "These items could not be put in place:";
    stagedText += (stagedText.empty() ? "" : "\n\n") + Translate(text) + names;
  }
  if (!stagedText.empty()) {
    TSignalClose::TWaiting waiting("the notice of the imported configuration");
    ShowPromptBox(stagedText, 10, 0, 0);
  }
  if (endSignals.Requested()) return 0;

  // Alarm sounds and camera sound go to the sound card.
  compat::SetAudioOutput(hooks.Sound ? hooks.Sound : std::make_shared<compat::QtAudioOutput>());
  auto wavePlayer = std::make_unique<TQtWavePlayer>();
  SetWavePlayer(wavePlayer.get());

  bool restart = false;
  int result = 0;
  {
    TfrmMain window;
    // A later start asks this one to come forward.
    guard.OnActivate = [&window] { window.dfds1Click(); };
    endSignals.OnSignal = [&window](int) { window.CloseWithoutAsking(); };
    const bool started = window.FormCreate();
    endSignals.SetStarting(false);
    if (started && !endSignals.Requested()) {
      // Said only from here on, where an end signal closes the window as
      // its close command does instead of ending the start at once.
      compat::OutputDebugString("[QZM] Start-up done");
      window.show();
      if (hooks.Started) QTimer::singleShot(0, &window, [&window, &hooks] { hooks.Started(window); });
      result = QApplication::exec();
    }
    endSignals.OnSignal = nullptr;
    guard.OnActivate = nullptr;
    restart = window.Restart;
  }
  SetWavePlayer(nullptr);
  wavePlayer.reset();
  compat::SetAudioOutput(nullptr);

  if (restart) {
    if (hooks.Restart)
      hooks.Restart(guard);
    else
      RestartProgram(guard, QApplication::applicationFilePath());
  }
  return result;
}
