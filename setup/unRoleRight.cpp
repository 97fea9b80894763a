/*
 * Shows a role's rights as check lists and turns the ticks back into the role's 32-bit masks.
 * FormCreate fills the lists from the catalog, the first show ticks them from the masks, and OK
 * writes them back through GetListMask. An item's position in its list is its bit number, so the
 * order of the catalog decides which right a bit means. Camera rights take another path: they have
 * a dialog of their own, so a copy is set aside before it opens and Cancel puts that copy back.
 */
#include "setup/unRoleRight.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QVBoxLayout>

#include "compat/paths.h"
#include "compat/xml.h"
#include "components/QyStdCtrls.h"
#include "core/Language.h"
#include "core/MessageHelpers.h"
#include "setup/unUserCameraRight.h"

namespace {

// A group is stored in one 32-bit mask, so a list may hold no more items than that.
constexpr int kGroupRights = 32;

QListWidget* NewCheckList(QWidget* owner) {
  auto* list = new QListWidget(owner);
  list->setSelectionMode(QAbstractItemView::SingleSelection);
  return list;
}

void TickAll(QListWidget* list, bool ticked) {
  for (int i = 0; i < list->count(); ++i) list->item(i)->setCheckState(ticked ? Qt::Checked : Qt::Unchecked);
}

}  // namespace

TfrmRoleRight::TfrmRoleRight(QWidget* owner)
    : QDialog(owner, Qt::Dialog | Qt::WindowTitleHint | Qt::WindowCloseButtonHint) {
  resize(620, 460);
  auto* outer = new QVBoxLayout(this);
  auto* grid = new QGridLayout;
  chklstUser = NewCheckList(this);
  chklstDevice = NewCheckList(this);
  chklstMatrix = NewCheckList(this);
  chklstRecordPlay = NewCheckList(this);
  chklstLog = NewCheckList(this);
  chklstOther = NewCheckList(this);
  // Ties a catalog group and a mask of the role to a list, so the lists must exist by now. A group
  // or mask without a row here is neither loaded nor changed.
  Groups = {{{1, 0, chklstUser}, {2, 1, chklstDevice}, {3, 2, chklstMatrix}, {4, 3, chklstRecordPlay},
             {6, 5, chklstLog}, {7, 6, chklstOther}}};
  auto column = [&](int at, const char* heading, QListWidget* list) {
    auto* title = new TQyLabel(this);
    title->setText(QString::fromUtf8(heading));
    grid->addWidget(title, 0, at);
    grid->addWidget(list, 1, at);
  };
  column(0, "User Manager", chklstUser);
  column(1, "Device Manager", chklstDevice);
  column(2, "Preview", chklstRecordPlay);
  // Kept and written back, not shown.
  chklstMatrix->setEnabled(false);
  for (QListWidget* hidden : {chklstMatrix, chklstLog, chklstOther}) hidden->hide();
  outer->addLayout(grid, 1);

  auto* links = new QHBoxLayout;
  auto link = [&](const char* caption, int tag, TQyLabel*& label) {
    label = new TQyLabel(this);
    label->setText(QString::fromUtf8(caption));
    label->setCursor(Qt::PointingHandCursor);
    // Tags 0 and 1 act on the focused list, 2 and 3 on all lists; the even tag of each pair ticks.
    // The tag is captured by value because the handler outlives the constructor.
    label->OnClick = [this, tag](QWidget*) { tag < 2 ? lbSelectAllClick(tag) : OnSelectALL(tag); };
    links->addWidget(label);
  };
  link("Select All", 0, lbSelectAll);
  link("Select None", 1, lbSelectNone);
  link("Select the all", 2, lbSelectTheAll);
  link("Select not all", 3, lbSelectNotAll);
  links->addStretch();
  outer->addLayout(links);

  auto* buttons = new QHBoxLayout;
  btnCameraRole = new QPushButton(QStringLiteral("Rights"), this);
  buttons->addWidget(btnCameraRole);
  buttons->addStretch();
  btnOK = new QPushButton(QStringLiteral("OK"), this);
  btnOK->setDefault(true);
  btnCancel = new QPushButton(QStringLiteral("Cancel"), this);
  buttons->addWidget(btnOK);
  buttons->addWidget(btnCancel);
  outer->addLayout(buttons);
  connect(btnCameraRole, &QPushButton::clicked, this, [this] { btnCameraRoleClick(); });
  connect(btnOK, &QPushButton::clicked, this, [this] { btnOKClick(); });
  connect(btnCancel, &QPushButton::clicked, this, &QDialog::reject);
  FormCreate();
}

// FormCreate reads this as XML, whatever its extension says.
std::string TfrmRoleRight::CatalogPath() { return compat::ShippedPath("RoleClient.dll"); }

void TfrmRoleRight::FormCreate() {
  for (const TRightGroup& g : Groups) g.List->clear();
  pugi::xml_document doc;
  // What parsed of a damaged catalog is used.
  if (compat::LoadXmlFile(doc, CatalogPath()).exists) {
    for (pugi::xml_node group : doc.document_element().children()) {
      if (group.type() != pugi::node_element) continue;
      const int id = compat::AttrInt(group, "ID", -1);
      for (const TRightGroup& g : Groups) {
        if (g.ID != id) continue;
        for (pugi::xml_node right : group.children()) {
          // Items past the 32nd are dropped, as they would have no bit in the mask.
          if (right.type() != pugi::node_element || g.List->count() >= kGroupRights) continue;
          auto* entry = new QListWidgetItem(QString::fromStdString(compat::AttrStr(right, "Value")), g.List);
          entry->setFlags(entry->flags() | Qt::ItemIsUserCheckable);
          entry->setCheckState(Qt::Unchecked);
        }
      }
    }
  }
  TranslateControl(this);
  for (const TRightGroup& g : Groups)
    for (int i = 0; i < g.List->count(); ++i)
      g.List->item(i)->setText(QString::fromStdString(Translate(g.List->item(i)->text().toStdString())));
}

void TfrmRoleRight::showEvent(QShowEvent* e) {
  QDialog::showEvent(e);
  // A window can get more than one show event; loading again would overwrite ticks the operator
  // has already changed.
  if (!shown_) FormShow();
  shown_ = true;
}

void TfrmRoleRight::FormShow() {
  const TRole* role = Role();
  if (role == nullptr) return;
  for (const TRightGroup& g : Groups) {
    // Bit k ticks item k: a mask of 5 ticks the first and third items.
    const std::uint32_t mask = role->GetRight(g.Mask);
    for (int k = 0; k < g.List->count(); ++k)
      g.List->item(k)->setCheckState((mask >> k) & 1u ? Qt::Checked : Qt::Unchecked);
  }
}

// With three items, the first and third ticked, the unlisted bits give 0xFFFFFFF8 and the ticks
// add 5, making 0xFFFFFFFD. An empty list returns the previous mask, so a catalog that could not
// be read does not grant the whole group.
std::uint32_t TfrmRoleRight::GetListMask(const QListWidget* list, std::uint32_t previous) {
  const int count = list->count();
  if (count == 0) return previous;
  // Rights the catalog does not list are granted (64-bit, so that a list of
  // 32 entries adds none).
  std::uint64_t mask = 0xFFFFFFFFull & ~((1ull << count) - 1);
  for (int k = 0; k < count; ++k)
    if (list->item(k)->checkState() == Qt::Checked) mask |= 1ull << k;
  return static_cast<std::uint32_t>(mask);
}

void TfrmRoleRight::btnOKClick() {
  if (TRole* role = Role())
    for (const TRightGroup& g : Groups) role->SetRight(g.Mask, GetListMask(g.List, role->GetRight(g.Mask)));
  // Dropping the copy makes the camera rights changed meanwhile final.
  savedCameraRights_.reset();
  accept();
}

// Cancel, Escape and the close button all end here. The ticks need no undoing, as only OK writes
// them; the camera rights are rebuilt from the copy, if one was taken.
void TfrmRoleRight::reject() {
  TRole* role = Role();
  if (role != nullptr && savedCameraRights_) {
    role->CameraRights.clear();
    for (const TCameraRight& right : *savedCameraRights_) *role->AddCameraRight() = right;
  }
  savedCameraRights_.reset();
  QDialog::reject();
}

QListWidget* TfrmRoleRight::FocusedList() const {
  QWidget* focus = focusWidget();
  // This relies on a click on a link leaving the focus on the list; with the focus on a button,
  // for instance, the result is null.
  for (const TRightGroup& g : Groups)
    if (g.List == focus && g.List->isVisible()) return g.List;
  return nullptr;
}

void TfrmRoleRight::lbSelectAllClick(int tag) {
  QListWidget* list = FocusedList();
  if (list == nullptr) {
    ShowBalloon(Translate("You must first select a permission set!"), NoticeHandleOf(this));
    return;
  }
  TickAll(list, tag == 0);
}

void TfrmRoleRight::OnSelectALL(int tag) {
  // Hidden lists are ticked or cleared too, and OK stores them with the rest.
  for (const TRightGroup& g : Groups) TickAll(g.List, tag == 2);
}

void TfrmRoleRight::btnCameraRoleClick() {
  const TRole* role = Role();
  if (role == nullptr) return;
  // Copied by value and only at the first opening, so that Cancel returns to the state before any
  // change, even when the camera dialog was opened several times.
  if (!savedCameraRights_) {
    savedCameraRights_ = std::make_unique<std::vector<TCameraRight>>();
    for (const auto& right : role->CameraRights) savedCameraRights_->push_back(*right);
  }
  TfrmUserCameraRight dialog(this);
  dialog.setWindowTitle(QString::fromStdString(Translate("Camera Rights")));
  dialog.setFont(font());
  dialog.SetRole(HeldRole());
  dialog.exec();
}
