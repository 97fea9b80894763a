/*
 * Reads the About texts and header picture, checks web addresses, and lays the texts out in a
 * fixed-size box. The constructor makes the widgets and ends in FormCreate, which loads the
 * pictures and translates the captions. The caller fills in the texts afterwards, and each show
 * runs FormShow, which centres the box and sizes the notes by the texts present then. A click on
 * the address label goes through a filter object to lbHttpClick, which opens the text only if
 * AboutWebAddress accepts it.
 */
#include "shell/unAbout.h"

#include <QApplication>
#include <QDesktopServices>
#include <QLabel>
#include <QMouseEvent>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QUrl>

#include "compat/inifile.h"
#include "compat/paths.h"
#include "components/QyRes.h"
#include "core/Language.h"
#include "core/Utilities.h"

TAboutInfo ReadAboutInfo(const TAboutInfo& defaults) {
  const std::string path = compat::ShippedPath("About.ini");
  if (!compat::FileExists(path)) return defaults;
  const compat::TIniFile ini(path);
  TAboutInfo info;
  info.Product = ini.ReadString("COMMON", "Product", defaults.Product);
  info.Version = ini.ReadString("COMMON", "Version", defaults.Version);
  info.Http = ini.ReadString("COMMON", "Http", defaults.Http);
  info.Company = ini.ReadString("COMMON", "Company", defaults.Company);
  info.Memo = ini.ReadString("COMMON", "Memo", defaults.Memo);
  return info;
}

std::string AboutTitleFile(const std::string& skinPath, int language) {
  const char* base = language == 0 ? "title" : language == 3 ? "title_Ita" : "title_en";
  // The name is joined to the folder as it stands, so skinPath must end with its separator. The
  // result is tested for existence before it is used.
  std::string file = FindPictureFile(skinPath + base);
  if (!compat::FileExists(file)) file = FindPictureFile(skinPath + "title_en");
  return compat::FileExists(file) ? file : std::string();
}

QUrl AboutWebAddress(const QString& text) {
  QString address = text.trimmed();
  if (address.isEmpty()) return {};
  if (!address.contains(QStringLiteral("://"))) address.prepend(QStringLiteral("http://"));
  const QUrl url(address, QUrl::StrictMode);
  const QString scheme = url.scheme().toLower();
  if (!url.isValid() || (scheme != "http" && scheme != "https") || url.host().isEmpty()) return {};
  return url;
}

namespace {

// A left press and release over the widget.
class TClickFilter : public QObject {
 public:
  // The widget is the filter's parent, so the filter is deleted with it and needs no other owner.
  // Whatever onClick captures must live as long as the widget.
  TClickFilter(QWidget* widget, std::function<void()> onClick) : QObject(widget), onClick_(std::move(onClick)) {
    widget->installEventFilter(this);
  }

 protected:
  // Returning false lets the widget still handle the event itself. For the same reason onClick
  // must not delete the widget directly: the filter is still running and the event is still on its
  // way.
  bool eventFilter(QObject* watched, QEvent* e) override {
    if (e->type() != QEvent::MouseButtonRelease) return false;
    auto* mouse = static_cast<QMouseEvent*>(e);
    // Qt sends the release to the widget that took the press even when the pointer has left it, so
    // a release outside the bounds is dropped here.
    if (mouse->button() == Qt::LeftButton &&
        static_cast<QWidget*>(watched)->rect().contains(mouse->position().toPoint()))
      onClick_();
    return false;
  }

 private:
  std::function<void()> onClick_;
};

}  // namespace

// Each call adds another filter, so calling this twice for one widget runs both handlers.
void OnLeftClick(QWidget* widget, std::function<void()> onClick) { new TClickFilter(widget, std::move(onClick)); }

TfrmAbout::TfrmAbout(const std::string& skinPath, int language, QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint), skinPath_(skinPath), language_(language) {
  // The size comes first because the geometry below is worked out from width() and height().
  setFixedSize(393, 361);
  setWindowTitle(QStringLiteral("About"));
  imgTitle = new QLabel(this);
  imgTitle->setGeometry(0, 0, width(), 50);
  imgTitle->setScaledContents(true);
  imgFlag = new QLabel(this);
  imgFlag->setGeometry(18, 66, 48, 48);
  imgFlag->setScaledContents(true);

  auto label = [this](int top, int height) {
    auto* l = new QLabel(this);
    // The texts start right of the flag and keep 16 pixels free at the edge: 393 - 82 - 16 = 295
    // wide.
    l->setGeometry(82, top, width() - 82 - 16, height);
    l->setTextFormat(Qt::PlainText);  // texts of a file, never markup
    return l;
  };
  lbProduction = label(62, 22);
  QFont bold = lbProduction->font();
  bold.setBold(true);
  bold.setPixelSize(14);
  lbProduction->setFont(bold);
  lbVersion = label(88, 18);
  lbCompany = label(110, 18);
  lbHttp = label(130, 18);
  lbHttp->setStyleSheet(QStringLiteral("color: blue; text-decoration: underline;"));
  lbHttp->setCursor(Qt::PointingHandCursor);
  OnLeftClick(lbHttp, [this] { lbHttpClick(); });

  mmo1 = new QPlainTextEdit(this);
  mmo1->setGeometry(18, 156, width() - 36, 128);
  mmo1->setReadOnly(true);
  mmo1->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  mmo1->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  memoBounds_ = mmo1->geometry();
  lbCopyright = new QLabel(this);
  lbCopyright->setGeometry(18, 292, width() - 36, 18);
  lbCopyright->setWordWrap(true);
  lbCopyright->setTextFormat(Qt::PlainText);
  btnOK = new QPushButton(QStringLiteral("OK"), this);
  btnOK->setGeometry(width() - 16 - 80, height() - 12 - 26, 80, 26);
  btnOK->setDefault(true);
  // Esc rejects the dialog as every dialog does; OK accepts.
  connect(btnOK, &QPushButton::clicked, this, &QDialog::accept);
  // Comes last, as it needs the widgets made above.
  FormCreate();
}

void TfrmAbout::FormCreate() {
  const std::string title = AboutTitleFile(skinPath_, language_);
  if (!title.empty()) imgTitle->setPixmap(QPixmap(QString::fromStdString(title)));
  const QIcon icon = QApplication::windowIcon();
  imgFlag->setPixmap((icon.isNull() ? ProgramIcon() : icon).pixmap(48, 48));
  // Runs during construction, so texts set later through the setters do not pass through this
  // translation.
  TranslateControl(this);
}

void TfrmAbout::showEvent(QShowEvent* e) {
  QDialog::showEvent(e);
  FormShow();
}

void TfrmAbout::FormShow() {
  if (parentWidget() != nullptr) {
    const QWidget* main = parentWidget()->window();
    // Both centres are taken from QRect, the main window's in screen coordinates. A window at
    // (100, 100) of 1000 x 700 has its centre at (599, 449); less this box's (196, 180), the box
    // moves to (403, 269).
    move(main->geometry().center() - rect().center());
  }
  // Without a company and a web address the notes take their room.
  if (lbCompany->text().isEmpty() && lbHttp->text().isEmpty()) {
    const int top = lbCompany->y() + 2;
    mmo1->setGeometry(memoBounds_.x(), top, memoBounds_.width(), lbCopyright->y() - 4 - top);
  } else {
    // Puts the designed place back when an earlier show had enlarged the notes.
    mmo1->setGeometry(memoBounds_);
  }
}

void TfrmAbout::lbHttpClick() {
  const QUrl url = AboutWebAddress(lbHttp->text());
  if (url.isValid()) QDesktopServices::openUrl(url);
}

// The setters change only the text. The room for the notes is decided in FormShow, so a company or
// address set while the box is open moves nothing until the next show.
void TfrmAbout::SetHttp(const QString& text) { lbHttp->setText(text); }
void TfrmAbout::SetCompany(const QString& text) { lbCompany->setText(text); }
void TfrmAbout::SetCopyright(const QString& text) { lbCopyright->setText(text); }

QStringList TfrmAbout::Lines() const {
  const QString text = mmo1->toPlainText();
  // Splitting an empty string would give one empty line, so an empty memo is returned as an empty
  // list.
  return text.isEmpty() ? QStringList() : text.split(QLatin1Char('\n'));
}
void TfrmAbout::SetLines(const QStringList& lines) { mmo1->setPlainText(lines.join(QLatin1Char('\n'))); }
