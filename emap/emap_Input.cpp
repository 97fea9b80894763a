/*
 * Builds a modal one-line text prompt and wraps it in a function that changes the caller's string
 * only on OK.
 */
#include "emap/emap_Input.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include "core/Language.h"
#include "core/chinese.h"

TfrmInput::TfrmInput(QWidget* parent) : QDialog(parent) {
  setObjectName(QStringLiteral("frmInput"));
  setWindowTitle(QStringLiteral("Input"));
  auto* layout = new QVBoxLayout(this);
  lbName = new QLabel(QStringLiteral("请输入名称"), this);
  edName = new QLineEdit(this);
  edName->setObjectName(QStringLiteral("edName"));
  btnOK = new QPushButton(QStringLiteral("确定"), this);
  btnOK->setObjectName(QStringLiteral("btnOK"));
  btnOK->setDefault(true);
  // The box starts empty and textChanged reports only changes, so the button must start disabled
  // by hand.
  btnOK->setEnabled(false);
  BitBtn2 = new QPushButton(QStringLiteral("取消"), this);
  BitBtn2->setObjectName(QStringLiteral("BitBtn2"));
  auto* buttons = new QHBoxLayout;
  buttons->addStretch();
  buttons->addWidget(btnOK);
  buttons->addWidget(BitBtn2);
  layout->addWidget(lbName);
  layout->addWidget(edName);
  layout->addLayout(buttons);
  connect(edName, &QLineEdit::textChanged, this, [this](const QString& t) { btnOK->setEnabled(!t.isEmpty()); });
  connect(btnOK, &QPushButton::clicked, this, &QDialog::accept);
  connect(BitBtn2, &QPushButton::clicked, this, &QDialog::reject);
  TranslateControl(this);
  ConvertControls(this);
}

// The starting text is set after the constructor has connected textChanged, so a non-empty one
// enables OK at once. Title and prompt replace the constructor's own after its translation step,
// so pass them in the language to be shown.
bool ShowMapInput(const std::string& caption, const std::string& prompt, std::string& text) {
  TfrmInput box;
  box.setWindowTitle(QString::fromStdString(caption));
  box.lbName->setText(QString::fromStdString(prompt));
  box.edName->setText(QString::fromStdString(text));
  // On Cancel the caller's text stays as it was.
  if (box.exec() != QDialog::Accepted) return false;
  text = box.edName->text().toStdString();
  return true;
}
