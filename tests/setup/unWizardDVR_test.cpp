// The device dialog offscreen, driven through its buttons and boxes: "Get"
// against a fake probe library beside the program and without one, the
// checks of OK in their order, the port's key filter and the vendor's
// defaults.
#include "setup/unWizardDVR.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QTableWidget>
#include <QTest>
#include <filesystem>

#include "components/QyStdCtrls.h"
#include "components/Spin.h"
#include "setup/unCameraAlias.h"
#include "core/Device.h"
#include "tests/support/BoxCloser.h"
#include "tests/support/Files.h"
#include "tests/support/QtApp.h"
#include "tests/support/ScratchFolder.h"

namespace {

// The dialog works on a manager that already holds one device, which gives the repeat check
// something to hit and moves the next free start number. Both static hooks of the dialog are
// replaced: strip texts go to strips, questions go to asked and are answered with the value of
// answer, so no test waits for a person.
class DeviceDialog : public ::testing::Test {
 protected:
  void SetUp() override {
    TLayer* layer = devices.AddLayer(true);
    existing = layer->AddDevice();
    existing->Host = "127.0.0.9";
    existing->Port = 8000;
    // Start number 1 with 4 channels takes the numbers 1 to 4, which is why the tests expect 5 as
    // the start number of a new device.
    existing->CameraBase = 1;
    existing->ChannelCount = 4;
    dialog = std::make_unique<TfrmDVRDevice>();
    dialog->DeviceMgr = &devices;
    dialog->LayerID = layer->ID;
    TfrmDVRDevice::MessageStrip = [this](QWidget* over, const std::string& text) {
      EXPECT_EQ(over, dialog.get());
      strips.push_back(text);
    };
    // The lambda reads answer at the moment of the question, so a test can change the reply
    // between two presses of OK.
    TfrmDVRDevice::Confirm = [this](const std::string& text) {
      asked.push_back(text);
      return answer;
    };
    // The fake probe finds its log through the environment. The path lies in this test's scratch
    // folder, so a log that exists was written by this test's own presses.
    setenv("FAKE_DEVMUX_LOG", (home.Path + "probe.log").c_str(), 1);
  }
  void TearDown() override {
    // The dialog holds a plain pointer to devices, so it is destroyed before the fixture's members
    // are.
    dialog.reset();
    unsetenv("FAKE_DEVMUX_LOG");
  }

  // Kept out of SetUp because one test needs the program folder without the library.
  void ProbeLibraryBesideTheProgram() {
    std::filesystem::copy_file(FAKE_DEVMUX_FILE, home.Path + "libDevmux.so");
  }
  // The password is not among the parameters: it keeps its earlier value unless the test sets it
  // itself.
  void Fill(const char* name, const char* host, const char* port, const char* user) {
    dialog->edName->setText(name);
    dialog->edIP->setText(host);
    dialog->edPort->setText(port);
    dialog->edLogoUser->setText(user);
  }
  // The alias drop-downs the dialog holds (the form class has no meta
  // object of its own, so it is told by its C++ type).
  std::vector<TfrmCameraAlias*> AliasDropDowns() {
    // A closed drop-down may still wait for its deferred deletion, which no event loop has carried
    // out yet. Flushing those events here keeps it from being counted beside a newly opened one.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    std::vector<TfrmCameraAlias*> out;
    for (QObject* child : dialog->children())
      if (auto* a = dynamic_cast<TfrmCameraAlias*>(child)) out.push_back(a);
    return out;
  }
  // A failed ASSERT leaves only this helper, not the calling test, though the test is still marked
  // as failed.
  void ShowModeless() {
    dialog->SetEditMode(false);
    dialog->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(dialog.get()));
  }

  // The application has to exist before the first widget, and SetUp creates the dialog only after
  // all members are built.
  QApplication& app = testsupport::WidgetApp();
  BareProgramFolder home;
  TDeviceManager devices{"DevData.xml"};
  TNetDVR* existing = nullptr;
  std::unique_ptr<TfrmDVRDevice> dialog;
  std::vector<std::string> strips, asked;
  bool answer = true;
};

TEST_F(DeviceDialog, CreatedWithItsDefaults) {
  EXPECT_EQ(dialog->edSysNo->text().size(), 32);
  EXPECT_TRUE(dialog->edSysNo->isReadOnly());
  ASSERT_EQ(dialog->cmbVendor->count(), 3);
  EXPECT_EQ(dialog->cmbVendor->itemText(0), "hik series");
  EXPECT_EQ(dialog->cmbVendor->itemText(1), "hxv series");
  EXPECT_EQ(dialog->cmbVendor->itemText(2), "reserved 2(unused)");
  // The vendor code is not the index of the entry: index 0 gives 0, index 1 gives 10, and index 2
  // reaches the probe as 32.
  EXPECT_EQ(dialog->VendorCode(), 0);
  EXPECT_EQ(dialog->edLogoUser->text(), "admin");
  EXPECT_EQ(dialog->edPort->text(), "8000");
  EXPECT_EQ(dialog->seLevel->Value(), 10);
  EXPECT_EQ(dialog->seCamera->Value(), 1);
  EXPECT_EQ(dialog->seCameraBase->Value(), 1);
  EXPECT_EQ(dialog->seWebPort->Value(), 80);
  EXPECT_EQ(dialog->edLogoPSW->echoMode(), QLineEdit::Password);
  // The default list is longer than the one camera the dialog starts with, and its numbers are
  // padded to two digits.
  ASSERT_EQ(dialog->AliasList.size(), 32u);
  EXPECT_EQ(dialog->AliasList[0], "Camera01");
  EXPECT_EQ(dialog->AliasList[31], "Camera32");
  // The camera count changed before the first show keeps the start number.
  dialog->seCamera->SetValue(8);
  EXPECT_EQ(dialog->seCameraBase->Value(), 1);
  ShowModeless();
  EXPECT_EQ(dialog->btnOK->text(), "Add");
  // The box holds 8, so Backspace empties it and the typed 2 becomes the whole count. Now that the
  // dialog has been shown, the change also moves the start number from 1 to 5, the first one after
  // the existing device's four channels.
  QTest::keyClick(dialog->seCamera->Edit(), Qt::Key_Backspace);
  QTest::keyClicks(dialog->seCamera->Edit(), "2");
  EXPECT_EQ(dialog->seCamera->Value(), 2);
  EXPECT_EQ(dialog->seCameraBase->Value(), 5);
}

TEST_F(DeviceDialog, PortTakesDigitsAndVendorFillsItsPort) {
  ShowModeless();
  dialog->edPort->clear();
  // The letters, the dash and the blank are dropped one key at a time, so 8, 0, 1 and 0 remain and
  // make "8010".
  QTest::keyClicks(dialog->edPort, "8a0-b1 0");
  EXPECT_EQ(dialog->edPort->text(), "8010");
  // Backspace is no digit, yet the filter has to let it through or the port could not be
  // corrected.
  QTest::keyClick(dialog->edPort, Qt::Key_Backspace);
  EXPECT_EQ(dialog->edPort->text(), "801");

  // Without vendor defaults a vendor change fills in nothing.
  dialog->edLogoPSW->setText("secret");
  dialog->cmbVendor->setCurrentIndex(1);
  EXPECT_EQ(dialog->edPort->text(), "801");
  dialog->VendorDefaults = true;
  // The box is ticked and a password is still in place, so the resets that come with the vendor
  // change can be seen.
  dialog->chkUseAlias->setChecked(true);
  dialog->cmbVendor->setCurrentIndex(0);
  EXPECT_EQ(dialog->edPort->text(), "8000");
  EXPECT_FALSE(dialog->chkUseAlias->isChecked());
  EXPECT_TRUE(dialog->edLogoPSW->text().isEmpty());
  dialog->edLogoPSW->setText("secret");
  // Choosing the vendor by key has to run the same defaults as setCurrentIndex does: index 1
  // brings port 80 and empties the password again.
  QTest::keyClick(dialog->cmbVendor, Qt::Key_Down);
  EXPECT_EQ(dialog->VendorCode(), 10);
  EXPECT_EQ(dialog->edPort->text(), "80");
  EXPECT_TRUE(dialog->edLogoPSW->text().isEmpty());
}

// "Get" against the fake probe: the counts go into the boxes, a new device
// takes a new start number, and the host name is resolved first.
TEST_F(DeviceDialog, GetFillsTheCounts) {
  ProbeLibraryBesideTheProgram();
  ShowModeless();
  Fill("", "localhost", "9000", "admin");
  dialog->edLogoPSW->setText("pw");
  QTest::mouseClick(dialog->btnGet, Qt::LeftButton);
  EXPECT_EQ(dialog->seCamera->Value(), 16);
  EXPECT_EQ(dialog->seAlarmIn->Value(), 4);
  EXPECT_EQ(dialog->seAlarmOut->Value(), 2);
  // The count went from 1 to 16 and the new device moved behind the existing one, whose numbers
  // end at 4.
  EXPECT_EQ(dialog->seCameraBase->Value(), 5);
  EXPECT_TRUE(dialog->btnGet->isEnabled());
  EXPECT_EQ(strips, std::vector<std::string>{"Success"});
  EXPECT_EQ(testsupport::ReadFile(home.Path + "probe.log"), "0 127.0.0.1 admin pw 9000 0\n");

  // A changed device keeps its start number.
  dialog->SetEditMode(true);
  dialog->SetDevice(existing);
  // Both values differ from what "Get" would bring: the count must rise from 1 to 16 while the
  // start number 33 stays, where a new device would have been given 5.
  dialog->seCamera->SetValue(1);
  dialog->seCameraBase->SetValue(33);
  QTest::mouseClick(dialog->btnGet, Qt::LeftButton);
  EXPECT_EQ(dialog->seCamera->Value(), 16);
  EXPECT_EQ(dialog->seCameraBase->Value(), 33);
}

TEST_F(DeviceDialog, GetTellsWhyAProbeFailed) {
  ProbeLibraryBesideTheProgram();
  ShowModeless();
  struct Case {
    int vendorIndex;
    const char* user;
    const char* password;
    const char* strip;
  };
  // One row each for a make the probe does not support, a device that is not online and a failure
  // without a known text. In the last row the strip still appears, with nothing after "because of
  // ".
  const Case cases[] = {
      {2, "admin", "", "Access failure, because of Interface not supported."},
      {0, "nobody", "", "Access failure, because of Not online, make sure the network is normal."},
      {1, "admin", "odd", "Access failure, because of "},
  };
  for (const Case& c : cases) {
    strips.clear();
    dialog->cmbVendor->setCurrentIndex(c.vendorIndex);
    Fill("", "127.0.0.2", "8000", c.user);
    dialog->edLogoPSW->setText(c.password);
    // Set anew in each round, so that a count written by a failed probe could not pass for the old
    // value.
    dialog->seCamera->SetValue(3);
    QTest::mouseClick(dialog->btnGet, Qt::LeftButton);
    EXPECT_EQ(strips, std::vector<std::string>{c.strip}) << c.user;
    EXPECT_EQ(dialog->seCamera->Value(), 3);
    EXPECT_EQ(dialog->seAlarmIn->Value(), 0);
    EXPECT_TRUE(dialog->btnGet->isEnabled());
  }
  // The vendor code goes to the probe unchanged.
  EXPECT_EQ(testsupport::ReadFile(home.Path + "probe.log").substr(0, 3), "32 ");

  // A host name that does not resolve is not online, and the probe is not
  // asked about the resolver's stand-in address.
  strips.clear();
  // The rounds above have already written to the log, so the proof that the probe was not called
  // is an unchanged text, not a missing file.
  const std::string before = testsupport::ReadFile(home.Path + "probe.log");
  dialog->cmbVendor->setCurrentIndex(0);
  Fill("", "no-such-device.invalid", "8000", "admin");
  dialog->edLogoPSW->clear();
  QTest::mouseClick(dialog->btnGet, Qt::LeftButton);
  EXPECT_EQ(strips, std::vector<std::string>{"Access failure, because of Not online, make sure the network is normal."});
  EXPECT_EQ(testsupport::ReadFile(home.Path + "probe.log"), before);
}

TEST_F(DeviceDialog, GetWithoutTheLibraryOrAnAddressShowsTheMessage) {
  testsupport::BoxCloser boxes;
  ShowModeless();
  Fill("", "127.0.0.2", "8000", "admin");
  // All the fields are filled, so this press gets as far as the library, which was not copied into
  // the folder.
  QTest::mouseClick(dialog->btnGet, Qt::LeftButton);
  Fill("", "", "8000", "admin");
  // The library is still missing, but now the text about empty fields appears: the fields are
  // checked before the library is needed.
  QTest::mouseClick(dialog->btnGet, Qt::LeftButton);
  EXPECT_EQ(boxes.texts, (std::vector<std::string>{"The lack of access to the component properties!",
                                                    "Address, port number, user name, password cannot be empty!"}));
  EXPECT_TRUE(strips.empty());
  EXPECT_EQ(dialog->seCamera->Value(), 1);
}

// A port beyond 16 bits is refused before the probe: it is never cut and
// tried as another port.
TEST_F(DeviceDialog, GetRefusesAPortOutsideItsRange) {
  testsupport::BoxCloser boxes;
  ProbeLibraryBesideTheProgram();
  ShowModeless();
  // Cut to 16 bits, 80800 would become 80800 - 65536 = 15264, a valid port of some other device. 0
  // tries the lower end of the range.
  for (const char* port : {"80800", "0"}) {
    Fill("", "127.0.0.2", port, "admin");
    QTest::mouseClick(dialog->btnGet, Qt::LeftButton);
  }
  EXPECT_EQ(boxes.texts, (std::vector<std::string>{"Port error, range:1-65535", "Port error, range:1-65535"}));
  EXPECT_TRUE(strips.empty());
  // The fake probe writes its log when it is called, so no file means that neither press reached
  // it.
  EXPECT_FALSE(std::filesystem::exists(home.Path + "probe.log"));
  // The highest port allowed still goes through. No password was set, which is why two blanks
  // follow each other in the expected log line.
  Fill("", "127.0.0.2", "65535", "admin");
  QTest::mouseClick(dialog->btnGet, Qt::LeftButton);
  EXPECT_EQ(testsupport::ReadFile(home.Path + "probe.log"), "0 127.0.0.2 admin  65535 0\n");
}

// The checks of OK in their order: each case breaks the first check it
// names and everything after it, so only that check's text shows.
TEST_F(DeviceDialog, ValidationTextsInTheirOrder) {
  testsupport::BoxCloser boxes;
  int added = 0;
  // The callback gets back the pointer given as second argument of SetOnAdd. Passing the address
  // of added lets the test check that it comes through unchanged.
  dialog->SetOnAdd([&](void* user, TfrmDVRDevice* sender) {
    EXPECT_EQ(user, &added);
    EXPECT_EQ(sender, dialog.get());
    ++added;
  }, &added);
  ShowModeless();
  struct Case {
    const char* port;
    int cameras;
    bool confirm;
    const char* host;
    const char* user;
    const char* name;
    const char* text;  // nullptr: no text
  };
  const Case cases[] = {
      {"0", 0, false, "", "", "", "Port error, range:1-65535"},
      {"65536", 0, false, "", "", "", "Port error, range:1-65535"},
      {"", 0, false, "", "", "", "Port error, range:1-65535"},
      {"65535", 0, false, "", "", "", nullptr},  // the confirmation, answered No
      {"65535", 0, true, "", "", "", "Address, port number, user name, password cannot be empty!"},
      {"8000", 1, true, "127.0.0.9", "", "", "Address, port number, user name, password cannot be empty!"},
      {"8000", 1, true, "127.0.0.9", "admin", " ", "Please input the data integrity!"},
      {"8000", 1, true, "127.0.0.9", "admin", "Gate", "Cannot add the same repeated IP and port number of the video source!"},
  };
  for (const Case& c : cases) {
    boxes.texts.clear();
    asked.clear();
    Fill(c.name, c.host, c.port, c.user);
    dialog->seCamera->SetValue(c.cameras);
    answer = c.confirm;
    QTest::mouseClick(dialog->btnOK, Qt::LeftButton);
    EXPECT_EQ(boxes.texts, c.text ? std::vector<std::string>{c.text} : std::vector<std::string>{}) << c.port;
    // The question comes only after a valid port and only for a count of 0. That holds for the two
    // rows with 65535, so they expect one question and the others none.
    EXPECT_EQ(asked.size(), c.cameras == 0 && std::string(c.port) == "65535" ? 1u : 0u) << c.port;
    EXPECT_EQ(added, 0);
    EXPECT_TRUE(dialog->isVisible());
  }

  // An empty password passes every check; the add dialog stays open.
  boxes.texts.clear();
  // Same address as the existing device but port 8001: only the pair of both makes a repeat, so
  // this one is accepted. The camera count is still 1 from the last row, so no question is asked.
  Fill("Gate", "127.0.0.9", "8001", "admin");
  dialog->edLogoPSW->clear();
  QTest::mouseClick(dialog->btnOK, Qt::LeftButton);
  EXPECT_TRUE(boxes.texts.empty());
  EXPECT_EQ(added, 1);
  EXPECT_TRUE(dialog->isVisible());
  // Accepted is set although the window stays visible, so the result alone does not tell that an
  // add dialog was closed.
  EXPECT_EQ(dialog->result(), QDialog::Accepted);

  // The device being changed does not count as a repeat of itself.
  dialog->SetEditMode(true);
  dialog->SetDevice(existing);
  // Exactly the address and port that were refused above, now accepted because they belong to the
  // device being edited.
  Fill("Gate", "127.0.0.9", "8000", "admin");
  QTest::mouseClick(dialog->btnOK, Qt::LeftButton);
  EXPECT_TRUE(boxes.texts.empty());
}

TEST_F(DeviceDialog, ZeroCamerasAnsweredNoFocusesTheCount) {
  ShowModeless();
  // Keyboard focus belongs to the active window, so without this the focus check at the end could
  // find no widget.
  dialog->activateWindow();
  Fill("Gate", "127.0.0.3", "8000", "admin");
  dialog->seCamera->SetValue(0);
  answer = false;
  // The focus starts in another box, so that finding it in the count proves the dialog moved it
  // there.
  dialog->edName->setFocus();
  QTest::mouseClick(dialog->btnOK, Qt::LeftButton);
  ASSERT_EQ(asked.size(), 1u);
  EXPECT_NE(asked[0].find("Warning: the quantity of the camera for 0"), std::string::npos);
  EXPECT_NE(asked[0].find("\n\r do you want"), std::string::npos);
  EXPECT_EQ(QApplication::focusWidget(), dialog->seCamera->Edit());
}

// "Ali" lists one row per camera, numbered from 1; its OK hands the captions
// back, "Sync Name" relists them for a new device.
TEST_F(DeviceDialog, AliasDropDownListsTheCameras) {
  ShowModeless();
  dialog->edName->setText("Gate");
  // AliasList holds 32 names at this point, but the drop-down has to follow the camera count and
  // show 4 of them.
  dialog->seCamera->SetValue(4);
  QTest::mouseClick(dialog->btnSetAlias, Qt::LeftButton);
  std::vector<TfrmCameraAlias*> shown = AliasDropDowns();
  ASSERT_EQ(shown.size(), 1u);
  TfrmCameraAlias* alias = shown[0];
  ASSERT_EQ(alias->lvCamera->rowCount(), 4);
  for (int row = 0; row < 4; ++row) {
    // Column 1 holds the camera number, counted from 1, and column 0 the caption, so row 0 carries
    // number 1.
    EXPECT_EQ(alias->lvCamera->item(row, 1)->text(), QString::number(row + 1));
    EXPECT_EQ(alias->lvCamera->item(row, 0)->text(), QString::fromStdString(dialog->AliasList[row]));
  }
  EXPECT_EQ(alias->lbDVS->text(), "Video device: Gate");
  // The names made by "Sync Name" have no padding: row 3 changes from "Camera04" to "Camera4".
  QTest::mouseClick(alias->btnAsync, Qt::LeftButton);
  EXPECT_EQ(alias->lvCamera->item(3, 0)->text(), "Camera4");
  QTest::mouseClick(alias->btnOK, Qt::LeftButton);
  EXPECT_TRUE(dialog->AliasesEdited);
  // OK replaces the whole list, which shrinks from 32 names to the 4 that were shown.
  EXPECT_EQ(dialog->AliasList, (std::vector<std::string>{"Camera1", "Camera2", "Camera3", "Camera4"}));

  // A changed device shows its own aliases, and OK stores them in the record.
  existing->CameraAliases = {"Door"};
  dialog->SetEditMode(true);
  dialog->SetDevice(existing);
  QTest::mouseClick(dialog->btnSetAlias, Qt::LeftButton);
  shown = AliasDropDowns();
  ASSERT_EQ(shown.size(), 1u) << "the first one went with its OK";
  TfrmCameraAlias* second = shown[0];
  ASSERT_EQ(second->lvCamera->rowCount(), 4);
  EXPECT_EQ(second->lvCamera->item(0, 0)->text(), "Door");
  QTest::mouseClick(second->btnOK, Qt::LeftButton);
  EXPECT_EQ(existing->CameraAliases.size(), 4u) << "as many as the record's channels";
  EXPECT_EQ(existing->CameraAliases[0], "Door");
}

TEST_F(DeviceDialog, ModalOKClosesAndScreenshot) {
  ProbeLibraryBesideTheProgram();
  dialog->SetEditMode(false);
  dialog->edParent->setText("North wing");
  Fill("Gate", "127.0.0.3", "8000", "admin");
  dialog->show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(dialog.get()));
  // "Get" runs before the picture is taken, so the picture shows the counts filled in by the
  // probe.
  QTest::mouseClick(dialog->btnGet, Qt::LeftButton);
  // Saving does not create folders, so the target folder has to exist first.
  std::filesystem::create_directories(VISTAMON_SCREENSHOT_DIR);
  EXPECT_TRUE(dialog->grab().save(QStringLiteral(VISTAMON_SCREENSHOT_DIR "/device_dialog.png")));
  // Qt does not apply a change of modality to a visible window, so the dialog is hidden before
  // open() shows it as a modal one.
  dialog->hide();
  dialog->SetEditMode(true);
  dialog->SetDevice(existing);
  // Unlike exec(), open() returns at once, so the test can go on and press OK itself.
  dialog->open();
  QTest::mouseClick(dialog->btnOK, Qt::LeftButton);
  EXPECT_EQ(dialog->result(), QDialog::Accepted);
  // In edit mode OK closes the dialog, while the add dialog stays open after its OK.
  EXPECT_FALSE(dialog->isVisible());
}

}  // namespace
