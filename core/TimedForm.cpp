/*
 * Builds and runs a frameless modal message box that can press one of its own buttons when a
 * countdown ends. The constructor lays out and skins the widgets, Prepare fills them for one
 * showing and picks the button that stands for the timeout, and ShowTimedBox then centres the box
 * and runs it. Clicks, keys, closing and the timeout all end in done with 1 or 2, which becomes
 * the result of exec. Prepare has to come before the centring, because a long text makes the box
 * taller.
 */
#include "core/TimedForm.h"

#include <QApplication>
#include <QFrame>
#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QScreen>
#include <QStyle>
#include <QWindow>

#include "components/ProgressBar.h"
#include "compat/paths.h"
#include "core/Language.h"
#include "core/SkinData.h"

namespace {

constexpr int kWidth = 347, kHeight = 144;
constexpr int kTitleHeight = 26;
constexpr int kButtonPanelTop = 102;
constexpr TColor kProgressColor = 0xF2CFB0;
// The box's colour while the program has no skin colours.
constexpr std::uint32_t kDesignColor = 0xF0CAA6;

QString Q(const std::string& text) { return QString::fromStdString(text); }

void Fill(QWidget* w, std::uint32_t skinColor) {
  QPalette pal = w->palette();
  pal.setColor(QPalette::Window, QColor(SkinColorToRgb(skinColor)));
  w->setPalette(pal);
  w->setAutoFillBackground(true);
}

QPixmap StandardIcon(QStyle::StandardPixmap which) { return QApplication::style()->standardIcon(which).pixmap(32, 32); }

}  // namespace

TfrmTimedForm::TfrmTimedForm(QWidget* owner)
    : QDialog(owner, Qt::Dialog | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint) {
  setFixedSize(kWidth, kHeight);
  setWindowTitle(QString::fromStdString(Translate("警告")));
  shp1 = new QFrame(this);
  shp1->setFrameStyle(QFrame::Box | QFrame::Plain);
  shp1->setGeometry(0, 0, kWidth, kHeight);
  imgbar = new QLabel(this);
  imgbar->setGeometry(1, 1, kWidth - 2, kTitleHeight);
  imgbar->setScaledContents(true);
  lbTitle = new QLabel(this);
  lbTitle->setGeometry(8, 1, kWidth - 40, kTitleHeight);
  QFont titleFont = lbTitle->font();
  titleFont.setBold(true);
  lbTitle->setFont(titleFont);
  btnClose = new TImgBtn(this);
  btnClose->setGeometry(kWidth - 24, 5, 18, 18);
  Image1 = new QLabel(this);
  Image1->setGeometry(20, 42, 32, 32);
  Image1->setAlignment(Qt::AlignCenter);
  imgInf = StandardIcon(QStyle::SP_MessageBoxInformation);
  imgWar = StandardIcon(QStyle::SP_MessageBoxWarning);
  imgQue = StandardIcon(QStyle::SP_MessageBoxQuestion);
  imgErr = StandardIcon(QStyle::SP_MessageBoxCritical);
  lbMsg = new QLabel(this);
  lbMsg->setGeometry(64, 38, 268, 56);
  lbMsg->setWordWrap(true);
  lbMsg->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
  pnButton = new QWidget(this);
  pnButton->setGeometry(1, kButtonPanelTop, kWidth - 2, kHeight - kButtonPanelTop - 1);
  Shape1 = new QWidget(pnButton);
  Shape1->setGeometry(pnButton->rect());
  btnOK = new TImgBtn(pnButton);
  btnOK->setGeometry(176, 8, 75, 25);
  btnCancel = new TImgBtn(pnButton);
  btnCancel->setGeometry(259, 8, 75, 25);
  // The progress line sits where the design put a thin shape, over the
  // button panel's top edge.
  Progress = new TShapeProgress(this);
  Progress->setGeometry(1, kButtonPanelTop - 1, kWidth - 2, 1);
  Progress->BackColor = kProgressColor;
  Progress->FadeRed = 100;

  lbTitle->setText(Q(Translate("Prompt")));
  Timer1.setInterval(100);
  connect(&Timer1, &QTimer::timeout, this, &TfrmTimedForm::Timer1Timer);
  btnClose->setToolTip(Q(Translate("Close")));
  btnOK->SetCaption(Q(Translate("OK")));
  btnCancel->SetCaption(Q(Translate("Cancel")));
  btnOK->OnClick = [this](QWidget*) { done(1); };
  btnCancel->OnClick = [this](QWidget*) { done(2); };
  btnClose->OnClick = [this](QWidget*) { done(2); };
  // The title label lies over the bar picture, so both need the filter for the whole strip to drag
  // the box.
  imgbar->installEventFilter(this);
  lbTitle->installEventFilter(this);
  TranslateControl(this);
  LoadSkin();
}

void TfrmTimedForm::LoadSkin() {
  // The blue skin beside the program stands for the pictures the box was
  // designed with; the skin in use replaces them once its colours exist.
  std::vector<std::string> folders{ShippedSkinFolder(0)};
  std::uint32_t color = kDesignColor;
  if (UIData != nullptr) {
    color = UIData->MessageBoxColor;
    folders.push_back(SkinPath);
  }
  Fill(shp1, color);
  Fill(pnButton, color);
  Fill(Shape1, color);
  for (const std::string& folder : folders) {
    QPixmap bar = imgbar->pixmap();
    LoadPictureFile(bar, folder + "MsgBar.png");
    imgbar->setPixmap(bar);
    LoadButtonPictures(btnClose, folder, "MsgboxClose.png", "MsgboxClose1.png", "MsgboxClose2.png");
    LoadButtonPictures(btnOK, folder, "Normalbtn.bmp", "Normalbtn1.bmp", "Normalbtn2.bmp");
    LoadButtonPictures(btnCancel, folder, "Normalbtn.bmp", "Normalbtn1.bmp", "Normalbtn2.bmp");
    TPicture cancel = btnCancel->Pic();
    LoadTransparentGraphic(cancel, folder + "Normalbtn.bmp");
    btnCancel->SetPic(cancel);
    LoadPictureFile(imgQue, folder + "Question.png");
  }
}

void TfrmTimedForm::Prepare(const std::string& text, const std::string& title, int seconds, int buttons,
                            int defaultButton, std::uint8_t icon) {
  switch (icon) {
    case 0:
      Image1->setPixmap(QApplication::windowIcon().pixmap(32, 32));
      // The text moves 16 pixels left and widens by as much, so its right edge stays put: x 64 and
      // width 268 become 48 and 284. The shift adds up, so Prepare is meant to run once for each
      // box.
      lbMsg->setGeometry(lbMsg->x() - 16, lbMsg->y(), lbMsg->width() + 16, lbMsg->height());
      break;
    case 1: Image1->setPixmap(imgInf); break;
    case 2: Image1->setPixmap(imgWar); break;
    case 3: Image1->setPixmap(imgQue); break;
    default: Image1->setPixmap(imgErr); break;
  }
  lbMsg->setText(Q(text));
  // The measuring depends on the label's final width and text, so it follows both the icon case
  // and setText.
  FitText();
  lbTitle->setText(Q(Translate(title)));

  Remaining = seconds;
  // The countdown makes ten steps a second, so 5 seconds give a maximum of 50.
  Progress->SetMax(seconds * 10);
  // A default beyond the number of buttons is pulled back: 2 with a single button becomes 1.
  DefaultButton = std::min(defaultButton, buttons);
  switch (buttons) {
    case 1:
      // The button that remains is btnCancel, at the right edge, so a click on it ends the box
      // with 2 whatever its caption says. With a countdown the caption comes from Timer1Timer
      // instead.
      btnOK->hide();
      TimeoutButton = btnCancel;
      if (seconds <= 0) btnCancel->SetCaption(Q(Translate("OK")));
      break;
    case 2:
      TimeoutButton = DefaultButton == 1 ? btnOK : btnCancel;
      if (seconds <= 0) btnCancel->SetCaption(Q(Translate("Cancel")));
      break;
    default:
      TimeoutButton = btnCancel;
      break;
  }
  if (seconds > 0) {
    Timer1.start();
    // Running the first step here puts the seconds into the caption before the box appears. It
    // also counts as a step, so of the 50 steps for 5 seconds only 49 wait for the timer.
    Timer1Timer();
  }
}

void TfrmTimedForm::FitText() {
  // The height of 100000 leaves the wrapped text practically unlimited, so the result is the
  // height it needs at the label's present width.
  const QRect needed = lbMsg->fontMetrics().boundingRect(QRect(0, 0, lbMsg->width(), 100000),
                                                         Qt::TextWordWrap | Qt::AlignLeft, lbMsg->text());
  const int grow = needed.height() - lbMsg->height();
  // The box only grows. A text that needs 96 pixels in the 56-pixel label adds 40: the box goes
  // from 144 to 184 and the button panel from 102 to 142, taking its child buttons along.
  if (grow <= 0) return;
  lbMsg->resize(lbMsg->width(), needed.height());
  setFixedSize(width(), height() + grow);
  shp1->resize(shp1->width(), shp1->height() + grow);
  Progress->move(Progress->x(), Progress->y() + grow);
  pnButton->move(pnButton->x(), pnButton->y() + grow);
}

void TfrmTimedForm::Timer1Timer() {
  Progress->SetPosition(Progress->Position() + 1);
  // The short circuit lowers Remaining on each tenth step only, so the seconds fall once while the
  // progress line moves ten times.
  if (++steps_ % 10 == 0 && --Remaining == 0) {
    Timer1.stop();
    // Calls the handler a click would run, so a timeout gives the same answer as pressing that
    // button. done does not destroy the box, which lives on the caller's stack, so the caption
    // code below still has valid widgets.
    TimeoutButton->OnClick(TimeoutButton);
  }
  QString caption;
  switch (DefaultButton) {
    case 1: caption = Q(Translate("OK")); break;
    case 2: caption = Q(Translate("Cancel")); break;
    // isVisibleTo asks whether the button would show if the box did. Plain isVisible would be
    // false during the first step, which Prepare runs before the box is on screen.
    default: caption = Q(Translate(btnOK->isVisibleTo(this) ? "Cancel" : "OK")); break;
  }
  TimeoutButton->SetCaption(caption + QStringLiteral("(%1)").arg(Remaining));
}

void TfrmTimedForm::keyPressEvent(QKeyEvent* e) {
  switch (e->key()) {
    case Qt::Key_Return:
    // Enter answers 1 whichever button the countdown is set to press.
    case Qt::Key_Enter: done(1); break;
    case Qt::Key_Escape: done(2); break;
    default: QDialog::keyPressEvent(e); break;
  }
}

// QDialog's own reject would end with 0, which is not one of the box's two answers.
void TfrmTimedForm::reject() { done(2); }

bool TfrmTimedForm::eventFilter(QObject* watched, QEvent* e) {
  // The title bar moves the borderless box.
  if (e->type() == QEvent::MouseButtonPress && static_cast<QMouseEvent*>(e)->button() == Qt::LeftButton) {
    // The native window may not exist yet, in which case the press is simply swallowed.
    if (QWindow* w = windowHandle()) w->startSystemMove();
    return true;
  }
  return QDialog::eventFilter(watched, e);
}

int ShowTimedBox(const std::string& text, const std::string& title, int seconds, int buttons, int defaultButton,
                 std::uint8_t icon, int monitor) {
  QWidget* owner = QApplication::activeWindow();
  TfrmTimedForm box(owner);
  box.Prepare(text, title, seconds, buttons, defaultButton, icon);
  const QList<QScreen*> screens = QGuiApplication::screens();
  QRect area;
  // Monitor 0 means no choice. With two screens 1 picks the second, while 2 is out of range and
  // falls back to the active window, or to the primary screen when there is none.
  if (monitor != 0 && screens.size() > 1 && monitor < screens.size())
    area = screens[monitor]->availableGeometry();
  else if (owner != nullptr)
    area = owner->frameGeometry();
  else if (QScreen* screen = QGuiApplication::primaryScreen())
    area = screen->availableGeometry();
  box.move(area.center() - QPoint(box.width() / 2, box.height() / 2));
  return box.exec();
}
