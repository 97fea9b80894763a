/*
 * Builds the camera control panel in code and turns its buttons, menus and preset list into calls
 * of the host's callbacks, each of which may be unset. BuildControls makes and wires the controls;
 * InitPanel must follow, as it fills the list, the quality menu, the hints and the pictures and,
 * through initialised_, lets track positions be saved. Buttons that share a handler carry their
 * command code in the "tag" property, which the handler reads back. The three menus ask the host
 * for the current value before they open and report the user's choice afterwards.
 */
#include "live/PTZFrame_RZN.h"

#include <QActionGroup>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPainter>
#include <QTreeWidget>
#include <algorithm>
#include <cmath>

#include "compat/paths.h"
#include "components/QyStdCtrls.h"
#include "components/Spin.h"
#include "components/qytrackbar.h"
#include "core/Language.h"
#include "core/ParamStore.h"
#include "core/SkinData.h"

namespace {

QString Tr(const char* text) { return QString::fromStdString(Translate(text)); }

// An object without the property answers 0, which cannot be told from a real tag 0, so whatever
// comes here must have been tagged.
int TagOf(const QObject* o) { return o->property("tag").toInt(); }

// A caption button's own picture (the skins draw none for these): a
// rounded plate, lighter when pressed.
TPicture Plate(int w, int h, bool pressed) {
  QImage image(w, h, QImage::Format_ARGB32_Premultiplied);
  image.fill(Qt::transparent);
  QPainter p(&image);
  p.setRenderHint(QPainter::Antialiasing);
  p.setPen(QColor(40, 70, 110));
  p.setBrush(pressed ? QColor(150, 200, 240) : QColor(210, 228, 245));
  // The half-pixel inset puts the one-pixel outline on pixel centres and keeps it inside the
  // image.
  p.drawRoundedRect(QRectF(0.5, 0.5, w - 1, h - 1), 4, 4);
  // The painter has to let go of the image before the picture is made from it.
  p.end();
  return TPicture::FromBitmap(image);
}

TImgBtn* Button(QWidget* parent, const char* name, int x, int y, int w, int h) {
  auto* b = new TImgBtn(parent);
  b->setObjectName(QString::fromLatin1(name));
  b->setGeometry(x, y, w, h);
  b->setCursor(Qt::PointingHandCursor);
  return b;
}

TImgBtn* CaptionButton(QWidget* parent, const char* name, const char* caption, int x, int y, int w, int h) {
  TImgBtn* b = Button(parent, name, x, y, w, h);
  b->SetPic(Plate(w, h, false));
  b->SetPicDown(Plate(w, h, true));
  b->SetPicOver(Plate(w, h, true));
  b->SetCaption(QString::fromUtf8(caption));
  return b;
}

TQyLabel* LinkLabel(QWidget* parent, const char* name, const char* caption, int tag) {
  auto* l = new TQyLabel(parent);
  l->setObjectName(QString::fromLatin1(name));
  l->setText(QString::fromUtf8(caption));
  l->setProperty("tag", tag);
  l->setCursor(Qt::PointingHandCursor);
  l->SetFontColor(0x800000);
  return l;
}

QAction* MenuItem(QMenu* menu, QActionGroup* group, const QString& caption, int tag, bool checked) {
  QAction* a = menu->addAction(caption);
  a->setCheckable(true);
  a->setChecked(checked);
  a->setProperty("tag", tag);
  // The group is exclusive, Qt's default: ticking one entry, by the user or by TickOnly, unticks
  // the one ticked before.
  group->addAction(a);
  return a;
}

}  // namespace

// A third of the track per level, each third cut to whole steps (33, 66, 99).
int TfrmPTZPanel::SpeedOfLevel(int level) { return (level + 1) * (100 / 3); }

TfrmPTZPanel::TfrmPTZPanel(QWidget* owner) : QFrame(owner) {
  setObjectName(QStringLiteral("frmPTZPanel"));
  BuildControls();
}

TfrmPTZPanel::~TfrmPTZPanel() = default;

void TfrmPTZPanel::BuildControls() {
  // This resize comes before the child controls exist. Qt holds back the resize event of a widget
  // that is not shown yet, so resizeEvent, which uses nearly all of them, finds them built.
  resize(222, 260);
  pnPTZ = new QFrame(this);
  pnPTZ->setObjectName(QStringLiteral("pnPTZ"));
  pnPTZ->setFixedSize(206, 196);

  // The pad.
  btnUp = Button(pnPTZ, "btnUp", 44, 4, 32, 32);
  btnLeft = Button(pnPTZ, "btnLeft", 4, 44, 32, 32);
  btnRight = Button(pnPTZ, "btnRight", 84, 44, 32, 32);
  btnDown = Button(pnPTZ, "btnDown", 44, 84, 32, 32);
  btnPTZAuto = CaptionButton(pnPTZ, "btnPTZAuto", "Auto", 40, 44, 40, 32);
  btnPTZAuto->SetStyle(TButtonStyle::bsCheck);
  // Lens, IR and quality beside it.
  btnZoomAdd = Button(pnPTZ, "btnZoomAdd", 134, 4, 28, 28);
  btnZoomDel = Button(pnPTZ, "btnZoomDel", 170, 4, 28, 28);
  btnFocusAdd = Button(pnPTZ, "btnFocusAdd", 134, 40, 28, 28);
  btnFocusDel = Button(pnPTZ, "btnFocusDel", 170, 40, 28, 28);
  btnIR = Button(pnPTZ, "btnIR", 134, 76, 28, 28);
  btnLED = Button(pnPTZ, "btnLED", 170, 76, 28, 28);
  // Patrol, mirror and preset points.
  btnHPatrol = Button(pnPTZ, "btnHPatrol", 4, 126, 28, 28);
  btnVPatrol = Button(pnPTZ, "btnVPatrol", 38, 126, 28, 28);
  btnMirrorUpDown = Button(pnPTZ, "btnMirrorUpDown", 72, 126, 28, 28);
  btnMirrorLeftRight = Button(pnPTZ, "btnMirrorLeftRight", 106, 126, 28, 28);
  btnPointAdd = Button(pnPTZ, "btnPointAdd", 140, 126, 28, 28);
  btnPointCall = Button(pnPTZ, "btnPointCall", 174, 126, 28, 28);
  for (TImgBtn* b : {btnPointAdd, btnPointCall}) b->SetStyle(TButtonStyle::bsCheck);
  btnSpeed = CaptionButton(pnPTZ, "btnSpeed", "Speed", 134, 162, 64, 26);
  btnAdv = CaptionButton(pnPTZ, "btnAdv", "Advance", 4, 162, 72, 26);
  btnSpeed1 = CaptionButton(pnPTZ, "btnSpeed1", "Speed", 82, 162, 46, 26);
  btnSpeed1->SetStyle(TButtonStyle::bsCheck);
  btnSpeed1->hide();
  btnRelay1 = CaptionButton(pnPTZ, "btnRelay1", "1", 84, 4, 20, 20);
  btnRelay2 = CaptionButton(pnPTZ, "btnRelay2", "2", 108, 4, 20, 20);
  btnRelay3 = CaptionButton(pnPTZ, "btnRelay3", "3", 84, 92, 20, 20);
  btnRelay4 = CaptionButton(pnPTZ, "btnRelay4", "4", 108, 92, 20, 20);
  btnRelay4->SetStyle(TButtonStyle::bsCheck);
  for (TImgBtn* b : {btnRelay1, btnRelay2, btnRelay3, btnRelay4}) b->hide();

  // The speed page.
  pnSpeed = new QFrame(this);
  pnSpeed->setObjectName(QStringLiteral("pnSpeed"));
  pnSpeed->setFrameShape(QFrame::Box);
  pnSpeed->resize(170, 64);
  auto* lbPan = new QLabel(QStringLiteral("Pan"), pnSpeed);
  lbPan->setGeometry(4, 6, 36, 20);
  auto* lbLens = new QLabel(QStringLiteral("Lens"), pnSpeed);
  lbLens->setGeometry(4, 36, 36, 20);
  tbSpeed = new TQyTrackBar(pnSpeed);
  tbSpeed->setObjectName(QStringLiteral("tbSpeed"));
  tbLens = new TQyTrackBar(pnSpeed);
  tbLens->setObjectName(QStringLiteral("tbLens"));
  int y = 2;
  for (TQyTrackBar* t : {tbSpeed, tbLens}) {
    t->SetMin(1);
    t->SetMax(100);
    // Set before OnChange is attached further down, so this starting value does not reach
    // tbSpeedChange and the stored settings.
    t->SetPosition(50);
    t->setGeometry(42, y, 124, 28);
    y += 30;
  }

  // The advanced page.
  pnAdv = new QFrame(this);
  pnAdv->setObjectName(QStringLiteral("pnAdv"));
  pnAdv->setFrameShape(QFrame::Box);
  pnAdv->setAutoFillBackground(true);
  lvPoint = new QTreeWidget(pnAdv);
  lvPoint->setObjectName(QStringLiteral("lvPoint"));
  lvPoint->setRootIsDecorated(false);
  lvPoint->setColumnCount(2);
  lvPoint->setHeaderLabels({QStringLiteral("No."), QStringLiteral("Preset Name")});
  lvPoint->setSelectionBehavior(QAbstractItemView::SelectRows);
  lvPoint->setEditTriggers(QAbstractItemView::NoEditTriggers);
  lvPoint->header()->resizeSection(0, 44);
  lb1 = new QLabel(QStringLiteral("PrePoint:"), pnAdv);
  lb1->setObjectName(QStringLiteral("lb1"));
  sePoint = new TSpinEdit(pnAdv);
  sePoint->setObjectName(QStringLiteral("sePoint"));
  edPreset = new QLineEdit(pnAdv);
  edPreset->setObjectName(QStringLiteral("edPreset"));
  edPreset->setMaxLength(30);
  // OnPreset adds the tags 0, 1 and 2 of these three labels to kSetPreset to get the command, so
  // tags and preset codes must keep the same order without gaps.
  lb2 = LinkLabel(pnAdv, "lb2", "Add", 0);
  lb3 = LinkLabel(pnAdv, "lb3", "Delete", 1);
  lb4 = LinkLabel(pnAdv, "lb4", "Call", 2);
  lbClose = LinkLabel(pnAdv, "lbClose", "Close", 0);
  auto* lbCruise = new QLabel(QStringLiteral("Cruise"), pnAdv);
  lbCruise->setObjectName(QStringLiteral("lbCruise"));
  seCruise = new TSpinEdit(pnAdv);
  seCruise->setObjectName(QStringLiteral("seCruise"));
  // Shown from 1 to 16; OnCruiseClick passes them on as 0 to 15.
  seCruise->SetMinValue(1);
  seCruise->SetMaxValue(16);
  seCruise->SetValue(1);
  lbStart = LinkLabel(pnAdv, "lbStart", "Start", 0);
  lbStop = LinkLabel(pnAdv, "lbStop", "Stop", 1);
  lbConfig = LinkLabel(pnAdv, "lbConfig", "Setup", 2);

  // Menus.
  pmSpeed = new QMenu(this);
  pmSpeed->setObjectName(QStringLiteral("pmSpeed"));
  auto* speeds = new QActionGroup(pmSpeed);
  MenuItem(pmSpeed, speeds, QStringLiteral("Speed slow"), 2, false);
  MenuItem(pmSpeed, speeds, QStringLiteral("Speed middle"), 1, true);
  MenuItem(pmSpeed, speeds, QStringLiteral("Speed fast"), 0, false);
  pmIR = new QMenu(this);
  pmIR->setObjectName(QStringLiteral("pmIR"));
  auto* irs = new QActionGroup(pmIR);
  MenuItem(pmIR, irs, QStringLiteral("Auto"), 0, false);
  MenuItem(pmIR, irs, QStringLiteral("Open"), 1, true);
  MenuItem(pmIR, irs, QStringLiteral("Close"), 2, false);
  // Left empty here: InitPanel fills it with translated captions and can do so again.
  pmQuality = new QMenu(this);
  pmQuality->setObjectName(QStringLiteral("pmQuality"));

  // Events.
  for (auto [b, code] : {std::pair{btnLeft, kLeft}, {btnRight, kRight}, {btnUp, kUp}, {btnDown, kDown}})
    PressHold(b, code, false);
  // The last argument picks the track whose position goes along as speed: tbLens for focus and
  // zoom here, tbSpeed for the four directions above.
  for (auto [b, code] : {std::pair{btnFocusAdd, kFocusNear}, {btnFocusDel, kFocusFar}, {btnZoomAdd, kZoomIn},
                         {btnZoomDel, kZoomOut}})
    PressHold(b, code, true);
  btnPTZAuto->OnClick = [this](QWidget*) {
    // The state is flipped first and then read back: a button that is now down sends kAutoOn with
    // stop false, one that is up again sends kAutoOff with stop true.
    btnPTZAuto->SetDown(!btnPTZAuto->Down());
    if (OnPTZControl)
      OnPTZControl(this, btnPTZAuto->Down() ? kAutoOn : kAutoOff, !btnPTZAuto->Down(),
                   static_cast<int>(tbSpeed->Position()));
  };
  int relay = kRelay1;
  for (TImgBtn* b : {btnRelay1, btnRelay2, btnRelay3, btnRelay4}) {
    // The four relays get kRelay1 and the three numbers after it, so their codes must be
    // consecutive and in button order.
    b->setProperty("tag", relay++);
    b->OnClick = [this, b](QWidget*) { OnRelay(b); };
  }
  for (auto [b, code] : {std::pair{btnHPatrol, kHPatrol}, {btnVPatrol, kVPatrol}, {btnMirrorUpDown, kMirrorUpDown},
                         {btnMirrorLeftRight, kMirrorLeftRight}, {btnPointAdd, kPointAdd},
                         {btnPointCall, kPointCall}}) {
    b->setProperty("tag", code);
    // A structured binding is named into the lambda: clang before 16 cannot capture it.
    b->OnClick = [this, button = b](QWidget*) { OnPTZCmdEX(button); };
  }
  btnIR->setProperty("tag", 4);
  btnIR->OnClick = [this](QWidget*) { PopupMenu(btnIR, pmIR); };
  btnLED->OnClick = [this](QWidget*) { PopupMenu(btnLED, pmQuality); };
  btnSpeed->OnClick = [this](QWidget*) { PopupMenu(btnSpeed, pmSpeed); };
  btnAdv->OnClick = [this](QWidget*) { btnAdvClick(); };
  btnSpeed1->OnClick = [this](QWidget*) { btnSpeed1Click(); };
  // The flag true asks the host for its level; OnSetSpeed passes false to report one. The question
  // starts from the last known level, so a host that leaves it alone, or a missing callback, keeps
  // the tick where it was. The other two menus work in the same way.
  connect(pmSpeed, &QMenu::aboutToShow, this, [this] {
    int level = speedLevel_;
    if (OnSpeedLevel) OnSpeedLevel(this, true, level);
    SetSpeedLevel(level);
  });
  connect(pmQuality, &QMenu::aboutToShow, this, [this] {
    int level = qualityLevel_;
    if (OnQuality) OnQuality(this, true, level);
    SetQualityLevel(level);
  });
  connect(pmIR, &QMenu::aboutToShow, this, [this] {
    int mode = irMode_;
    if (OnIRMode) OnIRMode(this, true, mode);
    SetIRMode(mode);
  });
  // triggered() comes from a choice in the menu and not from setChecked(), so the ticks set while
  // a menu opens are not reported back to the host as choices.
  connect(pmSpeed, &QMenu::triggered, this, [this](QAction* a) { OnSetSpeed(a); });
  connect(pmQuality, &QMenu::triggered, this, [this](QAction* a) { OnQualityClick(a); });
  connect(pmIR, &QMenu::triggered, this, [this](QAction* a) { OnClickIR(a); });
  tbSpeed->OnChange = [this](TQyTrackBar*) { tbSpeedChange(); };
  tbLens->OnChange = [this](TQyTrackBar*) { tbSpeedChange(); };
  connect(lvPoint, &QTreeWidget::itemClicked, this, [this] { lvPointClick(); });
  // A double click on a row does the same as the "Call" label.
  connect(lvPoint, &QTreeWidget::itemDoubleClicked, this, [this] { OnPreset(lb4); });
  // List and number follow each other without a loop: sePointChange selects the row by
  // setCurrentItem(), which emits no itemClicked, so lvPointClick does not run again.
  sePoint->OnChange = [this](TSpinEdit*) { sePointChange(); };
  for (TQyLabel* l : {lb2, lb3, lb4}) l->OnClick = [this, l](QWidget*) { OnPreset(l); };
  lbClose->OnClick = [this](QWidget*) { lbCloseClick(); };
  for (TQyLabel* l : {lbStart, lbStop, lbConfig}) l->OnClick = [this, l](QWidget*) { OnCruiseClick(l); };
}

// Makes a button that acts while it is held: pressing the left button sends the code with stop
// false, releasing it sends the same code with stop true. The track is read at each send, so a
// speed changed since the wiring counts. Both handlers hold their own copy of send, which outlives
// this call.
void TfrmPTZPanel::PressHold(TImgBtn* button, int code, bool lens) {
  button->setProperty("tag", code);
  auto send = [this, code, lens](bool stop) {
    if (OnPTZControl) OnPTZControl(this, code, stop, static_cast<int>((lens ? tbLens : tbSpeed)->Position()));
  };
  button->OnMouseDown = [send](QWidget*, Qt::MouseButton b, Qt::KeyboardModifiers, QPoint) {
    if (b == Qt::LeftButton) send(false);
  };
  button->OnMouseUp = [send](QWidget*, Qt::MouseButton b, Qt::KeyboardModifiers, QPoint) {
    if (b == Qt::LeftButton) send(true);
  };
}

QString TfrmPTZPanel::NoneText() const { return Tr("None"); }

// Can run again: the list and the quality menu are cleared before they are filled, so nothing is
// listed twice. The rows must exist before names can be set or a number picked, since
// SetPresetNames and sePointChange work on the rows they find.
void TfrmPTZPanel::InitPanel(bool value) {
  lvPoint->clear();
  for (int i = 1; i <= kPresetRows; ++i) {
    auto* row = new QTreeWidgetItem(lvPoint, {QString::number(i), NoneText()});
    row->setTextAlignment(0, Qt::AlignCenter);
  }
  // Hints.
  const std::pair<TImgBtn*, const char*> hints[] = {
      {btnHPatrol, "Horizontal Cruise"}, {btnVPatrol, "Vertical Cruise"}, {btnIR, "IRIS"},
      {btnFocusAdd, "Focus Near"},       {btnFocusDel, "Focus Far"},      {btnZoomAdd, "Zoom In"},
      {btnZoomDel, "Zoom Out"},          {btnAdv, "Advance"},             {btnSpeed, "Speed"},
      {btnMirrorLeftRight, "Mirror Left/Right"}, {btnMirrorUpDown, "Mirror Up/Down"}, {btnLED, "Quality"},
      {btnPointAdd, "Add Point"},        {btnPointCall, "Call Point"}};
  for (auto [b, hint] : hints) b->setToolTip(Tr(hint));
  int n = 1;
  for (TImgBtn* b : {btnRelay1, btnRelay2, btnRelay3, btnRelay4}) b->setToolTip(Tr("Auxiliary") + QString::number(n++));
  // Quality menu: best last.
  pmQuality->clear();
  auto* qualities = new QActionGroup(pmQuality);
  // The tags are the quality levels SetQualityLevel accepts, 5 to 1, and they also end the object
  // names, NQ5 to NQ1.
  for (auto [caption, tag] : {std::pair{"Min", 5}, {"Low", 4}, {"Middle", 3}, {"High", 2}, {"Max", 1}}) {
    QAction* a = MenuItem(pmQuality, qualities, Tr(caption), tag, false);
    a->setObjectName(QStringLiteral("NQ%1").arg(tag));
  }
  // The speed page left of its button, the advanced page over the pad.
  pnSpeed->hide();
  // The button is a child of pnPTZ and the page a child of the panel, hence mapTo(). With the pad
  // at (8, 32), as in a panel of 222 x 260, the button is at (142, 194): x is 142 - 170, raised to
  // 0, and y is 194 + (26 - 64) / 2 = 175, which centres the page on the button.
  const QPoint speedAt = btnSpeed->mapTo(this, QPoint(0, 0));
  pnSpeed->move(std::max(0, speedAt.x() - pnSpeed->width()), speedAt.y() + (btnSpeed->height() - pnSpeed->height()) / 2);
  pnAdv->hide();
  // Speeds: the tracks as the operator left them, then the speed level.
  tbSpeed->SetPosition(RegReadInt("PANSpeed", 50));
  tbLens->SetPosition(RegReadInt("LENSpeed", 50));
  speedLevel_ = ReadParamInt("PANSpeed", 1);
  tbSpeed->SetPosition(SpeedOfLevel(speedLevel_));
  sePoint->SetMinValue(1);
  sePoint->SetMaxValue(kPresetRows);
  sePoint->SetValue(1);
  TranslateControl(this);
  LoadSkinPictures();
  // Set last, so that in a first call the track positions set above are not written back by
  // tbSpeedChange. With false the panel works but saves no positions.
  initialised_ = value;
}

// Each button has a normal and a pressed picture, and the pressed one also serves while the mouse
// is over it. A file that cannot be loaded leaves the button's present picture in place. The names
// are appended to SkinPath as it stands, so it must end with a separator.
void TfrmPTZPanel::LoadSkinPictures() {
  const std::pair<TImgBtn*, std::pair<const char*, const char*>> files[] = {
      {btnUp, {"Up1.png", "Up2.png"}},
      {btnDown, {"Down1.png", "Down2.png"}},
      {btnLeft, {"left1.png", "left2.png"}},
      {btnRight, {"right1.png", "right2.png"}},
      {btnHPatrol, {"HPatrol.png", "HPatrol1.png"}},
      {btnVPatrol, {"VPatrol.png", "VPatrol1.png"}},
      {btnZoomAdd, {"zoomin.png", "zoomin1.png"}},
      {btnZoomDel, {"ZoomOut.png", "ZoomOut1.png"}},
      {btnMirrorLeftRight, {"MirrorLR.png", "MirrorLR1.png"}},
      {btnMirrorUpDown, {"MirrorUD.png", "MirrorUD1.png"}},
      {btnFocusDel, {"FocusDel.png", "FocusDel1.png"}},
      {btnFocusAdd, {"FocusAdd.png", "FocusAdd1.png"}},
      {btnIR, {"IR.png", "IR1.png"}},
      {btnLED, {"LED.png", "LED1.png"}},
      {btnPointAdd, {"PointAdd.png", "PointAdd1.png"}},
      {btnPointCall, {"PointCall.png", "PointCall1.png"}}};
  const QString folder = QString::fromStdString(SkinPath);
  for (const auto& [b, names] : files) {
    TPicture normal, pressed;
    normal.LoadFromFile(folder + QString::fromLatin1(names.first));
    pressed.LoadFromFile(folder + QString::fromLatin1(names.second));
    if (!normal.Empty()) b->SetPic(normal);
    if (!pressed.Empty()) {
      b->SetPicDown(pressed);
      b->SetPicOver(pressed);
    }
  }
}

// nullptr puts the "None" text back in every row. A list shorter than the rows changes only the
// rows it covers: three names fill rows 1 to 3 and the rest keep their text; names beyond the last
// row are ignored. Afterwards the first row is made current, so a preset command has a row to work
// on.
void TfrmPTZPanel::SetPresetNames(const std::vector<std::string>* names) {
  const int rows = lvPoint->topLevelItemCount();
  for (int i = 0; i < rows; ++i) {
    QTreeWidgetItem* row = lvPoint->topLevelItem(i);
    if (names == nullptr) row->setText(1, NoneText());
    else if (i < static_cast<int>(names->size())) row->setText(1, QString::fromStdString((*names)[static_cast<std::size_t>(i)]));
  }
  if (rows == 0) return;
  QTreeWidgetItem* first = lvPoint->topLevelItem(0);
  lvPoint->setCurrentItem(first);
  edPreset->setText(first->text(1));
  lvPoint->scrollToItem(first);
}

// The channel is cut to 8 bits here just as in SetCurrentCamera, so both sides stay comparable: -1
// is kept as 255 and a later -1 still matches it.
bool TfrmPTZPanel::IsCurrentCamera(const std::string& host, int channel) const {
  return host == host_ && static_cast<std::uint8_t>(channel) == channel_;
}

void TfrmPTZPanel::SetCurrentCamera(const std::string& host, int channel) {
  host_ = host;
  channel_ = static_cast<std::uint8_t>(channel);
}

// Callers check the range first, so that only a tag the menu has comes here and one entry stays
// ticked.
void TfrmPTZPanel::TickOnly(QMenu* menu, int tag) {
  for (QAction* a : menu->actions()) a->setChecked(TagOf(a) == tag);
}

void TfrmPTZPanel::SetQualityLevel(int level) {
  // A level outside 1 to 5 is remembered too and offered to the host at the next opening, but the
  // menu keeps its old tick.
  qualityLevel_ = level;
  if (level >= 1 && level <= 5) TickOnly(pmQuality, level);
}

void TfrmPTZPanel::SetSpeedLevel(int level) {
  speedLevel_ = level;
  // An unknown level leaves both the tick and the track alone; level 1 ticks its entry and moves
  // the track to (1 + 1) x 33 = 66.
  if (level < 0 || level > 2) return;
  TickOnly(pmSpeed, level);
  tbSpeed->SetPosition(SpeedOfLevel(level));
}

void TfrmPTZPanel::SetIRMode(int mode) {
  irMode_ = mode;
  if (mode >= 0 && mode <= 2) TickOnly(pmIR, mode);
}

void TfrmPTZPanel::OnRelay(TImgBtn* button) {
  if (button == btnRelay4) btnRelay4->SetDown(!btnRelay4->Down());
  if (OnPTZControl) OnPTZControl(this, TagOf(button), true, 0);
}

// Codes up to kMirrorLeftRight belong to buttons that show no state, so their clicks are counted
// per button: the first gives 1 and switches on, the second gives 2 and switches off. The two
// point buttons have higher codes and use their down state instead. A new code must be numbered on
// the right side of that border. A refused click returns before the count and so does not swap on
// and off.
void TfrmPTZPanel::OnPTZCmdEX(TImgBtn* button) {
  if (OnCanControl && !OnCanControl(this)) return;
  const int code = TagOf(button);
  bool stop = false;
  if (code <= kMirrorLeftRight) {
    auto at = std::find_if(clicks_.begin(), clicks_.end(), [button](const auto& c) { return c.first == button; });
    if (at == clicks_.end()) at = clicks_.insert(clicks_.end(), {button, 0});
    stop = ++at->second % 2 == 0;  // odd clicks switch on, even ones off
  } else {
    button->SetDown(!button->Down());
    stop = !button->Down();
  }
  if (OnPTZCommandEx) OnPTZCommandEx(this, code, stop, static_cast<int>(tbSpeed->Position()));
}

// The permission is asked before the menu opens, so a refused user does not set off the
// aboutToShow question either. popup() returns at once; the choice arrives later through
// triggered(). The menu's corner goes to the button's top right one.
void TfrmPTZPanel::PopupMenu(TImgBtn* button, QMenu* menu) {
  if (OnCanControl && !OnCanControl(this)) return;
  menu->popup(button->mapToGlobal(QPoint(button->width(), 0)));
}

void TfrmPTZPanel::OnSetSpeed(QAction* item) {
  int level = TagOf(item);
  // No TickOnly here: the exclusive group has ticked the chosen entry already. The quality and IR
  // handlers rely on the same.
  speedLevel_ = level;
  if (OnSpeedLevel) OnSpeedLevel(this, false, level);
  tbSpeed->SetPosition(SpeedOfLevel(level));
}

void TfrmPTZPanel::OnQualityClick(QAction* item) {
  int level = TagOf(item);
  qualityLevel_ = level;
  if (OnQuality) OnQuality(this, false, level);
}

void TfrmPTZPanel::OnClickIR(QAction* item) {
  int mode = TagOf(item);
  irMode_ = mode;
  if (OnIRMode) OnIRMode(this, false, mode);
}

void TfrmPTZPanel::tbSpeedChange() {
  // Before InitPanel has finished for the first time, the tracks hold starting values, which must
  // not replace the stored ones.
  if (!initialised_) return;
  const int pan = static_cast<int>(tbSpeed->Position());
  const int lens = static_cast<int>(tbLens->Position());
  tbSpeed->setToolTip(QString::number(pan));
  tbLens->setToolTip(QString::number(lens));
  // Both tracks share this handler, so both values are written, whichever of them moved.
  RegWriteInt("PANSpeed", pan);
  RegWriteInt("LENSpeed", lens);
}

void TfrmPTZPanel::btnAdvClick() {
  // resizeEvent resizes this page only while it is visible, so it has to catch up with the panel's
  // size before it is shown.
  pnAdv->setGeometry(rect());
  pnAdv->show();
  pnAdv->raise();
  pnSpeed->hide();
  // Asked at every opening, with the page already up; SetPresetNames is the way to fill in the
  // answer.
  if (OnGetPresetNames) OnGetPresetNames(this);
  advOpen_ = true;
}

void TfrmPTZPanel::lbCloseClick() {
  pnAdv->hide();
  advOpen_ = false;
}

void TfrmPTZPanel::btnSpeed1Click() {
  btnSpeed->SetStyle(TButtonStyle::bsCheck);
  btnSpeed->SetDown(!btnSpeed->Down());
  pnSpeed->setVisible(btnSpeed->Down());
  if (btnSpeed->Down()) pnSpeed->raise();
  pnAdv->hide();
}

void TfrmPTZPanel::lvPointClick() {
  QTreeWidgetItem* row = lvPoint->currentItem();
  // A current row need not be selected, so both are tested. Rows count from 0 and preset numbers
  // from 1: the fifth row has index 4 and sets the number to 5.
  if (row != nullptr && row->isSelected()) {
    edPreset->setText(row->text(1));
    sePoint->SetValue(lvPoint->indexOfTopLevelItem(row) + 1);
  } else {
    lb1->setText(Tr("PrePoint") + QStringLiteral(":"));
    edPreset->clear();
  }
}

void TfrmPTZPanel::sePointChange() {
  const int number = sePoint->Value();
  // The number is checked against the rows that exist, as the list is empty until InitPanel has
  // filled it.
  if (number < 1 || number > lvPoint->topLevelItemCount()) return;
  QTreeWidgetItem* row = lvPoint->topLevelItem(number - 1);
  lvPoint->setCurrentItem(row);
  lvPoint->scrollToItem(row);
}

// Works on the selected row and does nothing without one. The command goes out first, with stop
// true and the row's index from 0 in the place where other commands carry the speed. Storing the
// name is a second step with its own callback, so the host gets the command even when no name can
// be kept.
void TfrmPTZPanel::OnPreset(TQyLabel* label) {
  QTreeWidgetItem* selected = lvPoint->currentItem();
  if (selected == nullptr || !selected->isSelected()) return;
  const int row = lvPoint->indexOfTopLevelItem(selected);
  const int code = kSetPreset + TagOf(label);
  if (OnPTZControl) OnPTZControl(this, code, true, row);
  // Calling a preset changes no name, and rows from kNamedPresets on take commands but have no
  // stored name.
  if (code == kGotoPreset || row >= kNamedPresets || !OnPresetName) return;
  // "None" stands for an unset preset, so it must not be stored as a name: the row with index 4
  // gets "5" instead.
  if (code == kSetPreset && edPreset->text() == NoneText()) edPreset->setText(QString::number(row + 1));
  // When the host refuses the name, the row keeps its text and OnPresetChanged is not called, so
  // the list shows what was stored.
  if (!OnPresetName(this, code, row, edPreset->text().toStdString())) return;
  selected->setText(1, code == kSetPreset ? edPreset->text() : NoneText());
  if (OnPresetChanged) OnPresetChanged(this);
}

void TfrmPTZPanel::OnCruiseClick(TQyLabel* label) {
  if (!OnCruise) return;
  // A 0 in the field is put back to 1 so that the user sees the number used. The host gets it
  // counted from 0: 3 becomes 2 and 16 becomes 15, and the clamp holds any other value to 0 to 15.
  if (seCruise->Value() == 0) seCruise->SetValue(1);
  OnCruise(this, std::clamp(seCruise->Value() - 1, 0, 15), TagOf(label));
}

void TfrmPTZPanel::resizeEvent(QResizeEvent* e) {
  QFrame::resizeEvent(e);
  // Centres the pad, which has a fixed size: a panel of 222 x 260 puts it at (8, 32).
  pnPTZ->move((width() - pnPTZ->width()) / 2, (height() - pnPTZ->height()) / 2);
  if (pnAdv->isVisible()) pnAdv->setGeometry(rect());
  // The advanced page's controls follow its size.
  const int w = std::max(pnAdv->width(), 180), h = std::max(pnAdv->height(), 200);
  // The floors of 180 and 200 keep the sizes positive while the page is still small: a height of
  // 30 would ask for a list of -70. With h = 260 the list is 160 high and ends at 164, and the
  // first line of controls starts at 168.
  lvPoint->setGeometry(4, 4, w - 8, h - 100);
  int y = h - 92;
  lb1->setGeometry(4, y, 60, 22);
  sePoint->setGeometry(64, y, 56, 22);
  lbClose->setGeometry(w - 50, y, 46, 22);
  y += 26;
  edPreset->setGeometry(4, y, w - 8, 22);
  y += 26;
  lb2->setGeometry(4, y, 50, 20);
  lb3->setGeometry(58, y, 60, 20);
  lb4->setGeometry(122, y, 50, 20);
  y += 22;
  // BuildControls keeps no member for this label, so it is found by its object name, which must
  // stay the same in both places.
  findChild<QLabel*>(QStringLiteral("lbCruise"))->setGeometry(4, y, 44, 20);
  seCruise->setGeometry(48, y, 40, 20);
  lbStart->setGeometry(92, y, 38, 20);
  lbStop->setGeometry(132, y, 38, 20);
  // Takes the rest of the line, but at least 40: a page 222 wide gives 46.
  lbConfig->setGeometry(172, y, std::max(40, w - 176), 20);
}
