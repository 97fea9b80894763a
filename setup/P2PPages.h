#pragma once
// What the P2P camera forms share: the e-mail and FTP pages (the camera
// dialog's e-mail/FTP form and the motion form both show them), the one way
// an exchange with a camera runs (busy window, result at the button) and the
// settings of the camera forms.
#include <QWidget>
#include <functional>
#include <memory>
#include <string>

#include "core/IpcamMessages.h"

class QComboBox;
class QLineEdit;
class QPushButton;
class QRadioButton;
class QSpinBox;
class TNetDVRBase;

// Defaults of the P2P camera forms, kept as settings.
constexpr char kP2PCameraPasswordParam[] = "P2PCameraPassword";  // put into a new camera's password box
constexpr char kDefaultP2PCameraPassword[] = "tobux";
constexpr char kP2PInitialPasswordParam[] = "P2PInitialPassword";  // told on the password form
constexpr char kDefaultP2PInitialPassword[] = "kestr";
constexpr char kP2PLoginUserParam[] = "P2PLoginUser";  // a camera not yet in the tree logs in as
constexpr char kDefaultP2PLoginUser[] = "admin";

// Every message of the P2P forms is translated and shown as a balloon on a
// control; tests catch them here.
void P2PBalloon(const std::string& text, QWidget* control);
inline std::function<void(const std::string& text, QWidget* control)> P2PBalloonHook;

// The camera a P2P form works on, known by its UID and never by its
// connection's address: the forms let other windows work (their own loop,
// the busy window's messages, the forms they open), and those may delete
// the camera meanwhile. Its connection is found again at each use.
struct TP2PCamera {
  // The live connection of the camera of a UID: nullptr once its record or
  // its adapter is gone.
  using TFind = std::function<TNetDVRBase*(const std::string& uid)>;
  std::string UID;   // none: the form has no camera, and does nothing
  std::string Name;  // as the operator knows it, told when it is gone
  TFind Find;

  TNetDVRBase* Get() const { return Find && !UID.empty() ? Find(UID) : nullptr; }
  // The connection as it lives now; once the camera is gone, nullptr, and
  // "... was deleted in another window." is told at the control.
  TNetDVRBase* Check(QWidget* control) const;
};

// A camera channel an exchange goes to: adapter nullptr when there is none
// (the finder told why).
struct TCameraChannel {
  TNetDVRBase* Adapter = nullptr;
  int Channel = 0;
};
// Finds the channel an exchange is for as it lives now; tells at `control`
// why there is none.
using TFindChannel = std::function<TCameraChannel(QWidget* control)>;

// Runs one exchange with a camera channel: the busy window with busyText
// (unless busyText is nullptr), 50 ms of messages, the exchange, then okText
// or failText (when not nullptr) at the button. The channel is found before
// the busy window shows and again after its messages, so that a camera
// deleted meanwhile is asked nothing (its finder told so). Answers the
// exchange's result; the busy window goes whatever the exchange raised.
bool RunP2PExchange(QWidget* owner, QWidget* button, const char* caption, const char* busyText,
                    const TFindChannel& find, const std::function<bool(ipcam::Settings&)>& exchange,
                    const char* okText, const char* failText);

class TMailPage : public QWidget {
 public:
  // withProtocol: the protocol list (the e-mail/FTP form); without it the
  // motion form's Validate pair, which no message carries.
  TMailPage(QWidget* parent, bool withProtocol);
  void Show(const ipcam::Mail& mail);
  // Without the protocol list the security reads 0: the "Set SMTP" button
  // sends the camera's own.
  ipcam::Mail Read() const;
  void Clear();

  QLineEdit *edMailAddr, *edMailUser, *edMailPassword, *edMailSendAddr, *edMailRecvAddr;
  QSpinBox* seMailPort;
  QComboBox* cbbtls = nullptr;
  QRadioButton *rbYes = nullptr, *rbNo = nullptr;
  QPushButton *btnTestMail, *btnGetSmtp, *btnSetSMTP;
};

class TFtpPage : public QWidget {
 public:
  explicit TFtpPage(QWidget* parent);
  void Show(const ipcam::Ftp& ftp);
  ipcam::Ftp Read() const;
  void Clear();

  QLineEdit *edIP, *edUser, *edPWD, *edPath;
  QSpinBox* seFTPPort;
  QRadioButton *rbOpen, *rbClose;
  QPushButton *btnGetFTP, *btnSetFTP;
};

// Wires a mail page's and an FTP page's buttons to the camera an exchange
// is for: `find` answers the channel (none: nothing is asked), `busy`
// guards against a second exchange.
void WireMailFtp(QWidget* owner, TMailPage* mail, TFtpPage* ftp, bool& busy, const TFindChannel& find);
