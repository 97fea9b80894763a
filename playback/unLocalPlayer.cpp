/*
 * Plays recordings in four windows against one shared moment, PlayTime, which a day-long time bar
 * shows and sets. A camera dropped on a window fills PlusData; a search then fills WindowFiles and
 * the manager's channel lists in the same order, so one index names the same file in both. A click
 * on the bar turns a pixel into PlayTime and opens, in each window, the file that covers it;
 * end-of-file messages and a one-second timer carry play onward. Opening may swap a window's
 * player, so the player is fetched from PlayerMgr again afterwards and the new port is connected
 * anew.
 */
#include "playback/unLocalPlayer.h"

#include <QActionGroup>
#include <QApplication>
#include <QComboBox>
#include <QFileDialog>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QMimeData>
#include <QMouseEvent>
#include <QPainter>
#include <QTimer>
#include <QTreeWidget>
#include <QVBoxLayout>
#include <algorithm>
#include <cmath>
#include <filesystem>
#include <thread>

#include "compat/datetime.h"
#include "compat/paths.h"
#include "compat/qt/qtsink.h"
#include "components/QyCalendar.h"
#include "components/QyStdCtrls.h"
#include "components/qytrackbar.h"
#include "core/Device.h"
#include "core/DiskManagerView.h"
#include "core/Language.h"
#include "core/MessageHelpers.h"
#include "core/NetDVRCore.h"
#include "core/ParamStore.h"
#include "core/RealPlayCore.h"
#include "core/SkinData.h"
#include "core/Utilities.h"
#include "live/LiveView.h"
#include "live/PreviewFrame.h"
#include "playback/unPlayerTool.h"
#include "playback/unSelFileType.h"

using PlayerCore::TPlayer;

namespace {

QString Tr(const char* text) { return QString::fromStdString(Translate(text)); }

// The skin keeps red in the lowest byte: 0xF0CAA6 is red A6, green CA, blue F0, a light blue.
// Passing the number straight to QColor would swap red and blue.
QColor SkinColor(std::uint32_t bgr) {
  return QColor(static_cast<int>(bgr & 0xFF), static_cast<int>((bgr >> 8) & 0xFF), static_cast<int>((bgr >> 16) & 0xFF));
}

std::uint32_t SkinOr(std::uint32_t TUIData::*field, std::uint32_t def) {
  return UIData != nullptr ? UIData->*field : def;
}

// Segment colours by record kind: plan lime, manual yellow, motion blue,
// alarm dark red, others black.
QColor KindColor(int type) {
  switch (type) {
    case 1: return QColor(0x00, 0xFF, 0x00);
    case 2: return QColor(0xFF, 0xFF, 0x00);
    case 3: return QColor(0x00, 0x00, 0xFF);
    case 4: return QColor(0xAF, 0x00, 0x00);
    default: return Qt::black;
  }
}

double Frac(double v) { return v - std::trunc(v); }

// The pictures of the play buttons, drawn: a glyph on a rounded plate, lighter
// under the pointer and darker pressed.
enum class TGlyph { Play, Pause, Stop, Next, StopAll, Sound, Mute };

QImage GlyphPicture(TGlyph glyph, QColor plate) {
  QImage image(32, 32, QImage::Format_ARGB32_Premultiplied);
  image.fill(Qt::transparent);
  QPainter p(&image);
  p.setRenderHint(QPainter::Antialiasing);
  p.setPen(QPen(plate.darker(160), 1));
  p.setBrush(plate);
  p.drawRoundedRect(QRectF(1.5, 1.5, 29, 29), 6, 6);
  p.setPen(Qt::NoPen);
  p.setBrush(Qt::white);
  auto triangle = [&p](qreal x, qreal w) {
    const QPointF pts[] = {{x, 9}, {x + w, 16}, {x, 23}};
    p.drawPolygon(pts, 3);
  };
  switch (glyph) {
    case TGlyph::Play: triangle(12, 11); break;
    case TGlyph::Pause:
      p.drawRect(QRectF(10, 9, 4, 14));
      p.drawRect(QRectF(18, 9, 4, 14));
      break;
    case TGlyph::Stop: p.drawRect(QRectF(10, 10, 12, 12)); break;
    case TGlyph::Next:
      triangle(9, 10);
      p.drawRect(QRectF(20, 9, 3, 14));
      break;
    case TGlyph::StopAll:
      p.drawRect(QRectF(7, 11, 8, 8));
      p.drawRect(QRectF(17, 11, 8, 8));
      break;
    case TGlyph::Sound:
    case TGlyph::Mute: {
      const QPointF speaker[] = {{8, 13}, {12, 13}, {17, 8}, {17, 24}, {12, 19}, {8, 19}};
      p.drawPolygon(speaker, 6);
      p.setPen(QPen(Qt::white, 2));
      p.setBrush(Qt::NoBrush);
      if (glyph == TGlyph::Sound) {
        // Qt counts arc angles in sixteenths of a degree, from three o'clock and anticlockwise:
        // the arc starts at -50 degrees and spans 100, so it opens around the speaker's right
        // side.
        p.drawArc(QRectF(15, 10, 8, 12), -50 * 16, 100 * 16);
      } else {
        p.drawLine(QPointF(20, 12), QPointF(26, 20));
        p.drawLine(QPointF(26, 12), QPointF(20, 20));
      }
      break;
    }
  }
  return image;
}

const QColor kPlate(0x2F, 0x5F, 0x9F);

void SetGlyph(TImgBtn* b, TGlyph normal, TGlyph pressed) {
  b->SetPic(TPicture::FromBitmap(GlyphPicture(normal, kPlate)));
  b->SetPicOver(TPicture::FromBitmap(GlyphPicture(normal, kPlate.lighter(130))));
  b->SetPicDown(TPicture::FromBitmap(GlyphPicture(pressed, kPlate.darker(130))));
}

// A skin picture for the button (normal and pressed), or, where the skin
// has none, its caption on a plate.
void SkinOrCaption(TImgBtn* b, const std::string& file, const QString& caption) {
  TPicture picture;
  // The skin's tool bitmaps keep their background in fuchsia.
  LoadTransparentGraphic(picture, file);
  if (picture.Empty()) {
    // Captions over two characters get the wide plate: Sync takes 56 pixels, +/- with its three
    // characters too, while < takes 32. The button is resized below to match, as the helper that
    // made it fixed it at 32 by 32.
    QImage image(caption.size() > 2 ? 56 : 32, 32, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(kPlate.darker(160), 1));
    p.setBrush(kPlate);
    p.drawRoundedRect(QRectF(1.5, 1.5, image.width() - 3, 29), 6, 6);
    p.setPen(Qt::white);
    QFont f = p.font();
    f.setPixelSize(11);
    f.setBold(true);
    p.setFont(f);
    p.drawText(image.rect(), Qt::AlignCenter, caption);
    p.end();
    picture = TPicture::FromBitmap(image);
    b->setFixedSize(image.size());
  }
  b->SetPic(picture);
  b->SetPicOver(picture);
  b->SetPicDown(picture);
}

// A row's length: the sequence of its file name, which holds its seconds.
int LengthOf(const TFileInfo& row) { return static_cast<int>(row.PHYHOST); }

// The start time and length a file's name gives; a stranger's name gives
// day 0 and length 0.
void RowFromName(TFileInfo& row) {
  TFileNameData data;
  if (IsRecordFileName(row.FILE) && ParseRecordFileName(row.FILE, data, false)) {
    row.DT = data.StartTime;
    // The clamp comes before the cast, since a negative sequence would turn into a huge unsigned
    // length.
    row.PHYHOST = static_cast<DWORD>(std::max(0, data.Seq));
  } else {
    row.DT = 0;
    row.PHYHOST = 0;
  }
}

}  // namespace

// ---------------------------------------------------------------------------
// Time bar mappings.

namespace TimeBar {

// With width 1000 and column0 80 the hours have 919 pixels; 919 / 24 is 38, less one for the grid
// line gives 37. 24 columns of 38 take 912 pixels, so the day fits. The result is held between
// kMinW and kDefaultW, so in a narrow widget the day can be wider than the view, and in a wide one
// it leaves a margin.
int FitColWidth(int width, int column0) {
  // The day takes column 0, its grid line and 24 columns with theirs.
  const int fit = (width - column0 - 1) / 24 - 1;
  return std::clamp(fit, kMinW, kDefaultW);
}

namespace {

// Pixels of the day scrolled off to the left.
int Offset(int w, int leftCol) { return (w + 1) * (leftCol - 1); }

// Pixels of the whole day.
double DayPixels(int w) { return 24.0 * (w + 1); }

}  // namespace

// Inverse of ClickFraction, in the grid's own pixels. With w 37 and column0 80 the day is 912
// pixels: noon gives 80 + 1 + 456 = 537, and with the view scrolled to column 3 it is 2 * 38 = 76
// less, 461. The result is not limited to the visible area; painting clips it.
int CursorX(double f, int w, int leftCol, int column0) {
  return column0 + 1 + static_cast<int>(std::floor(DayPixels(w) * f)) - Offset(w, leftCol);
}

// The half pixel aims at the pixel's middle, so CursorX brings the same pixel back: with w 37 and
// column0 80, x 537 gives 456.5 / 912, and flooring 456.5 leads to 537 again. Without it, rounding
// in the division could land one pixel to the left.
double ClickFraction(int x, int w, int leftCol, int column0) {
  const double f = (x - column0 - 1 + Offset(w, leftCol) + 0.5) / DayPixels(w);
  // Within the day: beyond its last pixel still its last moment.
  return std::clamp(f, 0.0, std::nextafter(1.0, 0.0));
}

double TipFraction(int x, int w, int leftCol, int column0) { return ClickFraction(x, w, leftCol, column0); }

// Gives the pixels of a file as left inclusive, right exclusive. With w 37 and column0 80 a file
// at noon lasting an hour runs from 456 to 494 in the day, so left is 537 and right 575. One of
// ten seconds would take a tenth of a pixel and is widened to one. The outputs are set only when
// the answer is true; right is not cut at the day's end.
bool SegmentSpan(TDateTime start, int lengthSeconds, int w, int leftCol, int& left, int& right, int column0) {
  const double day = DayPixels(w);
  const int s = static_cast<int>(BankersRound(day * Frac(start)));
  int e = static_cast<int>(BankersRound(day * (Frac(start) + lengthSeconds / 86400.0)));
  // A file shorter than a pixel takes the pixel it begins in.
  if (e <= s) e = s + 1;
  const int o = Offset(w, leftCol);
  // Wholly scrolled off: not drawn; begun before the hours shown: drawn
  // from their start.
  if (e - o <= 0) return false;
  left = std::max(s - o, 0) + column0 + 1;
  right = e - o + column0 + 1;
  return true;
}

// Position 100 of 400 in a file of 600 seconds gives 100 * 600 / 400 = 150. Multiplying first
// matters, since 100 / 400 in integers would be 0. A maximum below one truncates to 0 and is
// answered before the division.
int ProgressSeconds(double position, double maximum, int fileSeconds) {
  const int max = static_cast<int>(std::trunc(maximum));
  if (max == 0) return 0;
  return static_cast<int>(BankersRound(position)) * fileSeconds / max;
}

}  // namespace TimeBar

// ---------------------------------------------------------------------------
// The grid.

TTimeBarGrid::TTimeBarGrid(TfrmLocalPlayer* player) : QWidget(player), player_(player) {
  // Without tracking Qt sends move events only while a button is held, and the time tip would not
  // follow the free pointer.
  setMouseTracking(true);
  setCursor(Qt::PointingHandCursor);
  setFocusPolicy(Qt::NoFocus);
  setMinimumHeight(5 * (TimeBar::kRowHeight + 1));
}

void TTimeBarGrid::SetZoomed(bool zoomed) {
  zoomed_ = zoomed;
  Fit();
}

// The column width is set before leftCol_ is clamped, because LastLeftCol counts the columns that
// fit at the current width. The other way round, leaving the zoom could keep a first column that
// is no longer allowed.
void TTimeBarGrid::Fit() {
  const int fit = TimeBar::FitColWidth(width());
  w_ = zoomed_ ? fit * TimeBar::kZoom : fit;
  leftCol_ = std::clamp(leftCol_, 1, LastLeftCol());
  update();
}

void TTimeBarGrid::resizeEvent(QResizeEvent* e) {
  QWidget::resizeEvent(e);
  const int w = w_;
  const int leftCol = leftCol_;
  Fit();
  // The cursor stays at the play position.
  if (w != w_ || leftCol != leftCol_) player_->UpdateCursor();
}

void TTimeBarGrid::SetLeftCol(int col) {
  leftCol_ = std::clamp(col, 1, LastLeftCol());
  update();
}

// With six columns in view the answer is 19, so 19 to 24 are shown; with all 24 in view it is 1
// and scrolling has no effect.
int TTimeBarGrid::LastLeftCol() const { return std::max(1, 24 - VisibleColumns() + 1); }

// At least one, also at zero width; a count of 0 would make LastLeftCol answer 25, a column the
// day lacks.
int TTimeBarGrid::VisibleColumns() const {
  return std::max(1, (width() - TimeBar::kColumn0 - 1) / (w_ + 1));
}

// 0 stands for the window name column, or anything left of it, 1 to 24 for the hours and -1 for
// the space behind the day. Column 1 is the hour from 00:00, so a click handler may take any value
// above 0 as an hour.
int TTimeBarGrid::ColumnAt(int x) const {
  if (x < TimeBar::kColumn0 + 1) return 0;
  const int col = leftCol_ + (x - TimeBar::kColumn0 - 1) / (w_ + 1);
  return col <= 24 ? col : -1;
}

void TTimeBarGrid::paintEvent(QPaintEvent*) {
  QPainter p(this);
  const int rowH = TimeBar::kRowHeight;
  const QColor barColor = SkinColor(SkinOr(&TUIData::PlayTimeBarColor, 0xF0CAA6));
  const QColor titleColor = SkinColor(SkinOr(&TUIData::PlayTimeBarTitle, 0xF0CA74));
  p.fillRect(rect(), barColor);
  const QColor line(0x80, 0x80, 0x80);
  // Cells: column 0, then the hour columns from leftCol_.
  auto cellRect = [&](int col, int row) {
    const int top = row * (rowH + 1);
    if (col == 0) return QRect(0, top, TimeBar::kColumn0, rowH);
    return QRect(TimeBar::kColumn0 + 1 + (col - leftCol_) * (w_ + 1), top, w_, rowH);
  };
  const int rows = 1 + TfrmLocalPlayer::kWindows;
  for (int row = 0; row < rows; ++row) {
    for (int col = 0; col <= 24; ++col) {
      if (col != 0 && col < leftCol_) continue;
      const QRect r = cellRect(col, row);
      if (r.left() > width()) break;
      if (row == 0) {
        p.fillRect(r, titleColor);
        p.setPen(Qt::black);
        p.drawText(r, Qt::AlignCenter, col == 0 ? QStringLiteral("#") : QString::asprintf("%.2d:00", col - 1));
      } else if (col == 0) {
        p.setPen(Qt::black);
        p.drawText(r, Qt::AlignCenter, QString::fromStdString(Translate("Window")) + QString::asprintf("%.2d", row));
      }
      p.setPen(line);
      p.drawLine(r.right() + 1, r.top(), r.right() + 1, r.bottom() + 1);
      p.drawLine(r.left(), r.bottom() + 1, r.right() + 1, r.bottom() + 1);
    }
  }
  // The segments of each window row, clipped to the hour area.
  p.setClipRect(QRect(TimeBar::kColumn0 + 1, 0, width(), height()));
  for (int i = 0; i < TfrmLocalPlayer::kWindows; ++i) {
    const int top = (i + 1) * (rowH + 1);
    for (const TFileInfo& row : player_->WindowFiles[static_cast<std::size_t>(i)]) {
      int left = 0, right = 0;
      if (!TimeBar::SegmentSpan(row.DT, LengthOf(row), w_, leftCol_, left, right)) continue;
      p.fillRect(QRect(left, top, std::max(1, right - left), rowH), KindColor(row.TYPE));
    }
  }
  // The cursor, below the header.
  p.setPen(QPen(Qt::red, 1));
  // The clip set for the segments still holds, so a cursor scrolled off to the left does not cross
  // the window names.
  p.drawLine(player_->CursorX, rowH, player_->CursorX, rows * (rowH + 1));
}

void TTimeBarGrid::mouseReleaseEvent(QMouseEvent* e) {
  const QPoint at = e->position().toPoint();
  player_->ClickTimeBar(at.x(), at.y(), e->button());
}

void TTimeBarGrid::mouseMoveEvent(QMouseEvent* e) { player_->ShowTimeTip(e->position().toPoint().x()); }

// ---------------------------------------------------------------------------
// The form.

TfrmLocalPlayer::TfrmLocalPlayer(QWidget* parent) : QWidget(parent) {
  resize(922, 492);
  QFont f = font();
  f.setPixelSize(12);
  setFont(f);
  // Ports report the end of a file to this handle, with the port number in wParam. It has to exist
  // before SetFileEndMsg is called further down, and the destructor unregisters it after the ports
  // are gone.
  handle_ = compat::CreateQtSink(this, [this](UINT msg, WPARAM wParam, LPARAM) -> LRESULT {
    if (msg == WM_PLAYEND) PlayEnd(static_cast<int>(wParam));
    return 0;
  });
  BuildControls();
  BuildActions();

  // 2. The grid of four windows.
  if (ReadParamBool("VideoBack", true))
    PreviewFrame->SetPicFile(QString::fromStdString(FindPictureFile(compat::ProgramFolder() + "VideoBack")));
  int split = ReadParamInt("PlaySplit", -1);
  if (split == -1) split = 4;
  // 3. The windows.
  for (int i = 0; i < kWindows; ++i) {
    TChannel* w = Window(i);
    w->SetBarVisible(true);
    w->SelectedColor = Qt::red;
    w->SetPreviewing(false);
    w->SetButtonVisibled(0);
    w->OnWndDragOver = [this](QObject*, const QMimeData* mime, int, int, bool& accept) {
      accept = TreeView != nullptr && mime != nullptr && mime->hasFormat(TLiveView::kDeviceMimeType);
    };
    w->OnWndDragDrop = [this, w](QObject*, const QMimeData* mime, int, int) { DropOnWindow(w, mime); };
  }
  PreviewFrame->UseToolBar = false;
  PreviewFrame->SetKeyColor(QColor(10, 10, 10));
  PreviewFrame->SetActive(true);
  PreviewFrame->OnMouseDown = [this](QObject* sender, Qt::MouseButton button, Qt::KeyboardModifiers, int x, int y) {
    FrameMouseDown(dynamic_cast<TChannel*>(sender), button, x, y);
  };
  // 4. Players and their file lists.
  PlayerMgr = std::make_unique<PlayerCore::TPlayerMgr>(kWindows);
  for (int i = 0; i < kWindows; ++i) {
    PlayerCore::TPlayChannel* c = PlayerMgr->PlayChannels.Add();
    c->Channel = static_cast<BYTE>(100 + i);
    c->Window = i;
  }
  // 6. Each window's player draws into it and tells its file's end here.
  for (int i = 0; i < kWindows; ++i) {
    // These settings belong to the port, and a window's player can be exchanged by GetPlayerFor.
    // OpenAndPlay and LoadDeviceFiles therefore repeat them for the player they get; a setting
    // added here has to be added there too.
    TPlayer* p = PlayerMgr->GetPlayer(i);
    p->PlayerPort->Window = Window(i)->GetVideoHandle();
    p->PlayerPort->OwnerWindow = Window(i);
    p->PlayerPort->SetFileEndMsg(handle_, WM_PLAYEND);
    Window(i)->Feed = p;
  }
  SetSplit(split);
  // 7.
  CurrentPlayer = PlayerMgr->GetPlayer(0);
  FileMode = false;
  tbProcess->SetMax(400);
  NextWindow = 0;
  Closing = false;
  // 9.
  CursorX = TimeBar::kColumn0 + 10;
  ClearAll();
}

// The order of the teardown counts. Timers stop first so that no tick reaches a player, then the
// windows let go of their feeds, then the players are destroyed, and the message handle goes last
// because ports may still refer to it until then.
TfrmLocalPlayer::~TfrmLocalPlayer() {
  Closing = true;
  tmrPerSecond->stop();
  tmrTimeTip->stop();
  ShowPlayerTool(nullptr, false);
  for (int i = 0; i < kWindows; ++i) Window(i)->Feed = nullptr;
  PlayerMgr.reset();
  FileIndex.reset();
  AlarmIndex.reset();
  compat::UnregisterSink(handle_);
}

void TfrmLocalPlayer::BuildControls() {
  setAutoFillBackground(true);
  auto* outer = new QVBoxLayout(this);
  outer->setContentsMargins(0, 0, 0, 0);
  outer->setSpacing(0);
  PreviewFrame = new TPreviewFrame(this);
  PreviewFrame->SetChannelCount(kWindows);
  outer->addWidget(PreviewFrame, 1);

  pnTimeBar = new QWidget(this);
  pnTimeBar->setFixedHeight(131);
  pnTimeBar->setAutoFillBackground(true);
  QPalette blue = pnTimeBar->palette();
  blue.setColor(QPalette::Window, Qt::blue);
  pnTimeBar->setPalette(blue);
  auto* bar = new QVBoxLayout(pnTimeBar);
  bar->setContentsMargins(0, 0, 0, 0);
  bar->setSpacing(0);
  pnPlayToolBar = new QWidget(pnTimeBar);
  pnPlayToolBar->setFixedHeight(34);
  pnPlayToolBar->setAutoFillBackground(true);
  bar->addWidget(pnPlayToolBar);
  // The grid's constructor wants the form, which it calls back for files and clicks, so it is made
  // as the form's child and moved into the panel afterwards.
  dgFileTimeBar = new TTimeBarGrid(this);
  dgFileTimeBar->setParent(pnTimeBar);
  bar->addWidget(dgFileTimeBar, 1);
  outer->addWidget(pnTimeBar);

  auto* tools = new QHBoxLayout(pnPlayToolBar);
  tools->setContentsMargins(4, 1, 4, 1);
  tools->setSpacing(2);
  auto button = [this, tools](const char* hint) {
    auto* b = new TImgBtn(pnPlayToolBar);
    b->setFixedSize(32, 32);
    b->setToolTip(Tr(hint));
    b->setCursor(Qt::PointingHandCursor);
    tools->addWidget(b);
    return b;
  };
  btnPlay = button("Play");
  SetGlyph(btnPlay, TGlyph::Play, TGlyph::Play);
  btnStop = button("Stop");
  SetGlyph(btnStop, TGlyph::Stop, TGlyph::Stop);
  btnFileNext = button("Next");
  SetGlyph(btnFileNext, TGlyph::Next, TGlyph::Next);
  btnStopAll = button("Stop");
  btnStopAll->setToolTip(Tr("Stop") + Tr("All"));
  SetGlyph(btnStopAll, TGlyph::StopAll, TGlyph::StopAll);
  btnAudio = button("Sound");
  btnAudio->SetStyle(TButtonStyle::bsCheck);
  SetGlyph(btnAudio, TGlyph::Sound, TGlyph::Mute);
  tbVolume = new TQyTrackBar(pnPlayToolBar);
  tbVolume->SetMin(0);
  tbVolume->SetMax(100);
  tbVolume->SetPosition(50);
  tbVolume->setFixedSize(90, 30);
  tools->addWidget(tbVolume);
  imgbtnCaptureImage = button("Capture Image");
  SkinOrCaption(imgbtnCaptureImage, SkinPath + "ico\\21.bmp", QStringLiteral("JPG"));
  btnClearBound = button("Clear selection");
  btnSyncTime = button("Synchronization time");
  btnBackup = button("Bakcup");
  btnOpenFile = button("Open file");
  tbProcess = new TQyTrackBar(pnPlayToolBar);
  tbProcess->setFixedHeight(30);
  tbProcess->setMinimumWidth(120);
  tools->addWidget(tbProcess, 1);
  lbPos = new QLabel(pnPlayToolBar);
  lbPos->setStyleSheet(QStringLiteral("color: white"));
  tools->addWidget(lbPos);
  tools->addStretch();
  btnTimeZoom = button("Scaling");
  btnLast = button("Shift left");
  btnNext = button("Shift right");
  // The skin's tool pictures 4000, 4001, ... in this order.
  const std::pair<TImgBtn*, const char*> skinned[] = {{btnClearBound, "Clear"}, {btnSyncTime, "Sync"},
                                                      {btnBackup, "Backup"},    {btnOpenFile, "Open"},
                                                      {btnTimeZoom, "+/-"},     {btnLast, "<"},
                                                      {btnNext, ">"}};
  // The picture numbers follow the order of the table: btnClearBound gets 4000, btnNext 4006. A
  // button inserted in the middle shifts the pictures of those behind it.
  int n = 4000;
  for (const auto& [b, caption] : skinned)
    SkinOrCaption(b, SkinPath + "ico\\" + std::to_string(n++) + ".png", QString::fromUtf8(caption));
  TPicture toolbar;
  LoadPictureFile(toolbar, SkinPath + "Playertb.jpg");
  if (!toolbar.Empty()) {
    QPalette bar = pnPlayToolBar->palette();
    bar.setBrush(QPalette::Window, QBrush(QPixmap::fromImage(toolbar.Image()).scaled(1024, 34)));
    pnPlayToolBar->setPalette(bar);
  }

  pnTipTime = new QWidget(this);
  pnTipTime->setFixedSize(73, 17);
  pnTipTime->setAutoFillBackground(true);
  pnTipTime->setPalette(blue);
  lbCurrTime = new QLabel(pnTipTime);
  lbCurrTime->setGeometry(0, 0, 73, 17);
  lbCurrTime->setAlignment(Qt::AlignCenter);
  lbCurrTime->setStyleSheet(QStringLiteral("color: white; font-weight: bold"));
  pnTipTime->hide();

  tmrPerSecond = new QTimer(this);
  tmrPerSecond->setInterval(1000);
  connect(tmrPerSecond, &QTimer::timeout, this, [this] { PerSecond(); });
  tmrTimeTip = new QTimer(this);
  tmrTimeTip->setInterval(1000);
  connect(tmrTimeTip, &QTimer::timeout, this, [this] {
    // The grid handles no event for the pointer leaving it; this check, about a second late at
    // most, hides the tip and stops the timer until the next move.
    if (dgFileTimeBar->rect().contains(dgFileTimeBar->mapFromGlobal(QCursor::pos()))) {
      pnTipTime->raise();
      return;
    }
    pnTipTime->hide();
    tmrTimeTip->stop();
  });
  tbVolume->OnChange = [this](TQyTrackBar*) {
    if (CurrentPlayer == nullptr) return;
    CurrentPlayer->PlayerPort->SetVolume(static_cast<WORD>(BankersRound(tbVolume->Position())));
    tbVolume->setToolTip(QString::number(CurrentPlayer->PlayerPort->GetVolume()));
  };
  tbProcess->OnChange = [this](TQyTrackBar*) { ProgressChanged(); };
}

void TfrmLocalPlayer::BuildActions() {
  auto action = [this](const char* caption) {
    auto* a = new QAction(Tr(caption), this);
    a->setToolTip(a->text());
    addAction(a);
    return a;
  };
  actPlay = action("Play");
  actPause = action("Pause");
  actFast = action("Fast");
  actSlow = action("Slow");
  actFramePrev = action("Frame");
  actFrameBack = action("Frame back");
  actStop = action("Stop");
  actGoLastFile = action("Last");
  actGoNextFile = action("Next");
  actAudio = action("Audio");
  actAudio->setCheckable(true);
  actStopAll = action("Stop All");
  actCaptureImage = action("Capture Image");
  actFullScreen = action("Full screen");
  actFullScreen->setCheckable(true);
  actClearBound = action("Clear selection");
  actSyncTime = action("Synchronization time");
  actShowPanel = action("Show status bar");
  actShowPanel->setCheckable(true);
  actBakcup = action("Backup");
  actBakcup->setToolTip(Tr("Bakcup"));
  actOpenFile = action("Open file");

  // Looked up at each trigger and not stored, because CurrentPlayer changes with clicks on windows
  // and with exchanged players.
  auto port = [this]() -> TRPCBase* { return CurrentPlayer != nullptr ? CurrentPlayer->PlayerPort.get() : nullptr; };
  connect(actPlay, &QAction::triggered, this, [this] { actPlayExecute(); });
  connect(actStop, &QAction::triggered, this, [this] { actStopExecute(); });
  connect(actStopAll, &QAction::triggered, this, [this] { actStopAllExecute(); });
  connect(actGoNextFile, &QAction::triggered, this, [this] { PlayNextFile(CurrentPlayer); });
  connect(actPause, &QAction::triggered, this, [port] { if (TRPCBase* p = port()) p->Pause(true); });
  connect(actFast, &QAction::triggered, this, [port] { if (TRPCBase* p = port()) p->Fast(); });
  connect(actSlow, &QAction::triggered, this, [port] { if (TRPCBase* p = port()) p->Slow(); });
  connect(actFramePrev, &QAction::triggered, this, [port] { if (TRPCBase* p = port()) p->OneByOne(); });
  connect(actFrameBack, &QAction::triggered, this, [port] { if (TRPCBase* p = port()) p->OneByOneBack(); });
  connect(actAudio, &QAction::triggered, this, [this] { actAudioExecute(); });
  connect(actCaptureImage, &QAction::triggered, this, [this] { CaptureImage(); });
  connect(actFullScreen, &QAction::triggered, this, [this] { actFullScreenExecute(); });
  connect(actClearBound, &QAction::triggered, this, [this] { ClearAll(); });
  connect(actSyncTime, &QAction::triggered, this, [this] { SyncTime(); });
  connect(actShowPanel, &QAction::triggered, this, [this](bool on) {
    for (int i = 0; i < kWindows; ++i) Window(i)->SetBarVisible(on);
  });
  connect(actBakcup, &QAction::triggered, this, [this] { Backup(); });
  connect(actOpenFile, &QAction::triggered, this, [this] {
    QStringList files;
    if (AskOpenFiles) {
      files = AskOpenFiles();
    } else {
      files = QFileDialog::getOpenFileNames(this, Tr("Open file"), QString(),
                                            QStringLiteral("Video Files (*.MPG *.AVI *.mpg *.avi);;All Files (*)"));
    }
    OpenFiles(files);
  });

  auto bind = [](TImgBtn* b, QAction* a) { b->OnClick = [a](QWidget*) { if (a->isEnabled()) a->trigger(); }; };
  bind(btnPlay, actPlay);
  bind(btnStop, actStop);
  bind(btnFileNext, actGoNextFile);
  bind(btnStopAll, actStopAll);
  bind(btnAudio, actAudio);
  bind(imgbtnCaptureImage, actCaptureImage);
  bind(btnClearBound, actClearBound);
  bind(btnSyncTime, actSyncTime);
  bind(btnBackup, actBakcup);
  bind(btnOpenFile, actOpenFile);
  btnAudio->OnMouseUp = [this](QWidget*, Qt::MouseButton button, Qt::KeyboardModifiers, QPoint) {
    if (button == Qt::RightButton) tbVolume->setVisible(!tbVolume->isVisible());
  };
  btnTimeZoom->OnClick = [this](QWidget*) { TimeZoom(); };
  btnLast->OnClick = [this](QWidget*) { Shift(-1); };
  btnNext->OnClick = [this](QWidget*) { Shift(1); };

  pmSplitter = new QMenu(this);
  auto* group = new QActionGroup(pmSplitter);
  for (auto [caption, tag] : {std::pair{"One Frame", 1}, {"Two Frame", 2}, {"Four Frame", 4}}) {
    QAction* item = pmSplitter->addAction(Tr(caption));
    item->setCheckable(true);
    // The tag is what later tells these items from the shared actions added below, which are given
    // no data; SetSplit relies on that.
    item->setData(tag);
    item->setObjectName(QStringLiteral("NU%1").arg(tag));
    group->addAction(item);
    // A structured binding is named into the lambda: clang before 16 cannot capture it.
    connect(item, &QAction::triggered, this, [this, split = tag] {
      SetSplit(split);
      WriteParamInt("PlaySplit", split);
    });
  }
  pmSplitter->addSeparator();
  pmSplitter->addAction(actAudio);
  pmSplitter->addAction(actCaptureImage);
  pmSplitter->addAction(actFullScreen);
  pmSplitter->addAction(actClearBound);
  TranslateControl(this);
}

// Searches by id and not by position, since the same window must be found wherever the frame has
// placed it. Ids 0 to 3 are the window numbers that PlusData, WindowFiles and the players use; a
// number no channel has gives nullptr.
TChannel* TfrmLocalPlayer::Window(int i) const {
  for (int p = 0; p < PreviewFrame->ChannelCount(); ++p)
    if (TChannel* w = PreviewFrame->GetChannel(p); w->id() == i) return w;
  return nullptr;
}

int TfrmLocalPlayer::SelectedWindow() const {
  TChannel* w = PreviewFrame->CurrChannel();
  return w != nullptr ? w->id() : -1;
}

void TfrmLocalPlayer::SetSplit(int tag) {
  PreviewFrame->SetSplitter(PreviewFrame->NearestSplit(tag));
  for (QAction* item : pmSplitter->actions())
    if (item->data().isValid()) item->setChecked(item->data().toInt() == tag);
}

void TfrmLocalPlayer::showEvent(QShowEvent* e) {
  QWidget::showEvent(e);
  const QColor bar = SkinColor(SkinOr(&TUIData::PreviewBarColor, 0x998273));
  for (int i = 0; i < kWindows; ++i) Window(i)->SetBarColor(bar);
  OpenIndexes();
}

void TfrmLocalPlayer::closeEvent(QCloseEvent* e) {
  Closing = true;
  QWidget::closeEvent(e);
}

void TfrmLocalPlayer::OpenIndexes() {
  // Runs once: the first showing or the first search opens the indexes, whichever comes first. The
  // calendar gets its days here if the tool panel exists, and in ShowPlayerTool if the indexes
  // were there before it, so both orders of creation work.
  if (indexesOpen_) return;
  indexesOpen_ = true;
  FileIndex = std::make_unique<TFileIndex>(compat::AppPath() + "fiData.idx");
  AlarmIndex = std::make_unique<TFileIndex>(compat::AppPath() + "aiData.idx");
  if (PlayerTool != nullptr) {
    std::vector<std::string> days;
    FileIndex->ListDays(days);
    QStringList marked;
    for (const std::string& d : days) marked << QString::fromStdString(d);
    PlayerTool->Calendar->SetUserDate(marked);
  }
}

// Hiding destroys the panel, so the form's readers test PlayerTool for null; the last search date
// and record type live on in SearchDate and SearchRecType. A second show reuses the panel that is
// there and ignores the argument.
void TfrmLocalPlayer::ShowPlayerTool(QWidget* panel, bool show) {
  if (!show) {
    delete PlayerTool;
    PlayerTool = nullptr;
    return;
  }
  if (PlayerTool == nullptr) {
    PlayerTool = new TfrmPlayerTool(panel);
    if (panel != nullptr && panel->layout() != nullptr) panel->layout()->addWidget(PlayerTool);
    PlayerTool->OnSearch = [this](QObject*) { SearchFiles(); };
    const TColor date = static_cast<TColor>(SkinOr(&TUIData::PlayDateColor, 0xF0CAA6));
    PlayerTool->Calendar->SetColor(date);
    PlayerTool->Calendar->SetTitleColor(date);
    PlayerTool->Calendar->SetWeekColor(date);
    PlayerTool->Calendar->SetBottomColor(date);
    TPicture search;
    if (search.LoadFromFile(QString::fromStdString(SkinPath + "searchfile.png"))) {
      PlayerTool->btnSearchFile->SetPic(search);
      PlayerTool->btnSearchFile->SetPicDown(search);
      PlayerTool->btnSearchFile->SetPicOver(search);
      PlayerTool->btnSearchFile->SetCaption(QString());
      // The button takes the picture's size, its right edge where it was.
      const QRect at = PlayerTool->btnSearchFile->geometry();
      PlayerTool->btnSearchFile->setFixedSize(search.Width(), search.Height());
      // QRect::right is the last pixel inside, hence the + 1: a button at 100 with width 80 ends
      // at 179, and a picture 50 wide is placed at 180 - 50 = 130 and ends at 179 too.
      PlayerTool->btnSearchFile->move(at.right() + 1 - search.Width(), at.top());
    }
    if (FileIndex) {
      std::vector<std::string> days;
      FileIndex->ListDays(days);
      QStringList marked;
      for (const std::string& d : days) marked << QString::fromStdString(d);
      PlayerTool->Calendar->SetUserDate(marked);
    }
  }
  PlayerTool->show();
  PlayerTool->raise();
}

// ---------------------------------------------------------------------------
// Cameras on the windows.

TNetDVR* TfrmLocalPlayer::DeviceOfNode(const QTreeWidgetItem* node) const { return TreeNodeDevice(node); }

bool TfrmLocalPlayer::IsCameraShown(const std::string& host, WORD port, BYTE channel) const {
  return std::any_of(PlusData.begin(), PlusData.end(), [&](const TPlusData& d) {
    return d.Host == host && d.Port == port && d.Channel == channel;
  });
}

void TfrmLocalPlayer::DropOnWindow(TChannel* window, const QMimeData* mime) {
  if (TreeView == nullptr || window == nullptr || mime == nullptr || !mime->hasFormat(TLiveView::kDeviceMimeType))
    return;
  // The drag carries the device of the node the operator took; the node is
  // the tree's selected one, which must show that device.
  QTreeWidgetItem* node = TreeView->currentItem();
  // The number carried is the device's address. It is compared with the selected node's device and
  // not turned back into a pointer, so a drag that no longer matches the tree is dropped.
  const quintptr carried = mime->data(TLiveView::kDeviceMimeType).toULongLong();
  TNetDVR* device = node != nullptr ? DeviceOfNode(node) : nullptr;
  if (device == nullptr && node != nullptr) device = DeviceOfNode(node->parent());
  if (device == nullptr || reinterpret_cast<quintptr>(device) != carried) return;
  PlayNodeInWindow(node, window->id());
}

// Takes a camera node or a device node. If the parent has a device, the node is a camera and its
// place among the siblings is the channel; otherwise the node's own device is used with channel 0.
// A node without a parent is refused. On success the window's camera data is replaced, its file
// closed and its list loaded at once; on refusal PlusData stays as it was.
bool TfrmLocalPlayer::PlayNodeInWindow(QTreeWidgetItem* node, int w) {
  if (node == nullptr || node->parent() == nullptr || w < 0 || w >= kWindows) return false;
  TNetDVR* device = nullptr;
  int channel = 0;
  QString cameraText;
  if (TNetDVR* parentDevice = DeviceOfNode(node->parent()); parentDevice != nullptr) {
    device = parentDevice;
    channel = node->parent()->indexOfChild(node);
    cameraText = node->text(0);
  } else if (TNetDVR* own = DeviceOfNode(node); own != nullptr) {
    device = own;
    channel = 0;
    cameraText = node->childCount() > 0 ? node->child(0)->text(0) : node->text(0);
  } else {
    return false;
  }
  FileMode = false;
  HideProgress();
  if (IsCameraShown(device->Host, device->Port, static_cast<BYTE>(channel))) {
    Placed = false;
    return false;
  }
  // Bit n of ViewMask allows channel n: channel 5 needs the mask shifted right by five to end in
  // 1. The remainder keeps the shift below 32, from where on it would be undefined.
  if (((static_cast<std::uint32_t>(device->ViewMask) >> (channel % 32)) & 1U) == 0) {
    ShowMessageStrip(Window(w)->GetVideoHandle(),
                     FillIn(Translate("Cannot playback video source%s %s! Because of insufficient permissions!"),
                            {ShownText(device->DeviceName), cameraText.toStdString()}),
                     nullptr, 0, 5000);
    return false;
  }
  TPlusData& d = PlusData[static_cast<std::size_t>(w)];
  d.Host = device->Host;
  d.Port = device->Port;
  d.Channel = static_cast<BYTE>(channel);
  d.User = device->User;
  d.Password = device->Password;
  d.VendorCode = device->DVRType;
  d.DevicePlay = PlayerTool != nullptr && PlayerTool->cmbSearchType->currentIndex() == 2;
  Window(w)->SetCameraName(QString::fromStdString(ShownText(device->DeviceName)) + QStringLiteral(": ") + cameraText);
  if (TPlayer* p = PlayerMgr->GetPlayer(w)) p->PlayerPort->CloseFile(true);
  WindowFiles[static_cast<std::size_t>(w)].clear();
  LoadWindowFiles(w);
  dgFileTimeBar->update();
  Placed = true;
  return true;
}

// NextWindow moves on after a camera was placed, so a refused one does not use up a window. After
// window 3 it returns to 0.
void TfrmLocalPlayer::PlayNodeInNextWindow(QTreeWidgetItem* node) {
  Placed = false;
  if (!PlayNodeInWindow(node, NextWindow) || !Placed) return;
  PreviewFrame->SetCurrSelected(NextWindow);
  NextWindow = (NextWindow + 1) % kWindows;
}

// ---------------------------------------------------------------------------
// Searching.

void TfrmLocalPlayer::SearchFiles() {
  PlayerMgr->PlayChannels.ClearFiles();
  PlayerMgr->StopAll();
  if (std::all_of(PlusData.begin(), PlusData.end(), [](const TPlusData& d) { return d.Host.empty(); })) {
    ShowBalloonOn(Translate("The camera onto the window!"),
                  PlayerTool != nullptr ? static_cast<QWidget*>(PlayerTool->btnSearchFile) : this, 5000);
    return;
  }
  for (auto& files : WindowFiles) files.clear();
  for (int i = 0; i < kWindows; ++i) {
    const TPlusData& d = PlusData[static_cast<std::size_t>(i)];
    if (d.Host.empty()) continue;
    if (d.DevicePlay)
      LoadWindowFiles(i);
    else
      IndexSearch(i);
  }
  // Noon of the day searched: the cursor starts in the middle, and Play without a click begins
  // from there or from the next recording. SearchDate has been refreshed by the searches above, so
  // this must come after them.
  PlayTime = std::trunc(SearchDate) + 0.5;
  UpdateCursor();
}

// Reads the choices from the tool panel and keeps them. PlayNextFile calls SearchIndex directly
// instead, so going on to the next file stays with the day and type last searched even if the
// calendar has been changed since.
void TfrmLocalPlayer::IndexSearch(int i) {
  if (PlayerTool != nullptr) {
    SearchDate = PlayerTool->GetSearchDate();
    SearchRecType = PlayerTool->GetRecType();
  }
  SearchIndex(i);
}

// The index rows of window i's camera on the day and of the record type of
// the last search.
void TfrmLocalPlayer::SearchIndex(int i) {
  OpenIndexes();
  const TPlusData& d = PlusData[static_cast<std::size_t>(i)];
  TFileQuery query;
  query.StartTime = std::trunc(SearchDate);
  query.EndTime = query.StartTime + EncodeTime(23, 59, 59, 0);
  query.LogHost = d.Host.substr(0, 32);
  query.SNO[0] = d.Channel;
  query.SNO[1] = 0xFF;
  TFileIndex* index = FileIndex.get();
  // Event records lie in an index of their own and are asked for with type 0; other types go to
  // the file index, with a negative choice taken as 0.
  if (SearchRecType == TfrmPlayerTool::kEventRecord) {
    query.Type = 0;
    index = AlarmIndex.get();
  } else {
    query.Type = static_cast<BYTE>(std::max(0, SearchRecType));
  }
  auto& files = WindowFiles[static_cast<std::size_t>(i)];
  files.clear();
  const int n = index != nullptr ? index->Search(query, 0, kAllDisks) : 0;
  if (n > 0) {
    // Search answers a count, and the rows are then fetched as one block, so the vector must have
    // its full size before, and the length is passed in bytes. If the fetch fails the list is
    // emptied instead of keeping blank rows.
    files.resize(static_cast<std::size_t>(n));
    if (!index->FetchResults(files.data(), n * kFileInfoSize)) files.clear();
  }
  PlayerCore::TPlayChannel* channel = PlayerMgr->PlayChannels.Get(i);
  channel->Clear();
  channel->Host = query.LogHost;
  channel->Channel = d.Channel;
  // Each row goes into the channel list at the same position it has in WindowFiles;
  // OpenWindowAtTime relies on one index fitting both. RowFromName replaces the row's start and
  // puts the length in seconds into PHYHOST, where LengthOf reads it.
  for (TFileInfo& row : files) {
    channel->Channel = row.SNO;
    channel->AddFile()->FileName = row.FILE;
    RowFromName(row);
    channel->Host = row.LOGHOST;
  }
}

void TfrmLocalPlayer::LoadWindowFiles(int i) {
  PlayerMgr->PlayChannels.Get(i)->Clear();
  if (TPlayer* p = PlayerMgr->GetPlayer(i)) p->PlayerPort->CloseFile(true);
  WindowFiles[static_cast<std::size_t>(i)].clear();
  const int searchType = PlayerTool != nullptr ? PlayerTool->cmbSearchType->currentIndex() : 0;
  if (searchType == 2) {
    LoadDeviceFiles(i);
  } else if (!PlusData[static_cast<std::size_t>(i)].Host.empty()) {
    IndexSearch(i);
    UpdateCursor();
  }
}

void TfrmLocalPlayer::LoadDeviceFiles(int i) {
  if (PlayerTool != nullptr) SearchDate = PlayerTool->GetSearchDate();
  const TPlusData& d = PlusData[static_cast<std::size_t>(i)];
  TPlayer* player = PlayerMgr->GetPlayerFor(d.VendorCode, i, true);
  if (player == nullptr) return;
  TRPCBase* port = player->PlayerPort.get();
  port->OwnerWindow = Window(i);
  port->Window = Window(i)->GetVideoHandle();
  port->SetFileEndMsg(handle_, WM_PLAYEND);
  Window(i)->Feed = player;
  // A port still logged in to a former device is logged out before the new login, so the search
  // goes to this window's device.
  if (port->LoggedIn) port->DevLogout();
  port->DevLogin(d.Host, d.User, d.Password, d.Port);
  const int recType = PlayerTool != nullptr ? PlayerTool->GetRecType() : 0;
  const int n = port->DevFindFiles(d.Channel, recType, std::trunc(SearchDate),
                                   std::trunc(SearchDate) + EncodeTime(23, 59, 59, 0));
  auto& files = WindowFiles[static_cast<std::size_t>(i)];
  PlayerCore::TPlayChannel* channel = PlayerMgr->PlayChannels.Get(i);
  channel->Host = d.Host;
  channel->Channel = d.Channel;
  TRecFileInfo info;
  for (int h = 0; h < n && port->GetFileInfo(h, info); ++h) {
    TFileInfo row;
    row.TYPE = info.Kind;
    row.FILE = info.Title;
    row.DT = info.StartTime;
    // Seconds from a difference in days, cut to whole ones: 90.5 seconds become 90. An end before
    // the start becomes 0, which NextRecordingAfter passes over.
    row.PHYHOST = static_cast<DWORD>(std::max(0.0, std::trunc((info.EndTime - info.StartTime) * 86400)));
    files.push_back(row);
    channel->AddFile()->FileName = info.Title;
  }
  UpdateCursor();
}

// ---------------------------------------------------------------------------
// The time bar.

void TfrmLocalPlayer::UpdateCursor() {
  const double f = std::min(1.0, Frac(PlayTime));
  const int x = TimeBar::CursorX(f, dgFileTimeBar->ColWidth(), dgFileTimeBar->LeftCol());
  // A fraction of exactly 0, as in a PlayTime of 0, leaves the cursor where it is instead of
  // sending it to midnight. The repaint follows in either case, as the scroll position or the
  // files may have changed.
  if (x != CursorX && f != 0) CursorX = x;
  dgFileTimeBar->update();
}

void TfrmLocalPlayer::ClickTimeBar(int x, int, Qt::MouseButton button) {
  if (button == Qt::RightButton || Opening || tbProcess->isVisible()) return;
  ClickCol = dgFileTimeBar->ColumnAt(x);
  if (ClickCol <= 0) return;
  CursorX = x;
  // Raised before PumpEvents, which may deliver another click: that one returns at the top, and
  // PerSecond does nothing meanwhile. It is cleared after the players may have been exchanged and
  // CurrentPlayer has been set.
  Opening = true;
  PlayTime = std::trunc(SearchDate) +
             TimeBar::ClickFraction(x, dgFileTimeBar->ColWidth(), dgFileTimeBar->LeftCol());
  UpdateCursor();
  compat::PumpEvents();
  tmrPerSecond->stop();
  const bool playing = PlayAtOrNext(-1);
  if (SelectedWindow() < 0) PreviewFrame->SetCurrSelected(0);
  if (TPlayer* p = PlayerMgr->GetPlayer(SelectedWindow())) CurrentPlayer = p;
  tmrPerSecond->start();
  Opening = false;
  SetPlayTag(playing ? 1 : 0);
  if (!playing) TellNoRecording();
}

// A window of 0 or more opens that one on the calling thread; -1 opens all four through workers
// and waits for them. If nothing covers PlayTime, it is moved to the next start and the open is
// tried once more, not in a loop. PlayTime stays at that new moment even if the second try fails.
bool TfrmLocalPlayer::PlayAtOrNext(int window) {
  auto open = [this, window] {
    if (window >= 0) return OpenWindowAtTime(window, PlayTime);
    bool found = false;
    TExecThread::RunAndWait([this, &found] { found = OpenAllAtTime(); });
    return found;
  };
  if (open()) return true;
  // Between recordings: on to the start of the next one.
  TDateTime next = 0;
  if (!NextRecordingAfter(PlayTime, window, next)) return false;
  PlayTime = next;
  UpdateCursor();
  return open();
}

// Finds the earliest start strictly after t, in one window or, with -1, in all. At t 10:00 with a
// file at 10:30 in window 1 and one at 10:10 in window 3, -1 gives 10:10 and window 1 gives 10:30.
// start is written only when the answer is true. Rows whose names gave no time are passed over
// through their length of 0.
bool TfrmLocalPlayer::NextRecordingAfter(TDateTime t, int window, TDateTime& start) const {
  bool found = false;
  for (int i = 0; i < kWindows; ++i) {
    if (window >= 0 && i != window) continue;
    for (const TFileInfo& row : WindowFiles[static_cast<std::size_t>(i)]) {
      // A file without length is found at no moment and cannot be played.
      if (row.DT <= t || LengthOf(row) <= 0) continue;
      if (!found || row.DT < start) start = row.DT;
      found = true;
    }
  }
  return found;
}

void TfrmLocalPlayer::TellNoRecording() {
  ShowMessageStrip(Window(std::max(0, SelectedWindow()))->GetVideoHandle(), Translate("No files found"), nullptr, 0,
                   5000);
}

void TfrmLocalPlayer::ShowTimeTip(int x) {
  const int w = dgFileTimeBar->ColWidth();
  const int leftCol = dgFileTimeBar->LeftCol();
  QPoint grid = dgFileTimeBar->mapTo(this, QPoint(0, 0));
  // The box stays within the hour area; its time is the one under the
  // pointer, within the day.
  int left = grid.x() + x;
  if (left + pnTipTime->width() > grid.x() + dgFileTimeBar->width())
    left = grid.x() + dgFileTimeBar->width() - pnTipTime->width();
  if (x < TimeBar::kColumn0) left = grid.x() + TimeBar::kColumn0;
  // The last pixel of hour 24: with w 37 unscrolled that is 24 * 38 = 912 past column 0, scrolled
  // to column 20 it is 5 * 38 = 190. Clamping to it keeps the tip from showing a time beyond the
  // day.
  const int dayEnd = TimeBar::kColumn0 + (25 - leftCol) * (w + 1);
  const int at = std::clamp(x, TimeBar::kColumn0 + 1, dayEnd);
  lbCurrTime->setText(QString::fromStdString(FormatDateTime("HH:MM:SS", TimeBar::TipFraction(at, w, leftCol))));
  pnTipTime->move(left, grid.y());
  pnTipTime->show();
  pnTipTime->raise();
  tmrTimeTip->start();
}

// Zooming in begins at the hour last clicked, or at the first if there was none; SetLeftCol lowers
// it if the day would end inside the view, so a click on hour 24 still fills the grid. The zoom is
// set before the column, because the allowed range depends on the column width.
void TfrmLocalPlayer::TimeZoom() {
  if (!dgFileTimeBar->Zoomed()) {
    dgFileTimeBar->SetZoomed(true);
    dgFileTimeBar->SetLeftCol(ClickCol > 0 ? ClickCol : 1);
  } else {
    dgFileTimeBar->SetZoomed(false);
    dgFileTimeBar->SetLeftCol(1);
  }
  UpdateCursor();
}

void TfrmLocalPlayer::Shift(int columns) {
  dgFileTimeBar->SetLeftCol(dgFileTimeBar->LeftCol() + columns);
  UpdateCursor();
}

// ---------------------------------------------------------------------------
// Opening and playing.

void TfrmLocalPlayer::MarkWindow(int i, bool playing) {
  // Open workers call this from their own threads, and widgets may be touched only on the
  // interface thread; the queued call moves the work there. It runs later, so the arguments are
  // copied and the window is looked up again at that time.
  QMetaObject::invokeMethod(this, [this, i, playing] {
    if (TChannel* w = Window(i)) {
      w->SetPreviewing(playing);
      if (!playing) w->VideoPanel->Surface()->Clear();
    }
  }, Qt::QueuedConnection);
}

bool TfrmLocalPlayer::OpenAllAtTime() {
  const TDateTime t = PlayTime;
  std::vector<std::thread> workers;
  // Each worker writes its own slot. The array lives on this stack, which holds because the
  // workers are joined before the function returns.
  std::array<std::atomic<bool>, kWindows> found{};
  for (int i = 0; i < kWindows; ++i)
    workers.emplace_back([this, i, t, &found] { found[static_cast<std::size_t>(i)] = OpenWindowAtTime(i, t); });
  // Each open ends by itself (local files); a close asked meanwhile stops
  // nothing more than the waiting, so the workers are always joined.
  for (auto& w : workers) w.join();
  return std::any_of(found.begin(), found.end(), [](const std::atomic<bool>& f) { return f.load(); });
}

bool TfrmLocalPlayer::OpenWindowAtTime(int i, TDateTime t) {
  const TPlusData& d = PlusData[static_cast<std::size_t>(i)];
  if (d.DevicePlay) return !d.Host.empty() && PlayDeviceAtTime(i, t);
  const auto& files = WindowFiles[static_cast<std::size_t>(i)];
  int found = -1;
  for (std::size_t k = 0; k < files.size(); ++k) {
    const TFileInfo& row = files[k];
    // The end is exclusive, so two files that meet do not both claim the moment: for a start of
    // 10:00:00 with 600 seconds, 10:09:59 is inside and 10:10:00 belongs to the next. A file of
    // length 0 covers nothing.
    if (row.DT <= t && t < row.DT + LengthOf(row) / 86400.0) {
      found = static_cast<int>(k);
      break;
    }
  }
  TPlayer* player = PlayerMgr->GetPlayer(i);
  if (found >= 0 && player != nullptr) {
    player->PlayerPort->CloseFile(true);
    PlayerCore::TPlayChannel* channel = PlayerMgr->PlayChannels.Get(i);
    player->PlayChannel = channel;
    channel->Current = found;
    const TFileInfo& row = files[static_cast<std::size_t>(found)];
    const std::string file = channel->GetFile(found) != nullptr ? channel->GetFile(found)->FileName : row.FILE;
    // The position is taken before playing starts: the window shows no
    // picture of the file's start on its way to the moment asked for.
    OpenAndPlay(i, file, static_cast<int>(BankersRound((t - row.DT) * 86400)));
    // OpenAndPlay may have put a new player in the slot, which has no channel yet; without this
    // PlayNextFile would find none and stop after the first file.
    PlayerMgr->GetPlayer(i)->PlayChannel = channel;
    return true;
  }
  if (player != nullptr && player->PlayerPort) {
    player->PlayerPort->CloseFile(true);
    if (player->PlayerPort->OwnerWindow != nullptr) MarkWindow(i, false);
  }
  return false;
}

// Gets the fitting player, connects it to the window and message handle, then opens, seeks and
// plays, in that order. A failed open ends before the window is marked as playing. from is in
// seconds; 0 means the start and makes no seek. Volume and sound are set on each open, because a
// fresh port knows nothing of the slider.
bool TfrmLocalPlayer::OpenAndPlay(int i, const std::string& fileName, int from) {
  TPlayer* player = PlayerMgr->GetPlayerFor(PlusData[static_cast<std::size_t>(i)].VendorCode, i, false);
  if (player == nullptr) return false;
  TRPCBase* port = player->PlayerPort.get();
  TChannel* w = Window(i);
  port->OwnerWindow = w;
  port->Window = w->GetVideoHandle();
  port->SetFileEndMsg(handle_, WM_PLAYEND);
  w->Feed = player;
  if (!player->OpenFile(fileName)) return false;
  MarkWindow(i, true);
  if (from > 0) port->SetPlayedTimeEx(from);
  port->Play();
  port->ThrowBFrameNum(ReadParamInt("Quality", 0));
  port->SetSound(true);
  port->SetVolume(static_cast<WORD>(BankersRound(tbVolume->Position())));
  return true;
}

void TfrmLocalPlayer::PlayEnd(int port) {
  TPlayer* ended = nullptr;
  for (int i = 0; i < kWindows && ended == nullptr; ++i) {
    TPlayer* p = PlayerMgr->GetPlayer(i);
    if (p != nullptr && p->PlayerPort && p->PlayerPort->Port == port) ended = p;
  }
  if (ended == nullptr) return;
  ended->PlayerPort->CloseFile(true);
  ended->PlayerPort->SetPort(ended->PlayerPort->Port);
  DebugLog("end:" + std::to_string(port) + "," + std::to_string(ended->PlayerPort->Port.load()));
  PlayNextFile(ended);
}

void TfrmLocalPlayer::PlayNextFile(TPlayer* p) {
  if (p == nullptr || p->PlayChannel == nullptr) return;
  PlayerCore::TPlayChannel* channel = p->PlayChannel;
  // Copied now, because OpenAndPlay below can retire p and put another player in its window.
  const int window = p->Window;
  const bool current = p == CurrentPlayer;  // the play button shows its state
  int next = channel->Current + 1;
  // True for lists that came from an index search. Device lists and files opened from disk cannot
  // be asked for again there; those simply go on to the following entry.
  const bool indexed = window >= 0 && window < kWindows && !PlusData[static_cast<std::size_t>(window)].DevicePlay &&
                       !(FileMode && window == 0) &&
                       channel == PlayerMgr->PlayChannels.Get(window);
  if (indexed) {
    // A file listed while it was being recorded has been renamed at its
    // close since: the index is asked again, and the next file is the first
    // that starts after the one that ended.
    const auto& listed = WindowFiles[static_cast<std::size_t>(window)];
    // Taken as a value before SearchIndex runs, which empties and refills the very vector that
    // listed refers to.
    const TDateTime ended = channel->Current >= 0 && channel->Current < static_cast<int>(listed.size())
                                ? listed[static_cast<std::size_t>(channel->Current)].DT
                                : p->StartTime;
    SearchIndex(window);
    const auto& rows = WindowFiles[static_cast<std::size_t>(window)];
    // The count stands for no later file and ends play below. If the file of 10:10 ended and the
    // new rows start at 10:00, 10:10 and 10:20, the search stops at index 2.
    next = static_cast<int>(rows.size());
    for (std::size_t k = 0; k < rows.size(); ++k)
      if (rows[k].DT > ended) {
        next = static_cast<int>(k);
        break;
      }
    dgFileTimeBar->update();
  }
  // A listed file that is gone or does not open is told and passed over.
  for (; next < channel->Count(); ++next) {
    channel->Current = next;
    const std::string file = channel->GetFile(next)->FileName;
    if (OpenAndPlay(window, file)) break;
    ShowMessageStrip(Window(window)->GetVideoHandle(),
                     Translate("Open file failed!") + " " + compat::ExtractFileName(file), nullptr, 0, 5000);
  }
  // The list is used up, either at its end or because the rest did not open. Current is put on the
  // last entry, or on 0 for an empty list.
  if (next >= channel->Count()) {
    channel->Current = std::max(0, channel->Count() - 1);
    MarkWindow(window, false);
    if (current) SetPlayTag(0);
    return;
  }
  TPlayer* now = PlayerMgr->GetPlayer(window);
  now->PlayChannel = channel;
  if (current) {
    CurrentPlayer = now;
    SetPlayTag(1);
  }
  tmrPerSecond->stop();
  // Idle windows join at the start of the new file.
  for (int i = 0; i < PreviewFrame->Splitter() && i < kWindows; ++i) {
    TPlayer* other = PlayerMgr->GetPlayer(i);
    if (other == nullptr || !other->PlayerPort || !other->PlayerPort->Opened) OpenWindowAtTime(i, now->StartTime);
  }
  tmrPerSecond->start();
}

// Needs the login made by LoadDeviceFiles; no login is done here. The window is marked as playing
// before the device answers, and the answer is returned as it comes.
bool TfrmLocalPlayer::PlayDeviceAtTime(int i, TDateTime t) {
  TPlayer* player = PlayerMgr->GetPlayer(i);
  if (player == nullptr) return false;
  player->PlayerPort->Window = Window(i)->GetVideoHandle();
  MarkWindow(i, true);
  player->PlayerPort->CloseFile(true);
  Window(i)->Feed = player;
  return player->PlayByTime(PlusData[static_cast<std::size_t>(i)].Channel, t);
}

int TfrmLocalPlayer::PlayedSeconds(int i) {
  TPlayer* p = PlayerMgr->GetPlayer(i);
  if (p == nullptr || !p->PlayerPort->Opened) return -1;
  return p->PlayerPort->GetPlayedTime();
}

// ---------------------------------------------------------------------------
// Play controls.

void TfrmLocalPlayer::SetPlayTag(int tag) {
  // 0 is stopped, 1 playing, 2 paused; actPlayExecute chooses by it what the button does next.
  // Stopped and paused look the same on the button.
  playTag_ = tag;
  // Playing shows the pause pictures.
  const TGlyph glyph = tag == 1 ? TGlyph::Pause : TGlyph::Play;
  SetGlyph(btnPlay, glyph, glyph);
}

void TfrmLocalPlayer::actPlayExecute() {
  if (CurrentPlayer == nullptr || !CurrentPlayer->PlayerPort) return;
  TRPCBase* port = CurrentPlayer->PlayerPort.get();
  switch (playTag_) {
    case 0:
      if (PlayAtOrNext(CurrentPlayer->Window)) {
        // The open may have given the window a player of another kind.
        if (TPlayer* p = PlayerMgr->GetPlayer(CurrentPlayer->Window)) CurrentPlayer = p;
        SetPlayTag(1);
      } else {
        TellNoRecording();
      }
      break;
    case 1:
      port->Pause(true);
      SetPlayTag(2);
      break;
    default:
      port->Pause(false);
      port->Play();
      SetPlayTag(1);
      break;
  }
}

void TfrmLocalPlayer::actStopExecute() {
  if (CurrentPlayer == nullptr) return;
  CurrentPlayer->PlayerPort->Stop();
  CurrentPlayer->PlayerPort->CloseFile(true);
  MarkWindow(CurrentPlayer->Window, false);
  SetPlayTag(0);
  if (SelectedWindow() == 0) HideProgress();
}

void TfrmLocalPlayer::actStopAllExecute() {
  PlayerMgr->StopAll();
  for (int i = 0; i < kWindows; ++i) MarkWindow(i, false);
  SetPlayTag(0);
  HideProgress();
}

void TfrmLocalPlayer::actAudioExecute() {
  // The button holds the state: triggering the action has already flipped its check mark, and the
  // assignment below sets it from the button so the two cannot drift apart.
  btnAudio->SetDown(!btnAudio->Down());
  // A pressed button means sound off.
  actAudio->setChecked(!btnAudio->Down());
  if (CurrentPlayer != nullptr) CurrentPlayer->PlayerPort->SetSound(!btnAudio->Down());
}

void TfrmLocalPlayer::actFullScreenExecute() {
  FullScreen = actFullScreen->isChecked();
  if (OnFullScreen) OnFullScreen(this);
  pnTimeBar->setVisible(!FullScreen);
}

void TfrmLocalPlayer::HideProgress() {
  tbProcess->hide();
  lbPos->hide();
}

void TfrmLocalPlayer::FrameMouseDown(TChannel* window, Qt::MouseButton button, int x, int y) {
  // The point is the window's own: the menu opens under the pointer.
  if (button == Qt::RightButton)
    pmSplitter->popup((window != nullptr ? static_cast<QWidget*>(window) : PreviewFrame)->mapToGlobal(QPoint(x, y)));
  if (window == nullptr) return;
  auto* player = static_cast<TPlayer*>(window->Feed);
  if (player == nullptr || player == CurrentPlayer) return;
  tmrPerSecond->stop();
  CurrentPlayer = player;
  tmrPerSecond->start();
  if (player->PlayerPort->Opened) {
    int volume = player->PlayerPort->GetVolume();
    if (volume == 0) volume = 1;
    // Silently, so that showing the port's volume does not count as a change by the operator and
    // write it back. A volume of 0 is shown as 1.
    tbVolume->SetPositionSilently(volume);
    tbVolume->setToolTip(QString::number(volume));
  }
}

void TfrmLocalPlayer::PerSecond() {
  if (Opening || CurrentPlayer == nullptr || !CurrentPlayer->PlayerPort->Opened) return;
  tmrPerSecond->stop();
  TRPCBase* port = CurrentPlayer->PlayerPort.get();
  if (FileMode) {
    const int total = CurrentPlayer->TotalTime();
    // A total of 0 would be a division by zero. With 150 seconds played of 600 and a maximum of
    // 400 the slider goes to 100, silently, or the move would come back as a seek through
    // ProgressChanged.
    if (total != 0)
      tbProcess->SetPositionSilently(static_cast<int>(std::trunc(port->GetPlayedTime() * tbProcess->Max() / total)));
    lbPos->setText(QString::fromStdString(FormatDuration(static_cast<std::uint32_t>(port->GetPlayedTime()), 0) + "/" +
                                          FormatDuration(static_cast<std::uint32_t>(port->GetFileTime()), 0)));
  } else {
    UpdateCursor();
    PlayTime = CurrentPlayer->CurrentTime();
  }
  tmrPerSecond->start();
}

void TfrmLocalPlayer::ProgressChanged() {
  if (CurrentPlayer == nullptr) return;
  TRPCBase* port = CurrentPlayer->PlayerPort.get();
  const int fileTime = port->GetFileTime();
  if (fileTime == 0) return;
  double maximum = tbProcess->Max();
  // Where the slider would stand for the present play position. A difference under one step asks
  // for no new place, so the port is not made to seek to where it already is: 150 of 600 seconds
  // at maximum 400 gives 100, and a slider at 100.5 is ignored.
  const int cur = static_cast<int>(std::trunc(port->GetPlayedTime() * maximum)) / fileTime;
  if (std::abs(tbProcess->Position() - cur) < 1) return;
  if (maximum == 0) {
    maximum = 400;
    tbProcess->SetMax(400);
  }
  port->SetPlayedTimeEx(TimeBar::ProgressSeconds(tbProcess->Position(), maximum, fileTime));
}

void TfrmLocalPlayer::ClearAll() {
  for (int i = 0; i < kWindows; ++i) {
    // An empty host is what marks a window as free, for the searches and for IsCameraShown; the
    // other fields may stay.
    PlusData[static_cast<std::size_t>(i)].Host.clear();
    Window(i)->SetCameraName(Tr("Please list into the camera."));
  }
  // Players stop before the surfaces are cleared, so that playing does not go on drawing over the
  // emptied window.
  PlayerMgr->StopAll();
  for (int i = 0; i < kWindows; ++i) {
    Window(i)->SetPreviewing(false);
    Window(i)->VideoPanel->Surface()->Clear();
  }
  PlayerMgr->PlayChannels.ClearFiles();
  for (auto& files : WindowFiles) files.clear();
  if (dgFileTimeBar->Zoomed()) TimeZoom();
  HideProgress();
  dgFileTimeBar->update();
  NextWindow = 0;
}

// ---------------------------------------------------------------------------
// Files from disk, snapshots, backup, synchronisation.

void TfrmLocalPlayer::OpenFiles(const QStringList& files) {
  if (files.isEmpty()) return;
  PlayerCore::TPlayChannel* channel = PlayerMgr->PlayChannels.Get(0);
  channel->Clear();
  tmrPerSecond->stop();
  auto& rows = WindowFiles[0];
  rows.clear();
  for (const QString& file : files) {
    TFileInfo row;
    row.FILE = file.toStdString();
    RowFromName(row);
    rows.push_back(row);
    channel->AddFile()->FileName = row.FILE;
  }
  FileMode = true;
  if (PlusData[0].VendorCode == 37) {
    TfrmSelFileType dialog(this);
    dialog.setFont(font());
    dialog.setPalette(palette());
    // The two codes lead to different port classes, 0 to the PlayM4 port and 10 to the HX port. If
    // the code is still 37 after the dialog, cancelled or not, 0 is used.
    for (int code : {0, 10})
      dialog.cmbVendor->addItem(QString::fromUtf8(DVRSeriesNames[code]), code);
    dialog.cmbVendor->setCurrentIndex(0);
    const int result = ExecModal ? ExecModal(&dialog) : dialog.exec();
    if (result == QDialog::Accepted) PlusData[0].VendorCode = static_cast<BYTE>(dialog.SelectedCode(37));
    if (PlusData[0].VendorCode == 37) PlusData[0].VendorCode = 0;
  }
  OpenAndPlay(0, rows.front().FILE);
  TPlayer* p = PlayerMgr->GetPlayer(0);
  p->PlayChannel = channel;
  channel->Current = 0;
  CurrentPlayer = p;
  PreviewFrame->SetCurrSelected(0);
  // Showing the bar also switches the day's time bar off for clicks, as ClickTimeBar tests its
  // visibility.
  tbProcess->show();
  lbPos->show();
  tmrPerSecond->start();
  lbPos->setText(p->PlayerPort ? QStringLiteral("1/") + QString::fromStdString(FormatDuration(
                                                             static_cast<std::uint32_t>(p->PlayerPort->GetFileTime()), 0))
                               : QStringLiteral("0/0"));
  dgFileTimeBar->update();
}

void TfrmLocalPlayer::CaptureImage() {
  if (DiskManager == nullptr || CurrentPlayer == nullptr || !CurrentPlayer->PlayerPort) return;
  const int w = std::max(0, SelectedWindow());
  const TPlusData& d = PlusData[static_cast<std::size_t>(w)];
  const BYTE drive = DiskManager->CurrentDisk();
  auto report = [&](bool ok) {
    const std::string text = Translate(ok ? "Capture image success" : "Capture image failed");
    ShowMessageStrip(Window(w)->GetVideoHandle(), text, nullptr, 0, 5000);
    if (OnOperation) OnOperation(FillIn(text + ": %s, %d", {d.Host, std::to_string(d.Channel + 1)}));
  };
  // No disk (drive 0, or the placeholder while none is chosen): no path can
  // be made, and the snapshot is refused.
  if (drive == 0 || drive > 26) {
    report(false);
    return;
  }
  TFileNameData name;
  // Drive 1 is A, 3 is C and 26 is Z; the check above keeps other numbers out.
  name.Disk = static_cast<char>('A' + drive - 1);
  name.Host = d.Host;
  name.Channel = d.Channel;
  name.Type = 1;
  name.StartTime = Now();
  name.Seq = 0;
  name.Ext = "JPG";
  if (!SnapshotIndex) SnapshotIndex = std::make_unique<TImageIndex>(compat::AppPath() + "piData.idx", "sqlite.dll");
  const std::string path = SnapshotIndex->MakeFileName(name);
  ForceFolders(std::filesystem::path(compat::LocalPath(path)).parent_path().string());
  const bool ok = CurrentPlayer->PlayerPort->SnapshotJPEG(path);
  // The index gets its row after the port has reported the picture as taken, so a failed snapshot
  // leaves no entry.
  if (ok) {
    auto row = SnapshotIndex->NewFileData();
    row->DT = Now();
    row->GNO = 0;
    row->LOGHOST = d.Host;
    row->SNO = d.Channel;
    row->TYPE = 2;
    row->FILE = path;
    row->Save();
  }
  report(ok);
}

void TfrmLocalPlayer::Backup() {
  if (CurrentPlayer == nullptr || !CurrentPlayer->PlayerPort || CurrentPlayer->PlayerPort->FileName.empty()) return;
  std::string target;
  if (AskBackupFile) {
    target = AskBackupFile();
  } else {
    target = QFileDialog::getSaveFileName(this, Tr("Backup"), QString(), QStringLiteral("Video Files (*.mpg *.avi)"))
                 .toStdString();
  }
  if (target.empty()) return;
  std::error_code ec;
  // With ec the copy reports a failure instead of throwing, so a full disk or an unwritable target
  // ends in the message below. An existing file is replaced.
  std::filesystem::copy_file(compat::LocalPath(CurrentPlayer->PlayerPort->FileName), target,
                             std::filesystem::copy_options::overwrite_existing, ec);
  ShowPromptBox(Translate("Backup") + (ec ? Translate("Fail!") : Translate("Success") + "!"), 3, 0, 0);
}

void TfrmLocalPlayer::SyncTime() {
  const int selected = SelectedWindow();
  TPlayer* source = PlayerMgr->GetPlayer(selected);
  if (source == nullptr || !source->PlayerPort->Opened) return;
  const TDateTime t = source->CurrentTime();
  for (int i = 0; i < kWindows; ++i) {
    if (i == selected) continue;
    auto* p = static_cast<TPlayer*>(Window(i)->Feed);
    if (p == nullptr || !p->PlayerPort->Opened) continue;
    // Seconds into this window's file at moment t: t 10:05:00 and a start of 10:02:00 give 180. A
    // window whose file begins later, or ends before t, gets a value outside 1 to TotalTime and is
    // left where it is.
    const int a = static_cast<int>(BankersRound((t - p->StartTime) * 86400));
    if (a > 0 && a <= p->TotalTime()) p->PlayerPort->SetPlayedTimeEx(a);
  }
}
