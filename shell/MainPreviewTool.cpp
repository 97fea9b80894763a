// The preview tool panel in the main window's left column: the PTZ panel and
// the colour frame work on the camera of the selected preview window, with
// the logged-in operator's rights.
#include <QVBoxLayout>

#include "core/AllDVRMgr.h"
#include "core/NetDVRCore.h"
#include "core/UserRole.h"
#include "core/unDVRDataCore.h"
#include "live/LiveView.h"
#include "live/PreviewFrame.h"
#include "live/unPreviewTool.h"
#include "live/wsSetColor.h"
#include "shell/Main.h"
#include "shell/unUserLogin.h"

namespace {

// The reader when its device is logged in, else nullptr.
TNetDVRDirect* LoggedIn(TNetDVRDirect* reader) {
  // The tests run left to right, so a null reader or one without a DVR is never dereferenced, and
  // callers may use reader->DVR without checking again.
  return reader != nullptr && reader->DVR != nullptr && reader->DVR->Active.load() ? reader : nullptr;
}

}  // namespace

// Must run before ApplyVideoColor and RefreshVideoColor, which use PreviewTool without a null
// check.
void TfrmMain::CreatePreviewTool() {
  TfrmPreviewTool::THost host;
  host.GetCurrentDirect = [this] { return GetCurrentDirect(); };
  // CurrentUser is read at each call, so the answer follows whoever is logged in then; no user or
  // no role means no right.
  host.HasRight = [](int group, int bit) {
    TRole* role = CurrentUser != nullptr ? CurrentUser->Role : nullptr;
    return role != nullptr && role->HasRight(group, bit);
  };
  host.FindDVR = [this](const std::string& h, WORD port) { return DVRMgr ? DVRMgr->FindDVR(h, port) : nullptr; };
  PreviewTool = new TfrmPreviewTool(std::move(host), pnLeftToolBar);
  PreviewTool->setFixedHeight(262);
  pnLeftToolBar->layout()->addWidget(PreviewTool);
  PreviewTool->ColorFrame()->OnColorChange = [this](QObject*, bool all) { ApplyVideoColor(all); };
  PreviewTool->OnColorPage = [this](QObject*) { RefreshVideoColor(); };
}

// Sends the panel's four values to the selected window's channel, or with allWindows to the
// channel of each window whose device is logged in; the others are skipped silently.
void TfrmMain::ApplyVideoColor(bool allWindows) {
  const TfrmSetColor* panel = PreviewTool->ColorFrame();
  auto apply = [panel](TNetDVRDirect* reader) {
    reader->DVR->SetVideoColor(reader->Channel, panel->GetBrightness(), panel->GetContrast(),
                               panel->GetSaturation(), panel->GetHue());
  };
  if (!allWindows) {
    if (TNetDVRDirect* reader = LoggedIn(GetCurrentDirect())) apply(reader);
    return;
  }
  for (const TWindowEntry& w : Windows) {
    if (TNetDVRDirect* reader = LoggedIn(TLiveView::ReaderOf(w.Window))) apply(reader);
  }
}

// The opposite direction to ApplyVideoColor: the device's values go into the panel, and only while
// the colour page is active.
void TfrmMain::RefreshVideoColor() {
  TNetDVRDirect* reader = LoggedIn(GetCurrentDirect());
  if (reader == nullptr || !PreviewTool->IsColorPageActive()) return;
  int brightness = 0, contrast = 0, saturation = 0, hue = 0;
  // When the read fails, the panel keeps its values instead of showing the zeros set above.
  if (!reader->DVR->GetVideoColor(reader->Channel, brightness, contrast, saturation, hue)) return;
  TfrmSetColor* panel = PreviewTool->ColorFrame();
  panel->SetBrightness(brightness);
  panel->SetContrast(contrast);
  panel->SetSaturation(saturation);
  panel->SetHue(hue);
}
