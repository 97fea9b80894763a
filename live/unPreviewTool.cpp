/*
 * Hosts the PTZ and colour pages and turns what the PTZ panel reports into requests to the
 * selected camera. The constructor wires the panel's callbacks to the methods here, and a handler
 * that needs the camera asks host_ for the current reader at that moment, so a change of window
 * takes effect with the next event. Movement goes out through the reader, while mirror, quality,
 * speed and IR settings are request and answer pairs run by Exchange. Preset names live in an XML
 * file reached through ptzfile, and cruise tracks come from TCruiseMgr.
 */
#include "live/unPreviewTool.h"

#include <QCursor>
#include <QPainter>
#include <QStackedWidget>
#include <QVBoxLayout>
#include <array>
#include <cstring>

#include "compat/xml.h"
#include "components/QyStdCtrls.h"
#include "core/DataFile.h"
#include "core/Language.h"
#include "core/MessageHelpers.h"
#include "core/NetDVRCore.h"
#include "core/unDVRDataCore.h"
#include "live/PTZFrame_RZN.h"
#include "live/unPTZCore.h"
#include "live/unPrePoint.h"
#include "live/wsPTZCruiseMgr.h"
#include "live/wsSetColor.h"

namespace {

constexpr const char* kPresetComment = "Pay attention to, can not modify the contents!";

// The IO-control messages of the live tools (requests; each answer is the
// request plus one).
enum : int {
  kQualitySet = 800,
  kQualityGet = 802,
  kMirrorSet = 880,
  kMirrorGet = 882,
  kPatrolStart = 1536,
  kPatrolStop = 1537,
  kIRGet = 16398,
  kIRSet = 16400,
  kPtzParamSet = 32784,
  kPtzParamGet = 32786,
};

using TBlock8 = std::array<BYTE, 8>;

// Builds a signed value from four bytes, lowest first: 2C 01 00 00 gives 300 and FF FF FF FF gives
// -1. The top byte is widened to unsigned before its shift, since a set high bit would not fit
// into a signed int.
std::int32_t Le32(const BYTE* b) {
  return static_cast<std::int32_t>(b[0] | (b[1] << 8) | (b[2] << 16) | (std::uint32_t(b[3]) << 24));
}
void Put32(BYTE* b, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) b[i] = static_cast<BYTE>(v >> (8 * i));
}

// A request whose first 32 bits name the channel, with an optional byte 4.
TBlock8 ChannelRequest(int channel, int byte4 = 0) {
  TBlock8 r{};
  Put32(r.data(), static_cast<std::uint32_t>(channel));
  r[4] = static_cast<BYTE>(byte4);
  return r;
}

// Sends request and waits for the answer into a zeroed buffer; true only
// when the whole answer came back (a shorter one is no answer).
template <std::size_t N, std::size_t M>
bool Exchange(TNetDVRBase* device, int channel, int code, std::array<BYTE, N> request,
              std::array<BYTE, M>& answer) {
  answer.fill(0);
  // The result of sending is not looked at; the length GetConfig reports decides alone.
  // kQualityGet, for example, is sent as 802 and its answer fetched as 803.
  device->SetConfig(channel, code, static_cast<int>(N), request.data());
  return device->GetConfig(channel, code + 1, static_cast<int>(M), answer.data()) >= static_cast<int>(M);
}

TPicture TabPlate(int w, int h, bool down) {
  QImage image(w, h, QImage::Format_ARGB32_Premultiplied);
  image.fill(Qt::transparent);
  QPainter p(&image);
  p.setRenderHint(QPainter::Antialiasing);
  p.setPen(QColor(40, 70, 110));
  p.setBrush(down ? QColor(120, 170, 220) : QColor(214, 230, 246));
  p.drawRoundedRect(QRectF(0.5, 0.5, w - 1, h - 1), 3, 3);
  p.end();
  return TPicture::FromBitmap(image);
}

}  // namespace

TfrmPreviewTool::TfrmPreviewTool(THost host, QWidget* owner) : QFrame(owner), host_(std::move(host)) {
  setObjectName(QStringLiteral("frmPreviewTool"));
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(2);
  // The tool bar of the pages.
  clbrPTZ = new QFrame(this);
  clbrPTZ->setObjectName(QStringLiteral("clbrPTZ"));
  clbrPTZ->setFixedHeight(26);
  auto* bar = new QHBoxLayout(clbrPTZ);
  bar->setContentsMargins(2, 1, 2, 1);
  bar->setSpacing(4);
  // Makes one tab button and adds it to the bar. Its tag is the index of its page in pgc1, which
  // OnToolBarClick reads back, so the tags have to follow the order in which the pages are added
  // below.
  auto tab = [this, bar](const char* name, const char* caption, int tag) {
    auto* b = new TImgBtn(clbrPTZ);
    b->setObjectName(QString::fromLatin1(name));
    b->setFixedSize(70, 22);
    b->SetStyle(TButtonStyle::bsCheck);
    b->SetPic(TabPlate(70, 22, false));
    b->SetPicDown(TabPlate(70, 22, true));
    b->SetPicOver(TabPlate(70, 22, true));
    b->SetCaption(QString::fromLatin1(caption));
    b->setProperty("tag", tag);
    b->setCursor(Qt::PointingHandCursor);
    b->OnClick = [this, b](QWidget*) { OnToolBarClick(b); };
    bar->addWidget(b);
    return b;
  };
  btnPTZ = tab("btnPTZ", "PTZ", 0);
  btnColor = tab("btnColor", "Color", 1);
  btnCruise = tab("btnCruise", "Cruise", 2);
  btnCruise->hide();  // the cruise commands are on the PTZ panel's advanced page
  bar->addStretch(1);
  btnPTZ->SetDown(true);
  layout->addWidget(clbrPTZ);

  pgc1 = new QStackedWidget(this);
  pgc1->setObjectName(QStringLiteral("pgc1"));
  ts1 = new QWidget(pgc1);
  ts2 = new QWidget(pgc1);
  ts3 = new QWidget(pgc1);
  ts1->setObjectName(QStringLiteral("ts1"));
  ts2->setObjectName(QStringLiteral("ts2"));
  ts3->setObjectName(QStringLiteral("ts3"));
  for (QWidget* page : {ts1, ts2, ts3}) {
    auto* l = new QVBoxLayout(page);
    l->setContentsMargins(0, 0, 0, 0);
    pgc1->addWidget(page);
  }
  layout->addWidget(pgc1, 1);

  ptz_ = new TfrmPTZPanel(ts1);
  ts1->layout()->addWidget(ptz_);
  ptz_->OnPTZControl = [this](QObject* s, int code, bool stop, int speed) { SendPTZ(s, code, stop, speed); };
  ptz_->OnPresetName = [this](QObject* s, int code, int row, const std::string& name) {
    return StorePresetName(s, code, row, name);
  };
  ptz_->OnGetPresetNames = [this](QObject* s) { LoadPresetNames(s); };
  ptz_->OnPresetChanged = [this](QObject* s) { PresetSaved(s); };
  ptz_->OnCruise = [this](QObject* s, int track, int action) { RunCruise(s, track, action); };
  ptz_->OnPTZCommandEx = [this](QObject* s, int code, bool stop, int speed) { SendPTZEx(s, code, stop, speed); };
  ptz_->OnQuality = [this](QObject* s, bool get, int& level) { QualityRequest(s, get, level); };
  ptz_->OnSpeedLevel = [this](QObject* s, bool get, int& level) { SpeedRequest(s, get, level); };
  ptz_->OnIRMode = [this](QObject* s, bool get, int& mode) { IRRequest(s, get, mode); };
  ptz_->OnCanControl = [this](QObject* s) { return CanControl(s); };
  ptz_->InitPanel(true);
  ptz_->setFont(font());

  color_ = new TfrmSetColor(ts2);
  ts2->layout()->addWidget(color_);
  color_->InitFrame();

  pgc1->setCurrentIndex(0);
  TranslateControl(this);
}

// Defined here because the unique_ptr to TfrmPrePoint needs the complete type to delete it, and
// the header has just a forward declaration.
TfrmPreviewTool::~TfrmPreviewTool() = default;

bool TfrmPreviewTool::IsColorPageActive() const { return pgc1->currentIndex() == 1; }
int TfrmPreviewTool::ActivePage() const { return pgc1->currentIndex(); }

void TfrmPreviewTool::RefreshPages() {
  update();
  const int page = pgc1->currentIndex();
  pgc1->setCurrentIndex(page);
  pgc1->update();
}

void TfrmPreviewTool::OnToolBarClick(TImgBtn* button) {
  for (TImgBtn* b : {btnPTZ, btnColor, btnCruise})
    if (b != button) b->SetDown(false);
  button->SetDown(!button->Down());
  const int page = button->property("tag").toInt();
  pgc1->setCurrentIndex(page);
  if (page == 1 && OnColorPage) OnColorPage(this);
}

// Without a HasRight callback every right counts as missing, so the handlers that ask refuse
// instead of sending.
bool TfrmPreviewTool::Allowed(int group, int bit) const { return host_.HasRight && host_.HasRight(group, bit); }

void TfrmPreviewTool::NoRight() { ShowBalloon(Translate(kNoRight), NoticeHandleOf(this)); }

bool TfrmPreviewTool::CanControl(QObject*) {
  if (Allowed(3, 4)) return true;
  NoRight();
  return false;
}

// A non-null result implies a non-null reader. QualityRequest, SpeedRequest and IRRequest count on
// this: they test the device alone and then read reader->Channel.
TNetDVRBase* TfrmPreviewTool::DeviceOfReader(const TNetDVRDirect* reader) const {
  if (reader == nullptr || !host_.FindDVR) return nullptr;
  return host_.FindDVR(reader->Host, 0);
}

void TfrmPreviewTool::SendPTZ(QObject*, int code, bool stop, int speed) {
  if (!Allowed(3, 4)) {
    if (stop) NoRight();  // a press and its release show it once
    return;
  }
  TNetDVRDirect* reader = host_.GetCurrentDirect ? host_.GetCurrentDirect() : nullptr;
  if (reader == nullptr) return;
  // Preset codes carry the preset row as their speed and have no stop.
  const bool preset = code >= TfrmPTZPanel::kSetPreset && code <= TfrmPTZPanel::kGotoPreset;
  // The panel's code is raised by 10 on its way to the reader, so 5 would go out as 15. A stop
  // reported with a preset code is passed on as false.
  reader->PTZControl(stop && !preset, static_cast<WORD>(code + 10), static_cast<WORD>(speed));
}

int TfrmPreviewTool::GetMirror(TNetDVRBase* device, int channel) {
  TBlock8 answer;
  if (device == nullptr || !Exchange(device, channel, kMirrorGet, ChannelRequest(channel), answer)) return -1;
  return answer[4];
}

bool TfrmPreviewTool::SetMirror(TNetDVRBase* device, int channel, int bits) {
  TBlock8 answer;
  // The answer repeats the channel and carries the result in byte 4.
  return device != nullptr && Exchange(device, channel, kMirrorSet, ChannelRequest(channel, bits), answer) &&
         answer[4] == 0;
}

void TfrmPreviewTool::SendPTZEx(QObject*, int code, bool stop, int) {
  if (!Allowed(3, 4)) {
    if (stop) NoRight();
    return;
  }
  TNetDVRDirect* reader = host_.GetCurrentDirect ? host_.GetCurrentDirect() : nullptr;
  if (reader == nullptr || reader->DVR == nullptr) return;
  TNetDVRBase* device = reader->DVR;
  const int channel = reader->Channel;
  switch (code) {
    case TfrmPTZPanel::kHPatrol:
    case TfrmPTZPanel::kVPatrol: {
      TBlock8 request = stop ? ChannelRequest(channel) : ChannelRequest(channel, code == TfrmPTZPanel::kHPatrol ? 1 : 0);
      device->SetConfig(channel, stop ? kPatrolStop : kPatrolStart, 8, request.data());
      break;
    }
    case TfrmPTZPanel::kMirrorUpDown:
    case TfrmPTZPanel::kMirrorLeftRight: {
      // Both orientation bits are sent together, so the present ones are read first and one is
      // changed. With bits 3, stopping kMirrorUpDown gives 3 & ~1 & 3 = 2 and leaves the other on;
      // starting it from 2 gives 3. On -1 nothing is sent, because that value has every bit set.
      const int bits = GetMirror(device, channel);
      if (bits == -1) break;
      const int own = code == TfrmPTZPanel::kMirrorUpDown ? 1 : 2;
      SetMirror(device, channel, stop ? bits & ~own & 3 : bits | own);
      break;
    }
    case TfrmPTZPanel::kPointAdd:
    case TfrmPTZPanel::kPointCall:
      ShowPrePoint(code, reader);
      break;
    default:
      break;
  }
}

void TfrmPreviewTool::ShowPrePoint(int code, TNetDVRDirect* reader) {
  if (!prePoint_) {
    prePoint_ = std::make_unique<TfrmPrePoint>(nullptr);
    prePoint_->setFont(font());
  }
  TfrmPrePoint& drop = *prePoint_;
  const bool add = code == TfrmPTZPanel::kPointAdd;
  drop.btnSet->setVisible(add);
  drop.btnCall->setVisible(!add);
  // Set anew on each opening, since the reused form would otherwise send to the camera it was last
  // opened for.
  drop.Device = reader->DVR;
  drop.Channel = reader->Channel;
  // Beside the button, with its bottom at the button's top.
  const TImgBtn* anchor = ptz_->btnPointAdd;
  // The anchor is btnPointAdd for both codes. With its top right corner at (500, 600) and a
  // drop-down 297 high, the form goes to (500, 303).
  const QPoint corner = anchor->mapToGlobal(QPoint(anchor->width(), 0));
  drop.move(corner.x(), corner.y() - drop.height());
  drop.show();
  drop.raise();
  drop.activateWindow();
}

void TfrmPreviewTool::QualityRequest(QObject*, bool get, int& level) {
  TNetDVRDirect* reader = host_.GetCurrentDirect ? host_.GetCurrentDirect() : nullptr;
  TNetDVRBase* device = DeviceOfReader(reader);
  // Written before the device check, so a caller reading the level gets -1 whenever there is no
  // camera or no full answer.
  if (get) level = -1;
  if (device == nullptr) return;
  const int channel = reader->Channel;
  TBlock8 answer;
  if (get) {
    if (Exchange(device, channel, kQualityGet, ChannelRequest(channel), answer)) level = answer[4];
    return;
  }
  // A set succeeds when the first 32 bits of the answer are 0, whereas a read finds the level in
  // byte 4. The panel and the device object are told after the camera has accepted, so a refusal
  // changes neither.
  if (Exchange(device, channel, kQualitySet, ChannelRequest(channel, level), answer) && Le32(answer.data()) == 0) {
    ptz_->SetQualityLevel(level);
    device->SetQuality(level);
  }
}

void TfrmPreviewTool::SpeedRequest(QObject*, bool get, int& level) {
  if (!Allowed(3, 4)) return;
  TNetDVRDirect* reader = host_.GetCurrentDirect ? host_.GetCurrentDirect() : nullptr;
  TNetDVRBase* device = DeviceOfReader(reader);
  const int wanted = level;
  if (get) level = -1;
  if (device == nullptr) return;
  const int channel = reader->Channel;
  std::array<BYTE, 16> params;
  // The 16-byte block is read for a set as well: bytes 8 to 11 are replaced, with 5 becoming 05 00
  // 00 00, and the other twelve go back as received. If the block cannot be read, nothing is
  // written.
  if (!Exchange(device, channel, kPtzParamGet, std::array<BYTE, 4>{}, params)) return;
  if (get) {
    level = Le32(params.data() + 8);
    return;
  }
  Put32(params.data() + 8, static_cast<std::uint32_t>(wanted));
  TBlock8 result;
  if (Exchange(device, channel, kPtzParamSet, params, result) && Le32(result.data()) == 0) ptz_->SetSpeedLevel(wanted);
}

void TfrmPreviewTool::IRRequest(QObject*, bool get, int& mode) {
  if (!Allowed(3, 4)) return;
  TNetDVRDirect* reader = host_.GetCurrentDirect ? host_.GetCurrentDirect() : nullptr;
  TNetDVRBase* device = DeviceOfReader(reader);
  if (get) mode = -1;
  if (device == nullptr) return;
  const int channel = reader->Channel;
  TBlock8 answer;
  if (get) {
    if (Exchange(device, channel, kIRGet, std::array<BYTE, 4>{}, answer)) mode = Le32(answer.data());
    return;
  }
  TBlock8 request{};
  // Unlike in the quality messages, the mode itself fills the first 32 bits, and the channel
  // travels just as an argument of SetConfig.
  Put32(request.data(), static_cast<std::uint32_t>(mode));
  Exchange(device, channel, kIRSet, request, answer);
}

// Action 2 opens the track editor, 1 gives the channel an empty definition, and any other value
// starts the given track. The editor needs no device, and opening it returns true whatever the
// dialog's outcome.
bool TfrmPreviewTool::RunCruise(QObject*, int track, int action) {
  TNetDVRDirect* reader = host_.GetCurrentDirect ? host_.GetCurrentDirect() : nullptr;
  if (reader == nullptr) return false;
  if (action == 2) {
    TfrmPTZCruiseMgr editor(window());
    editor.Host = reader->Host;
    editor.Channel = reader->Channel;
    if (ExecModal) ExecModal(editor);
    else editor.exec();
    return true;
  }
  TDVRChannel* channel = reader->DVR != nullptr ? reader->DVR->GetChannel(reader->Channel) : nullptr;
  if (action == 1) return channel != nullptr && channel->SetCruise("");
  // The tracks are read from the file on each start, so saved edits take effect. Host and Channel
  // choose the camera and must be set before LoadFromFile.
  TCruiseMgr tracks;
  tracks.Host = reader->Host;
  tracks.Channel = reader->Channel;
  if (!tracks.LoadFromFile()) {
    // No empty track in place of the one the file holds.
    ShowBalloonOn(UnreadableFileNotice(tracks.FileName, tracks.Fault, Translate("the cruise is not started")),
                  ptz_->lvPoint, 5000);
    return false;
  }
  const TCruiseNode* node = tracks.GetNode(track);
  // Two points, preset 5 for 10 seconds and preset 12 for 3, make "005010012003". A missing node
  // gives an empty text, the same as action 1 sends.
  const std::string definition = node != nullptr ? node->GetPointsText() : std::string();
  return channel != nullptr && channel->SetCruise(definition);
}

std::string TfrmPreviewTool::PresetFile() { return ptzfile::DataFile("PTZ.xml"); }

std::vector<std::string> TfrmPreviewTool::ReadPresetNames(const std::string& host, int channel, std::string* fault) {
  std::vector<std::string> names;
  pugi::xml_document doc;
  std::string unread;
  const pugi::xml_node root = ptzfile::LoadRoot(doc, PresetFile(), unread);
  if (fault != nullptr) *fault = unread;
  // An XML name cannot begin with a digit, which a host text may, hence the leading "_". Channel 0
  // is "CH1" in the file. StorePresetName has to build the same two names, or saved names would
  // not be found.
  const pugi::xml_node camera = ptzfile::CameraNode(root, "_" + host, "CH" + std::to_string(channel + 1), false);
  // A camera the file does not hold still gives a full list of "None", so a caller can index by
  // row: row 0 is "P1".
  for (int i = 1; i <= TfrmPTZPanel::kPresetRows; ++i)
    names.push_back(camera ? compat::AttrStr(camera, "P" + std::to_string(i), "None") : "None");
  return names;
}

void TfrmPreviewTool::LoadPresetNames(QObject*) {
  ptz_->SetPresetNames(nullptr);
  TNetDVRDirect* reader = host_.GetCurrentDirect ? host_.GetCurrentDirect() : nullptr;
  if (reader == nullptr) return;
  std::string fault;
  const std::vector<std::string> names = ReadPresetNames(reader->Host, reader->Channel, &fault);
  ptz_->SetPresetNames(&names);
  ptz_->SetCurrentCamera(reader->Host, reader->Channel);
  if (!fault.empty())
    ShowBalloonOn(UnreadableFileNotice(PresetFile(), fault, Translate("the list shows none of its names")),
                  ptz_->lvPoint, 5000);
}

// Needs right (3, 5), not the (3, 4) of the movement commands. The whole file is loaded, one
// attribute changed and the file saved again: row 0 becomes "P1", and any code other than
// kSetPreset writes an empty text.
bool TfrmPreviewTool::StorePresetName(QObject*, int code, int row, const std::string& name) {
  if (!Allowed(3, 5)) {
    NoRight();
    return false;
  }
  TNetDVRDirect* reader = host_.GetCurrentDirect ? host_.GetCurrentDirect() : nullptr;
  if (reader == nullptr) return false;
  pugi::xml_document doc;
  std::string fault;
  // The fault has to travel on to Save: it tells Save that the old file did not read and must be
  // kept aside before it is replaced.
  const pugi::xml_node root = ptzfile::OpenRoot(doc, PresetFile(), kPresetComment, fault);
  pugi::xml_node camera =
      ptzfile::CameraNode(root, "_" + reader->Host, "CH" + std::to_string(reader->Channel + 1), true);
  compat::SetAttr(camera, "P" + std::to_string(row + 1), code == TfrmPTZPanel::kSetPreset ? name : std::string());
  std::string keptAs;
  if (ptzfile::Save(doc, PresetFile(), fault, keptAs)) {
    if (!keptAs.empty()) ShowBalloonOn(KeptAsideNotice(PresetFile(), keptAs), ptz_->lvPoint, 5000);
    return true;
  }
  ShowBalloonOn(FillIn(Translate("%s cannot be written: the name is not saved."), {PresetFile()}), ptz_->lvPoint, 5000);
  return false;
}

void TfrmPreviewTool::PresetSaved(QObject*) {
  ShowMessageStrip(NoticeHandleOf(ptz_->lvPoint), Translate("Success"), nullptr, 0, 5000);
}
