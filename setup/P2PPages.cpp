/*
 * Runs exchanges with P2P cameras and builds the mail and FTP pages that show and collect their
 * settings. WireMailFtp ties each page button to RunP2PExchange, which finds the channel, wraps
 * its adapter in ipcam::Settings and hands that to the button's lambda; the lambda fills a page
 * from the camera or sends what the page holds. The caller's busy flag spans the whole exchange,
 * because messages handled during the wait can bring in another click. Outcomes are told by
 * P2PBalloon at the pressed button.
 */
#include "setup/P2PPages.h"

#include <QButtonGroup>
#include <QComboBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <memory>

#include "core/Language.h"
#include "core/MessageHelpers.h"
#include "core/WaitForm.h"

namespace {
QString Tr(const char* text) { return QString::fromStdString(Translate(text)); }

QLineEdit* Edit(QWidget* parent, const char* name, bool secret = false) {
  auto* e = new QLineEdit(parent);
  e->setObjectName(QString::fromLatin1(name));
  if (secret) e->setEchoMode(QLineEdit::Password);
  return e;
}

QPushButton* Button(QWidget* parent, const char* name, const char* caption) {
  auto* b = new QPushButton(Tr(caption), parent);
  b->setObjectName(QString::fromLatin1(name));
  return b;
}

QSpinBox* Port(QWidget* parent, const char* name) {
  auto* s = new QSpinBox(parent);
  s->setObjectName(QString::fromLatin1(name));
  // 0 belongs to the range because Clear shows it as the port of a page without settings.
  s->setRange(0, 9999);
  return s;
}

// A pair of radio buttons that clear each other.
std::pair<QRadioButton*, QRadioButton*> Pair(QWidget* parent, const char* a, const char* captionA, const char* b,
                                             const char* captionB) {
  auto* first = new QRadioButton(Tr(captionA), parent);
  first->setObjectName(QString::fromLatin1(a));
  auto* second = new QRadioButton(Tr(captionB), parent);
  second->setObjectName(QString::fromLatin1(b));
  // A button group is exclusive by default, so checking one button clears the other; the parent
  // widget deletes the group.
  auto* group = new QButtonGroup(parent);
  group->addButton(first);
  group->addButton(second);
  // One of the two is on from the start, so a page that was never filled reads as "No" or "Close".
  second->setChecked(true);
  return {first, second};
}

// Adding the widgets to the layout moves them from the page to the row, which owns them from then
// on. The stretch takes the spare width, so they stay side by side at their natural size.
QWidget* Row(QWidget* parent, std::initializer_list<QWidget*> widgets) {
  auto* row = new QWidget(parent);
  auto* h = new QHBoxLayout(row);
  h->setContentsMargins(0, 0, 0, 0);
  for (QWidget* w : widgets) h->addWidget(w);
  h->addStretch();
  return row;
}
}  // namespace

void P2PBalloon(const std::string& text, QWidget* control) {
  // The hook gets the text as the caller passed it, before the translation below, and no balloon
  // shows.
  if (P2PBalloonHook) return P2PBalloonHook(text, control);
  ShowBalloonOn(Translate(text), control, 5000);
}

TNetDVRBase* TP2PCamera::Check(QWidget* control) const {
  // A form without a camera stays silent; the message below is for a camera that has a UID but no
  // live connection any more.
  if (UID.empty()) return nullptr;
  if (TNetDVRBase* adapter = Get()) return adapter;
  P2PBalloon(FillIn(Translate("%s was deleted in another window."), {Name}), control);
  return nullptr;
}

// Answers false when there is no channel, when the exchange answers false and when it raises. Only
// the last two show failText; for a missing channel the finder has already spoken.
bool RunP2PExchange(QWidget* owner, QWidget* button, const char* caption, const char* busyText,
                    const TFindChannel& find, const std::function<bool(ipcam::Settings&)>& exchange,
                    const char* okText, const char* failText) {
  TCameraChannel channel = find ? find(button) : TCameraChannel{};
  // Leaves before the busy window opens, so there is nothing to close yet.
  if (!channel.Adapter) return false;
  if (busyText) {
    ShowWaitForm(true, owner, 1, 0);
    SetWaitText(caption ? Translate(caption) : std::string(), Translate(busyText));
    WaitWithMessages(50);
    // The messages let other windows work: the channel is found again.
    channel = find(button);
  }
  bool ok = false;
  if (channel.Adapter) {
    // Catching everything here lets the code below close the busy window; an exchange that raises
    // counts as failed and shows failText. Port and settings live only inside this block, on the
    // adapter found last.
    try {
      ipcam::AdapterPort port(channel.Adapter);
      ipcam::Settings settings(port, channel.Channel);
      ok = exchange(settings);
    } catch (...) {
      ok = false;
    }
  }
  // The busy window closes before the channel is tested again: returning first would leave it open
  // when the camera went during the wait.
  if (busyText) ShowWaitForm(false, nullptr, 0, 0);
  if (!channel.Adapter) return false;
  // A null text shows nothing: the "Get" buttons pass no okText, since the filled page is the
  // answer.
  if (const char* told = ok ? okText : failText) P2PBalloon(told, button);
  return ok;
}

// Creates either the protocol list or the Validate pair; the pointers of the other stay nullptr,
// which is what Show, Read, Clear and WireMailFtp test.
TMailPage::TMailPage(QWidget* parent, bool withProtocol) : QWidget(parent) {
  auto* form = new QFormLayout(this);
  edMailAddr = Edit(this, "edMailAddr");
  seMailPort = Port(this, "seMailPort");
  edMailUser = Edit(this, "edMailUser");
  edMailPassword = Edit(this, "edMailPassword", true);
  edMailSendAddr = Edit(this, "edMailSendAddr");
  edMailRecvAddr = Edit(this, "edMailRecvAddr");
  form->addRow(Tr("SMTP Address:"), edMailAddr);
  form->addRow(withProtocol ? Tr("SMTP Port:") : Tr("SMTP"), seMailPort);
  if (withProtocol) {
    cbbtls = new QComboBox(this);
    cbbtls->setObjectName(QStringLiteral("cbbtls"));
    // The entries keep the order of kMailSecurity, because Show and Read use the list index itself
    // as the Security number.
    for (const auto& word : ipcam::kMailSecurity) cbbtls->addItem(QString::fromStdString(word));
    cbbtls->setCurrentIndex(0);
    form->addRow(Tr("Transmission protocol:"), cbbtls);
  } else {
    std::tie(rbYes, rbNo) = Pair(this, "rbYes", "Yes", "rbNo", "No");
    form->addRow(Tr("Validate:"), Row(this, {rbYes, rbNo}));
  }
  form->addRow(Tr("User Name:"), edMailUser);
  form->addRow(Tr("Password:"), edMailPassword);
  form->addRow(Tr("Sender Address:"), edMailSendAddr);
  form->addRow(Tr("Receiver Address:"), edMailRecvAddr);
  btnTestMail = Button(this, "btnTestMail", "TestMail");
  btnGetSmtp = Button(this, "btnGetSmtp", "Get SMTP");
  btnSetSMTP = Button(this, "btnSetSMTP", "Set SMTP");
  form->addRow(Row(this, {btnTestMail, btnGetSmtp, btnSetSMTP}));
}

void TMailPage::Show(const ipcam::Mail& mail) {
  edMailAddr->setText(QString::fromStdString(mail.Server));
  seMailPort->setValue(mail.Port);
  // A number outside the list selects nothing instead of a wrong entry: Security -3 gives index
  // -1, an empty box.
  if (cbbtls) cbbtls->setCurrentIndex(mail.Security >= 0 && mail.Security < cbbtls->count() ? mail.Security : -1);
  edMailUser->setText(QString::fromStdString(mail.User));
  edMailPassword->setText(QString::fromStdString(mail.Password));
  edMailSendAddr->setText(QString::fromStdString(mail.Sender));
  edMailRecvAddr->setText(QString::fromStdString(mail.Receiver));
}

ipcam::Mail TMailPage::Read() const {
  ipcam::Mail mail;
  mail.Server = edMailAddr->text().toStdString();
  mail.Port = seMailPort->value();
  // With nothing selected the index is -1 and reads as 0. Without the list 0 only holds the place
  // until "Set SMTP" puts in the camera's value.
  mail.Security = cbbtls ? std::max(0, cbbtls->currentIndex()) : 0;
  mail.User = edMailUser->text().toStdString();
  mail.Password = edMailPassword->text().toStdString();
  mail.Sender = edMailSendAddr->text().toStdString();
  mail.Receiver = edMailRecvAddr->text().toStdString();
  return mail;
}

void TMailPage::Clear() {
  ipcam::Mail none;
  // Set here so that the box shows 0 whatever port a fresh Mail starts with.
  none.Port = 0;
  Show(none);
  if (rbNo) rbNo->setChecked(true);
}

TFtpPage::TFtpPage(QWidget* parent) : QWidget(parent) {
  auto* form = new QFormLayout(this);
  edIP = Edit(this, "edIP");
  seFTPPort = Port(this, "seFTPPort");
  edUser = Edit(this, "edUser");
  edPWD = Edit(this, "edPWD", true);
  edPath = Edit(this, "edPath");
  std::tie(rbOpen, rbClose) = Pair(this, "rbOpen", "Open", "rbClose", "Close");
  form->addRow(Tr("FTP Server Address:"), edIP);
  form->addRow(Tr("FTP Host Port:"), seFTPPort);
  form->addRow(Tr("FTP User Name:"), edUser);
  form->addRow(Tr("FTP Password:"), edPWD);
  form->addRow(Tr("Path:"), edPath);
  form->addRow(Tr("passiveMode:"), Row(this, {rbOpen, rbClose}));
  btnGetFTP = Button(this, "btnGetFTP", "Get FTP");
  btnSetFTP = Button(this, "btnSetFTP", "Set FTP");
  form->addRow(Row(this, {btnGetFTP, btnSetFTP}));
}

void TFtpPage::Show(const ipcam::Ftp& ftp) {
  edIP->setText(QString::fromStdString(ftp.Server));
  seFTPPort->setValue(ftp.Port);
  edUser->setText(QString::fromStdString(ftp.User));
  edPWD->setText(QString::fromStdString(ftp.Password));
  edPath->setText(QString::fromStdString(ftp.Path));
  (ftp.Passive ? rbOpen : rbClose)->setChecked(true);
}

ipcam::Ftp TFtpPage::Read() const {
  // The values are matched to the fields of ipcam::Ftp by position. The first four are all
  // strings, so a changed order there would still compile and send, say, the user as the password.
  return {edIP->text().toStdString(), edUser->text().toStdString(), edPWD->text().toStdString(),
          edPath->text().toStdString(), seFTPPort->value(), rbOpen->isChecked()};
}

void TFtpPage::Clear() {
  ipcam::Ftp none;
  none.Port = 0;
  Show(none);
}

// Either page may be nullptr and is then skipped. The slots keep a reference to busy and the plain
// page pointers, so these must live as long as the buttons can be clicked; the connections end
// with owner.
void WireMailFtp(QWidget* owner, TMailPage* mail, TFtpPage* ftp, bool& busy, const TFindChannel& find) {
  // Each button: nothing while busy or without a camera; else one exchange.
  auto run = [owner, &busy, find](QPushButton* button, const char* busyText, const char* ok, const char* fail,
                                  std::function<bool(ipcam::Settings&)> exchange) {
    // Copies everything but busy into the slot, since the parameters of run are gone when the
    // click comes. The texts are copied as pointers, so they have to be string literals or live as
    // long.
    QObject::connect(button, &QPushButton::clicked, owner, [=, &busy] {
      if (busy) return;
      busy = true;
      RunP2PExchange(owner, button, nullptr, busyText, find, exchange, ok, fail);
      // Reached after a raising exchange too, because RunP2PExchange catches it; otherwise every
      // button sharing the flag would stay dead.
      busy = false;
    });
  };
  if (mail) {
    // Nothing from the page goes along: edits not yet sent with "Set SMTP" have no part in the
    // test.
    run(mail->btnTestMail, "Testting Mail...", "Send successfully!", "Send Failed!",
        [](ipcam::Settings& s) { return s.TestMail(); });
    run(mail->btnGetSmtp, "Getting SMTP Info...", nullptr, "Get Failed!", [mail](ipcam::Settings& s) {
      ipcam::Mail read;
      // A failed read empties the page, so that settings of an earlier read, perhaps from another
      // camera, are not taken for this one's.
      const bool ok = s.ReadMail(read);
      if (ok) mail->Show(read);
      else mail->Clear();
      return ok;
    });
    run(mail->btnSetSMTP, "Setting SMTP Info...", "Set successfully!", "Set Failed!", [mail](ipcam::Settings& s) {
      // A page without the protocol list sends back what the camera being
      // set has, so that its connection security is never lowered behind
      // the operator, whichever camera the page was filled from.
      ipcam::Mail settings = mail->Read();
      if (!mail->cbbtls) {
        ipcam::Mail current;
        // Without the camera's present security nothing is written, and the operator is told "Set
        // Failed!".
        if (!s.ReadMail(current)) return false;
        settings.Security = current.Security;
      }
      return s.WriteMail(settings);
    });
  }
  if (ftp) {
    run(ftp->btnGetFTP, "Getting FTP Info...", nullptr, "Get Failed!", [ftp](ipcam::Settings& s) {
      ipcam::Ftp read;
      const bool ok = s.ReadFtp(read);
      if (ok) ftp->Show(read);
      else ftp->Clear();
      return ok;
    });
    // The page is read when the exchange runs, after the busy window's messages, not at the moment
    // of the click.
    run(ftp->btnSetFTP, "Setting FTP Info...", "Set successfully!", "Set Failed!",
        [ftp](ipcam::Settings& s) { return s.WriteFtp(ftp->Read()); });
  }
}
