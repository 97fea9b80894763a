/*
 * Shows one busy window and updates it through the global WaitForm pointer. ShowWaitForm creates
 * or reuses the window, then has it styled, centred and shown, in that order, because centring
 * needs the final size. The first show loads the animation strip from the resource library, and a
 * timer then steps through its frames. SetWaitText and StepWaitProgress change the window in place
 * and do nothing when there is none. All of it works on Qt widgets, so it belongs on the window
 * thread.
 */
#include "core/WaitForm.h"

#include <QApplication>
#include <QLabel>
#include <QPainter>
#include <QProgressBar>
#include <QScreen>

#include "compat/resources.h"
#include "core/Language.h"

TfrmWaitForm* WaitForm = nullptr;

namespace {

constexpr int kAnimationId = 101;
// 80 ms a frame gives 12.5 frames a second.
constexpr int kFrameMs = 80;
// Style 0 uses the design size; the other styles use the wider styled size.
constexpr int kDesignWidth = 158, kDesignHeight = 78;
constexpr int kStyledWidth = 280, kStyledHeight = 65;
const QColor kSkyBlue(0xA6, 0xCA, 0xF0);

// The background shape: filled and outlined in one colour.
class TShapeFill : public QWidget {
 public:
  using QWidget::QWidget;
  QColor Color = kSkyBlue;

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    p.fillRect(rect(), Color);
    p.setPen(Color.darker(115));
    // A one-pixel outline reaches one pixel past the rectangle's width and height, so both shrink
    // by 1 to keep the right and bottom edges inside the widget.
    p.drawRect(rect().adjusted(0, 0, -1, -1));
  }
};

// The rectangle a busy window is centred in: its parent, else the screen.
QRect CentringArea(const QWidget* parent) {
  // A child's position counts from its parent's corner, hence the origin 0,0; a window without a
  // parent is placed in screen coordinates.
  if (parent != nullptr) return QRect(QPoint(0, 0), parent->size());
  const QScreen* screen = QGuiApplication::primaryScreen();
  return screen != nullptr ? screen->availableGeometry() : QRect(0, 0, 1024, 768);
}

}  // namespace

TAnimate::TAnimate(QWidget* parent) : QWidget(parent) {
  setAttribute(Qt::WA_TranslucentBackground);
  timer_.setInterval(kFrameMs);
  connect(&timer_, &QTimer::timeout, this, [this] {
    // The remainder needs at least one frame. Open keeps to this by stopping the timer before it
    // clears the frames and starting it only once it has some.
    current_ = (current_ + 1) % FrameCount();
    update();
  });
}

// The former animation is dropped first, so a failed Open leaves the control empty and its timer
// stopped.
bool TAnimate::Open(compat::HMODULE module, int id) {
  timer_.stop();
  frames_.clear();
  current_ = 0;
  std::string bytes;
  QImage strip;
  if (module == nullptr || !compat::LoadResourceData(module, compat::kAnimationResource, id, bytes) ||
      !strip.loadFromData(reinterpret_cast<const uchar*>(bytes.data()), static_cast<int>(bytes.size()), "PNG"))
    return false;
  const int side = strip.height();
  // The strip's height is the frame's side: a strip 100 wide and 32 high gives frames at 0, 32 and
  // 64, and the last 4 columns are left out. Without the test for side > 0 an empty picture would
  // loop forever, as x would not advance.
  for (int x = 0; side > 0 && x + side <= strip.width(); x += side) frames_.push_back(strip.copy(x, 0, side, side));
  if (frames_.empty()) return false;
  resize(side, side);
  timer_.start();
  update();
  return true;
}

QSize TAnimate::sizeHint() const { return frames_.empty() ? QSize(32, 32) : frames_.front().size(); }

void TAnimate::paintEvent(QPaintEvent*) {
  if (frames_.empty()) return;
  QPainter p(this);
  p.drawImage(0, 0, frames_[static_cast<std::size_t>(current_)]);
}

TfrmWaitForm::TfrmWaitForm(QWidget* parent)
    : QWidget(parent, parent != nullptr ? Qt::Widget
                                        : Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint) {
  pnGIF = new QWidget(this);
  pnGIF->setGeometry(0, 0, kDesignWidth, kDesignHeight);
  shp1 = new TShapeFill(pnGIF);
  imgGIF = new QLabel(pnGIF);
  imgGIF->hide();
  ani1 = new TAnimate(pnGIF);
  ani1->resize(ani1->sizeHint());
  lbText = new QLabel(QString::fromStdString(Translate("正在处理数据，请稍等...")), pnGIF);
  pbMain = new QProgressBar(pnGIF);
  pbMain->setTextVisible(false);
  pbMain->setFixedHeight(12);
  pbMain->hide();
  ResLibrary = compat::LoadLibrary("ZAVRes.dll");
  resize(kDesignWidth, kDesignHeight);
}

TfrmWaitForm::~TfrmWaitForm() {
  // Covers deletion by a Qt parent as well as by ShowWaitForm, so the global never points to a
  // freed window. The comparison protects the pointer when another instance is destroyed.
  if (WaitForm == this) WaitForm = nullptr;
  // The frames are copies: the library may go before the animation control.
  if (ResLibrary) compat::FreeLibrary(ResLibrary);
}

void TfrmWaitForm::showEvent(QShowEvent* e) {
  // Tried at each show until frames are there; without the library the window simply appears with
  // no animation.
  if (ResLibrary && ani1->FrameCount() == 0) ani1->Open(ResLibrary, kAnimationId);
  QWidget::showEvent(e);
}

void TfrmWaitForm::ApplyStyle(int style, int max) {
  pnGIF->show();
  QPalette pal = lbText->palette();
  pal.setColor(QPalette::WindowText, Qt::black);
  lbText->setPalette(pal);
  lbText->adjustSize();
  // Read after adjustSize, since the layouts below centre the text by this height.
  const int textH = lbText->height();
  switch (style) {
    case 0:
      resize(kDesignWidth, kDesignHeight);
      pnGIF->setGeometry(0, 0, kDesignWidth, kDesignHeight);
      ani1->show();
      ani1->move((kDesignWidth - ani1->width()) / 2, (kDesignHeight - ani1->height()) / 2);
      lbText->hide();
      pbMain->hide();
      break;
    case 1:
      resize(kStyledWidth, kStyledHeight);
      pnGIF->setGeometry(0, 0, kStyledWidth, kStyledHeight);
      ani1->show();
      ani1->move(20, (kStyledHeight - ani1->height()) / 2 - 1);
      lbText->show();
      // With an animation 32 wide the text starts at 20 + 32 + 16 = 68.
      lbText->move(ani1->x() + ani1->width() + 16, (kStyledHeight - textH) / 2);
      pbMain->hide();
      break;
    // Takes every style but 0 and 1. Text and bar are centred as one block: a text 15 high gives
    // 15 + 4 + 12 = 31, so the text sits at (65 - 31) / 2 = 17 and the bar at 36.
    default: {
      resize(kStyledWidth, kStyledHeight);
      pnGIF->setGeometry(0, 0, kStyledWidth, kStyledHeight);
      ani1->hide();
      lbText->show();
      const int block = textH + 4 + pbMain->height();
      const int top = (kStyledHeight - block) / 2;
      lbText->move(10, top);
      pbMain->setGeometry(10, top + textH + 4, pnGIF->width() - 2 * 10, pbMain->height());
      // With max 0 Qt shows a moving busy bar instead of a share done.
      pbMain->setRange(0, max);
      pbMain->setValue(0);
      pbMain->show();
      break;
    }
  }
  shp1->setGeometry(pnGIF->rect());
}

void TfrmWaitForm::CentreInParent() {
  // WaitParent must be set before this runs, or the window is centred in the wrong area.
  const QRect area = CentringArea(WaitParent);
  move(area.x() + (area.width() - width()) / 2, area.y() + (area.height() - height()) / 2);
}

void TfrmWaitForm::SetText(const std::string& text) {
  const QString t = QString::fromStdString(text);
  const int w = lbText->fontMetrics().horizontalAdvance(t);
  const int a = ani1->isVisible() ? ani1->x() + ani1->width() : 0;
  // A 32 wide animation at 20 ends at 52, leaving 228 of 280. A text 300 wide exceeds that, so the
  // label becomes 310 wide and the window 52 + 300 + 50 = 402.
  const bool tooWide = width() - a < w;
  lbText->setText(t);
  if (tooWide)
    lbText->resize(w + 10, lbText->height());
  else
    lbText->adjustSize();
  const int newWidth = tooWide ? a + w + 50 : kStyledWidth;
  if (newWidth != width()) SetWidth(newWidth);
}

// The height stays, so only x is centred again. The panel is resized before the shape, which
// copies its rectangle, and the bar keeps equal margins: at x 10 in a window 402 wide it gets 382.
void TfrmWaitForm::SetWidth(int width) {
  resize(width, height());
  pnGIF->resize(width, pnGIF->height());
  shp1->setGeometry(pnGIF->rect());
  const QRect area = CentringArea(WaitParent);
  move(area.x() + (area.width() - width) / 2, y());
  pbMain->resize(width - 2 * pbMain->x(), pbMain->height());
}

void ShowWaitForm(bool show, QWidget* parent, std::uint8_t style, int max) {
  if (!show) {
    delete WaitForm;
    return;
  }
  // A window made inside another parent cannot move over: make it anew.
  if (WaitForm != nullptr && WaitForm->parentWidget() != parent) delete WaitForm;
  // Also reached after the delete above, because the destructor has set WaitForm to nullptr.
  if (WaitForm == nullptr) {
    WaitForm = new TfrmWaitForm(parent);
    WaitForm->hide();
  }
  WaitForm->WaitParent = parent;
  WaitForm->ApplyStyle(style, max);
  WaitForm->CentreInParent();
  WaitForm->imgGIF->hide();
  WaitForm->show();
  WaitForm->raise();
  WaitForm->activateWindow();
}

void SetWaitText(const std::string& caption, const std::string& text) {
  if (WaitForm == nullptr) return;
  if (!caption.empty()) WaitForm->setWindowTitle(QString::fromStdString(caption));
  if (!text.empty()) WaitForm->SetText(text);
  // Painted at once: the window thread is busy, so an ordinary update would wait until it returns
  // to the event loop.
  WaitForm->lbText->repaint();
}

void StepWaitProgress(int n) {
  // QProgressBar ignores a value outside its range: at 8 of 10, a step of 3 leaves the bar at 8.
  if (WaitForm != nullptr) WaitForm->pbMain->setValue(WaitForm->pbMain->value() + n);
}
