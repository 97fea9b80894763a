// The main window's commands of the live page: the split buttons of the top
// bar, the split menu and the split picker with the split history, full
// screen and the Esc key, the grid's popup menu, and the window frame's
// buttons (minimise, maximise, moving the window by its top bar).
#include <QActionGroup>
#include <QApplication>
#include <QHBoxLayout>
#include <QKeySequence>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QScreen>
#include <QShortcut>
#include <QToolButton>
#include <QWindow>
#include <algorithm>

#include "components/QyStdCtrls.h"
#include "core/Device.h"
#include "core/Language.h"
#include "core/LogCore.h"
#include "core/ParamStore.h"
#include "core/UserRole.h"
#include "core/unDVRDataCore.h"
#include "live/LiveView.h"
#include "live/PreviewFrame.h"
#include "live/PreviewGeometry.h"
#include "live/unCameraGroup.h"
#include "shell/Main.h"
#include "shell/MainFilter.h"
#include "shell/unSplitter.h"

namespace {

QString Tr(const char* text) { return QString::fromStdString(Translate(text)); }

// The split buttons of the top bar and the items of the split menu.
constexpr int kSplitButtonTags[] = {1, 4, 6, 9, 16, 25, 36};
constexpr int kSplitMenuCounts[] = {1, 4, 5, 6, 8, 9, 10, 13, 16, 17, 22, 25, 28, 33, 36, 49, 64, 81};

// A small picture of a split's layout: its windows light on a dark frame.
QIcon SplitIcon(int count) {
  constexpr int W = 22, H = 18;
  QPixmap pm(W, H);
  pm.fill(QColor(40, 48, 60));
  QPainter p(&pm);
  const std::vector<live::WindowRect> rects = live::ArrangeSplit(count, W - 2, H - 2);
  for (const live::WindowRect& r : rects)
    p.fillRect(r.Left + 1, r.Top + 1, std::max(1, r.Width), std::max(1, r.Height), QColor(200, 225, 245));
  p.end();
  return QIcon(pm);
}

// The top bar's own pictures, white on the bar: the split picker (a grid
// with a drop arrow), full screen (four corners) and the device bar (lines).
enum class TTopGlyph { Picker, FullScreen, DeviceBar };
QIcon TopIcon(TTopGlyph glyph) {
  constexpr int S = 22;
  QPixmap pm(S, S);
  pm.fill(Qt::transparent);
  QPainter p(&pm);
  p.setRenderHint(QPainter::Antialiasing);
  p.setPen(QPen(Qt::white, 2, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
  switch (glyph) {
    case TTopGlyph::Picker:
      p.drawRect(QRectF(2, 3, 13, 13));
      p.drawLine(QPointF(8.5, 3), QPointF(8.5, 16));
      p.drawLine(QPointF(2, 9.5), QPointF(15, 9.5));
      p.setBrush(Qt::white);
      p.drawPolygon(QPolygonF({{16.5, 12}, {21, 12}, {18.75, 15}}));
      break;
    case TTopGlyph::FullScreen:
      for (int sx : {-1, 1})
        for (int sy : {-1, 1}) {
          const QPointF c(11 + sx * 8, 11 + sy * 7);
          p.drawLine(c, QPointF(c.x() - sx * 5, c.y()));
          p.drawLine(c, QPointF(c.x(), c.y() - sy * 4));
        }
      break;
    case TTopGlyph::DeviceBar:
      for (double y : {5.0, 11.0, 17.0}) p.drawLine(QPointF(3, y), QPointF(19, y));
      break;
  }
  p.end();
  return QIcon(pm);
}

QToolButton* TopBarButton(QWidget* parent, const QString& hint) {
  auto* b = new QToolButton(parent);
  b->setToolTip(hint);
  b->setAutoRaise(true);
  b->setCursor(Qt::PointingHandCursor);
  b->setFocusPolicy(Qt::NoFocus);
  b->setFixedSize(30, 30);
  b->setIconSize(QSize(22, 18));
  return b;
}

}  // namespace

// ---------------------------------------------------------------------------
// Building.

void TfrmMain::BuildLiveCommands() {
  auto* top = static_cast<QHBoxLayout*>(pnTopBar->layout());
  // After the page buttons: the split buttons, the split picker and full
  // screen; then the state labels and the frame buttons.
  int at = top->indexOf(imgbtnPlayer) + 1;
  top->insertSpacing(at++, 10);
  for (int tag : kSplitButtonTags) {
    QToolButton* b = TopBarButton(pnTopBar, Tr("Frame number: ") + QString::number(tag));
    b->setObjectName(QStringLiteral("btnSplit%1").arg(tag));
    b->setIcon(SplitIcon(tag));
    b->setProperty("tag", tag);
    connect(b, &QToolButton::clicked, this, [this, tag] { OnSetSplitter(tag); });
    top->insertWidget(at++, b);
    SplitButtons.push_back(b);
  }
  top->insertSpacing(at++, 6);
  imgbtnSplitter = TopBarButton(pnTopBar, Tr("Splitter"));
  imgbtnSplitter->setIcon(TopIcon(TTopGlyph::Picker));
  connect(actSplitter, &QAction::triggered, this, [this] { actSplitterExecute(); });
  connect(imgbtnSplitter, &QToolButton::clicked, this, [this] {
    if (actSplitter->isEnabled()) actSplitter->trigger();
  });
  top->insertWidget(at++, imgbtnSplitter);
  btnFullScreen = TopBarButton(pnTopBar, Tr("Full Screen"));
  btnFullScreen->setIcon(TopIcon(TTopGlyph::FullScreen));
  connect(btnFullScreen, &QToolButton::clicked, this, [this] { actFullScreen->trigger(); });
  top->insertWidget(at++, btnFullScreen);
  // Shown while the device bar is folded away, to bring it back.
  btnShowDeviceBar = TopBarButton(pnTopBar, Tr("Device List"));
  btnShowDeviceBar->setIcon(TopIcon(TTopGlyph::DeviceBar));
  btnShowDeviceBar->hide();
  top->insertWidget(at++, btnShowDeviceBar);

  // The window frame: minimise and maximise beside lock and close.
  auto frameButton = [this](const char* hint) {
    auto* b = new TImgBtn(pnTopBar);
    b->SetStyle(TButtonStyle::bsBasic);
    b->setFixedSize(24, 24);
    b->setToolTip(Tr(hint));
    b->setCursor(Qt::PointingHandCursor);
    return b;
  };
  btnHide = frameButton("Minimization");
  btnMaxSize = frameButton("Maximize");
  const int closeAt = top->indexOf(btnClose);
  top->insertWidget(closeAt, btnMaxSize, 0, Qt::AlignTop);
  top->insertWidget(closeAt, btnHide, 0, Qt::AlignTop);
  btnHide->OnClick = [this](QWidget*) { btnHideClick(); };
  btnMaxSize->OnClick = [this](QWidget*) { btnMaxSizeClick(); };
  // Moving the window by its top bar, and maximising it by a double-click.
  // The move is handed to the window manager once the mouse moves with the
  // button down, so that a double-click still reaches the bar.
  pnTopBar->installEventFilter(new TEventFilter(pnTopBar, [this](QObject*, QEvent* e) {
    switch (e->type()) {
      case QEvent::MouseButtonDblClick:
        if (static_cast<QMouseEvent*>(e)->button() != Qt::LeftButton) return false;
        topBarPress_ = QPoint(-1, -1);
        imgTopBackDblClick();
        return true;
      case QEvent::MouseButtonPress:
        if (static_cast<QMouseEvent*>(e)->button() == Qt::LeftButton)
          topBarPress_ = static_cast<QMouseEvent*>(e)->position().toPoint();
        return false;
      case QEvent::MouseButtonRelease:
        topBarPress_ = QPoint(-1, -1);
        return false;
      case QEvent::MouseMove: {
        auto* m = static_cast<QMouseEvent*>(e);
        if (topBarPress_.x() < 0 || !(m->buttons() & Qt::LeftButton)) return false;
        if ((m->position().toPoint() - topBarPress_).manhattanLength() < QApplication::startDragDistance())
          return false;
        topBarPress_ = QPoint(-1, -1);
        // imgTopBackMouseDown: unless maximised.
        if (!isMaximized() && !fullScreen_ && windowHandle() != nullptr) windowHandle()->startSystemMove();
        return true;
      }
      default:
        return false;
    }
  }));

  // The split menu: one checked item, the grid's split count.
  MenuScreen = new QMenu(Tr("Split Screen"), this);
  auto* group = new QActionGroup(MenuScreen);
  group->setExclusive(true);
  for (int count : kSplitMenuCounts) {
    QAction* item = MenuScreen->addAction(SplitIcon(count), QString::number(count));
    item->setCheckable(true);
    group->addAction(item);
    connect(item, &QAction::triggered, this, [this, item] { SetSplitterItem(item); });
  }

  // Back and forward through the split history, and full screen.
  connect(actGoLast, &QAction::triggered, this, [this] { actGoLastExecute(); });
  connect(actGoNext, &QAction::triggered, this, [this] { actGoNextExecute(); });
  connect(actFullScreen, &QAction::triggered, this, [this] { actFullScreenExecute(); });
  MenuPerior = actGoLast;
  MenuBack = actGoNext;
  mniN7 = new QAction(Tr("Full Screen"), this);
  mniN7->setCheckable(true);
  connect(mniN7, &QAction::triggered, this, [this] { mniN7Click(); });
  // Esc enters full screen from the normal layout and leaves it again,
  // wherever the focus is in the window.
  auto* esc = new QShortcut(QKeySequence(Qt::Key_Escape), this);
  esc->setContext(Qt::WindowShortcut);
  connect(esc, &QShortcut::activated, this, [this] { FormShortCut(); });

  // The grid's popup menu.
  pmVideo = new QMenu(this);
  pmVideo->setObjectName(QStringLiteral("pmVideo"));
  pmVideo->addAction(actCloseVideo);
  pmVideo->addAction(actStopAllPlay);
  pmVideo->addSeparator();
  pmVideo->addMenu(MenuScreen);
  pmVideo->addAction(MenuPerior);
  pmVideo->addAction(MenuBack);
  pmVideo->addAction(mniN7);
  connect(pmVideo, &QMenu::aboutToShow, this, [this] { pmVideoPopup(); });
}

void TfrmMain::AttachGridCommands() {
  PreviewFrame->OnMouseDown = [this](QObject* sender, Qt::MouseButton button, Qt::KeyboardModifiers, int x, int y) {
    GridMouseDown(sender, button, x, y);
  };
  // A split the grid cannot show is not offered.
  for (QAction* item : MenuScreen->actions()) item->setEnabled(item->text().toInt() <= PreviewFrame->ChannelCount());
  SyncSplitControls();
}

void TfrmMain::SyncSplitControls() {
  if (!PreviewFrame) return;
  const int count = PreviewFrame->Splitter();
  for (QAction* item : MenuScreen->actions()) item->setChecked(item->text().toInt() == count);
}

// ---------------------------------------------------------------------------
// Split layouts.

void TfrmMain::OnSetSplitter(int tag) {
  if (!PreviewFrame) return;
  PreviewFrame->SetSplitter(tag);
  actGoLast->setEnabled(true);
  actGoNext->setEnabled(true);
  SyncSplitControls();
}

void TfrmMain::SetSplitterItem(QAction* item) {
  if (!PreviewFrame || item == nullptr) return;
  bool ok = false;
  int count = item->text().toInt(&ok);
  if (!ok) count = 1;
  PreviewFrame->SetSplitter(count);
  actGoLast->setEnabled(true);
  actGoNext->setEnabled(true);
  SyncSplitControls();
  WriteOperation(Translate("Frame number: ") + std::to_string(count), 2);
}

void TfrmMain::OnSplitterPicked(int kind, int number) {
  switch (kind) {
    case 1:
      actGoLastExecute();
      return;
    case 2:
      actGoNextExecute();
      return;
    case 3:
      SetFullScreen(true);
      return;
    default:
      SetSplitter(number);
      return;
  }
}

void TfrmMain::actGoLastExecute() {
  if (!PreviewFrame) return;
  actGoLast->setEnabled(PreviewFrame->History.GoBack());
  actGoNext->setEnabled(true);
  SyncSplitControls();
}

void TfrmMain::actGoNextExecute() {
  if (!PreviewFrame) return;
  actGoNext->setEnabled(PreviewFrame->History.GoForward());
  actGoLast->setEnabled(true);
  SyncSplitControls();
}

// ---------------------------------------------------------------------------
// Full screen.

void TfrmMain::SetFullScreen(bool on) {
  if (on != fullScreen_) {
    fullScreen_ = on;
    if (on) {
      normalMaximized_ = isMaximized();
      normalBounds_ = normalMaximized_ ? normalGeometry() : geometry();
      pnTopBar->hide();
      pnLeftToolBar->hide();
      // The whole monitor that holds the window: its geometry as well as the
      // full-screen state, which only a window manager carries out.
      if (QScreen* monitor = screen()) setGeometry(monitor->geometry());
      showFullScreen();
    } else {
      pnTopBar->show();
      pnLeftToolBar->setVisible(actFlexDevice == nullptr || !actFlexDevice->isChecked());
      if (normalMaximized_) {
        showMaximized();
      } else {
        showNormal();
        if (normalBounds_.isValid()) setGeometry(normalBounds_);
      }
    }
  }
  actFullScreen->setChecked(on);
  mniN7->setChecked(on);
  if (PreviewFrame) PreviewFrame->raise();
}

void TfrmMain::mniN7Click() {
  // A checked item unchecks: the menu leaves full screen as well.
  SetFullScreen(!fullScreen_);
}

void TfrmMain::actFullScreenExecute() { SetFullScreen(actFullScreen->isChecked()); }

void TfrmMain::FormShortCut() {
  if (!PreviewFrame || !PreviewFrame->isVisible()) return;
  actFullScreen->setChecked(!fullScreen_);
  actFullScreenExecute();
}

// ---------------------------------------------------------------------------
// The grid.

void TfrmMain::GridMouseDown(QObject* sender, Qt::MouseButton button, int x, int y) {
  auto* window = dynamic_cast<TChannel*>(sender);
  if (!PreviewFrame || window == nullptr) return;
  if (button == Qt::RightButton) {
    // Over a running tour the group's menu, which stops it.
    const bool tour = frmCameraGroup != nullptr && frmCameraGroup->Running() &&
                      (frmCameraGroup->GridTour() || frmCameraGroup->TourWindow() == PreviewFrame->CurrChannel());
    (tour ? frmCameraGroup->pmCameraGroup : pmVideo)->popup(window->mapToGlobal(QPoint(x, y)));
    return;
  }
  if (button != Qt::LeftButton) return;
  for (int i = 0; i < PreviewFrame->ChannelCount(); ++i) PreviewFrame->GetChannel(i)->PTZNotify = false;
  TChannel* current = PreviewFrame->CurrChannel();
  if (current == nullptr) return;
  current->PTZNotify = !PTZLock;
  current->SetPartZoomMode(actPartZoom->isChecked());
  // The camera's node in the tree follows the window.
  TNetDVRDirect* reader = TLiveView::ReaderOf(current);
  if (reader == nullptr || !LiveView || TreeView == nullptr) return;
  if (TNetDVR* device = LiveView->DeviceOf(reader))
    if (QTreeWidgetItem* node = NodeOfDevice(device->Host, device->Port)) TreeView->setCurrentItem(node);
}

void TfrmMain::pmVideoPopup() {
  TChannel* current = PreviewFrame ? PreviewFrame->CurrChannel() : nullptr;
  TNetDVRDirect* reader = TLiveView::ReaderOf(current);
  actCaptureFile->setChecked(reader != nullptr && reader->ManualRecording && reader->ManualKept);
  actAudioPreview->setChecked(reader != nullptr && reader->PlayerSound());
  actCloseVideo->setEnabled(reader != nullptr);
  actStopAllPlay->setEnabled(PreviewFrame != nullptr && PreviewFrame->GetPreviewCount() > 0);
  mniN7->setChecked(fullScreen_);
  // A restored desktop may have changed the split since the menu was set.
  SyncSplitControls();
}

// ---------------------------------------------------------------------------
// The window frame.

void TfrmMain::btnHideClick() {
  if (!isVisible()) show();
  showMinimized();
}

void TfrmMain::btnMaxSizeClick() {
  if (isMaximized()) {
    showNormal();
    btnMaxSize->setToolTip(Tr("Maximize"));
  } else {
    show();
    showMaximized();
    btnMaxSize->setToolTip(Tr("Restore"));
  }
}

void TfrmMain::imgTopBackDblClick() { btnMaxSizeClick(); }

// ---------------------------------------------------------------------------
// The split picker.

void TfrmMain::actSplitterExecute() {
  if (!PreviewFrame || !PreviewFrame->isVisible()) return;
  // Made once, kept, and placed under its button for each use.
  if (frmSplitter == nullptr) {
    frmSplitter = new TfrmSplitter(this);
    frmSplitter->SetCallback(
        [this](void*, TfrmSplitter*, int action, int value) { OnSplitterPicked(action, value); }, this);
  }
  QPalette pal = frmSplitter->palette();
  pal.setColor(QPalette::Window, pnLeftToolBar->palette().color(QPalette::Window));
  frmSplitter->setPalette(pal);
  frmSplitter->move(imgbtnSplitter->mapToGlobal(QPoint(0, imgbtnSplitter->height() + 2)));
  frmSplitter->SelectCurrent(PreviewFrame->Splitter());
  frmSplitter->show();
  frmSplitter->raise();
  frmSplitter->activateWindow();
}
