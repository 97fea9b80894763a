/*
 * Builds a small modal dialog with a prompt, an edit line and two buttons, and runs it for one
 * answer. ShowInputBox creates it on the stack, fills it through TStoredEntries and reads the text
 * back through the same object, which therefore has to live until the dialog has closed.
 */
#include "core/InputBox.h"

#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScreen>
#include <QVBoxLayout>

#include "core/EntryLength.h"
#include "core/Language.h"

TfrmInputBox::TfrmInputBox(QWidget* owner)
    : QDialog(owner, Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::WindowSystemMenuHint |
                         Qt::WindowTitleHint | Qt::WindowCloseButtonHint) {
  lb1 = new QLabel(this);
  ed1 = new QLineEdit(this);
  btn1 = new QPushButton(QString::fromStdString(Translate("OK")), this);
  btn2 = new QPushButton(QString::fromStdString(Translate("Cancel")), this);
  btn1->setDefault(true);
  connect(btn1, &QPushButton::clicked, this, &QDialog::accept);
  connect(btn2, &QPushButton::clicked, this, &QDialog::reject);
  auto* buttons = new QHBoxLayout;
  buttons->addStretch();
  buttons->addWidget(btn1);
  buttons->addWidget(btn2);
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(lb1);
  layout->addWidget(ed1);
  layout->addLayout(buttons);
  ed1->setMinimumWidth(260);
  // The dialog follows the layout's size hint, so a longer prompt widens it and the user cannot
  // resize it.
  layout->setSizeConstraint(QLayout::SetFixedSize);
}

bool ShowInputBox(const std::string& caption, const std::string& prompt, std::string& value) {
  TfrmInputBox box;
  box.setWindowTitle(QString::fromStdString(caption));
  box.lb1->setText(QString::fromStdString(prompt));
  // The box cuts nothing: left as it was, it gives value back as it came.
  TStoredEntries stored;
  stored.Show(box.ed1, value);
  box.ed1->selectAll();
  // The size must be settled before the centring below, which uses the width and height.
  box.adjustSize();
  if (const QScreen* screen = QGuiApplication::primaryScreen()) {
    const QRect area = screen->availableGeometry();
    box.move(area.center() - QPoint(box.width() / 2, box.height() / 2));
  }
  // Cancel, Escape and the title bar's close button all end here, before value is written.
  if (box.exec() != QDialog::Accepted) return false;
  value = stored.Entry(box.ed1, false);
  return true;
}
