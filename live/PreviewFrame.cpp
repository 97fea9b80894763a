/*
 * Runs a grid of video windows inside one frame: it lays them out for the chosen split, tracks the
 * selected one, enlarges one to fill the frame, swaps two by drag and keeps a short history of
 * splits. The mouse input of a window arrives through an event filter on its video panel, which
 * turns it into PTZ commands, part-zoom rectangles, window drags or clicks and hands these to the
 * frame's handlers. A window has a fixed id and a Tag, its current position; the window at
 * position p must also be entry p of channels_, and swapping updates both. The windows must be
 * created before a split can be applied.
 */
#include "live/PreviewFrame.h"

#include <QCoreApplication>
#include <QDrag>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QTimer>
#include <algorithm>
#include <array>
#include <cstdlib>

#include "compat/datetime.h"
#include "compat/strutil.h"
#include "core/NetDVRCore.h"

namespace {

constexpr int kDragThreshold = 10;
// The comparison is strictly greater, so a drag is possible again from 2000 ms after the
// double-click.
constexpr DWORD kDragAfterDblClickMs = 1999;
const QColor kSplit2Color(20, 20, 20);

// The mouse PTZ cursors of zones 1..8: arrows for the four directions, a plus
// and a minus for zoom, a near and a far mark for focus.
QCursor PTZCursor(int zone) {
  // The cursors are drawn once, on the first call, because a QPixmap needs the running GUI
  // application and could not be built as a global. Entry 0 stays a default cursor and is not
  // handed out.
  static std::array<QCursor, 9> cursors = [] {
    std::array<QCursor, 9> c;
    for (int z = 1; z <= 8; ++z) {
      QPixmap pm(32, 32);
      pm.fill(Qt::transparent);
      QPainter p(&pm);
      p.setRenderHint(QPainter::Antialiasing);
      p.setPen(QPen(Qt::black, 1.5));
      p.setBrush(QColor(255, 255, 255));
      QPainterPath path;
      switch (z) {
        case ppLeft: path.addPolygon(QPolygonF({{4, 16}, {16, 4}, {16, 11}, {28, 11}, {28, 21}, {16, 21}, {16, 28}})); break;
        case ppRight: path.addPolygon(QPolygonF({{28, 16}, {16, 4}, {16, 11}, {4, 11}, {4, 21}, {16, 21}, {16, 28}})); break;
        case ppUp: path.addPolygon(QPolygonF({{16, 4}, {4, 16}, {11, 16}, {11, 28}, {21, 28}, {21, 16}, {28, 16}})); break;
        case ppDown: path.addPolygon(QPolygonF({{16, 28}, {4, 16}, {11, 16}, {11, 4}, {21, 4}, {21, 16}, {28, 16}})); break;
        default: path.addEllipse(QRectF(5, 5, 22, 22)); break;
      }
      path.closeSubpath();
      p.drawPath(path);
      p.setPen(QPen(Qt::black, 2.5));
      if (z == ppZoomIn || z == ppZoomOut) {
        p.drawLine(QPointF(10, 16), QPointF(22, 16));
        if (z == ppZoomIn) p.drawLine(QPointF(16, 10), QPointF(16, 22));
      } else if (z == ppFocusAdd || z == ppFocusDel) {
        p.setBrush(Qt::black);
        const double r = z == ppFocusAdd ? 6 : 2.5;
        p.drawEllipse(QPointF(16, 16), r, r);
      }
      p.end();
      c[static_cast<std::size_t>(z)] = QCursor(pm, 16, 16);
    }
    return c;
  }();
  return zone >= 1 && zone <= 8 ? cursors[static_cast<std::size_t>(zone)] : QCursor(Qt::ArrowCursor);
}

// The window of this frame a window drag carries, or nullptr.
TChannel* WindowOfMime(const TPreviewFrame* frame, const QMimeData* mime) {
  // The payload is two decimal numbers parted by a space, the frame's address and the window's id.
  // The address is only compared, never followed, so a drag that began in another frame or program
  // is turned down.
  if (mime == nullptr || !mime->hasFormat(kWindowMimeType)) return nullptr;
  const QList<QByteArray> parts = mime->data(kWindowMimeType).split(' ');
  // Text that is no number parses as 0, which cannot equal the address of a live frame.
  if (parts.size() != 2 || parts[0].toULongLong() != reinterpret_cast<quintptr>(frame)) return nullptr;
  bool ok = false;
  const int id = parts[1].toInt(&ok);
  if (!ok) return nullptr;
  // The search goes by id, since a window's position changes with every swap while its id does
  // not.
  for (int pos = 0; pos < frame->ChannelCount(); ++pos)
    if (frame->GetChannel(pos)->id() == id) return frame->GetChannel(pos);
  return nullptr;
}

}  // namespace

// ---- TDisplayPanel ----

TDisplayPanel::TDisplayPanel(QWidget* owner) : compat::VideoWidget(owner) {}

// Setting the base colour also drops the paint colour, which PaintIdle would otherwise keep
// preferring.
void TDisplayPanel::SetColor(const QColor& c) {
  color_ = c;
  paintColor_ = QColor();
  update();
}

void TDisplayPanel::SetBackImageVisible(bool on) {
  backImageVisible_ = on;
  update();
}

// An invalid paintColor_ means that no override is set.
void TDisplayPanel::PaintIdle(QPainter& p) {
  p.fillRect(rect(), paintColor_.isValid() ? paintColor_ : color_);
}

void TDisplayPanel::SetNotice(const QString& text) {
  if (text == notice_) return;
  notice_ = text;
  update();
}

// The order decides what covers what: the picture lies at the bottom, the notice above it and the
// zoom rectangle on top.
void TDisplayPanel::PaintOver(QPainter& p) {
  if (backImageVisible_ && !backImage_.isNull()) p.drawPixmap(rect(), backImage_);
  if (!notice_.isEmpty()) {
    p.setPen(QColor(255, 200, 0));
    p.drawText(rect().adjusted(4, 4, -4, -4), Qt::AlignCenter | Qt::TextWordWrap, notice_);
  }
  if (!zoomRect_.isEmpty()) {
    p.setPen(QPen(QColor(0, 255, 0), 1));
    p.setBrush(Qt::NoBrush);
    p.drawRect(zoomRect_);
  }
}

// ---- TChannelState ----

TChannelState::TChannelState(QWidget* owner) : QWidget(owner), CB(new TfrmCamBar(this)) {
  // isVisibleTo tells whether the bar would show once its parent does; isVisible would be false
  // here, as the parent is not on screen yet.
  barVisible_ = CB->isVisibleTo(this);
  CB->OnButtonClick = [this](QObject* sender, int tag, bool& accept) { ButtonClick(sender, tag, accept); };
}

void TChannelState::SetBarVisible(bool on) {
  if (on == barVisible_) return;
  barVisible_ = on;
  CB->setVisible(on);
  // The video panel moves under or over where the bar was.
  QResizeEvent e(size(), size());
  // Hiding or showing a child does not resize its parent, so a resize event with unchanged size is
  // sent by hand to run the layout again. sendEvent delivers it before returning, so an event on
  // the stack is enough.
  QCoreApplication::sendEvent(this, &e);
}

void TChannelState::SetBarColor(const QColor& c) {
  barColor_ = c;
  QPalette pal = CB->palette();
  pal.setColor(QPalette::Window, c);
  CB->setPalette(pal);
  // The text colour is read from the label's palette now and written into the style sheet, so the
  // new background does not reset it.
  CB->EditCamera->setStyleSheet(
      QStringLiteral("background-color: %1; color: %2").arg(c.name(), CB->EditCamera->palette().color(QPalette::WindowText).name()));
}

// ---- TChannel ----

TChannel::TChannel(TPreviewFrame* frame, int id)
    : TChannelState(frame), PreviewFrame(frame), VideoPanel(new TDisplayPanel(this)), Tag(id), id_(id) {
  VideoPanel->SetColor(Qt::black);
  VideoPanel->setAcceptDrops(true);
  VideoPanel->setMouseTracking(true);
  // The panel covers the window's picture area and gets its mouse and drop events first; the
  // filter brings them to this class. Mouse tracking makes moves arrive with no button held, which
  // the PTZ cursor needs.
  VideoPanel->installEventFilter(this);
  QPalette pal = VideoPanel->palette();
  pal.setColor(QPalette::WindowText, Qt::red);
  VideoPanel->setPalette(pal);
}

// The top bar is created without a Qt parent, so it is not deleted along with the window's
// children.
TChannel::~TChannel() { delete TopBar; }

void TChannel::ButtonClick(QObject*, int tag, bool& accept) {
  // The window is selected before the button's handler runs, so the handler finds it current. A
  // tag of -1 only selects.
  PreviewFrame->SetCurrSelected(Tag);
  if (tag != -1 && OnCBButtonClick) OnCBButtonClick(this, tag, accept);
}

void TChannel::UpdateState() {
  if (OnSelected) OnSelected(this);
}

void TChannel::ToggleAudio() {
  // The flag flips before the callbacks, so the selection handler and then the audio handler both
  // see the new state.
  audio_ = !audio_;
  CB->SetAudioMark(audio_);
  if (OnSelected) OnSelected(this);
  if (OnPreviewAudio) OnPreviewAudio(this, audio_);
}

void TChannel::SetSelected(bool on) {
  if (on == selected_) return;
  selected_ = on;
  update();
}

void TChannel::SetCameraColor(const QColor& c) {
  QPalette pal = CB->EditCamera->palette();
  pal.setColor(QPalette::WindowText, c);
  CB->EditCamera->setPalette(pal);
}

void TChannel::SetChannelColor(const QColor& c) {
  // An equal colour is skipped, as SetColor would repaint and clear the panel's paint colour.
  if (c != VideoPanel->Color()) VideoPanel->SetColor(c);
}

void TChannel::SetButtonVisibled(quint16 mask) {
  CB->SetButtonMask(mask);
  CB->ArrangeButtons();
  CB->FitLabel();
}

void TChannel::SetPreviewing(bool value) {
  previewing_ = value;
  // An empty name clears the idle picture while video runs; when it stops, the frame's picture
  // returns. The state is already stored, so OnPreviewed can read it.
  ShowBackground(value ? QString() : PreviewFrame->PicFile());
  if (OnPreviewed) OnPreviewed(this);
}

void TChannel::ShowBackground(const QString& name) {
  if (name.isEmpty()) {
    VideoPanel->SetBackImageVisible(false);
    VideoPanel->SetBackImage(QPixmap());
    return;
  }
  // The name only says that a picture is wanted; the pixmap is the one the frame has loaded. A
  // window that already holds a picture keeps it until an empty name clears it, so a new frame
  // picture shows only after that.
  if (VideoPanel->BackImage().isNull()) VideoPanel->SetBackImage(PreviewFrame->Picture());
  VideoPanel->SetBackImageVisible(!VideoPanel->BackImage().isNull());
}

void TChannel::SetPanelSize(TPanelSize size) {
  if (size == panelSize_) return;
  panelSize_ = size;
  // The layout waits for the event loop. With this window as the timer's context, the call is
  // dropped if the window is deleted first.
  QTimer::singleShot(0, this, [this] { PlaceVideoPanel(); });
}

void TChannel::SetPictureMode(TPictureMode mode) {
  pictureMode_ = mode;
  QTimer::singleShot(0, this, [this] { PlaceVideoPanel(); });
}

void TChannel::SetPartZoomMode(bool on) {
  // Only the change from on to off is reported, with a null rectangle and false. Turning the mode
  // on reports nothing until a rectangle has been dragged.
  const bool leaving = partZoomMode_ && !on;
  partZoomMode_ = on;
  if (leaving && PreviewFrame->OnPartZoom) PreviewFrame->OnPartZoom(this, nullptr, false);
}

void TChannel::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.fillRect(rect(), PreviewFrame->Color());
  if (!selected_ || PreviewFrame->HideSelected || PreviewFrame->Splitter() == 1) return;
  p.setPen(QPen(SelectedColor, 2));
  p.setBrush(Qt::NoBrush);
  // The pen is 2 pixels wide and centred on its line, so the rectangle is pulled in by 1 to keep
  // the whole outline inside the window.
  p.drawRect(QRect(0, ShownBarHeight(), width(), height() - ShownBarHeight()).adjusted(1, 1, -1, -1));
}

void TChannel::resizeEvent(QResizeEvent*) { PlaceVideoPanel(); }

void TChannel::PlaceVideoPanel() {
  CB->setGeometry(0, 0, width(), CB->height());
  // Windows outside the split have no size; there is nothing to lay out for them.
  if (width() == 0 || height() == 0) return;
  const live::WindowRect r = live::VideoPanelRect(width(), height(), ShownBarHeight(), panelSize_, pictureMode_);
  VideoPanel->setGeometry(r.Left, r.Top, std::max(0, r.Width), std::max(0, r.Height));
  PanelResize();
  TfrmPreviewTB* bar = PreviewFrame->ToolBar;
  // A tool bar that is showing on this window is placed again, as its position was worked out from
  // the old size.
  if (bar->isVisible() && bar->Channel == this) PreviewFrame->ShowToolBar(true, this);
  if (OnSize) OnSize(this);
}

void TChannel::enterEvent(QEnterEvent*) {
  // Entering a window that is not selected hides the tool bar, unless one window fills the frame.
  PreviewFrame->ShowToolBar(selected_ || PreviewFrame->IsFullScreen(), this);
}

bool TChannel::eventFilter(QObject* watched, QEvent* event) {
  if (watched != VideoPanel) return TChannelState::eventFilter(watched, event);
  switch (event->type()) {
    case QEvent::MouseButtonPress:
      PanelMouseDown(static_cast<QMouseEvent*>(event));
      return true;
    case QEvent::MouseButtonDblClick:
      // The second press of a double-click is a press first.
      PanelMouseDown(static_cast<QMouseEvent*>(event));
      PanelDoubleClick();
      return true;
    case QEvent::MouseMove:
      PanelMouseMove(static_cast<QMouseEvent*>(event));
      return true;
    case QEvent::MouseButtonRelease:
      PanelMouseUp(static_cast<QMouseEvent*>(event));
      return true;
    case QEvent::DragEnter:
    case QEvent::DragMove:
      PanelDragEnter(static_cast<QDragEnterEvent*>(event));
      return true;
    case QEvent::Drop:
      PanelDrop(static_cast<QDropEvent*>(event));
      return true;
    default:
      return false;
  }
}

void TChannel::PanelMouseDown(QMouseEvent* e) {
  const QPoint pt = e->position().toPoint();
  // The frame is told first, so the selection is up to date before any PTZ command, drag or click
  // that follows.
  PreviewFrame->ChannelMouseDown(this, e->button(), e->modifiers(), pt.x(), pt.y());
  zoomDragging_ = partZoomMode_;
  zoomStart_ = pt;
  VideoPanel->SetZoomRect(QRect());
  if (e->button() != Qt::LeftButton) return;
  // PTZZone comes from the last mouse move. A press in a zone goes out as a command and returns
  // here, so it arms neither a window drag nor a click.
  if (PTZZone != 0) {
    if (PreviewFrame->OnPTZCommand) PreviewFrame->OnPTZCommand(this, static_cast<TPenPosition>(PTZZone), false);
    return;
  }
  // No window drag right after a double-click: its second press would move
  // the window the operator meant to zoom.
  const bool sinceDblClick = !dblClicked_ || GetTickCount() - lastDblClickTick_ > kDragAfterDblClickMs;
  // With a double-click recorded at tick 10000, a press at 11999 arms no drag and one at 12000
  // does.
  if (!PreviewFrame->IsFullScreen() && PreviewFrame->CanMoveWnd && sinceDblClick) {
    dragArmed_ = true;
    dragStart_ = pt;
  }
  clickPending_ = true;
}

void TChannel::PanelMouseMove(QMouseEvent* e) {
  const QPoint pt = e->position().toPoint();
  PTZZone = PTZNotify ? live::PTZZoneAt(pt.x(), pt.y(), width(), height(), VideoPanel->width()) : 0;
  if (PTZZone != 0)
    VideoPanel->setCursor(PTZCursor(PTZZone));
  else
    VideoPanel->unsetCursor();
  // normalized() lets the operator drag in any direction. The rectangle is drawn only over running
  // video, not over the idle picture.
  if (zoomDragging_ && !VideoPanel->BackImageVisible() && previewing_ && partZoomMode_)
    VideoPanel->SetZoomRect(QRect(zoomStart_, pt).normalized());
  if (dragArmed_ && !zoomDragging_) {
    dragArmed_ = false;
    dragPending_ = true;
  }
  // The distance is the sum of both axes, so 6 pixels across and 4 down reach the threshold of 10.
  // Both flags are cleared before the drag starts, because a drag runs its own event loop and the
  // press must not end as a click too.
  if (dragPending_ && (pt - dragStart_).manhattanLength() >= kDragThreshold) {
    dragPending_ = false;
    clickPending_ = false;
    if (PreviewFrame->StartWindowDrag) PreviewFrame->StartWindowDrag(this);
  }
}

void TChannel::PanelMouseUp(QMouseEvent* e) {
  const QPoint pt = e->position().toPoint();
  if (PTZZone != 0 && PreviewFrame->OnPTZCommand)
    PreviewFrame->OnPTZCommand(this, static_cast<TPenPosition>(PTZZone), true);
  if (zoomDragging_ && partZoomMode_) {
    zoomDragging_ = false;
    const QRect r = QRect(zoomStart_, pt).normalized();
    VideoPanel->SetZoomRect(QRect());
    // Only the horizontal distance counts: from x 100 a release at 103 is ignored, one at 104
    // zooms. The rectangle lives on this call's stack, so a handler has to copy it to keep it.
    if (std::abs(pt.x() - zoomStart_.x()) > 3 && PreviewFrame->OnPartZoom) PreviewFrame->OnPartZoom(this, &r, true);
  }
  zoomDragging_ = false;
  dragArmed_ = false;
  dragPending_ = false;
  if (clickPending_ && e->button() == Qt::LeftButton && OnClick) OnClick(this);
  clickPending_ = false;
}

void TChannel::PanelDoubleClick() {
  // In a PTZ zone the second press has already gone out as a camera command, so it must not zoom
  // the window as well.
  if (PTZZone != 0) return;
  dblClicked_ = true;
  lastDblClickTick_ = GetTickCount();
  if (OnDblClick) OnDblClick(this);
}

void TChannel::PanelDragEnter(QDragEnterEvent* e) {
  const QPoint pt = e->position().toPoint();
  // A window of this frame is accepted without asking; for other data accept stays false unless
  // the owner's handler sets it.
  bool accept = WindowOfMime(PreviewFrame, e->mimeData()) != nullptr;
  if (!accept && OnWndDragOver) OnWndDragOver(VideoPanel, e->mimeData(), pt.x(), pt.y(), accept);
  if (accept)
    e->acceptProposedAction();
  else
    e->ignore();
}

void TChannel::PanelDrop(QDropEvent* e) {
  const QPoint pt = e->position().toPoint();
  if (TChannel* source = WindowOfMime(PreviewFrame, e->mimeData())) {
    PreviewFrame->SwapWindows(source, this);
  } else if (OnWndDragDrop) {
    OnWndDragDrop(VideoPanel, e->mimeData(), pt.x(), pt.y());
  }
  e->acceptProposedAction();
}

// ---- TSplitterHistory ----

void TSplitterHistory::Add(int value) {
  // The list holds the last four splits: with 1, 4, 9, 16 stored, adding 25 leaves 4, 9, 16, 25
  // and index 3.
  items_.append(QString::number(value));
  while (items_.size() > 4) items_.removeFirst();
  index_ = static_cast<int>(items_.size()) - 1;
}

bool TSplitterHistory::GoBack() {
  // At the oldest entry, or with an empty list, the index stays at 0 and nothing is applied.
  if (index_ - 1 < 0) {
    index_ = 0;
    return false;
  }
  --index_;
  return Apply();
}

bool TSplitterHistory::GoForward() {
  // size() is signed, so for an empty list the bound is -1, the test holds and the index is set to
  // 0.
  if (index_ + 1 > items_.size() - 1) {
    index_ = std::max(0, static_cast<int>(items_.size()) - 1);
    return false;
  }
  ++index_;
  return Apply();
}

bool TSplitterHistory::Apply() {
  bool ok = false;
  int value = items_.value(index_).toInt(&ok);
  if (!ok) value = 4;
  // Passing false keeps a step through the history from being added to it as a new entry.
  Frame->ApplySplitter(value, false);
  return true;
}

// ---- TPreviewFrame ----

TPreviewFrame::TPreviewFrame(QWidget* owner)
    : TDisplayPanel(owner), ToolBar(new TfrmPreviewTB(this)), History(this) {
  SetColor(Qt::gray);
  StartWindowDrag = [this](TChannel* source) { DragWindow(source); };
}

TPreviewFrame::~TPreviewFrame() = default;

void TPreviewFrame::SetChannelCount(int value) {
  // The windows are created once; a later call, or a count out of range, changes nothing.
  if (!channels_.empty() || value > kMaxChannels || value <= 0) return;
  QFont font = this->font();
  font.setPixelSize(20);
  for (int i = 0; i < value; ++i) {
    auto* ch = new TChannel(this, i);
    // The first window loads the button pictures and the rest share them, so it has to be in
    // channels_ before the second is built.
    if (i == 0)
      ch->CB->LoadButtonPictures();
    else
      ch->CB->ShareButtonPictures(channels_[0]->CB);
    QPalette pal = ch->palette();
    pal.setColor(QPalette::WindowText, Qt::white);
    ch->setPalette(pal);
    ch->setFont(font);
    ch->SetCameraName(QString::fromStdString(DefaultChannelName(i)));
    ch->OnClick = [this](QObject* s) { ChannelClicked(static_cast<TChannel*>(s)); };
    ch->OnSelected = ch->OnClick;
    ch->OnDblClick = [this](QObject* s) { ToggleZoom(static_cast<TChannel*>(s)); };
    ch->OnPreviewAudio = [this](QObject* s, bool on) { ChannelAudio(static_cast<TChannel*>(s), on); };
    ch->setGeometry(0, 0, 0, 0);
    channels_.push_back(ch);
  }
  // Children created later lie above earlier ones, so the tool bar has to be lifted over the new
  // windows.
  ToolBar->raise();
}

TChannel* TPreviewFrame::GetChannel(int index) const {
  // The index is a position, not an id; the two differ once windows have been swapped.
  if (index < 0 || index >= ChannelCount()) return nullptr;
  return At(index);
}

void TPreviewFrame::SetSplitter(int value) { ApplySplitter(value, true); }

int TPreviewFrame::NearestSplit(int value) const {
  int best = 1;
  for (int split = 1; split <= ChannelCount(); ++split) {
    if (!live::IsListedSplit(split)) continue;
    // The test is less-or-equal, so a tie goes to the larger split: if 4 and 6 are listed but 5 is
    // not, 5 gives 6.
    if (std::abs(split - value) <= std::abs(best - value)) best = split;
  }
  return best;
}

void TPreviewFrame::ApplySplitter(int value, bool remember) {
  // Only the listed splits: any other value would place windows off the frame.
  if (value > ChannelCount() || !live::IsListedSplit(value)) return;
  // An enlarged window is put back first, while splitter_ still holds the old split that
  // ZoomWindow works with.
  if (isFullScreen_ && value != splitter_ && currChannel_ != nullptr) ZoomWindow(currChannel_->Tag, false);
  if (value != splitter_) {
    splitter_ = value;
    ArrangeWindows();
    if (remember) History.Add(value);
  }
  for (TChannel* ch : channels_) ch->SetSelected(false);
  currChannel_ = At(0);
  currChannel_->SetSelected(true);
}

void TPreviewFrame::ArrangeWindows() {
  if (channels_.empty()) return;
  for (TChannel* ch : channels_) {
    ch->hide();
    ch->SetZoomMark(false);
  }
  const std::vector<live::WindowRect> rects = live::ArrangeSplit(splitter_, width(), height());
  for (int pos = 0; pos < ChannelCount(); ++pos) {
    // Positions without a rectangle get an empty one. They are still shown below but take up no
    // space, and PlaceVideoPanel and PlaceTopBars test for that zero width.
    const live::WindowRect r = pos < static_cast<int>(rects.size()) ? rects[static_cast<std::size_t>(pos)]
                                                                    : live::WindowRect{};
    At(pos)->setGeometry(r.Left, r.Top, r.Width, r.Height);
  }
  SetPaintColor(splitter_ == 2 ? kSplit2Color : QColor());
  for (int pos = 0; pos < ChannelCount(); ++pos) {
    TChannel* ch = At(pos);
    ch->show();
    if (pos < splitter_) ch->ShowBackground(ch->Previewing() ? QString() : picFile_);
  }
  // A new layout always ends the enlarged state. The flag is cleared before PlaceTopBars, which
  // reads it to choose the windows that get a bar.
  isFullScreen_ = false;
  PlaceTopBars();
}

void TPreviewFrame::SetCurrSelected(int value) {
  // An out-of-range value is refused here: stored, it would block every
  // later selection.
  if (value == currSelected_ || isFullScreen_ || value < 0 || value >= ChannelCount()) return;
  if (currChannel_ != nullptr) currChannel_->SetSelected(false);
  currSelected_ = value;
  currChannel_ = nullptr;
  for (TChannel* ch : channels_) {
    if (ch->Tag != value) continue;
    ch->SetSelected(true);
    currChannel_ = ch;
    break;
  }
}

void TPreviewFrame::ChannelMouseDown(TChannel* channel, Qt::MouseButton button, Qt::KeyboardModifiers shift,
                                     int x, int y) {
  // The selection is frozen while one window fills the frame, because ToggleZoom uses it to find
  // the window to shrink again.
  if (!isFullScreen_) {
    for (TChannel* ch : channels_) ch->SetSelected(false);
    channel->SetSelected(true);
    currSelected_ = channel->id();
    currChannel_ = channel;
  }
  if (OnMouseDown)
    OnMouseDown(channel, button, shift, x + channel->VideoPanel->x(), y + channel->VideoPanel->y());
}

void TPreviewFrame::ChannelClicked(TChannel* channel) {
  if (!isFullScreen_ && OnClick) OnClick(channel);
}

void TPreviewFrame::ChannelAudio(TChannel* channel, bool on) {
  if (on)
    for (TChannel* ch : channels_) ch->CB->SetAudioMark(ch->AudioOn() && ch->id() == currSelected_);
  if (OnAduio) OnAduio(this, on, channel->id());
}

TChannel* TPreviewFrame::GetFreeChannel() const {
  if (channels_.empty()) return nullptr;
  // In a split of 1 the single window is returned even when it is already previewing, so the
  // caller reuses it.
  if (splitter_ == 1) return At(0);
  for (TChannel* ch : channels_)
    if (!ch->Previewing()) return ch;
  return nullptr;
}

int TPreviewFrame::GetPreviewCount() const {
  return static_cast<int>(std::count_if(channels_.begin(), channels_.end(), [](TChannel* c) { return c->Previewing(); }));
}

int TPreviewFrame::SelectCount() const {
  return static_cast<int>(std::count_if(channels_.begin(), channels_.end(), [](TChannel* c) { return c->Selected(); }));
}

void TPreviewFrame::SetKeyColor(const QColor& c) {
  keyColor_ = c;
  for (TChannel* ch : channels_) {
    QPalette pal = ch->palette();
    pal.setColor(QPalette::Window, c);
    ch->setPalette(pal);
    ch->VideoPanel->SetColor(c);
  }
}

void TPreviewFrame::SetPicFile(const QString& fileName) {
  picFile_ = fileName;
  QPixmap pm;
  // A file that fails to load leaves the earlier picture in use.
  if (pm.load(fileName)) picture_ = pm;
}

void TPreviewFrame::SetShowCameraName(bool on) {
  for (TChannel* ch : channels_) ch->CB->EditCamera->setVisible(on);
}

bool TPreviewFrame::ShowCameraName() const {
  return !channels_.empty() && channels_[0]->CB->EditCamera->isVisibleTo(channels_[0]->CB);
}

void TPreviewFrame::SetPictureMode(TPictureMode mode) {
  if (mode == pictureMode_) return;
  pictureMode_ = mode;
  for (TChannel* ch : channels_) ch->SetPictureMode(mode);
  SetColor(mode == TPictureMode::pmNormal ? QColor(Qt::gray) : QColor(Qt::black));
}

void TPreviewFrame::ShowToolBar(bool on, TChannel* channel) {
  if (!UseToolBar) return;
  // An empty tool bar is a bare box over the picture: it shows only once a
  // host docked its tools in it.
  if (ToolBar->findChildren<QWidget*>(Qt::FindDirectChildrenOnly).isEmpty()) on = false;
  if (on && channel != nullptr) {
    ToolBar->Channel = channel;
    ToolBar->raise();
    // The tools wrap into rows rather than reach past a narrow window.
    ToolBar->FitWidth(channel->width() - 4);
    ToolBar->move(channel->x() + (channel->width() - ToolBar->width()) / 2,
                  channel->y() + channel->height() - ToolBar->height() - 2);
    if (OnToolBarShow) OnToolBarShow(this);
  }
  ToolBar->setVisible(on);
}

void TPreviewFrame::ToggleZoom(TChannel* clicked) {
  if (CirclePreview || splitter_ == 1 || channels_.empty() || currSelected_ > ChannelCount()) return;
  int i = 0;
  for (TChannel* ch : channels_)
    if (ch->id() == currSelected_) i = ch->Tag;
  if (clicked == nullptr) clicked = At(i);
  // In a split with a big window, a small one trades places with it instead of filling the frame.
  if (live::HasBigWindow(splitter_) && clicked->Tag != 0) {
    TChannel* big = At(0);
    SwapWindows(clicked, big);
    PlaceTopBars();
    if (OnZoom) OnZoom(clicked, false);
    return;
  }
  if (zoomBusy_) return;
  // The flag stays set until after OnZoom, so a handler that calls back into this method cannot
  // start a second zoom.
  zoomBusy_ = true;
  for (TChannel* ch : channels_) ch->SetZoomMark(false);
  const int shown = std::min(splitter_, ChannelCount());
  if (!isFullScreen_) {
    for (int pos = 0; pos < shown; ++pos)
      if (pos != i) At(pos)->hide();
    // The flag must change before ZoomWindow, whose call to PlaceTopBars depends on it.
    isFullScreen_ = true;
    ZoomWindow(i, true);
  } else {
    for (int pos = 0; pos < shown; ++pos) At(pos)->show();
    isFullScreen_ = false;
    ZoomWindow(i, false);
  }
  if (OnZoom) OnZoom(At(i), isFullScreen_);
  zoomBusy_ = false;
}

void TPreviewFrame::ZoomWindow(int position, bool on) {
  TChannel* w = GetChannel(position);
  if (w == nullptr) return;
  if (on) {
    // The bounds are kept for the way back; there is one slot, so only one window can be enlarged
    // at a time.
    zoomedBounds_ = w->geometry();
    w->setGeometry(0, 0, width(), height());
    w->SetSelected(false);
    w->SetZoomMark(true);
    w->raise();
    for (TChannel* ch : channels_)
      if (ch != w && ch->TopBar != nullptr) ch->TopBar->hide();
    PlaceTopBars();
    ShowToolBar(true, w);
    ToolBar->raise();
    return;
  }
  w->update();
  w->setGeometry(zoomedBounds_);
  w->SetSelected(true);
  const int shown = std::min(ChannelCount(), splitter_);
  for (int pos = 0; pos < shown; ++pos) At(pos)->SetZoomMark(true);
  PlaceTopBars();
  ToolBar->hide();
}

void TPreviewFrame::SwapWindows(TChannel* a, TChannel* b) {
  if (a == b) return;
  const QRect ra = a->geometry();
  a->setGeometry(b->geometry());
  b->setGeometry(ra);
  // Geometry, Tag and the entry in channels_ change together. If a was at 1 and b at 3, a->Tag is
  // now 3 and channels_[3] is a. The ids stay, so each video keeps its window object.
  std::swap(a->Tag, b->Tag);
  a->raise();
  b->raise();
  channels_[static_cast<std::size_t>(a->Tag)] = a;
  channels_[static_cast<std::size_t>(b->Tag)] = b;
}

QMimeData* TPreviewFrame::WindowDragData(const TChannel* source) const {
  auto* mime = new QMimeData;
  // WindowOfMime reads this format back; change the two together.
  mime->setData(kWindowMimeType, QByteArray::number(reinterpret_cast<quintptr>(this)) + ' ' +
                                     QByteArray::number(source->id()));
  return mime;
}

void TPreviewFrame::DragWindow(TChannel* source) {
  auto* drag = new QDrag(source->VideoPanel);
  drag->setMimeData(WindowDragData(source));
  // exec returns only when the drag is over, and the drop may already have swapped the windows by
  // then. Qt deletes the drag object, which owns the mime data, so it is not deleted here.
  drag->exec(Qt::MoveAction);
}

void TPreviewFrame::SetTopBarVisibled(bool on) {
  topBarVisibled_ = on;
  if (!on) {
    // Switching off only hides the bars; they are kept and used again the next time.
    for (TChannel* ch : channels_)
      if (ch->TopBar != nullptr) ch->TopBar->hide();
    return;
  }
  for (TChannel* ch : channels_) {
    if (ch->TopBar != nullptr) continue;
    // A window of its own, owned by its video window (which frees it); shown
    // once placed over a window of the split, never where nothing is under it.
    ch->TopBar = new TfrmPreviewTopBar(nullptr);
  }
  PlaceTopBars();
}

void TPreviewFrame::PlaceTopBars() {
  if (!topBarVisibled_) return;
  auto place = [this](TChannel* ch) {
    if (ch->TopBar == nullptr) return;
    if (ch->width() == 0) {
      ch->TopBar->hide();
      return;
    }
    // A top bar is a top-level window, so it needs screen coordinates. A video window at (500,
    // 200) on screen and 400 wide gets its bar at (500, 202) with a width of 398.
    const QPoint at = mapToGlobal(ch->pos());
    ch->TopBar->setGeometry(at.x(), at.y() + 2, ch->width() - 2, ch->TopBar->height());
    ch->TopBar->show();
  };
  if (isFullScreen_) {
    if (currChannel_ != nullptr) place(currChannel_);
  } else {
    for (int pos = 0; pos < std::min(splitter_, ChannelCount()); ++pos) place(At(pos));
  }
  // Showing separate windows can take the activation away, so it is given back to the main window.
  window()->activateWindow();
}

void TPreviewFrame::resizeEvent(QResizeEvent* e) {
  TDisplayPanel::resizeEvent(e);
  // Resizing the frame lays out the whole split again, which also ends an enlarged window. Before
  // the first split there is nothing to arrange.
  if (splitter_ > 0) ArrangeWindows();
}
