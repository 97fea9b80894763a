#pragma once
// The setup hub's page "Param Setup": the program's local settings (the
// settings store, and the registry value "OneApp"), the rebuild of the video
// and picture indexes, and configuration backups.
//
// Every setting of the page is loaded at creation and written by "Save",
// whether its control is shown or not; "Default" writes its own list at once.
// "FTPPassWord" and "MailPassword" are kept protected by the settings store.
//
// A backup ("qzip") packs what the list file QZConfig.dll in the program
// folder names (paths in the data folder): its files, an archive "<i>.dir"
// of each listed folder (i its position), and Info.ini. An import unpacks the
// backup and every folder archive in it on a worker, within a bound on the
// bytes unpacked, reads every item of it as the program reads it, and
// stages the whole set in the temporary folder only when every item came out
// whole and reads; the staged files replace the program's at its next start
// (ApplyStagedConfig), before anything reads them, all of them or none: the
// running program never writes over what was imported.
#include <QWidget>
#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "setup/ConfigStage.h"

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QStackedWidget;
class TLogClass;
class TRecordCore;
struct TUser;
struct TBackupCheck;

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
  // The most an import unpacks, in bytes, the nested folder archives
  // included; less when the disk has less room to spare.
  static inline std::int64_t UnpackCap = std::int64_t(256) << 20;
  // The certificates the test mail trusts for the server's TLS certificate
  // ("" = the system's store); tests give their own authority.
  static inline std::string MailCAFile;
  // Called on the worker as it starts unpacking a backup (tests).
  static inline std::function<void()> WhileUnpacking;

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
  // True while a long job (an index rebuild, an unpack) holds the page.
  bool Busy() const { return busy_; }
  // The temporary folder; its folders for unpacking a backup, for the items
  // checked, and for the set staged for the next start.
  static std::string TempFolder();
  static std::string ZipFolder();
  static std::string IncomingFolder();
  static std::string StageFolder();
  // The bytes an import may unpack now.
  static std::int64_t UnpackLimit();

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
  // Runs work with the page's controls held and the busy window showing
  // text.
  void RunHeld(const std::string& text, const std::function<void()>& work);
  // Deactivates the open index, rebuilds it and activates it again.
  void RebuildIndex(bool pictures);
  // Unpacks the backup and each folder archive in it into the incoming
  // folder and tells what it found.
  void CheckBackup(const std::string& archive, TBackupCheck& check);
  bool SafeListEntry(const std::string& entry) const;

  std::map<std::string, QWidget*> controls_;
  std::vector<QPushButton*> pageButtons_;
  bool busy_ = false;
};
