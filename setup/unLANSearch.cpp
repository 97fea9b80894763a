/*
 * Searches the local network for cameras at each show, lists them by UID, and hands the UID picked
 * with OK to the OnChosen callback. Search closes the adapter of the last run, lets a new one fill
 * a raw buffer, and turns the decoded records into rows. The rows then hold all that later steps
 * need: UID and IP as column texts, and a flag telling whether Manager already has the camera.
 * Double click, a click in the browser column and OK read these back from the tree, so Manager has
 * to be set before the widget is shown.
 */
#include "setup/unLANSearch.h"

#include <QCursor>
#include <QDesktopServices>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QMouseEvent>
#include <QPushButton>
#include <QTreeWidget>
#include <QUrl>
#include <QVBoxLayout>
#include <algorithm>
#include <vector>

#include "components/ColumnFit.h"
#include "core/Device.h"
#include "core/HikNetDVRCore.h"
#include "core/IotcNetDVRCore.h"
#include "core/Language.h"
#include "core/MessageHelpers.h"
#include "setup/DEVDiscovery.h"
#include "setup/P2PPages.h"

namespace {
// The values are column positions in the tree, so their order must match the header labels and the
// width list in the constructor.
enum Column { colNumber, colUID, colIP, colPort, colCamera, colBrowser };
// Kept in column 0 of each row: true when Manager has a device of that UID, which makes btnOKClick
// refuse the row.
constexpr int kExistsRole = Qt::UserRole + 1;
constexpr int kWebPort = 443;  // where a camera serves its web page

std::unique_ptr<TNetDVRBase> DefaultSearchAdapter() {
  if (TIotcNetDVR::Init()) return std::make_unique<TIotcNetDVR>();
  return std::make_unique<THikNetDVR>();
}
}  // namespace

TfrmLANSearch::TfrmLANSearch(QWidget* parent) : QWidget(parent) {
  setObjectName(QStringLiteral("frmLANSearch"));
  auto* layout = new QVBoxLayout(this);
  lvDVRInfo = new QTreeWidget(this);
  lvDVRInfo->setObjectName(QStringLiteral("lvDVRInfo"));
  lvDVRInfo->setRootIsDecorated(false);
  lvDVRInfo->setHeaderLabels({QString::fromStdString(Translate("Number")), QStringLiteral("UID"),
                              QString::fromStdString(Translate("IP Address")), QString::fromStdString(Translate("Port")),
                              QString::fromStdString(Translate("Camera")),
                              QString::fromStdString(Translate("Browser Open"))});
  const int widths[] = {50, 150, 120, 70, 80, 120};
  for (int i = 0; i < 6; ++i) lvDVRInfo->header()->resizeSection(i, widths[i]);
  // Mouse events on the rows reach the viewport and not the tree widget itself, so the filter has
  // to sit there.
  lvDVRInfo->viewport()->installEventFilter(this);
  layout->addWidget(lvDVRInfo);
  btnOK = new QPushButton(QString::fromStdString(Translate("OK")), this);
  btnOK->setObjectName(QStringLiteral("btnOK"));
  btnCancel = new QPushButton(QString::fromStdString(Translate("Cancel")), this);
  btnCancel->setObjectName(QStringLiteral("btnCancel"));
  auto* buttons = new QHBoxLayout;
  buttons->addStretch();
  buttons->addWidget(btnOK);
  buttons->addWidget(btnCancel);
  layout->addLayout(buttons);
  connect(btnOK, &QPushButton::clicked, this, [this] { btnOKClick(); });
  // Cancel only hides the widget; the adapter stays until the next Search or the destructor closes
  // it.
  connect(btnCancel, &QPushButton::clicked, this, &QWidget::hide);
  connect(lvDVRInfo, &QTreeWidget::itemDoubleClicked, this,
          [this](QTreeWidgetItem* item) { OpenPage(lvDVRInfo->indexOfTopLevelItem(item)); });
  TranslateControl(this);
}

TfrmLANSearch::~TfrmLANSearch() { CloseSearch(); }

void TfrmLANSearch::showEvent(QShowEvent* e) {
  QWidget::showEvent(e);
  Search();
}

// Resetting the pointer makes a second call do nothing, so Search and the destructor can both call
// this in whatever state the last search left.
void TfrmLANSearch::CloseSearch() {
  if (!SearchAdapter) return;
  SearchAdapter->SearchClose();
  SearchAdapter.reset();
}

bool TfrmLANSearch::IsListed(const std::string& uid) const {
  for (int i = 0; i < lvDVRInfo->topLevelItemCount(); ++i)
    if (lvDVRInfo->topLevelItem(i)->text(colUID).toStdString() == uid) return true;
  return false;
}

void TfrmLANSearch::Search() {
  lvDVRInfo->clear();
  CloseSearch();
  SearchAdapter = MakeSearchAdapter ? MakeSearchAdapter() : DefaultSearchAdapter();
  if (!SearchAdapter) return;
  // Sized for the largest number of records the search can report, and zeroed, so a part the
  // adapter does not fill reads as zeros.
  std::vector<std::uint8_t> buffer(static_cast<std::size_t>(kMaxFoundDevices) * kLanRecordSize, 0);
  int bytes = static_cast<int>(buffer.size());
  const int count = SearchAdapter->SearchDevices(3000, buffer.data(), bytes);
  const auto found = ReadFoundDevices(buffer.data(), buffer.size(), count);
  std::vector<QTreeWidgetItem*> rows;
  for (std::size_t i = 0; i < found.size(); ++i) {
    // A camera that answers more than once keeps its first record only. Rows enter the tree after
    // this loop, so repeats within one search are found by the test over rows.
    if (IsListed(found[i].UID) ||
        std::any_of(rows.begin(), rows.end(), [&](auto* r) { return r->text(colUID).toStdString() == found[i].UID; }))
      continue;
    auto* row = new QTreeWidgetItem;
    // Counted over all records, so a skipped repeat leaves a gap: with the second of three records
    // dropped, the rows are 1 and 3 until the numbering below closes it.
    row->setText(colNumber, QString::number(i + 1));
    row->setText(colUID, QString::fromStdString(found[i].UID));
    row->setText(colIP, QString::fromStdString(found[i].IP));
    // The port the camera answered from, as the On line search shows it.
    row->setText(colPort, QString::number(found[i].Port));
    row->setText(colBrowser, QString::fromStdString(Translate("Browser")));
    TNetDVR* device = Manager ? Manager->FindDevice(found[i].UID, 0) : nullptr;
    // Without a Manager no row is marked as known.
    row->setData(0, kExistsRole, device != nullptr);
    if (device) row->setText(colCamera, QString::fromStdString(device->DeviceName));
    rows.push_back(row);
  }
  // In the text order of their numbers ("10" before "2"), then numbered again.
  std::stable_sort(rows.begin(), rows.end(),
                   [](auto* a, auto* b) { return a->text(colNumber) < b->text(colNumber); });
  // With twelve cameras the sort gives 1, 10, 11, 12, 2 and so on, so the camera found tenth ends
  // up as number 2.
  for (std::size_t i = 0; i < rows.size(); ++i) {
    rows[i]->setText(colNumber, QString::number(i + 1));
    lvDVRInfo->addTopLevelItem(rows[i]);
  }
  FitColumnsToTexts(lvDVRInfo);
  if (!rows.empty()) {
    lvDVRInfo->setCurrentItem(rows.front());
    lvDVRInfo->setFocus();
  }
}

// A row outside the list gives no item and ends here, so callers may pass the -1 of a failed index
// lookup.
void TfrmLANSearch::OpenPage(int row) {
  QTreeWidgetItem* item = lvDVRInfo->topLevelItem(row);
  if (!item || item->text(colUID).isEmpty()) return;
  // The address came from the network: a page is opened only for a dotted
  // IPv4 address.
  const QUrl url = DeviceWebPage(item->text(colIP).toStdString(), kWebPort);
  if (url.isEmpty()) return;
  if (OpenUrl) OpenUrl(url);
  else QDesktopServices::openUrl(url);
}

bool TfrmLANSearch::eventFilter(QObject* watched, QEvent* e) {
  if (watched == lvDVRInfo->viewport() && e->type() == QEvent::MouseButtonRelease) {
    auto* me = static_cast<QMouseEvent*>(e);
    // The pointer position is relative to the visible part; the header's offset adds what is
    // scrolled off to the left. With the constructor's widths the first five columns end at 470,
    // so an x of 480 falls into colBrowser.
    const int x = me->position().toPoint().x() + lvDVRInfo->header()->offset();
    QTreeWidgetItem* item = lvDVRInfo->itemAt(me->position().toPoint());
    // The column under the pointer: widths added from the left until their
    // sum passes x; outside every column counts as the first.
    int column = 0, sum = 0;
    for (int c = 0; c < lvDVRInfo->columnCount(); ++c) {
      sum += lvDVRInfo->header()->sectionSize(c);
      if (sum > x) {
        column = c;
        break;
      }
    }
    if (item && column == colBrowser) OpenPage(lvDVRInfo->indexOfTopLevelItem(item));
  }
  // The event is passed on in either case, so the tree still handles the release itself.
  return QWidget::eventFilter(watched, e);
}

void TfrmLANSearch::btnOKClick() {
  QTreeWidgetItem* row = lvDVRInfo->currentItem();
  if (!row) return;
  if (row->data(0, kExistsRole).toBool()) {
    if (P2PBalloonHook) P2PBalloonHook("Device is exsit!", lvDVRInfo);
    else ShowBalloonAt(Translate("Device is exsit!"), nullptr, 5000, nullptr);
    return;
  }
  // A known camera returned above with the widget still open, so another row can be chosen; only a
  // new UID gets this far and closes it.
  const std::string uid = row->text(colUID).toStdString();
  if (OnChosen) OnChosen(this, uid);
  hide();
}
