/*
 * Draws the strip over a video window and turns clicks on its buttons and name label into
 * OnButtonClick calls. Pictures come first: LoadButtonPictures draws a set or ShareButtonPictures
 * borrows another bar's, and SetupButtons then hides the buttons and resets the mask.
 * SetButtonMask chooses the visible ones, ArrangeButtons places and counts them, and FitLabel
 * gives the name the room that is left, so they work in that order.
 */
#include "live/FrameStatesBar.h"

#include <QEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QToolButton>

#include "compat/encoding.h"
#include "core/Utilities.h"
#include "live/PreviewGeometry.h"
#include "core/Language.h"

TCamBarButton::TCamBarButton(QWidget* parent) : QAbstractButton(parent) {
  setCheckable(true);
  setCursor(Qt::PointingHandCursor);
  setFocusPolicy(Qt::NoFocus);
}

// The button keeps only the pointers, so the pixmaps must outlive it or be replaced by another
// call; nullptr makes it paint nothing.
void TCamBarButton::SetPictures(const QPixmap* normal, const QPixmap* down) {
  normal_ = normal;
  down_ = down;
  update();
}

void TCamBarButton::paintEvent(QPaintEvent*) {
  const QPixmap* pic = isChecked() || isDown() ? down_ : normal_;
  if (pic == nullptr || pic->isNull()) return;
  QPainter p(this);
  p.drawPixmap(rect(), *pic);
}

namespace {

constexpr int kLabelHeight = 14;
constexpr int kBarHeight = kLabelHeight + 4;

// The bar's own button pictures: record, alarm, sound, talk and a spare mark;
// the pressed picture lights the mark up.
QPixmap ButtonPicture(int index, bool down) {
  QPixmap pm(TfrmCamBar::kButtonSize, TfrmCamBar::kButtonSize);
  pm.fill(Qt::transparent);
  QPainter p(&pm);
  p.setRenderHint(QPainter::Antialiasing);
  const QColor dim(150, 150, 150);
  const QColor lit[TfrmCamBar::kButtons] = {QColor(230, 30, 30), QColor(255, 190, 0),
                                            QColor(60, 200, 60), QColor(60, 160, 255),
                                            QColor(255, 255, 255)};
  const QColor c = down ? lit[index] : dim;
  p.setPen(QPen(c, 1.5));
  p.setBrush(down ? c : Qt::NoBrush);
  switch (index) {
    case 0:  // record: a dot
      p.drawEllipse(QRectF(3, 3, 10, 10));
      break;
    case 1: {  // alarm: a warning triangle
      QPainterPath t;
      t.moveTo(8, 2);
      t.lineTo(14.5, 14);
      t.lineTo(1.5, 14);
      t.closeSubpath();
      p.drawPath(t);
      // A lit triangle is filled with its own colour, so the mark inside needs black to show; the
      // dim one is hollow and keeps its grey.
      p.setPen(QPen(down ? Qt::black : c, 1.5));
      p.drawLine(QPointF(8, 6), QPointF(8, 10));
      p.drawPoint(QPointF(8, 12));
      break;
    }
    case 2: {  // sound: a speaker
      QPainterPath s;
      s.moveTo(2, 6);
      s.lineTo(5, 6);
      s.lineTo(9, 2);
      s.lineTo(9, 14);
      s.lineTo(5, 10);
      s.lineTo(2, 10);
      s.closeSubpath();
      p.drawPath(s);
      p.setBrush(Qt::NoBrush);
      // Qt counts arc angles in sixteenths of a degree, counter-clockwise from three o'clock: 120
      // degrees from -60 on make a wave that bulges to the right.
      p.drawArc(QRectF(8, 4, 6, 8), -60 * 16, 120 * 16);
      break;
    }
    case 3:  // talk: a microphone
      p.drawRoundedRect(QRectF(6, 2, 4, 8), 2, 2);
      p.setBrush(Qt::NoBrush);
      p.drawArc(QRectF(4, 5, 8, 7), 180 * 16, 180 * 16);
      p.drawLine(QPointF(8, 12), QPointF(8, 14));
      break;
    default:  // a square mark
      p.drawRect(QRectF(3.5, 3.5, 9, 9));
      break;
  }
  return pm;
}

}  // namespace

TfrmCamBar::TfrmCamBar(QWidget* owner) : QWidget(owner), Owner(owner) {
  // An explicit hide() keeps the bar away when its parent is shown. Qt also holds back a hidden
  // widget's resize event, so resizeEvent does not run before the label and buttons below exist.
  hide();
  setFixedHeight(kBarHeight);
  setAutoFillBackground(true);
  QPalette pal = palette();
  pal.setColor(QPalette::Window, Qt::black);
  setPalette(pal);
  QFont f(QStringLiteral("宋体"));
  f.setPixelSize(12);
  setFont(f);

  EditCamera = new QLabel(QString::fromStdString(Translate("摄像机名称")), this);
  EditCamera->setGeometry(2, 2, width() - 2, kLabelHeight);
  EditCamera->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
  EditCamera->setAttribute(Qt::WA_TranslucentBackground);
  EditCamera->installEventFilter(this);

  auto* audio = new QToolButton(this);
  audio->setText(QString::fromStdString(Translate("音")));
  audio->setAutoRaise(true);
  audio->hide();
  SpAudio = audio;

  for (int i = 0; i < kButtons; ++i) {
    auto* b = new TCamBarButton(this);
    b->hide();
    connect(b, &QAbstractButton::clicked, this, [this, b] { ButtonClicked(b); });
    buttons_[static_cast<std::size_t>(i)] = b;
  }
  EditCamera->raise();
}

TfrmCamBar::~TfrmCamBar() = default;

TCamBarButton* TfrmCamBar::GetButton(int position) const {
  if (position < 0 || position >= kButtons) position = 0;
  return buttons_[static_cast<std::size_t>(visibleOrder_[static_cast<std::size_t>(position)])];
}

// Packs the indices of the set bits to the front of visibleOrder_: after SetupButtons, mask 22
// (binary 10110) gives 1, 2, 4, and the entries behind them stay as they were. Positions and
// visibleCount_ follow with the next ArrangeButtons.
void TfrmCamBar::SetButtonMask(quint16 mask) {
  if (mask == mask_) return;
  mask_ = mask;
  int a = 0;
  for (int j = 0; j < kButtons; ++j) {
    const bool on = (mask >> j) & 1;
    buttons_[static_cast<std::size_t>(j)]->setVisible(on);
    if (on) visibleOrder_[static_cast<std::size_t>(a++)] = j;
  }
}

void TfrmCamBar::ArrangeButtons() {
  int a = 0;
  for (int j = 0; j < kButtons; ++j) {
    TCamBarButton* b = buttons_[static_cast<std::size_t>(j)];
    // isHidden() asks for the button's own flag; isVisible() would be false for all of them while
    // the bar itself is not shown.
    if (b->isHidden()) continue;
    b->move(live::BarButtonLeft(width(), b->width(), ++a), b->y());
  }
  visibleCount_ = a;
}

void TfrmCamBar::LoadButtonPictures() {
  // Assigning frees an earlier set, which the bars that share it still point at: they need
  // ShareButtonPictures again, and this bar must outlive them.
  owned_ = std::make_unique<Pictures>();
  for (int i = 0; i < kButtons; ++i) {
    owned_->normal[static_cast<std::size_t>(i)] = ButtonPicture(i, false);
    owned_->down[static_cast<std::size_t>(i)] = ButtonPicture(i, true);
  }
  pictures_ = owned_.get();
  SetupButtons();
}

void TfrmCamBar::ShareButtonPictures(const TfrmCamBar* other) {
  if (other == nullptr) {
    pictures_ = owned_.get();
    for (TCamBarButton* b : buttons_) b->SetPictures(nullptr, nullptr);
    return;
  }
  pictures_ = other->pictures_;
  SetupButtons();
}

void TfrmCamBar::SetupButtons() {
  for (int i = 0; i < kButtons; ++i) {
    TCamBarButton* b = buttons_[static_cast<std::size_t>(i)];
    b->setGeometry(b->x(), (height() - kButtonSize) / 2, kButtonSize, kButtonSize);
    b->hide();
    if (pictures_ != nullptr)
      b->SetPictures(&pictures_->normal[static_cast<std::size_t>(i)],
                     &pictures_->down[static_cast<std::size_t>(i)]);
    b->Tag = i;
    visibleOrder_[static_cast<std::size_t>(i)] = i;
  }
  // Every button is hidden now: the next mask applies in full.
  mask_ = 0;
}

void TfrmCamBar::ButtonClicked(TCamBarButton* button) {
  // A click toggled the check state already; the owner decides whether it stays.
  const bool before = !button->isChecked();
  // The old state is put back first, so the callback sees the button as it was, and a missing or
  // refusing callback changes nothing. For an unlit button Qt has just set checked, before is
  // false, and only accept = true lights it. setChecked() emits no clicked(), so this does not
  // call itself.
  button->setChecked(before);
  if (!OnButtonClick) return;
  bool accept = false;
  OnButtonClick(button, button->Tag, accept);
  if (accept) button->setChecked(!before);
}

void TfrmCamBar::SetCameraName(const QString& name) {
  EditCamera->setText(name);
  FitLabel();
}

void TfrmCamBar::SetAudioMark(bool on) {
  audioMark_ = on;
  QPalette pal = SpAudio->palette();
  pal.setColor(QPalette::ButtonText, on ? QColor(Qt::magenta) : QColor(Qt::black));
  SpAudio->setPalette(pal);
}

void TfrmCamBar::resizeEvent(QResizeEvent* e) {
  QWidget::resizeEvent(e);
  ArrangeButtons();
  FitLabel();
}

void TfrmCamBar::FitLabel() {
  // The label ends at the leftmost visible button.
  const TCamBarButton* leftmost = visibleCount_ > 0 ? GetButton(visibleCount_ - 1) : nullptr;
  // visibleCount_ may be older than the mask, hence the isHidden() test. With no button to stop
  // at, the label runs to the bar's right edge.
  const int labelRight = leftmost != nullptr && !leftmost->isHidden() ? leftmost->x() : width();
  EditCamera->resize(std::max(0, labelRight - EditCamera->x()), EditCamera->height());
  const QString text = EditCamera->text();
  // The name is counted as the program counts its texts: in code-page bytes.
  const int length = static_cast<int>(compat::Utf8ToGb18030(text.toStdString()).size());
  // A common Chinese character counts two bytes and an ASCII one counts one, so 摄像机1 has length 7.
  EditCamera->setToolTip(live::LabelShowsHint(EditCamera->width(), length) ? text : QString());
}

bool TfrmCamBar::eventFilter(QObject* watched, QEvent* event) {
  // The label has no click signal of its own, so the release is caught here and still passed on to
  // it.
  if (watched == EditCamera && event->type() == QEvent::MouseButtonRelease) LabelClicked();
  return QWidget::eventFilter(watched, event);
}

void TfrmCamBar::LabelClicked() {
  DebugLog("imgbackClick 123, " +
           QStringLiteral("X=%1,Y=%2").arg(EditCamera->x()).arg(EditCamera->y()).toStdString());
  if (!OnButtonClick) return;
  bool accept = false;
  OnButtonClick(EditCamera, -1, accept);
}
