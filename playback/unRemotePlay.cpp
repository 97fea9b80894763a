/*
 * Finds recordings on a P2P camera's card, plays them one after another and can copy the incoming
 * stream to disk. A search fills lvFile and StartTimes side by side, and playing a row opens the
 * player's stream before asking the library for data. The data callback then feeds the player and,
 * while downloading, the open file. When data dries up, the timer posts WM_MAPRELOAD to the sink,
 * whose handler starts the next row. Stopping ends the library's playback first, then closes the
 * player and the file, and both searching and playing go through it.
 */
#include "playback/unRemotePlay.h"

#include <QComboBox>
#include <QDateEdit>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QShowEvent>
#include <QTreeWidget>
#include <QVBoxLayout>
#include <cmath>
#include <cstring>

#include "compat/paths.h"
#include "compat/qt/qtsink.h"
#include "components/QyStdCtrls.h"
#include "core/HXRPCore.h"
#include "core/IotcNetDVRCore.h"
#include "core/Language.h"
#include "core/MessageHelpers.h"
#include "core/SkinData.h"
#include "core/Utilities.h"
#include "core/WaitForm.h"
#include "libs/shared/HXStream.h"
#include "platform/TUTKDVRsdk.h"

namespace {

QString Q(const std::string& s) { return QString::fromStdString(s); }

// Cuts a time to whole seconds. The small addition makes up for day fractions that a double holds
// slightly too low: 23:59:59 may come out as 86398.9999999 seconds, which a bare floor would turn
// into 23:59:58.
SYSTEMTIME Stamp(TDateTime t) {
  SYSTEMTIME st = DateTimeToSystemTime(std::floor(t * compat::kSecondsPerDay + 1e-6) /
                                       compat::kSecondsPerDay);
  st.wDayOfWeek = 0;
  st.wMilliseconds = 0;
  return st;
}

// Size of one search record in bytes. The search reads a 16-byte SYSTEMTIME at offset 256 and a
// 32-bit type at offset 288, which ends the record.
constexpr int kRecordSize = 292;
// Caps the result buffer at 4096 * 292 = 1196032 bytes, whatever count the camera reports.
constexpr int kMaxRecords = 4096;

}  // namespace

TfrmRemotePlay::TfrmRemotePlay(TFindDVR findDVR, QWidget* owner)
    : QDialog(owner), findDVR_(std::move(findDVR)) {
  setWindowTitle(Q("SD player"));
  resize(708, 492);
  setSizeGripEnabled(true);

  pnShow = new compat::VideoWidget(this);
  pnShow->setObjectName("pnShow");
  pnShow->setMinimumSize(320, 240);
  pnShow->installEventFilter(this);

  lvFile = new QTreeWidget(this);
  lvFile->setObjectName("lvFile");
  lvFile->setRootIsDecorated(false);
  lvFile->setSelectionBehavior(QAbstractItemView::SelectRows);
  lvFile->setSelectionMode(QAbstractItemView::SingleSelection);
  lvFile->setEditTriggers(QAbstractItemView::NoEditTriggers);
  lvFile->setAlternatingRowColors(false);
  // Grid lines, and a selection that stays readable while the list has no focus.
  lvFile->setStyleSheet(
      "QTreeView::item { border-bottom: 1px solid #d0d0d0; border-right: 1px solid #d0d0d0; }"
      "QTreeView::item:selected { background: #3875d7; color: white; }");
  lvFile->setHeaderLabels({Q("Type"), Q("Time")});
  lvFile->header()->resizeSection(0, 60);
  lvFile->header()->resizeSection(1, 130);
  lvFile->setFixedWidth(220);
  connect(lvFile, &QTreeWidget::itemDoubleClicked, this, [this] { imgbtnPlayClick(); });

  cbbRType = new QComboBox(this);
  cbbRType->addItems({Q("All"), Q("Alarm")});
  cbbTime = new QComboBox(this);
  cbbTime->addItems({Q("One hour"), Q("Half of the day"), Q("Select")});
  dtpTime = new QDateEdit(this);
  dtpTime->setDisplayFormat("yyyy-MM-dd dddd");
  dtpTime->setCalendarPopup(true);
  // The date matters only for the "Select" window, so its box is hidden for the others.
  connect(cbbTime, &QComboBox::currentIndexChanged, this,
          [this](int i) { dtpTime->setVisible(i == twSelect); });

  auto button = [this](const char* name, const char* caption) {
    auto* b = new TImgBtn(this);
    b->setObjectName(name);
    b->setFixedSize(75, 25);
    b->SetCaption(Q(caption));
    return b;
  };
  // Never shown: it carries the skin pictures that the five visible buttons are given further
  // down.
  imgbtnBasic = button("imgbtnBasic", "");
  imgbtnBasic->hide();
  imgbtnSearch = button("imgbtnSearch", "Search");
  imgbtnPlay = button("imgbtnPlay", "Play");
  imgbtnStop = button("imgbtnStop", "Stop");
  imgbtnCapture = button("imgbtnCapture", "Capture");
  imgbtnDownload = button("imgbtnDownload", "Download");
  // The Down state is the download switch; imgbtnPlayClick reads it to decide whether a new row
  // also gets a file.
  imgbtnDownload->SetStyle(TButtonStyle::bsCheck);
  imgbtnSearch->OnClick = [this](QWidget*) { imgbtnSearchClick(); };
  imgbtnPlay->OnClick = [this](QWidget*) { imgbtnPlayClick(); };
  imgbtnStop->OnClick = [this](QWidget*) { imgbtnStopClick(); };
  imgbtnCapture->OnClick = [this](QWidget*) { imgbtnCaptureClick(); };
  imgbtnDownload->OnClick = [this](QWidget*) { imgbtnDownloadClick(); };

  lbState = new QLabel(this);
  lbState->setObjectName("lbState");
  lbCount = new QLabel(this);
  lbCount->setObjectName("lbCount");

  auto* side = new QVBoxLayout;
  side->addWidget(lvFile, 1);
  auto* typeRow = new QHBoxLayout;
  typeRow->addWidget(cbbRType);
  typeRow->addWidget(cbbTime);
  side->addLayout(typeRow);
  side->addWidget(dtpTime);
  auto* row1 = new QHBoxLayout;
  row1->addWidget(imgbtnSearch);
  row1->addWidget(imgbtnPlay);
  row1->addWidget(imgbtnStop);
  side->addLayout(row1);
  auto* row2 = new QHBoxLayout;
  row2->addWidget(imgbtnCapture);
  row2->addWidget(imgbtnDownload);
  row2->addStretch();
  side->addLayout(row2);
  side->addWidget(lbCount);
  side->addWidget(lbState);
  auto* main = new QHBoxLayout(this);
  main->setContentsMargins(4, 4, 4, 4);
  main->addWidget(pnShow, 1);
  main->addLayout(side);

  Player = std::make_unique<THXRPC>();
  Player->SetPort(kPlayerPort);
  Player->Window = pnShow->Handle();

  LoadButtonPictures(imgbtnBasic, SkinPath, "Normalbtn.bmp", "Normalbtn1.bmp", "Normalbtn2.bmp");
  for (TImgBtn* b : {imgbtnSearch, imgbtnPlay, imgbtnStop, imgbtnCapture, imgbtnDownload})
    b->SetPicBtn(imgbtnBasic);

  dtpTime->setDate(QDate::currentDate());
  // Hidden directly, because currentIndexChanged fires only when the index really changes and
  // can't be relied on here.
  dtpTime->hide();
  cbbTime->setCurrentIndex(twOneHour);

  // The 16-byte stream header the port opens with: 640 x 352, with sound.
  HXStreamHeader header = HXMakeStreamHeader(kHXAudioCodecG726);
  header.Width = 640;
  header.Height = 352;
  header.AudioFlag = 1;
  // Kept as bytes because it is used twice: to open the player's stream and as the start of each
  // download file.
  std::memcpy(StreamHeader.data(), &header, sizeof header);

  tmrCheck.setInterval(1000);
  connect(&tmrCheck, &QTimer::timeout, this, [this] { tmrCheckTimer(); });
  // Moving on to the next row goes through a posted message, so it runs from the event loop and
  // not inside the timer or a library callback that asked for it.
  sink_ = compat::CreateQtSink(this, [this](UINT msg, WPARAM, LPARAM) -> LRESULT {
    if (msg == WM_MAPRELOAD) PlayNextRow();
    return 0;
  });
  TranslateControl(this);
}

TfrmRemotePlay::~TfrmRemotePlay() {
  // The library holds this object as its callback value, so playback has to end before the members
  // are destroyed.
  imgbtnStopClick();
  compat::UnregisterSink(sink_);
}

void TfrmRemotePlay::showEvent(QShowEvent* e) { QDialog::showEvent(e); }

// Looks the device up again on each call instead of keeping a pointer. The result is null without
// a finder, without a key or for another kind of device, so callers must test it.
TIotcNetDVR* TfrmRemotePlay::Device() const {
  // Only a P2P camera's adapter speaks to the card; any other device found
  // under this host is left alone.
  TNetDVRBase* found = findDVR_ && !DeviceKey.empty() ? findDVR_(DeviceKey, 0) : nullptr;
  return dynamic_cast<TIotcNetDVR*>(found);
}

// With the timer stopped, a stream that falls silent no longer starts the next row after the
// window is closed.
void TfrmRemotePlay::closeEvent(QCloseEvent* e) {
  LastDataTick = 0;
  tmrCheck.stop();
  QDialog::closeEvent(e);
}

// A double click on the picture toggles between the form's normal and its
// maximized size.
bool TfrmRemotePlay::eventFilter(QObject* watched, QEvent* e) {
  if (watched == pnShow && e->type() == QEvent::MouseButtonDblClick) {
    if (isMaximized())
      showNormal();
    else
      showMaximized();
    return true;
  }
  return QDialog::eventFilter(watched, e);
}

// Gives -1 when there is no device; imgbtnPlayClick takes a negative handle as a reason not to
// call the library.
int TfrmRemotePlay::LoginHandle() const {
  const TIotcNetDVR* device = Device();
  return device != nullptr ? device->LoginHandle.load() : -1;
}

// Turns the chosen window into a start and end time. Half a day never reaches back past midnight:
// at 09:00 it covers 00:00 to 09:00, at 18:00 it covers 06:00 to 18:00. One hour does cross it: at
// 00:30 it starts at 23:30 the day before. A selected day runs from 00:00:00 to 23:59:59. Any
// other value leaves both times as the caller set them.
void TfrmRemotePlay::SearchWindow(TimeWindow window, TDateTime now, TDateTime day, SYSTEMTIME& start,
                                  SYSTEMTIME& end) {
  switch (window) {
    case twOneHour:
      start = Stamp(now - 1.0 / 24);
      end = Stamp(now);
      break;
    case twHalfDay:
      start = Stamp(std::max(now - 0.5, std::floor(now)));
      end = Stamp(now);
      break;
    case twSelect:
      start = Stamp(std::floor(day));
      end = Stamp(std::floor(day) + EncodeTime(23, 59, 59, 0));
      break;
  }
}

void TfrmRemotePlay::EnableControls(bool enabled) {
  for (QWidget* w : std::initializer_list<QWidget*>{imgbtnPlay, imgbtnStop, imgbtnCapture,
                                                    imgbtnDownload, imgbtnSearch, cbbRType, cbbTime})
    w->setEnabled(enabled);
  // The user can't change the date box's visibility between the disabling and the enabling call,
  // since cbbTime, which controls it, is disabled too.
  if (dtpTime->isVisible()) dtpTime->setEnabled(enabled);
}

// Does nothing unless the device is logged in. Running playback is stopped first, because the list
// and the start times it refers to are about to be cleared.
void TfrmRemotePlay::imgbtnSearchClick() {
  if (const TIotcNetDVR* device = Device(); device == nullptr || !device->LoggedIn) return;
  imgbtnStopClick();
  SYSTEMTIME start{}, end{};
  const QDate d = dtpTime->date();
  SearchWindow(static_cast<TimeWindow>(cbbTime->currentIndex()), Now(),
               EncodeDate(d.year(), d.month(), d.day()), start, end);
  lvFile->clear();
  // StartTimes[i] belongs to row i of lvFile, so the two are cleared and filled together.
  StartTimes.clear();
  EnableControls(false);
  ShowWaitForm(true, this, 1, 0);
  SetWaitText("", Translate("Being processed, please wait") + "...");
  const TTUTKApi& api = TUTKDVRsdk();
  // The login and the event type are read here, before the worker starts, so that the worker
  // touches no widgets.
  const int login = LoginHandle();
  const int eventType = cbbRType->currentIndex();
  int n = 0;
  std::vector<BYTE> buffer;
  // The camera may take long: the window keeps handling its events.
  TExecThread::RunAndWait([&] {
    if (!api.FindFile) return;
    // Searching the card gets a longer limit; the value goes back to 5000 straight after, since
    // the setting belongs to the login and not to this one call.
    if (api.SetCommandTimeout) api.SetCommandTimeout(login, 15000);
    n = api.FindFile(login, 0, eventType, nullptr, &start, &end);
    if (api.SetCommandTimeout) api.SetCommandTimeout(login, 5000);
    if (n <= 0 || !api.FindGetData) return;
    // The capped number is also the one shown: 5000 reported recordings give 4096 rows and a count
    // of 4096.
    n = std::min(n, kMaxRecords);
    buffer.assign(static_cast<std::size_t>(n) * kRecordSize, 0);
    api.FindGetData(login, 0, buffer.data(), static_cast<int>(buffer.size()));
    if (api.FindClose) api.FindClose(login, 0);
  });
  if (n > 0) {
    for (int i = 0; i < n; ++i) {
      // Record 2 starts at byte 584, so its start time is at 840 and its type at 872. The fields
      // are copied out with memcpy because a byte buffer promises no alignment for them.
      const BYTE* rec = &buffer[static_cast<std::size_t>(i) * kRecordSize];
      std::uint32_t type = 0;
      std::memcpy(&type, rec + 288, sizeof type);
      SYSTEMTIME st{};
      std::memcpy(&st, rec + 256, sizeof st);
      auto* item = new QTreeWidgetItem(lvFile);
      item->setText(0, QString::number(type));
      item->setText(1, Q(FormatDateTime("YYYY-MM-DD HH:NN:SS", SystemTimeToDateTime(st))));
      StartTimes.push_back(st);
    }
    ShowWaitForm(false, nullptr, 0, 0);
    char count[64];
    // The translated text serves as the format, so each translation must keep exactly one %d.
    std::snprintf(count, sizeof count, Translate("Current number: %d").c_str(), n);
    lbCount->setText(Q(count));
    EnableControls(true);
  } else {
    EnableControls(true);
    // The wait window goes before the prompt opens, so the two are not up together.
    ShowWaitForm(false, nullptr, 0, 0);
    lbCount->clear();
    ShowPromptBox(Translate("No files found"), 3, 1, 0);
  }
}

// Plays the selected row, whether it was reached by button, by double click or from PlayNextRow.
// Whatever was playing is stopped first, and the controls stay disabled until the attempt is over.
void TfrmRemotePlay::imgbtnPlayClick() {
  if (lvFile->topLevelItemCount() == 0 || lvFile->currentItem() == nullptr) return;
  EnableControls(false);
  imgbtnPlay->setEnabled(false);
  imgbtnStopClick();
  CurrentRow = lvFile->indexOfTopLevelItem(lvFile->currentItem());
  if (CurrentRow < 0 || CurrentRow >= static_cast<int>(StartTimes.size())) {
    EnableControls(true);
    return;
  }
  lbState->setText(Q(Translate("Open") + "..."));
  WaitWithMessages(100);
  // Must come before the library starts sending: OnData drops everything that arrives while the
  // player isn't open.
  Player->OpenStream(StreamHeader.data(), static_cast<int>(StreamHeader.size()));
  const TTUTKApi& api = TUTKDVRsdk();
  const int login = LoginHandle();
  const SYSTEMTIME start = StartTimes[static_cast<std::size_t>(CurrentRow)];
  // Stays 0 when the library lacks the call or there is no login, which the test for a handle
  // below 1 then treats as a failed open.
  int handle = 0;
  TExecThread::RunAndWait([&] {
    if (!api.FilePlayEx || login < 0) return;
    if (api.SetCommandTimeout) api.SetCommandTimeout(login, 10000);
    handle = api.FilePlayEx(login, &start, 0, &TfrmRemotePlay::DataCallback,
                            static_cast<int>(reinterpret_cast<std::intptr_t>(&TfrmRemotePlay::EndCallback)),
                            this);
    if (api.SetCommandTimeout) api.SetCommandTimeout(login, 5000);
  });
  PlayHandle = handle;
  if (handle < 1) {
    lbState->setText(Q(Translate("Open file failed!")));
  } else {
    Player->Play();
    // Zero means there is no data time to measure from; the next block that arrives sets it.
    LastDataTick = 0;
    tmrCheck.start();
    // With the switch down each row gets its own file, so a list that plays through is saved
    // recording by recording.
    if (imgbtnDownload->Down()) StartDownloadFile(CurrentRow);
    lbState->setText(Q(Translate("Play") + "..."));
  }
  WaitWithMessages(100);
  imgbtnPlay->setEnabled(true);
  EnableControls(true);
}

// The library takes a plain function, so the form travels along as the user value given to
// FilePlayEx.
void TfrmRemotePlay::DataCallback(int, int, const BYTE* buffer, int length, void* user) {
  static_cast<TfrmRemotePlay*>(user)->OnData(buffer, length);
}

// Handed to the library as its extra value, which it keeps without calling.
void TfrmRemotePlay::EndCallback(int, int flag, void* user) {
  auto* form = static_cast<TfrmRemotePlay*>(user);
  // Only posts a message: calling PlayNextRow here would stop the playback from inside its own
  // callback.
  if (form->Player->Opened && flag == 0) PostMessage(form->sink_, WM_MAPRELOAD, 0, 0);
}

// Passes one block to the player, notes its time and appends it unchanged to the download file if
// there is one. It touches no widgets, because the library decides when it is called.
void TfrmRemotePlay::OnData(const BYTE* buffer, int length) {
  if (!Player->Opened || buffer == nullptr || length <= 0) return;
  Player->InputData(buffer, length);
  DWORD tick = GetTickCount();
  // The tick count wraps through 0 about every 49.7 days, and 0 is reserved for "no data yet", so
  // that one value is stored as 1.
  LastDataTick = tick != 0 ? tick : 1;
  if (!downloading_) return;
  // Held across the test and the write, so that the file can't be closed or replaced between them.
  std::lock_guard lk(fileLock_);
  if (downloadFile_ != nullptr) std::fwrite(buffer, 1, static_cast<std::size_t>(length), downloadFile_);
}

void TfrmRemotePlay::tmrCheckTimer() {
  const DWORD last = LastDataTick;
  // The unsigned subtraction stays right when the counter wraps: from 0xFFFFFF00 to 0x00000100
  // gives 512 ms.
  if (last == 0 || GetTickCount() - last <= kDataTimeoutMs) return;
  // Stopped before posting, so one silence asks for the next row only once.
  tmrCheck.stop();
  lbState->setText(Q(Translate("Open file failed!")));
  PostMessage(sink_, WM_MAPRELOAD, 0, 0);
}

// Selecting the row is essential, since imgbtnPlayClick plays the current item and not a row
// number. After the last of three rows, next is 3, nothing new starts and CurrentRow returns to 0.
void TfrmRemotePlay::PlayNextRow() {
  const int next = CurrentRow + 1;
  if (next < lvFile->topLevelItemCount()) {
    QTreeWidgetItem* item = lvFile->topLevelItem(next);
    lvFile->setCurrentItem(item);
    lvFile->setFocus();
    lvFile->scrollToItem(item);
    imgbtnPlayClick();
  } else {
    CurrentRow = 0;
  }
}

void TfrmRemotePlay::imgbtnStopClick() {
  tmrCheck.stop();
  // Taking the handle and leaving -1 in one step means a repeated stop finds nothing to end, so
  // this can be called whether or not anything plays.
  const int handle = PlayHandle.exchange(-1);
  const TTUTKApi& api = TUTKDVRsdk();
  if (handle > 0 && api.FilePlayStop) api.FilePlayStop(handle);
  Player->Stop();
  Player->CloseStream();
  LastDataTick = 0;
  // After the library stopped: no data callback writes any more.
  CloseDownloadFile();
  lbState->clear();
  pnShow->update();
}

void TfrmRemotePlay::imgbtnCaptureClick() {
  if (!Player->Opened) return;
  const std::string path = MakeSnapshotFileName(Device() != nullptr ? Device()->Host.Get() : DeviceKey, 0, 2);
  // An empty path counts as a failed capture, and the player isn't asked for a picture.
  const bool ok = !path.empty() && Player->SnapshotJPEG(path);
  ShowMessageBubble(pnShow->Handle(),
                    Translate(ok ? "Capture image success" : "Capture image failed"), 3000, nullptr, 0);
}

void TfrmRemotePlay::imgbtnDownloadClick() {
  imgbtnDownload->SetDown(!imgbtnDownload->Down());
  if (imgbtnDownload->Down()) {
    std::string folder;
    if (!BrowseForFolder(this, Translate("Select a Path?"), "", folder)) {
      // Cancelling the folder choice puts the switch back up and leaves the earlier folder in
      // place.
      imgbtnDownload->SetDown(false);
      return;
    }
    if (folder.empty() || folder.back() != '/') folder += '/';
    // The host is the camera's UID: it never leaves the chosen folder.
    std::string host = Device() != nullptr ? Device()->Host.Get() : DeviceKey;
    // Turns the host into a single folder name: "../x.1" becomes "___x_1".
    for (char& c : host)
      if (c == '/' || c == '\\' || c == '.') c = '_';
    DownloadFolder = folder + host + "/";
    ForceFolders(DownloadFolder);
    downloading_ = true;
    // If a row is playing, its file begins with the data that arrives from now on; otherwise this
    // returns at once and the next play opens the file.
    StartDownloadFile(CurrentRow);
  } else {
    // Only the flag is cleared, which ends the writing; the file itself stays open until a stop
    // closes it.
    downloading_ = false;
    ShowMessageBubble(pnShow->Handle(), Translate("Stop record"), 3000, nullptr, 0);
  }
}

// Named by the recording's start to the second, so a start at 14:07:09 ends in "_140709.mpg".
std::string TfrmRemotePlay::DownloadFileName(const SYSTEMTIME& start) const {
  return DownloadFolder + FormatDateTime("YYYYMMDD_HHNNSS", SystemTimeToDateTime(start)) + ".mpg";
}

// Returns a copy made under the lock, and an empty string while no file is open.
std::string TfrmRemotePlay::DownloadPath() const {
  std::lock_guard lk(fileLock_);
  return downloadFile_ != nullptr ? downloadPath_ : std::string();
}

// Opens the file for a row that is already playing; without a live handle, a valid row or a folder
// it does nothing.
void TfrmRemotePlay::StartDownloadFile(int row) {
  if (PlayHandle <= 0 || row < 0 || row >= static_cast<int>(StartTimes.size())) return;
  downloading_ = imgbtnDownload->Down();
  if (DownloadFolder.empty()) return;
  const std::string name = DownloadFileName(StartTimes[static_cast<std::size_t>(row)]);
  std::FILE* f = std::fopen(name.c_str(), "wb");
  if (f == nullptr) return;
  // The header is written before the file is published in downloadFile_, because OnData may append
  // as soon as it sees the pointer and the header has to come first.
  if (std::fwrite(StreamHeader.data(), 1, StreamHeader.size(), f) != StreamHeader.size()) {
    std::fclose(f);
    return;
  }
  std::lock_guard lk(fileLock_);
  // A file still open from before is closed under the same lock that guards OnData's writes.
  if (downloadFile_ != nullptr) std::fclose(downloadFile_);
  downloadFile_ = f;
  downloadPath_ = name;
}

// Clearing the pointer under the lock keeps OnData from writing to a closed file; with no file
// open, only the path is cleared.
void TfrmRemotePlay::CloseDownloadFile() {
  std::lock_guard lk(fileLock_);
  if (downloadFile_ != nullptr) std::fclose(downloadFile_);
  downloadFile_ = nullptr;
  downloadPath_.clear();
}
