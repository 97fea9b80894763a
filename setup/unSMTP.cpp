/*
 * Builds a dialog with a mail page and an FTP page for one P2P camera, hands both to WireMailFtp
 * with a shared Busy flag, and picks the visible page and its heading from Page on each show.
 */
#include "setup/unSMTP.h"

#include <QLabel>
#include <QStackedWidget>
#include <QVBoxLayout>

#include "core/Language.h"
#include "setup/P2PPages.h"

TfrmSMTP::TfrmSMTP(QWidget* parent) : QDialog(parent) {
  setObjectName(QStringLiteral("frmSMTP"));
  setWindowTitle(QStringLiteral("E-Mail Setting"));
  resize(460, 330);
  auto* layout = new QVBoxLayout(this);
  lblCaption = new QLabel(this);
  QFont bold = lblCaption->font();
  bold.setBold(true);
  lblCaption->setFont(bold);
  pages = new QStackedWidget(this);
  tsSMTP = new TMailPage(pages, true);
  tsEMail = new TFtpPage(pages);
  pages->addWidget(tsSMTP);
  pages->addWidget(tsEMail);
  layout->addWidget(lblCaption);
  layout->addWidget(pages);
  WireMailFtp(this, tsSMTP, tsEMail, Busy, [this](QWidget* control) { return TCameraChannel{Camera.Check(control), 0}; });
  TranslateControl(this);
}

void TfrmSMTP::showEvent(QShowEvent* e) {
  QDialog::showEvent(e);
  // Page is read here, so it must be set before the dialog is shown.
  pages->setCurrentIndex(Page == 1 ? 1 : 0);
  lblCaption->setText(QString::fromStdString(Translate(Page == 1 ? "FTP Setting" : "E-Mail Setting")));
}
