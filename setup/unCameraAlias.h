#pragma once
// The camera-alias drop-down of the device dialog: the device's cameras in a
// list whose captions the operator edits in place ("Modify" or a double
// click), a button that takes the names from the device ("Sync Name"), and
// OK, which hands the edited captions back through its callback.
#include <QString>
#include <QStringList>
#include <functional>

#include "live/DropDownForm.h"

class QPushButton;
class QTableWidget;
class TQyLabel;

class TfrmCameraAlias : public TDropDownForm {
 public:
  using TAliasEvent = std::function<void(void* user, TfrmCameraAlias* sender)>;

  explicit TfrmCameraAlias(QWidget* owner);

  void SetOnOK(TAliasEvent callback, void* user) {
    onOK_ = std::move(callback);
    okUser_ = user;
  }
  void SetOnSync(TAliasEvent callback, void* user) {
    onSync_ = std::move(callback);
    syncUser_ = user;
  }

  // The rows: a caption to edit and the camera's number.
  void ClearCameras();
  void AddCamera(const QString& caption, int number);
  QStringList Captions() const;

  // Handlers.
  void FormCreate();
  void btnOKClick();
  void btnCancelClick();
  void btnAsyncClick();
  void btnModifyClick();
  void lvCameraDblClick(int row);

  TQyLabel* lbDVS;
  QTableWidget* lvCamera;
  QPushButton* btnAsync;
  QPushButton* btnModify;
  QPushButton* btnOK;
  QPushButton* btnCancel;

 protected:
  void paintEvent(QPaintEvent* e) override;

 private:
  void EditCaption(int row);

  TAliasEvent onOK_, onSync_;
  void* okUser_ = nullptr;
  void* syncUser_ = nullptr;
};
