#pragma once
// The About box: the product, its version, the company and web address, a
// text of notes and the copyright, under the header picture of the
// language; and the reader of its texts from About.ini beside the program.
#include <QDialog>
#include <QString>
#include <QStringList>
#include <functional>
#include <string>

class QLabel;
class QPlainTextEdit;
class QPushButton;
class QUrl;

// The five texts of About.ini (section "COMMON").
struct TAboutInfo {
  std::string Product;
  std::string Version;
  std::string Http;
  std::string Company;
  std::string Memo;
};

// The texts of the program folder's About.ini; each missing key (or a
// missing file) gives the default of the same name.
TAboutInfo ReadAboutInfo(const TAboutInfo& defaults);

// The header picture of a language in the skin folder: "title" (Simplified
// Chinese), "title_en" (English), "title_Ita" (Italian), and the English one
// for every other language or a missing file; "" when there is none.
std::string AboutTitleFile(const std::string& skinPath, int language);

// The web address the box opens for a text: http or https only, with
// "http://" put before an address that names no scheme; an empty (invalid)
// address for anything else.
QUrl AboutWebAddress(const QString& text);

// Calls onClick for each left click on widget (a picture or a label that
// acts as a button).
void OnLeftClick(QWidget* widget, std::function<void()> onClick);

class TfrmAbout : public QDialog {
 public:
  TfrmAbout(const std::string& skinPath, int language, QWidget* parent = nullptr);

  void FormCreate();
  void FormShow();
  void lbHttpClick();

  void SetHttp(const QString& text);
  void SetCompany(const QString& text);
  void SetCopyright(const QString& text);
  // The memo's lines.
  QStringList Lines() const;
  void SetLines(const QStringList& lines);

  QLabel* imgTitle;
  QLabel* imgFlag;
  QLabel* lbProduction;
  QLabel* lbVersion;
  QLabel* lbCompany;
  QLabel* lbHttp;
  QPlainTextEdit* mmo1;
  QLabel* lbCopyright;
  QPushButton* btnOK;

 protected:
  void showEvent(QShowEvent* e) override;

 private:
  std::string skinPath_;
  int language_;
  QRect memoBounds_;  // as designed, before FormShow enlarges it
};
