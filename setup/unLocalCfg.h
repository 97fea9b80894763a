#pragma once
// The setup hub's page "Param Setup": the program's local settings.
#include <QWidget>
#include <functional>

class TfrmLocalCfg : public QWidget {
 public:
  explicit TfrmLocalCfg(QWidget* parent = nullptr);

  // The language item saved last; the hub reads it in the save callback.
  int LanguageIndex = 0;
  // Called after every save, with this page.
  std::function<void(TfrmLocalCfg* page)> OnSaved;
};
