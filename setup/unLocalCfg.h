#pragma once
// The setup hub's page "Param Setup": the program's local settings (the
// settings store, and the registry value "OneApp"), the rebuild of the video
// and picture indexes, and configuration backups.
//
// Every setting of the page is loaded at creation and written by "Save",
// whether its control is shown or not; "Default" writes its own list at once.
// "FTPPassWord" and "MailPassword" are kept protected by the settings store.
//
// A backup ("qzip") packs what the list file QZConfig.dll beside the program
// names: its files, an archive "<i>.dir" of each listed folder (i its
// position), and Info.ini. An import is checked and staged in the temporary
// folder, and the staged files replace the program's at its next start
// (ApplyStagedConfig), before anything reads them: the running program
// never writes over what was imported.
#include <QWidget>
#include <functional>
#include <map>
#include <string>
#include <vector>

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QStackedWidget;
class TLogClass;
class TRecordCore;
struct TUser;

// How a setting is kept and shown.
enum class TSettingKind { Bool, Flag, Index, Spin, Text, Secret, Registry, Zero };

struct TSettingDef {
  const char* Key;
  TSettingKind Kind;
  int Default;
  const char* Caption;  // check box or label caption
  int Page;             // page index of its control
  bool Shown;
  int Min = 0, Max = 0;  // spins
};

// Every setting of the page, in the order the page writes them.
const std::vector<TSettingDef>& LocalSettings();
// What "Default" writes: the key and its value (the registry's "OneApp" too).
const std::vector<std::pair<const char*, int>>& DefaultSettings();

class TfrmLocalCfg : public QWidget {
 public:
  // The timed prompt, the balloons and the file dialogs (save true: the
  // save dialog); tests answer them.
  static inline std::function<void(const std::string& text, int seconds)> Prompt;
  static inline std::function<void(const std::string& text, QWidget* control)> Balloon;
  static inline std::function<QString(QWidget* owner, bool save)> FileDialog;

  explicit TfrmLocalCfg(QWidget* parent = nullptr);
  ~TfrmLocalCfg() override;

  // The language item saved last; the hub reads it in the save callback.
  int LanguageIndex = 0;
  // Called after every save, with this page.
  std::function<void(TfrmLocalCfg* page)> OnSaved;
  // Where operation entries go, and whose they are; none writes none.
  TLogClass* OperationLog = nullptr;
  TUser* User = nullptr;
  // The running recording engine, whose open video index the rebuild takes
  // out of use and back; none rebuilds the index file alone.
  TRecordCore* RecordCore = nullptr;
  // Entries of QZConfig.dll, read at the first showing of the backup page.
  std::vector<std::string> ConfigFileList;

  void FormShow();
  void OnSelectPage(int page);
  void btnOKClick();
  void btnDefaultClick();
  void btnReFileIndexClick();
  void btnRePicIndexClick();
  void tsCfgMgrShow();
  void btnImSelClick();
  void btnImportClick();
  void btnExSelClick();
  void btnExportClick();
  void btnTestMailClick();

  // The control of a setting (nullptr for one without).
  QWidget* Control(const std::string& key) const;
  bool Rebuilding() const { return rebuilding_; }
  // The temporary folder and its unpacking folder.
  static std::string TempFolder();
  static std::string ZipFolder();
  static std::string StageFolder();

  QStackedWidget* pgcLocal;
  QPushButton* btnPage1;
  QPushButton* btnPage3;
  QPushButton* btnDefault;
  QPushButton* btnOK;
  QPushButton* btnReFileIndex;
  QPushButton* btnRePicIndex;
  QLineEdit* edImport;
  QPushButton* btnImSel;
  QPushButton* btnImport;
  QLabel* lbImportTip;
  QLineEdit* edExport;
  QPushButton* btnExSel;
  QPushButton* btnExport;
  QPushButton* btnTestMail;
  QPushButton* btnKBTest;
  QComboBox* cmbMKBPort;

 protected:
  void showEvent(QShowEvent* e) override;

 private:
  QWidget* MakeControl(const TSettingDef& def, QWidget* page);
  void LoadSettings();
  void Tell(const std::string& text, QWidget* control);
  void Say(const std::string& text);
  void Log(const std::string& text);
  // Deactivates the open index, rebuilds it and activates it again.
  void RebuildIndex(bool pictures);
  // Unpacks the archive into the emptied zip folder; the files unpacked, -1 when none.
  int Unpack(const std::string& archive);
  bool SafeListEntry(const std::string& entry) const;

  std::map<std::string, QWidget*> controls_;
  std::vector<QPushButton*> pageButtons_;
  bool rebuilding_ = false;
};

// Puts a configuration imported before this start in place: each staged
// file over the program's, each staged folder archive unpacked into its
// folder; then the staging goes. Answers the number of items that could not
// be put in place (their names in failed); 0 when nothing was staged.
int ApplyStagedConfig(std::vector<std::string>* failed = nullptr);
