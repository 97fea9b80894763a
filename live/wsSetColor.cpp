/*
 * Builds a fixed-size panel of four columns, each an icon, a vertical bar and a read-only box. A
 * bar's change runs OnSetColor, which rewrites the boxes from the bars and then calls
 * OnColorChange. Values from the owner go the other way through SetBar: the box changes at once,
 * the bar later from the event loop. The getters read the bars, so they answer the old value until
 * that posted move has run.
 */
#include "live/wsSetColor.h"

#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPointer>
#include <cmath>

#include "components/QyStdCtrls.h"
#include "components/qytrackbar.h"
#include "core/Language.h"

namespace {

// Cuts the fraction toward zero, so a bar at 49.9 counts as 49.
int Truncated(const TQyTrackBar* bar) { return static_cast<int>(std::trunc(bar->Position())); }

// The small picture above each bar: a sun for brightness, a half-filled
// disc for contrast, a drop for saturation and a colour wheel for hue.
QPixmap ColorIcon(char kind) {
  QPixmap pm(20, 20);
  pm.fill(Qt::transparent);
  QPainter p(&pm);
  p.setRenderHint(QPainter::Antialiasing);
  const QRectF disc(4, 4, 12, 12);
  switch (kind) {
    case 'B':
      p.setPen(QPen(QColor(230, 160, 0), 1.5));
      for (int i = 0; i < 8; ++i) {
        // Eight rays, 45 degrees apart, run from radius 6 to 9; the disc drawn after them has
        // radius 4, which leaves a gap.
        const double a = i * M_PI / 4;
        p.drawLine(QPointF(10 + 6 * std::cos(a), 10 + 6 * std::sin(a)), QPointF(10 + 9 * std::cos(a), 10 + 9 * std::sin(a)));
      }
      p.setBrush(QColor(255, 200, 0));
      p.drawEllipse(QRectF(6, 6, 8, 8));
      break;
    case 'C':
      p.setPen(QColor(40, 40, 40));
      p.setBrush(Qt::white);
      p.drawEllipse(disc);
      p.setBrush(QColor(40, 40, 40));
      // Qt counts pie angles in sixteenths of a degree, counter-clockwise from three o'clock, so
      // start 90 and span 180 darken the left half.
      p.drawPie(disc, 90 * 16, 180 * 16);
      break;
    case 'S':
      p.setPen(Qt::NoPen);
      p.setBrush(QColor(220, 40, 60));
      p.drawPolygon(QPolygonF({{10, 2}, {15, 11}, {5, 11}}));
      p.drawEllipse(QRectF(5, 7, 10, 10));
      break;
    default:
      for (int i = 0; i < 6; ++i) {
        p.setPen(Qt::NoPen);
        p.setBrush(QColor::fromHsv(i * 60, 220, 240));
        p.drawPie(disc, i * 60 * 16, 60 * 16);
      }
      break;
  }
  p.end();
  return pm;
}

}  // namespace

TfrmSetColor::TfrmSetColor(QWidget* owner) : QFrame(owner) {
  setObjectName(QStringLiteral("frmSetColor"));
  resize(222, 260);
  gbVideo = new QFrame(this);
  gbVideo->setObjectName(QStringLiteral("gbVideo"));
  gbVideo->setFixedSize(200, 236);
  struct Column {
    TQyTrackBar** bar;
    QLineEdit** box;
    QLabel** icon;
    const char* barName;
    const char* boxName;
    const char* iconName;
    int tag;
    char kind;
    const char* hint;
  };
  // The boxes are not in number order: brightness uses Edit2 and contrast Edit1. The setters and
  // ShowValues repeat these pairs and must agree with this table.
  const Column columns[] = {
      {&sbBright, &Edit2, &imgB, "sbBright", "Edit2", "imgB", 101, 'B', "Brightness"},
      {&sbContrast, &Edit1, &imgC, "sbContrast", "Edit1", "imgC", 100, 'C', "Contrast"},
      {&sbSaturation, &Edit3, &imgS, "sbSaturation", "Edit3", "imgS", 102, 'S', "Saturation"},
      {&sbColor, &Edit4, &imgH, "sbColor", "Edit4", "imgH", 103, 'H', "Hue"}};
  int x = 6;
  for (const Column& c : columns) {
    auto* icon = new QLabel(gbVideo);
    icon->setObjectName(QString::fromLatin1(c.iconName));
    icon->setPixmap(ColorIcon(c.kind));
    icon->setToolTip(QString::fromLatin1(c.hint));
    icon->setGeometry(x + 12, 4, 20, 20);
    *c.icon = icon;
    auto* bar = new TQyTrackBar(gbVideo);
    bar->setObjectName(QString::fromLatin1(c.barName));
    bar->setProperty("tag", c.tag);
    bar->SetOrientation(TQyTrackBarOrientation::trfcVertical);
    bar->SetInverted(true);
    bar->SetMin(0);
    bar->SetMax(100);
    bar->SetIncrement(1);
    bar->SetTrackPartialFillColor(clLime);
    bar->SetThumbLength(15);
    bar->SetPosition(50);
    bar->setGeometry(x + 4, 28, 36, 150);
    // Hooked up after the initial SetPosition(50), so that setting up a column cannot run
    // OnSetColor, which reads all four bars while later ones do not exist yet.
    bar->OnChange = [this](TQyTrackBar*) { OnSetColor(); };
    *c.bar = bar;
    auto* box = new QLineEdit(QStringLiteral("50"), gbVideo);
    box->setObjectName(QString::fromLatin1(c.boxName));
    box->setFrame(false);
    box->setReadOnly(true);
    box->setFocusPolicy(Qt::NoFocus);
    box->setAlignment(Qt::AlignCenter);
    box->setGeometry(x + 4, 182, 36, 18);
    *c.box = box;
    // Columns start at 6, 54, 102 and 150, so the last bar ends at 190 of the panel's 200 pixels.
    x += 48;
  }
  lbDefault = new TQyLabel(gbVideo);
  lbDefault->setObjectName(QStringLiteral("lbDefault"));
  lbDefault->setText(QStringLiteral("Default"));
  lbDefault->setCursor(Qt::PointingHandCursor);
  lbDefault->SetFontColor(0x800000);
  lbDefault->setGeometry(10, 208, 80, 20);
  lbDefault->OnClick = [this](QWidget*) { lbDefaultClick(); };
  lbAppAll = new TQyLabel(gbVideo);
  lbAppAll->setObjectName(QStringLiteral("lbAppAll"));
  lbAppAll->setText(QStringLiteral("ApplyAll"));
  lbAppAll->setCursor(Qt::PointingHandCursor);
  lbAppAll->SetFontColor(0x800000);
  lbAppAll->setGeometry(100, 208, 90, 20);
  lbAppAll->hide();
  lbAppAll->OnClick = [this](QWidget*) {
    if (OnColorChange) OnColorChange(this, true);
  };
  lbClose = new TQyLabel(gbVideo);
  lbClose->setObjectName(QStringLiteral("lbClose"));
  lbClose->setText(QString::fromStdString(Translate("关闭")));
  lbClose->setGeometry(150, 208, 40, 20);
  lbClose->hide();
  lbClose->OnClick = [this](QWidget*) { hide(); };
}

int TfrmSetColor::GetBrightness() const { return Truncated(sbBright); }
int TfrmSetColor::GetContrast() const { return Truncated(sbContrast); }
int TfrmSetColor::GetSaturation() const { return Truncated(sbSaturation); }
int TfrmSetColor::GetHue() const { return Truncated(sbColor); }

void TfrmSetColor::SetBar(TQyTrackBar* bar, QLineEdit* box, int value) {
  box->setText(QString::number(value));
  // The move is posted, as the bar's own message, and carries no report.
  QPointer<TQyTrackBar> target(bar);
  // Queued moves run in the order of the calls: after SetHue(20) and SetHue(70) the bar ends at
  // 70, as the box does.
  QMetaObject::invokeMethod(
      bar, [target, value] { if (target) target->SetPositionSilently(value); }, Qt::QueuedConnection);
}

void TfrmSetColor::SetBrightness(int value) { SetBar(sbBright, Edit2, value); }
void TfrmSetColor::SetContrast(int value) { SetBar(sbContrast, Edit1, value); }
void TfrmSetColor::SetSaturation(int value) { SetBar(sbSaturation, Edit3, value); }
void TfrmSetColor::SetHue(int value) { SetBar(sbColor, Edit4, value); }

void TfrmSetColor::InitFrame() { TranslateControl(this); }

void TfrmSetColor::ShowValues() {
  // The remainder changes nothing within the bars' range of 0 to 100; only from 256 on would it
  // wrap, 300 showing as 44.
  for (auto [bar, box] : {std::pair{sbBright, Edit2}, {sbContrast, Edit1}, {sbSaturation, Edit3}, {sbColor, Edit4}})
    box->setText(QString::number(Truncated(bar) % 256));
}

void TfrmSetColor::OnSetColor() {
  ShowValues();
  if (OnColorChange) OnColorChange(this, false);
}

void TfrmSetColor::lbDefaultClick() {
  for (TQyTrackBar* bar : {sbBright, sbContrast, sbSaturation, sbColor}) bar->SetPosition(50);
  // Reports once with all four bars already at 50, whatever the single moves reported before, and
  // even if no bar had to move.
  OnSetColor();
}

void TfrmSetColor::resizeEvent(QResizeEvent* e) {
  QFrame::resizeEvent(e);
  // Centres the panel: a frame of 222 by 260 puts it at (11, 12). In a frame narrower than 200 the
  // offset turns negative and both sides are cut.
  gbVideo->move((width() - gbVideo->width()) / 2, (height() - gbVideo->height()) / 2);
}
