/*
 * Builds the local settings page from one table, loads and saves its values, rebuilds the video
 * and picture indexes, and exports or imports the configuration as a backup archive. LocalSettings
 * drives the constructor, LoadSettings and btnOKClick alike: a row yields a control stored in
 * controls_ under its key, and the control's type decides how the value is read and written. Long
 * jobs run through RunHeld, which locks the page meanwhile. An import is unpacked and checked,
 * then staged in the temp folder for the next start; export and import both depend on
 * ConfigFileList, which tsCfgMgrShow fills when the config page opens.
 */
#include "setup/unLocalCfg.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFileDialog>
#include <QGridLayout>
#include <QGroupBox>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScreen>
#include <QSpinBox>
#include <QStackedWidget>
#include <QFileInfo>
#include <QVBoxLayout>
#include <filesystem>

#include "compat/datetime.h"
#include "compat/debuglog.h"
#include "compat/inifile.h"
#include "compat/paths.h"
#include "compat/xml.h"
#include "components/QyFonts.h"
#include "core/Language.h"
#include "core/LogCore.h"
#include "core/MailCore.h"
#include "core/MessageHelpers.h"
#include "core/ParamStore.h"
#include "core/RecordCore_c.h"
#include "core/IndexMgr.h"
#include "core/FileIndexCore.h"
#include "core/SkinData.h"
#include "core/UserRole.h"
#include "core/Utilities.h"
#include "core/WaitForm.h"
#include "setup/ConfigStage.h"
#include "setup/ZavZip.h"

namespace fs = std::filesystem;

namespace {

using K = TSettingKind;

// The page numbers serve both as index into the constructor's page arrays and as position in
// pgcLocal, so they must stay 0 to 3 without gaps.
constexpr int kPageBasic = 0;
constexpr int kPageAdvanced = 1;
constexpr int kPageConfig = 2;
constexpr int kPagePeripheral = 3;
// Read as an XML document despite its extension: the FILENAME attributes of the root's children
// name the files and folders of a backup.
constexpr const char* kListFile = "QZConfig.dll";
constexpr const char* kStageList = "Stage.ini";
// Room an import leaves free on the disk of the program folder.
constexpr std::int64_t kFreeSpaceMargin = 64LL << 20;

QString T(const std::string& s) { return QString::fromStdString(Translate(s)); }
QString Q(const std::string& s) { return QString::fromStdString(s); }

// Replaces the first occurrence only, and returns the text unchanged when the token is missing, so
// a translation without "%d" is shown without the number.
std::string Fill(std::string text, const std::string& token, const std::string& value) {
  const std::size_t at = text.find(token);
  if (at != std::string::npos) text.replace(at, token.size(), value);
  return text;
}

// Removes the folder with everything below it (links, not what they point at).
void DeleteFolderTree(const std::string& folder) {
  // With the error code nothing is thrown, and a folder that does not exist is no error; callers
  // go on whether or not all of it could be removed.
  std::error_code ec;
  fs::remove_all(folder, ec);
}

}  // namespace

// A row holds key, kind, the value used when nothing is stored, caption, page, whether it is
// shown, and the range of a spin box. Row order is the order on the page and the order of writing.
// A setting that is not shown still gets a hidden control, so its value passes through load and
// save like the others. A new K::Index row also needs its entries in MakeControl, since a list
// without entries has no valid position.
const std::vector<TSettingDef>& LocalSettings() {
  // Built at the first call and kept for the whole run, so pointers and references to rows stay
  // valid.
  static const std::vector<TSettingDef> kSettings = {
      {"SaveSoftState", K::Bool, 1, "Remain preview state", kPageBasic, true},
      {"AutoRun", K::Bool, 0, "To start with the system", kPageBasic, true},
      {"CheckExit", K::Bool, 0, "Exit to verify identity", kPageBasic, true},
      {"AutoLogin", K::Flag, 0, "Auto Login System", kPageBasic, true},
      {"VideoBack", K::Bool, 1, "Display image fill background", kPageBasic, true},
      {"OneApp", K::Registry, 1, "Running only one instance", kPageBasic, true},
      {"MinToTray", K::Flag, 0, "Minimize to system tray", kPageBasic, true},
      {"DXMode", K::Index, 0, "Decode Mode:", kPageBasic, true},
      {"Language", K::Index, 2, "Type:", kPageBasic, true},
      {"RebuildNextTime", K::Bool, 0, "Rebulid Index in the next startup", kPageBasic, true},
      {"CanSetTime", K::Bool, 0, "接受服务器的校时", kPageBasic, false},
      {"SaveDevice", K::Bool, 0, "保留离线设备的信息", kPageBasic, false},
      {"CaptureImagePreview", K::Bool, 1, "抓图时预览图片，停留        秒", kPageBasic, false},
      {"CapturePreviewDelay", K::Spin, 3, "", kPageBasic, false, 3, 30},
      {"CaptureFileLen", K::Spin, 10, "", kPageBasic, false, 3, 60},
      {"Quality", K::Index, 0, "", kPageBasic, false},
      {"SpeedSplitter", K::Spin, 64, "", kPageBasic, false, 1, 81},
      {"CheckMouse", K::Bool, 0, "当鼠标键盘无动作         分钟后，锁定界面", kPageBasic, false},
      {"MouseLeave", K::Spin, 5, "", kPageBasic, false, 0, 999},
      {"TipFlexDevice", K::Bool, 1, "当设备超出树的显示时提示", kPageBasic, false},
      {"ShowClock", K::Bool, 0, "在时间上显示时钟窗口", kPageBasic, false},
      {"LockSystem", K::Bool, 0, "Shielding Windows operation", kPageBasic, false},
      {"UseHardDec", K::Bool, 0, "采用硬件解码图像 (*)", kPageBasic, false},
      {"DevHint", K::Bool, 1, "显示设备弹出信息", kPageBasic, false},
      {"UseBigChan", K::Bool, 0, "开启33路以上实时监看 (*)", kPageBasic, false},
      {"VideoSize", K::Bool, 0, "图像放大后限显示D1尺寸", kPageBasic, false},
      {"ChangeBit", K::Bool, 1, "Switch to main stream when Zoom In", kPageBasic, false},
      {"Monitor", K::Index, 0, "", kPageBasic, false},
      {"SyncTimeInterval", K::Spin, 0, "Automatic synchronization time", kPageBasic, false, 0, 24},
      {"SKINUI", K::Index, 0, "", kPageBasic, false},
      {"KBPort", K::Index, 0, "", kPagePeripheral, false},
      {"AlarmRecType", K::Zero, 0, "", kPageBasic, false},
      {"FTPServer", K::Text, 0, "FTP Server Address:", kPageAdvanced, false},
      {"FTPPort", K::Spin, 21, "FTP Host Port:", kPageAdvanced, false, 0, 65535},
      {"FTPUser", K::Text, 0, "FTP User Name:", kPageAdvanced, false},
      {"FTPPassWord", K::Secret, 0, "FTP Password:", kPageAdvanced, false},
      {"MailAddr", K::Text, 0, "EMail Address:", kPageAdvanced, false},
      {"MailPort", K::Spin, 25, "EMail Port:", kPageAdvanced, false, 0, 65535},
      {"MailUser", K::Text, 0, "EMail User Name:", kPageAdvanced, false},
      {"MailPassword", K::Secret, 0, "EMail Password:", kPageAdvanced, false},
      {"MailSendUser", K::Text, 0, "Sender name:", kPageAdvanced, false},
      {"MailSendAddr", K::Text, 0, "Sender Address:", kPageAdvanced, false},
      {"MailRecvUser", K::Text, 0, "Receiver Name:", kPageAdvanced, false},
      {"MailRecvAddr", K::Text, 0, "Receiver Address:", kPageAdvanced, false},
  };
  return kSettings;
}

// Default resets only the keys named here; FTP and mail settings, for example, keep their values.
// A key must be spelled as in LocalSettings, because btnDefaultClick finds both the control and
// the kind of storage by it.
const std::vector<std::pair<const char*, int>>& DefaultSettings() {
  static const std::vector<std::pair<const char*, int>> kDefaults = {
      {"SaveSoftState", 1}, {"AutoRun", 0},    {"CheckExit", 0},  {"Quality", 0},          {"CheckMouse", 0},
      {"MouseLeave", 5},    {"LockSystem", 0}, {"VideoBack", 1},  {"UseBigChan", 0},       {"ChangeBit", 1},
      {"MinToTray", 0},     {"OneApp", 1},     {"SyncTimeInterval", 0}, {"SpeedSplitter", 1},
  };
  return kDefaults;
}

// The order matters: first the controls, then the connections, then LoadSettings, so the handlers
// already run for loaded values. The first page is selected last, when everything OnSelectPage
// touches exists.
TfrmLocalCfg::TfrmLocalCfg(QWidget* parent) : QWidget(parent) {
  QFont face = QyFont(QString::fromUtf8("宋体"), 9);
  // A pixel size replaces the point size of 9 given above.
  face.setPixelSize(12);
  setFont(face);
  auto* outer = new QVBoxLayout(this);
  auto* header = new QLabel(QStringLiteral("Set local individual parameters, including basic parameters, interface, "
                                           "language etc.."),
                            this);
  header->setStyleSheet(QStringLiteral("padding: 8px; font-weight: bold;"));
  outer->addWidget(header);
  auto* body = new QHBoxLayout;
  auto* bar = new QVBoxLayout;
  btnPage1 = new QPushButton(QStringLiteral("Param Setup"), this);
  btnPage3 = new QPushButton(QStringLiteral("Config Manager"), this);
  for (auto [button, page] : {std::pair{btnPage1, kPageBasic}, std::pair{btnPage3, kPageConfig}}) {
    button->setCheckable(true);
    button->setMinimumSize(120, 28);
    bar->addWidget(button);
    pageButtons_.push_back(button);
    // The page number is copied into a capture of its own, since the structured binding lives only
    // for this pass of the loop.
    connect(button, &QPushButton::clicked, this, [this, page = page] { OnSelectPage(page); });
  }
  bar->addStretch();
  body->addLayout(bar);
  pgcLocal = new QStackedWidget(this);
  body->addWidget(pgcLocal, 1);
  outer->addLayout(body, 1);

  // The pages and the settings' controls.
  QWidget* pages[4];
  QGridLayout* grids[4];
  // Next free grid row of each page; the test buttons and the keyboard model below continue the
  // count after the table's settings.
  int rows[4] = {};
  for (int i = 0; i < 4; ++i) {
    pages[i] = new QWidget(pgcLocal);
    auto* column = new QVBoxLayout(pages[i]);
    grids[i] = new QGridLayout;
    column->addLayout(grids[i]);
    // The config page gets its stretch only after its group boxes, which are appended to this same
    // layout further down; a stretch here would push them to the bottom.
    if (i != kPageConfig) column->addStretch();
    pgcLocal->addWidget(pages[i]);
  }
  for (const TSettingDef& def : LocalSettings()) {
    QWidget* control = MakeControl(def, pages[def.Page]);
    // A K::Zero setting has no control; it takes no grid row and gets no entry in controls_.
    if (control == nullptr) continue;
    controls_[def.Key] = control;
    QGridLayout* grid = grids[def.Page];
    const int row = rows[def.Page]++;
    // A check box carries its caption itself and spans both columns; the other kinds get a label
    // in the first column.
    if (qobject_cast<QCheckBox*>(control)) {
      grid->addWidget(control, row, 0, 1, 2);
    } else {
      auto* label = new QLabel(QString::fromUtf8(def.Caption), pages[def.Page]);
      grid->addWidget(label, row, 0);
      grid->addWidget(control, row, 1);
      label->setVisible(def.Shown);
    }
    control->setVisible(def.Shown);
  }
  grids[kPageBasic]->setColumnStretch(2, 1);
  // Advanced: the test mail.
  btnTestMail = new QPushButton(QStringLiteral("Test"), pages[kPageAdvanced]);
  grids[kPageAdvanced]->addWidget(btnTestMail, rows[kPageAdvanced]++, 1);
  // Peripheral: the keyboard model and its test.
  auto* model = new QComboBox(pages[kPagePeripheral]);
  model->addItems({QStringLiteral("KPX400"), QStringLiteral("KPX220P")});
  model->setCurrentIndex(0);
  grids[kPagePeripheral]->addWidget(model, rows[kPagePeripheral]++, 1);
  btnKBTest = new QPushButton(QString::fromUtf8("通讯测试"), pages[kPagePeripheral]);
  grids[kPagePeripheral]->addWidget(btnKBTest, rows[kPagePeripheral]++, 1);
  // KBPort is a K::Index row of the table, so the cast holds, but only after the loop above has
  // made its control.
  cmbMKBPort = static_cast<QComboBox*>(Control("KBPort"));

  // Config Manager.
  auto* cfg = pages[kPageConfig]->layout();
  auto* indexes = new QGroupBox(QStringLiteral("Index"), pages[kPageConfig]);
  auto* indexRow = new QHBoxLayout(indexes);
  btnReFileIndex = new QPushButton(QStringLiteral("Rebulid Video Index"), indexes);
  btnRePicIndex = new QPushButton(QStringLiteral("Rebulid Picture Index"), indexes);
  indexRow->addWidget(btnReFileIndex);
  indexRow->addWidget(btnRePicIndex);
  indexRow->addStretch();
  cfg->addWidget(indexes);
  auto* imports = new QGroupBox(QStringLiteral("Import"), pages[kPageConfig]);
  auto* importGrid = new QGridLayout(imports);
  edImport = new QLineEdit(imports);
  edImport->setReadOnly(true);
  btnImSel = new QPushButton(QStringLiteral("..."), imports);
  btnImport = new QPushButton(QStringLiteral("Import"), imports);
  lbImportTip = new QLabel(imports);
  importGrid->addWidget(edImport, 0, 0);
  importGrid->addWidget(btnImSel, 0, 1);
  importGrid->addWidget(btnImport, 0, 2);
  importGrid->addWidget(lbImportTip, 1, 0, 1, 3);
  cfg->addWidget(imports);
  auto* exports = new QGroupBox(QStringLiteral("Export"), pages[kPageConfig]);
  auto* exportGrid = new QGridLayout(exports);
  edExport = new QLineEdit(exports);
  edExport->setReadOnly(true);
  btnExSel = new QPushButton(QStringLiteral("..."), exports);
  btnExport = new QPushButton(QStringLiteral("Export"), exports);
  exportGrid->addWidget(edExport, 0, 0);
  exportGrid->addWidget(btnExSel, 0, 1);
  exportGrid->addWidget(btnExport, 0, 2);
  cfg->addWidget(exports);
  // The cast holds because the loop above gave each page a QVBoxLayout; QLayout itself has no
  // addStretch.
  static_cast<QVBoxLayout*>(cfg)->addStretch();

  auto* bottom = new QHBoxLayout;
  bottom->addWidget(new QLabel(QStringLiteral("With * parameters modifications need to restart the software is not "
                                              "effective"),
                               this));
  bottom->addStretch();
  btnDefault = new QPushButton(QStringLiteral("Default"), this);
  btnOK = new QPushButton(QStringLiteral("Save"), this);
  bottom->addWidget(btnDefault);
  bottom->addWidget(btnOK);
  outer->addLayout(bottom);

  connect(btnOK, &QPushButton::clicked, this, [this] { btnOKClick(); });
  connect(btnDefault, &QPushButton::clicked, this, [this] { btnDefaultClick(); });
  connect(btnReFileIndex, &QPushButton::clicked, this, [this] { btnReFileIndexClick(); });
  connect(btnRePicIndex, &QPushButton::clicked, this, [this] { btnRePicIndexClick(); });
  connect(btnImSel, &QPushButton::clicked, this, [this] { btnImSelClick(); });
  connect(btnImport, &QPushButton::clicked, this, [this] { btnImportClick(); });
  connect(btnExSel, &QPushButton::clicked, this, [this] { btnExSelClick(); });
  connect(btnExport, &QPushButton::clicked, this, [this] { btnExportClick(); });
  connect(btnTestMail, &QPushButton::clicked, this, [this] { btnTestMailClick(); });
  // Connected before any page is selected, so ConfigFileList is loaded whenever the config page
  // comes to the front, by whatever path.
  connect(pgcLocal, &QStackedWidget::currentChanged, this, [this](int page) {
    if (page == kPageConfig) tsCfgMgrShow();
  });
  auto* autoLogin = static_cast<QCheckBox*>(Control("AutoLogin"));
  // Auto login can be cleared here, not set.
  connect(autoLogin, &QCheckBox::clicked, this, [autoLogin] { autoLogin->setEnabled(autoLogin->isChecked()); });
  auto* checkMouse = static_cast<QCheckBox*>(Control("CheckMouse"));
  connect(checkMouse, &QCheckBox::toggled, this, [this](bool on) { Control("MouseLeave")->setEnabled(on); });
  auto* capture = static_cast<QCheckBox*>(Control("CaptureImagePreview"));
  connect(capture, &QCheckBox::toggled, this, [this](bool on) { Control("CapturePreviewDelay")->setEnabled(on); });
  // Entry 0 of the port list is "None", so the test is offered only once a COM port is chosen.
  connect(cmbMKBPort, &QComboBox::currentIndexChanged, this, [this](int i) { btnKBTest->setEnabled(i > 0); });
  btnKBTest->setEnabled(false);
  // Only btnImSelClick turns this on, after the chosen backup has passed its check.
  btnImport->setEnabled(false);

  // FormCreate.
  LoadSettings();
  TranslateControl(this);
  for (QPushButton* b : pageButtons_) b->setText(T(b->text().toStdString()));
  OnSelectPage(kPageBasic);
}

TfrmLocalCfg::~TfrmLocalCfg() = default;

// The type of control chosen here is what LoadSettings and btnOKClick later recognise by cast. A
// new type therefore needs a branch in both, or its setting is neither loaded nor saved.
QWidget* TfrmLocalCfg::MakeControl(const TSettingDef& def, QWidget* page) {
  switch (def.Kind) {
    case K::Bool:
    case K::Flag:
    case K::Registry:
      return new QCheckBox(QString::fromUtf8(def.Caption), page);
    case K::Index: {
      auto* box = new QComboBox(page);
      const std::string key = def.Key;
      // The stored value of a K::Index setting is the position in its list, so a new entry belongs
      // at the end; reordering would change the meaning of values already saved.
      if (key == "DXMode") box->addItems({QStringLiteral("Direct 3D"), QStringLiteral("Direct Draw")});
      if (key == "Language")
        box->addItems({QStringLiteral("Simplified Chinese"), QStringLiteral("Traditional Chinese"),
                       QStringLiteral("English"), QStringLiteral("Italy"), QStringLiteral("Polski")});
      if (key == "Quality")
        box->addItems({QStringLiteral("High[Best]"), QStringLiteral("Middle"), QStringLiteral("Low[general]")});
      if (key == "SKINUI") box->addItem(QStringLiteral("Blue(Default)"));
      if (key == "KBPort") {
        // With "None" at position 0, the stored number equals the port number: 3 stands for COM3.
        box->addItem("[" + T("None") + "]");
        for (int i = 1; i <= 9; ++i) box->addItem(QStringLiteral("COM%1").arg(i));
      }
      if (key == "Monitor") {
        // At least one entry, even if no screen is reported, so that position 0 exists. The stored
        // value is the position and not the number shown: screen "2" is stored as 1.
        const int screens = std::max<int>(1, static_cast<int>(QGuiApplication::screens().size()));
        for (int i = 1; i <= screens; ++i) box->addItem(QString::number(i));
        box->setEnabled(screens > 1);
      }
      return box;
    }
    case K::Spin: {
      auto* spin = new QSpinBox(page);
      // QSpinBox clamps to this range, so a stored CaptureFileLen of 100 is shown as 60, and the
      // next save writes 60.
      spin->setRange(def.Min, def.Max);
      return spin;
    }
    case K::Text:
    case K::Secret: {
      auto* edit = new QLineEdit(page);
      // Hides the characters on screen only; text() still returns them as typed, which saving and
      // the test mail rely on.
      if (def.Kind == K::Secret) edit->setEchoMode(QLineEdit::Password);
      return edit;
    }
    // No control at all: btnOKClick writes 0 for such a key at each save, whatever was stored.
    case K::Zero:
      return nullptr;
  }
  return nullptr;
}

// Gives null for an unknown key and for a K::Zero setting. Many callers cast the result without a
// test, so renaming a key or changing its kind in LocalSettings means checking each Control call
// that names it.
QWidget* TfrmLocalCfg::Control(const std::string& key) const {
  const auto it = controls_.find(key);
  return it == controls_.end() ? nullptr : it->second;
}

// SpeedSplitter is left out because FormShow reads it at each show; the rest is read once, from
// the constructor.
void TfrmLocalCfg::LoadSettings() {
  for (const TSettingDef& def : LocalSettings()) {
    QWidget* control = Control(def.Key);
    if (control == nullptr || std::string(def.Key) == "SpeedSplitter") continue;
    if (auto* box = qobject_cast<QCheckBox*>(control)) {
      // The kind picks the storage: K::Registry goes through the registry functions, K::Flag is a
      // number of which only 1 ticks the box, and K::Bool uses the boolean functions. btnOKClick
      // writes by the same split.
      if (def.Kind == K::Registry) box->setChecked(RegReadBool(def.Key, def.Default != 0));
      else if (def.Kind == K::Flag) box->setChecked(ReadParamInt(def.Key, def.Default) == 1);
      else box->setChecked(ReadParamBool(def.Key, def.Default != 0));
    } else if (auto* list = qobject_cast<QComboBox*>(control)) {
      const int index = ReadParamInt(def.Key, def.Default);
      // A position the list does not have falls back to the first entry, as when a second screen
      // was stored in Monitor and only one is attached now.
      list->setCurrentIndex(index >= 0 && index < list->count() ? index : 0);
    } else if (auto* spin = qobject_cast<QSpinBox*>(control)) {
      spin->setValue(ReadParamInt(def.Key, def.Default));
    } else if (auto* edit = qobject_cast<QLineEdit*>(control)) {
      // Text settings start empty when nothing is stored; the table's default number is not used
      // for them.
      edit->setText(Q(ReadParamStr(def.Key, "")));
    }
  }
  auto* autoLogin = static_cast<QCheckBox*>(Control("AutoLogin"));
  // The same rule as after a click: a box loaded as unticked cannot be ticked here.
  autoLogin->setEnabled(autoLogin->isChecked());
  // The language is shown but cannot be changed on this page; the box is still loaded, and a save
  // writes it back.
  Control("Language")->setEnabled(false);
  // toggled is sent only when a state changes. A new box starts unticked, so loading an unticked
  // value sends nothing, and the dependent fields must be set here.
  Control("MouseLeave")->setEnabled(static_cast<QCheckBox*>(Control("CheckMouse"))->isChecked());
  Control("CapturePreviewDelay")->setEnabled(static_cast<QCheckBox*>(Control("CaptureImagePreview"))->isChecked());
}

void TfrmLocalCfg::showEvent(QShowEvent* e) {
  QWidget::showEvent(e);
  FormShow();
}

// Edits that were not saved survive hiding the page, since only the page choice and SpeedSplitter
// are set anew at a show.
void TfrmLocalCfg::FormShow() {
  OnSelectPage(kPageBasic);
  static_cast<QSpinBox*>(Control("SpeedSplitter"))->setValue(ReadParamInt("SpeedSplitter", 64));
}

// The pair acts like radio buttons. A click on a checkable button flips its own state, so both are
// cleared and the right one is set again; otherwise a click on the current page's button would
// leave neither marked. Every key Default resets is on the basic page, so the button shows only
// there.
void TfrmLocalCfg::OnSelectPage(int page) {
  for (QPushButton* b : pageButtons_) b->setChecked(false);
  (page == kPageConfig ? btnPage3 : btnPage1)->setChecked(true);
  pgcLocal->setCurrentIndex(page);
  btnDefault->setVisible(page == kPageBasic);
}

// A Balloon callback takes the place of the real balloon, as Prompt does in Say for the message
// box.
void TfrmLocalCfg::Tell(const std::string& text, QWidget* control) {
  if (Balloon) Balloon(text, control);
  else ShowBalloonOn(text, control, 5000);
}

void TfrmLocalCfg::Say(const std::string& text) {
  if (Prompt) Prompt(text, 3);
  else ShowPromptBox(text, 3, 0, 0);
}

void TfrmLocalCfg::Log(const std::string& text) {
  // Without a log or a logged-in user the entry is dropped silently.
  if (OperationLog && User) OperationLog->AddOperationLog(6, text, User->NAME, 2);
}

void TfrmLocalCfg::btnOKClick() {
  // In the lines below the write stands left of "&& written" on purpose: the other way round, one
  // failed write would short-circuit all that follow. So every setting is tried, and one failure
  // is enough to report the save as failed.
  bool written = true;
  for (const TSettingDef& def : LocalSettings()) {
    QWidget* control = Control(def.Key);
    if (def.Kind == K::Zero) {
      written = WriteParamInt(def.Key, 0) && written;
    } else if (auto* box = qobject_cast<QCheckBox*>(control)) {
      if (def.Kind == K::Registry) written = RegWriteBool(def.Key, box->isChecked()) && written;
      else if (def.Kind == K::Flag) written = WriteParamInt(def.Key, box->isChecked() ? 1 : 0) && written;
      else written = WriteParamBool(def.Key, box->isChecked()) && written;
    } else if (auto* list = qobject_cast<QComboBox*>(control)) {
      written = WriteParamInt(def.Key, list->currentIndex()) && written;
    } else if (auto* spin = qobject_cast<QSpinBox*>(control)) {
      written = WriteParamInt(def.Key, spin->value()) && written;
    } else if (auto* edit = qobject_cast<QLineEdit*>(control)) {
      written = WriteParamStr(def.Key, edit->text().toStdString()) && written;
    }
  }
  // Keeps the program's current language position in step with the value just written.
  LanguageIndex = static_cast<QComboBox*>(Control("Language"))->currentIndex();
  // Called after a partly failed save too, since the other settings may have been written by then.
  if (OnSaved) OnSaved(this);
  Tell(Translate(written ? "Save Success" : "Save Failure!"), btnOK);
  Log(Translate("Parameter setting."));
  // The session starts the program exactly when the box is ticked.
  SetAutoRun("QZMSoft", compat::ProgramFolder() + compat::AppExeName(),
             static_cast<QCheckBox*>(Control("AutoRun"))->isChecked());
}

// Takes effect at once: each value goes both into its control and into storage, without waiting
// for Save.
void TfrmLocalCfg::btnDefaultClick() {
  for (const auto& [key, value] : DefaultSettings()) {
    QWidget* control = Control(key);
    if (auto* box = qobject_cast<QCheckBox*>(control)) box->setChecked(value != 0);
    else if (auto* list = qobject_cast<QComboBox*>(control)) list->setCurrentIndex(value);
    else if (auto* spin = qobject_cast<QSpinBox*>(control)) spin->setValue(value);
    // The row of LocalSettings tells where the value belongs, so that LoadSettings finds it by the
    // same route. OneApp goes to the registry, AutoRun is written as a boolean, and MinToTray, a
    // K::Flag, as a number.
    const TSettingDef* def = nullptr;
    for (const TSettingDef& d : LocalSettings())
      if (std::string(d.Key) == key) def = &d;
    if (def && def->Kind == K::Registry) RegWriteBool(key, value != 0);
    else if (def && def->Kind == K::Bool) WriteParamBool(key, value != 0);
    else WriteParamInt(key, value);
  }
  // CheckMouse has just been set to 0, and its minutes can be edited only while it is ticked.
  Control("MouseLeave")->setEnabled(false);
  // Selected, written by the next save.
  static_cast<QComboBox*>(Control("DXMode"))->setCurrentIndex(0);
}

// ---------------------------------------------------------------- indexes

void TfrmLocalCfg::btnReFileIndexClick() { RebuildIndex(false); }
void TfrmLocalCfg::btnRePicIndexClick() { RebuildIndex(true); }

void TfrmLocalCfg::RunHeld(const std::string& text, const std::function<void()>& work) {
  // One long job at a time, and nothing else of this page meanwhile: the
  // wait handles the window's events (a page left meanwhile is freed only
  // after the job's handler returned).
  busy_ = true;
  const std::vector<QWidget*> held = {btnReFileIndex, btnRePicIndex, btnImSel, btnImport, btnExSel, btnExport,
                                      btnOK, btnDefault, btnPage1, btnPage3};
  // Some of these may be disabled already, such as Import before a backup is chosen or a rebuild
  // button after its success. Each gets back the state it had, matched by position in held.
  std::vector<bool> was;
  for (QWidget* w : held) {
    was.push_back(w->isEnabled());
    w->setEnabled(false);
  }
  ShowWaitForm(true, pgcLocal, 1, 0);
  SetWaitText(std::string(), text);
  // The page is released by the plain statements that follow, so work has to return normally. It
  // also has to be finished when it returns, since its caller reads the results right after.
  work();
  ShowWaitForm(false, nullptr, 1, 0);
  busy_ = false;
  for (std::size_t i = 0; i < held.size(); ++i) held[i]->setEnabled(was[i]);
}

void TfrmLocalCfg::RebuildIndex(bool pictures) {
  // The wait keeps handling events, so a second request could come in while a job is running; it
  // is ignored.
  if (busy_) return;
  int rows = -1;
  RunHeld(Translate("Rebuliding..."), [&] {
    if (pictures) {
      // The snapshot index is let go while its file is replaced.
      if (SnapshotIndex) SnapshotIndex->SetActive(false);
      // The manager must know the picture index file and the picture mode before RebuildIndex; the
      // video branch below uses it with its initial settings.
      TIndexMgr manager;
      manager.IndexFile = compat::AppPath() + "piData.idx";
      manager.Pictures = true;
      rows = manager.RebuildIndex();
      if (SnapshotIndex) SnapshotIndex->SetActive(true);
    } else if (RecordCore) {
      // A running recorder rebuilds the video index it has open itself; a separate manager does it
      // only when there is no recorder.
      rows = RecordCore->RebuildOpenVideoIndex();
    } else {
      TIndexMgr manager;
      rows = manager.RebuildIndex();
    }
  });
  QPushButton* button = pictures ? btnRePicIndex : btnReFileIndex;
  // Negative means failure. Zero is a success without entries and is reported as a total of 0.
  if (rows < 0) {
    Say(Translate("Create a failure, because the index already exists!"));
  } else {
    // Must come after RunHeld, which would otherwise turn the button on again when it restores the
    // old states. After a success the button stays off with its new text, so each index is rebuilt
    // once per page.
    button->setEnabled(false);
    button->setText(T(pictures ? "Create Picture Index Suc" : "Create Video Index Suc"));
    Say(Fill(Translate("Total index number: %d"), "%d", std::to_string(rows)));
  }
  Log(Translate(pictures ? "Rebulid Picture Index" : "Rebulid Video Index") + ".");
}

// ---------------------------------------------------------------- backups

// What unpacking a backup found.
struct TBackupCheck {
  int Files = -1;         // files of the backup archive; below 1: not a backup
  bool TooLarge = false;  // it would unpack to more than it may
  double Date = 0;        // the export time of its Info.ini; 0: none
  std::string InfoFault;  // why its Info.ini was refused unread
  std::vector<TItemFault> Damaged;  // list entries it holds in a form that could not be unpacked
  std::vector<TItemFault> Unreadable;  // items that do not read as what they are
};

namespace {

// Unpacks the backup archive into zip and each listed item it holds into
// into/<entry>, a folder's archive unpacked too, all within budget bytes.
// An item the backup lacks is left out (the export found no such file).
TBackupCheck UnpackBackup(const std::string& archive, const std::vector<std::string>& list, const std::string& zip,
                          const std::string& into, std::int64_t budget) {
  TBackupCheck check;
  // Both folders are emptied first, so that leftovers of an earlier check cannot pass for items of
  // this archive.
  DeleteFolderTree(zip);
  DeleteFolderTree(into);
  // The same budget is passed by pointer to the folder archives below, so the limit holds for the
  // backup as a whole and not for each archive in it.
  const int n = zavzip::DecompressFile(archive, zip, &budget);
  check.TooLarge = n == zavzip::kTooLarge;
  if (n >= 1) {
    check.Files = n;
    const compat::TIniFile info(zip + "Info.ini");
    // A missing date reads as "0", which Verdict takes as a sign that this is no backup.
    TextToFloat(info.ReadString("PUBLIC", "Date", "0"), check.Date);
    // The import tells of its own files.
    if (info.Refused()) {
      compat::ForgetRefusedXmlFile(info.Path());
      check.InfoFault = info.Fault();
    }
    fs::create_directories(into);
    std::vector<std::string> unpacked;
    for (std::size_t i = 0; i < list.size() && !check.TooLarge; ++i) {
      const std::string& entry = list[i];
      // The name is tested before a path is built from it; the export applies the same test
      // through SafeListEntry.
      if (!zavzip::IsSafeEntryName(entry)) {
        check.Damaged.push_back({entry, "not a name in the data folder"});
        continue;
      }
      const bool folder = IsFolderEntry(entry);
      // A folder travels as an archive named after its position in the list: the entry at index 4
      // is "4.dir". Export and import must therefore work with the same list in the same order, or
      // a folder would be filled from another one's archive.
      const std::string packed = PathBelow(zip, folder ? std::to_string(i) + ".dir" : entry);
      std::error_code ec;
      // Looks at the item itself and does not follow a link, so a link is refused below as not a
      // regular file, whatever it points at.
      const fs::file_status st = fs::symlink_status(packed, ec);
      if (!fs::exists(st)) continue;
      std::string why;
      if (fs::is_directory(st)) {
        why = folder ? "a folder in place of the folder's archive " + std::to_string(i) + ".dir"
                     : "a folder, where a file is named";
      } else if (!fs::is_regular_file(st)) {
        why = "not a file";
      } else if (folder) {
        // Only a negative result is a fault of this item; 0 is accepted. Running over the budget
        // is no fault of the item either, but ends the loop and rejects the whole backup.
        const int m = zavzip::DecompressFile(packed, PathBelow(into, entry), &budget);
        check.TooLarge = m == zavzip::kTooLarge;
        if (m < 0 && !check.TooLarge) why = "the folder's archive " + std::to_string(i) + ".dir does not unpack";
      } else if (!MovePath(packed, PathBelow(into, entry))) {
        why = "cannot be unpacked";
      }
      if (!why.empty()) {
        compat::OutputDebugString("[QZM]Backup item " + entry + ": " + why);
        check.Damaged.push_back({entry, why});
        continue;
      }
      unpacked.push_back(entry);
    }
    // Read once the whole set is there: the users file is read with the
    // set's roles.
    for (const std::string& entry : check.TooLarge ? std::vector<std::string>() : unpacked)
      for (TItemFault& fault : CheckConfigItem(entry, PathBelow(into, entry))) {
        compat::OutputDebugString("[QZM]Backup item " + fault.Name + ": " + fault.Reason);
        check.Unreadable.push_back(std::move(fault));
      }
  }
  // Only the raw unpacked archive goes. The folder into stays behind even after a fault, and the
  // caller has to delete it or move it on.
  DeleteFolderTree(zip);
  return check;
}

// What the page says of a backup that cannot be imported; "" for a sound one.
std::string Verdict(const TBackupCheck& check) {
  // The first reason that applies is the one told, so the order of these tests decides the
  // message.
  if (check.TooLarge) return Translate("The configuration file is too large to import!");
  // Each item refused by its name, and why.
  auto why = [](const std::vector<TItemFault>& faults) {
    std::string lines;
    for (const TItemFault& fault : faults) lines += "\n" + fault.Name + ": " + fault.Reason;
    return lines;
  };
  // Has to come before the date test: a refused Info.ini may leave Date at 0, and the user would
  // then read "Bad configuration file!" in place of the actual reason.
  if (check.Files >= 1 && !check.InfoFault.empty())
    return Fill(Translate("Import failed: these configuration items cannot be loaded: %s"), "%s", "Info.ini") +
           why({{"Info.ini", check.InfoFault}});
  if (check.Files < 1 || check.Date == 0) return Translate("Bad configuration file!");
  if (!check.Damaged.empty())
    return Fill(Translate("Import failed: %d configuration items could not be read!"), "%d",
                std::to_string(check.Damaged.size())) +
           why(check.Damaged);
  if (!check.Unreadable.empty()) {
    std::string names;
    for (const TItemFault& fault : check.Unreadable) names += (names.empty() ? "" : ", ") + fault.Name;
    return Fill(Translate("Import failed: these configuration items cannot be loaded: %s"), "%s", names) +
           why(check.Unreadable);
  }
  return {};
}

}  // namespace

// The working folders share this root, which lets the import move a checked set by a single
// rename. The paths end in a slash, so file names can be appended directly.
std::string TfrmLocalCfg::TempFolder() { return compat::AppPath() + "temp/"; }
std::string TfrmLocalCfg::ZipFolder() { return TempFolder() + "zip/"; }
std::string TfrmLocalCfg::IncomingFolder() { return TempFolder() + "incoming/"; }
std::string TfrmLocalCfg::StageFolder() { return TempFolder() + "staged/"; }

std::int64_t TfrmLocalCfg::UnpackLimit() {
  std::error_code ec;
  const fs::space_info space = fs::space(TempFolder(), ec);
  // If the free space cannot be read, as when the temp folder does not exist yet, the limit is 0
  // bytes. tsCfgMgrShow creates the folder before an import can be chosen.
  if (ec) return 0;
  // With 100 MiB free this leaves 36 MiB; with less than 64 MiB free it goes negative, and the
  // line below makes it 0. UnpackCap is the upper bound on a disk with plenty of room.
  const auto room = static_cast<std::int64_t>(space.available) - kFreeSpaceMargin;
  return std::max<std::int64_t>(0, std::min(UnpackCap, room));
}

// The list is read once and kept; while it is empty, each opening of the page tries again.
void TfrmLocalCfg::tsCfgMgrShow() {
  if (ConfigFileList.empty()) {
    const std::string list = compat::ShippedPath(kListFile);
    if (compat::FileExists(list)) {
      pugi::xml_document doc;
      compat::LoadXmlFile(doc, list);
      for (pugi::xml_node child : doc.document_element().children()) {
        if (child.type() != pugi::node_element) continue;
        // An element without the attribute still adds an empty entry, so the entries after it keep
        // the positions that name the folder archives.
        ConfigFileList.push_back(compat::AttrStr(child, "FILENAME", ""));
      }
    }
    lbImportTip->clear();
  }
  // Done at each opening, since both the export's intermediate files and the unpacking need the
  // folder.
  compat::ForceDirectories(TempFolder());
}

bool TfrmLocalCfg::SafeListEntry(const std::string& entry) const { return zavzip::IsSafeEntryName(entry); }

void TfrmLocalCfg::btnExSelClick() {
  // The callback stands in for the system dialog; true asks for a file to save, false for one to
  // open.
  const QString file = FileDialog ? FileDialog(this, true)
                                  : QFileDialog::getSaveFileName(this, QString(), QString(),
                                                                 QStringLiteral("Config Files (*.qzip *.bak)"));
  if (file.isEmpty()) return;
  // Only a name without any suffix gets one: "site" becomes "site.bak", while "site.qzip" stays as
  // it is.
  edExport->setText(QFileInfo(file).suffix().isEmpty() ? file + ".bak" : file);
}

void TfrmLocalCfg::btnExportClick() {
  const std::string target = edExport->text().trimmed().toStdString();
  if (target.empty()) return;
  std::vector<zavzip::TEntry> files;
  // Set when a listed item cannot be taken; a single one is enough for the export to be reported
  // as failed.
  bool refused = false;
  for (std::size_t i = 0; i < ConfigFileList.size(); ++i) {
    const std::string& entry = ConfigFileList[i];
    if (!SafeListEntry(entry)) {
      refused = true;
      continue;
    }
    const std::string path = compat::LocalPath(entry);
    if (IsFolderEntry(entry)) {
      const std::string archive = TempFolder() + std::to_string(i) + ".dir";
      // The folder is packed into a file of its own first and enters the backup under its position
      // number, which is where UnpackBackup looks for it.
      if (!zavzip::CompressDir(path, archive)) {
        refused = true;
        continue;
      }
      files.push_back({archive, std::to_string(i) + ".dir"});
    } else if (compat::FileExists(path)) {
      // A listed file that does not exist is left out without counting as a failure; UnpackBackup
      // likewise passes over an item it does not find.
      files.push_back({path, entry});
    }
  }
  if (!ConfigFileList.empty()) {
    compat::TIniFile info(TempFolder() + "Info.ini");
    // The import accepts an archive only with this date, and shows it as the time of the backup.
    info.WriteString("PUBLIC", "Date", FloatToText(Now()));
    info.WriteInteger("PUBLIC", "Count", static_cast<int>(ConfigFileList.size()));
    // Has to reach the disk before CompressFile, which is given only its path.
    info.UpdateFile();
    files.push_back({TempFolder() + "Info.ini", "Info.ini"});
  }
  const int n = zavzip::CompressFile(files, target);
  // The intermediate archives can go only now that CompressFile has read them. The loop runs over
  // all positions, including those of plain files, which have no such archive.
  for (std::size_t i = 0; i < ConfigFileList.size(); ++i) compat::DeleteFile(TempFolder() + std::to_string(i) + ".dir");
  compat::DeleteFile(TempFolder() + "Info.ini");
  if (n > 0 && !refused) {
    // Info.ini is in the archive too but is no item of the user's: 13 files packed are told as 12
    // items.
    Say(Fill(Translate("Successfully exported %d configuration item!"), "%d", std::to_string(n - 1)));
  } else {
    Say(Translate("Export failure!"));
  }
}

void TfrmLocalCfg::CheckBackup(const std::string& archive, TBackupCheck& check) {
  // The worker gets its own copy of the list and a limit worked out beforehand, because the page's
  // events keep running while it unpacks.
  const std::vector<std::string> list = ConfigFileList;
  const std::int64_t budget = UnpackLimit();
  // Unpacked on a worker; the page and the window wait behind the busy
  // window with their events flowing.
  RunHeld(Translate("Unpacking..."), [&] {
    // The worker writes into check, which is read only after RunAndWait has returned, so no lock
    // is needed. The unpacked set is left in IncomingFolder for the caller.
    TExecThread::RunAndWait([&] {
      if (WhileUnpacking) WhileUnpacking();
      check = UnpackBackup(archive, list, ZipFolder(), IncomingFolder(), budget);
    });
  });
}

void TfrmLocalCfg::btnImSelClick() {
  const QString file = FileDialog ? FileDialog(this, false)
                                  : QFileDialog::getOpenFileName(this, QString(), QString(),
                                                                 QStringLiteral("Config Files (*.qzip *.bak)"));
  if (file.isEmpty()) return;
  edImport->setText(file);
  TBackupCheck check;
  CheckBackup(file.toStdString(), check);
  // Choosing a file only previews it: the unpacked set is thrown away, and btnImportClick unpacks
  // the backup again.
  DeleteFolderTree(IncomingFolder());
  const std::string verdict = Verdict(check);
  if (verdict.empty()) {
    lbImportTip->setText(Q(Fill(Fill(Translate("Backup time: %s, there are a total of %d configuration item!"), "%s",
                                     FormatDateTime("yyyy-mm-dd hh:nn", check.Date)),
                                "%d", std::to_string(check.Files - 1))));
  } else {
    lbImportTip->setText(Q(verdict));
  }
  // Must follow CheckBackup, since RunHeld ends by restoring the state the button had before.
  btnImport->setEnabled(verdict.empty());
}

void TfrmLocalCfg::btnImportClick() {
  const std::string source = edImport->text().trimmed().toStdString();
  if (source.empty()) return;
  // Files the last start set aside still wait to go back: that start's set
  // goes first.
  if (compat::FileExists(StagedJournalPath())) {
    const std::string held =
        Translate("The configuration imported last is not in place yet, please restart the software!");
    lbImportTip->setText(Q(held));
    Say(held);
    return;
  }
  TBackupCheck check;
  // Checked afresh, as the file may have changed since it was chosen. A backup refused here leaves
  // a set staged earlier untouched, because that one is deleted only further down.
  CheckBackup(source, check);
  const std::string verdict = Verdict(check);
  if (!verdict.empty()) {
    DeleteFolderTree(IncomingFolder());
    lbImportTip->setText(Q(verdict));
    Say(verdict);
    return;
  }
  // Staged whole, applied at the next start; the list is written last, so
  // that only a whole staged set has one.
  const std::string listPath = TempFolder() + kStageList;
  // The list goes before the folder, the reverse of the order of writing, so an interruption
  // between the two cannot leave a list that names a half-deleted set.
  compat::DeleteFile(listPath);
  DeleteFolderTree(StageFolder());
  // Opened after the old list was deleted, so no entries of an earlier import are carried over.
  // The keys are the list positions.
  compat::TIniFile stage(listPath);
  for (std::size_t i = 0; i < ConfigFileList.size(); ++i)
    stage.WriteString("FILES", std::to_string(i), ConfigFileList[i]);
  std::error_code ec;
  // parent_path only strips the trailing slash here, giving the folder itself. The rename moves
  // the whole set in one step rather than file by file.
  fs::rename(fs::path(IncomingFolder()).parent_path(), fs::path(StageFolder()).parent_path(), ec);
  // The list is written only if the rename succeeded, because || stops at the first failure.
  // Either failure takes back both the list and the files.
  if (ec || !stage.UpdateFile()) {
    compat::DeleteFile(listPath);
    DeleteFolderTree(IncomingFolder());
    DeleteFolderTree(StageFolder());
    Say(Fill(Translate("Import failed: %d configuration items could not be read!"), "%d",
             std::to_string(ConfigFileList.size())));
    return;
  }
  Say(Translate("The data have been successfully imported, please restart the software!"));
}

void TfrmLocalCfg::btnTestMailClick() {
  // Takes what the fields show now and not what is stored, so settings can be tried before they
  // are saved.
  TMailServerInfo server;
  server.Host = static_cast<QLineEdit*>(Control("MailAddr"))->text().toStdString();
  server.Port = static_cast<QSpinBox*>(Control("MailPort"))->value();
  server.User = static_cast<QLineEdit*>(Control("MailUser"))->text().toStdString();
  server.Password = static_cast<QLineEdit*>(Control("MailPassword"))->text().toStdString();
  // Without a user name there is no log-in, as the alarm mail sends: a
  // server without TLS then takes the message too.
  server.Auth = server.User.empty() ? 0 : 1;
  server.CAFile = MailCAFile;
  // Stays off until the result has been told, so one test mail is sent at a time.
  btnTestMail->setEnabled(false);
  std::string error;
  // The receiver's name names the receiver and is the subject; without a
  // content type the body goes as text/plain in UTF-8, as a translated
  // text needs.
  const std::string name = static_cast<QLineEdit*>(Control("MailRecvUser"))->text().toStdString();
  const std::string to = name + " <" + static_cast<QLineEdit*>(Control("MailRecvAddr"))->text().toStdString() + ">";
  // The sender is the user who logs in, else the sender's address.
  std::string from = server.User;
  if (from.empty()) {
    const std::string senderName = static_cast<QLineEdit*>(Control("MailSendUser"))->text().toStdString();
    const std::string senderAddress = static_cast<QLineEdit*>(Control("MailSendAddr"))->text().toStdString();
    // The form "name <address>" needs both parts; without a sender name or without an address, the
    // address field is used alone as it is.
    from = senderName.empty() || senderAddress.empty() ? senderAddress : senderName + " <" + senderAddress + ">";
  }
  const int result = SendMail(server, {Translate("This is the information from the QZM!")}, from, to, name, "", "",
                              nullptr, error);
  // The log gets host, port and error text, but not the password.
  if (result != kMailSent)
    compat::OutputDebugString("Test mail through " + server.Host + ":" + std::to_string(server.Port) +
                              " failed: " + error);
  // The reason is appended on a line of its own, and only when sending failed and an error text
  // exists.
  Tell(Translate(result == kMailSent ? "Mail send success!" : "Mail send fail!") +
           (result == kMailSent || error.empty() ? std::string() : "\n" + error),
       btnTestMail);
  btnTestMail->setEnabled(true);
}
