/*
 * Edits a map label's name, size, font size, colours and linked map, using the label itself as the
 * preview. The constructor fills the boxes from the label and keeps a copy of its look; size, font
 * and colour changes then go through Apply straight to the label. Cancel puts the copy back, while
 * OK applies once more and settles the link. The label can go away while the dialog is open, so
 * the methods that touch it test label_ first.
 */
#include "emap/emmcAreaSetup.h"

#include <QColorDialog>
#include <QComboBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>

#include "core/MessageHelpers.h"
#include "core/Utilities.h"
#include "core/Language.h"
#include "core/chinese.h"
#include "emap/MapNode.h"

namespace {
// Finds "key: #rrggbb" in the style sheet by plain text search, so the label's style must keep
// exactly that spacing. In "color: #ff0000; background: transparent;" the key "color" is found at
// 0, and the 7 characters from 0 + 5 + 2 are "#ff0000", which gives 255. "background" has no "#"
// after it there, so the fallback is returned.
unsigned ColourOfStyle(const QLabel* label, const char* key, unsigned fallback) {
  const QString style = label->styleSheet();
  const int at = style.indexOf(QString::fromLatin1(key) + QStringLiteral(": #"));
  if (at < 0) return fallback;
  return WinOfColor(QColor(style.mid(at + static_cast<int>(qstrlen(key)) + 2, 7)));
}

void Swatch(QPushButton* button, unsigned colour) {
  button->setStyleSheet(QStringLiteral("background: %1;").arg(ColorOfWin(colour).name()));
}
}  // namespace

TfrmAreaSetup::TfrmAreaSetup(QLabel* label, const std::string& name, int currentMapId, int link,
                             const std::vector<std::pair<int, QString>>& pages, bool viewOnly, QWidget* parent)
    : QDialog(parent), label_(label), currentMapId_(currentMapId) {
  setObjectName(QStringLiteral("frmAreaSetup"));
  setWindowTitle(QStringLiteral("属性"));
  auto* form = new QFormLayout(this);
  // The box offers the name whole; the label goes on showing it cut.
  edtName = new QLineEdit(this);
  stored_.Show(edtName, name);
  seWidth = new QSpinBox(this);
  seHeight = new QSpinBox(this);
  seFontSize = new QSpinBox(this);
  seWidth->setRange(10, 999);
  seHeight->setRange(10, 999);
  seFontSize->setRange(1, 99);
  // A spin box clamps to its range: a label 5 pixels wide shows 10, and the next Apply makes it
  // that wide.
  seWidth->setValue(label->width());
  seHeight->setValue(label->height());
  seFontSize->setValue(label->font().pointSize());
  spColor = new QPushButton(this);
  shpBack = new QPushButton(this);
  fontColor_ = ColourOfStyle(label, "color", 255);
  backColor_ = ColourOfStyle(label, "background", 0);
  Swatch(spColor, fontColor_);
  // A transparent background is 0 and so shows as a black swatch.
  Swatch(shpBack, backColor_);
  cmbSubArea = new QComboBox(this);
  // The empty first entry means no link; it stays selected when no page has the id in `link`.
  cmbSubArea->addItem(QString(), -1);
  for (const auto& [id, name] : pages) {
    cmbSubArea->addItem(name, id);
    if (id == link) cmbSubArea->setCurrentIndex(cmbSubArea->count() - 1);
  }
  btnOK = new QPushButton(QStringLiteral("确定"), this);
  btnNo = new QPushButton(QStringLiteral("取消"), this);
  form->addRow(new QLabel(QStringLiteral("名称"), this), edtName);
  form->addRow(new QLabel(QStringLiteral("宽度"), this), seWidth);
  form->addRow(new QLabel(QStringLiteral("高度"), this), seHeight);
  form->addRow(new QLabel(QStringLiteral("字体大小"), this), seFontSize);
  form->addRow(new QLabel(QStringLiteral("字体颜色"), this), spColor);
  form->addRow(new QLabel(QStringLiteral("背景颜色"), this), shpBack);
  form->addRow(new QLabel(QStringLiteral("链接地图"), this), cmbSubArea);
  auto* buttons = new QHBoxLayout;
  buttons->addStretch();
  buttons->addWidget(btnOK);
  buttons->addWidget(btnNo);
  form->addRow(buttons);
  for (QWidget* w : std::initializer_list<QWidget*>{edtName, seWidth, seHeight, seFontSize, spColor, shpBack,
                                                    cmbSubArea})
    w->setEnabled(!viewOnly);
  btnOK->setEnabled(!viewOnly);
  // Taken once, before any signal is connected, so Cancel returns to the look at opening however
  // many previews came between. Connecting only now also keeps the setValue calls above from
  // running Apply.
  copy_ = {label->text(), label->geometry(), label->font(), label->styleSheet()};
  connect(seWidth, &QSpinBox::valueChanged, this, [this] { Apply(); });
  connect(seHeight, &QSpinBox::valueChanged, this, [this] { Apply(); });
  connect(seFontSize, &QSpinBox::valueChanged, this, [this] { Apply(); });
  connect(spColor, &QPushButton::clicked, this, [this] { ChooseColour(true); });
  connect(shpBack, &QPushButton::clicked, this, [this] { ChooseColour(false); });
  connect(btnNo, &QPushButton::clicked, this, [this] {
    Restore();
    reject();
  });
  connect(btnOK, &QPushButton::clicked, this, [this] { Ok(); });
  TranslateControl(this);
  ConvertControls(this);
}

void TfrmAreaSetup::Apply() {
  if (label_ == nullptr) return;
  const QSize before = label_->size();
  label_->setText(QString::fromStdString(ShownText(Name())));
  label_->resize(seWidth->value(), seHeight->value());
  QFont f = label_->font();
  f.setPointSize(seFontSize->value());
  label_->setFont(f);
  const QString back = backColor_ == 0 ? QStringLiteral("transparent") : ColorOfWin(backColor_).name();
  label_->setStyleSheet(QStringLiteral("color: %1; background: %2;").arg(ColorOfWin(fontColor_).name(), back));
  // Told only when the size really differs, so a change of colour alone does not call the host.
  if (label_->size() != before && OnSizeChanged) OnSizeChanged();
}

void TfrmAreaSetup::Restore() {
  if (label_ == nullptr) return;
  label_->setText(copy_.text);
  label_->setGeometry(copy_.bounds);
  label_->setFont(copy_.font);
  label_->setStyleSheet(copy_.style);
}

// PickColour, when set, takes the place of Qt's colour dialog. If either is cancelled, the colour,
// its swatch and the label stay as they are.
void TfrmAreaSetup::ChooseColour(bool font) {
  unsigned colour = font ? fontColor_ : backColor_;
  bool ok;
  if (PickColour) {
    ok = PickColour(colour);
  } else {
    const QColor chosen = QColorDialog::getColor(ColorOfWin(colour), this);
    ok = chosen.isValid();
    if (ok) colour = WinOfColor(chosen);
  }
  if (!ok) return;
  (font ? fontColor_ : backColor_) = colour;
  Swatch(font ? spColor : shpBack, colour);
  Apply();
}

void TfrmAreaSetup::Ok() {
  // A label the map let go is not edited: the dialog closes, and its host
  // tells so.
  if (label_ == nullptr) return reject();
  // Typing in the name box is not connected to Apply, so a new name may reach the label only here.
  Apply();
  const int chosen = cmbSubArea->currentData().toInt();
  // The empty entry carries -1 and leaves chosenMap_ untouched.
  if (chosen > 0) {
    // A parent other than -1 means that the page is already linked as a submap, so the user must
    // agree to move it. After a refusal the label keeps the applied look, and Cancel can still
    // undo it.
    if (ParentOf && ParentOf(chosen) != -1 &&
        ShowConfirmBox(ConvertText(Translate("所选的子图已被用了。是否更改？")), 0, 2, 0) != IDYES)
      return;  // the dialog stays open
    // Tested again because the label may have gone while the question was open.
    if (label_ == nullptr) return reject();
    chosenMap_ = chosen;
  }
  (void)currentMapId_;
  accept();
}
