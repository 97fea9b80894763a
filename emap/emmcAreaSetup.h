#pragma once
// Properties of an e-map text label: its name, size, font size and colours,
// applied to the label at once, and the map page it links to. Cancel puts
// the label back as it was.
#include <QDialog>
#include <QLabel>
#include <QPointer>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "core/EntryLength.h"

class QComboBox;
class QLineEdit;
class QPushButton;
class QSpinBox;
class QFrame;

class TfrmAreaSetup : public QDialog {
  Q_OBJECT
 public:
  // name: the label's stored name, which the label shows cut; pages: the
  // other map pages (map id, name); link: the label's current link.
  TfrmAreaSetup(QLabel* label, const std::string& name, int currentMapId, int link,
                const std::vector<std::pair<int, QString>>& pages, bool viewOnly, QWidget* parent = nullptr);

  QLineEdit* edtName;
  QSpinBox* seWidth;
  QSpinBox* seHeight;
  QSpinBox* seFontSize;
  QPushButton* spColor;
  QPushButton* shpBack;
  QComboBox* cmbSubArea;
  QPushButton* btnOK;
  QPushButton* btnNo;

  unsigned FontColor() const { return fontColor_; }
  unsigned BackColor() const { return backColor_; }
  int ChosenMap() const { return chosenMap_; }
  // The name as stored while the name box still shows it, else as typed.
  std::string Name() const { return stored_.Entry(edtName, false); }
  // Called when the label's size changed (the host moves its frame).
  std::function<void()> OnSizeChanged;
  // The parent map id of a page (-1 none), to ask before re-linking it.
  std::function<int(int mapId)> ParentOf;
  // Tests answer the colour dialog; by default the platform's dialog asks.
  std::function<bool(unsigned& colour)> PickColour;

 private:
  void Apply();
  void Restore();
  void ChooseColour(bool font);
  void Ok();
  // The map's label, which a reload of the map may free while the dialog
  // (or a box it opens) lets other windows work: each use finds it gone.
  QPointer<QLabel> label_;
  struct Copy {
    QString text;
    QRect bounds;
    QFont font;
    QString style;
  } copy_;
  TStoredEntries stored_;
  unsigned fontColor_ = 255;
  unsigned backColor_ = 0;
  int currentMapId_;
  int chosenMap_ = -1;
};
