/*
 * Builds a small form whose only editable entry is the name, and closes it as accepted once that
 * entry passes its checks. The constructor makes the widgets and then runs FormCreate, which
 * leaves the button row hidden and the fields reset. A caller fills the name through ShowName and
 * reads it back through Name; both go through stored_, which Validate also consults.
 */
#include "setup/unWizardLayer.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include "components/QyFonts.h"
#include "core/EntryLength.h"
#include "core/Language.h"
#include "core/MessageHelpers.h"
#include "core/Utilities.h"

TfrmLayerDevice::TfrmLayerDevice(QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint) {
  QFont face = QyFont(QString::fromUtf8("宋体"), 9);
  // The pixel size replaces the 9 points above, so the text does not scale with the screen's DPI:
  // 9 points at 96 DPI are 9 * 96 / 72 = 12 pixels.
  face.setPixelSize(12);
  setFont(face);
  setWindowTitle(QStringLiteral("Layer"));
  auto* outer = new QVBoxLayout(this);
  auto* fields = new QGridLayout;
  auto field = [&](int row, const char* caption) {
    fields->addWidget(new QLabel(QString::fromUtf8(caption), this), row, 0);
    auto* edit = new QLineEdit(this);
    edit->setMinimumWidth(260);
    fields->addWidget(edit, row, 1);
    return edit;
  };
  edNo = field(0, "Number:");
  edNo->setEnabled(false);
  edParent = field(1, "Inherit from");
  edParent->setEnabled(false);
  edName = field(2, "Name:");
  outer->addLayout(fields);

  pnButtons = new QWidget(this);
  auto* buttons = new QHBoxLayout(pnButtons);
  buttons->setContentsMargins(0, 6, 0, 0);
  buttons->addStretch();
  btnOK = new QPushButton(QStringLiteral("OK"), pnButtons);
  btnOK->setDefault(true);
  btnCancel = new QPushButton(QStringLiteral("Cancel"), pnButtons);
  buttons->addWidget(btnOK);
  buttons->addWidget(btnCancel);
  outer->addWidget(pnButtons);
  // Esc rejects the dialog, as Cancel does.
  connect(btnOK, &QPushButton::clicked, this, [this] { btnOKClick(); });
  connect(btnCancel, &QPushButton::clicked, this, &QDialog::reject);
  // A single border: the dialog takes the size of what it shows.
  outer->setSizeConstraint(QLayout::SetFixedSize);
  // Must come last: it uses the name boxes and pnButtons made above.
  FormCreate();
}

void TfrmLayerDevice::FormCreate() {
  SetButtonsVisible(false);
  ResetFields();
  TranslateControl(this);
}

void TfrmLayerDevice::SetButtonsVisible(bool shown) {
  // Kept apart from the widget, whose isVisible() stays false until the dialog itself is shown.
  buttonsShown_ = shown;
  pnButtons->setVisible(shown);
}

void TfrmLayerDevice::ResetFields() {
  edParent->clear();
  edNo->setText(QString::fromStdString(NewGuidString()));
  edName->clear();
  stored_ = TStoredEntries();
}

void TfrmLayerDevice::ShowName(const std::string& name) { stored_.Show(edName, name); }

std::string TfrmLayerDevice::Name() const { return stored_.Entry(edName); }

bool TfrmLayerDevice::Validate() {
  // A name of blanks names nothing either.
  if (edName->text().trimmed().isEmpty()) {
    ShowBalloonBelow(Translate("Please input the data integrity!"), edName, 5000);
    return false;
  }
  // RefuseLongEntry answers true for a refusal, hence the negation. A stored name of 80 characters
  // passes while unchanged; a typed one of 65 does not.
  return !RefuseLongEntry(edName, kNameLength, stored_.Shown(edName));
}

void TfrmLayerDevice::btnOKClick() {
  if (Validate()) accept();
}
