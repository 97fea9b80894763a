// The keep-awake request on a private session bus, with a screen saver of
// the test's own: held once while the program runs, released with the cookie
// the screen saver gave.
#include <gtest/gtest.h>

#include <QDBusConnection>
#include <QProcess>
#include <QThread>
#include <atomic>
#include <cstdlib>

#include "shell/uCPUInfo.h"
#include "tests/support/QtApp.h"

class FakeScreenSaver : public QObject {
  Q_OBJECT
  Q_CLASSINFO("D-Bus Interface", "org.freedesktop.ScreenSaver")

 public:
  std::atomic<int> inhibits{0};
  std::atomic<uint> released{0};

 public slots:
  uint Inhibit(const QString& application, const QString&) {
    if (application == QLatin1String("Vistamon")) ++inhibits;
    return 4242;
  }
  void UnInhibit(uint cookie) { released = cookie; }
};

namespace {

TEST(KeepAwake, TheScreenSaverIsInhibitedOnceAndReleasedWithItsCookie) {
  testsupport::EnsureCoreApp();
  QProcess bus;
  bus.start("dbus-daemon", {"--session", "--nofork", "--print-address=1"});
  ASSERT_TRUE(bus.waitForStarted(5000)) << "dbus-daemon is needed (scripts/setup.sh installs it)";
  ASSERT_TRUE(bus.waitForReadyRead(5000));
  const QByteArray address = bus.readLine().trimmed();
  // before the program's first use of its session bus
  setenv("DBUS_SESSION_BUS_ADDRESS", address.constData(), 1);

  // The screen saver answers on a thread of its own: the program's calls wait.
  QThread serviceThread;
  serviceThread.start();
  auto* saver = new FakeScreenSaver;
  saver->moveToThread(&serviceThread);
  QDBusConnection service = QDBusConnection::connectToBus(QString::fromUtf8(address), "fake-screensaver");
  ASSERT_TRUE(service.registerObject("/org/freedesktop/ScreenSaver", saver, QDBusConnection::ExportAllSlots));
  ASSERT_TRUE(service.registerService("org.freedesktop.ScreenSaver"));

  SetKeepAwake(false);
  EXPECT_TRUE(KeepingAwake());
  SetKeepAwake(false);  // every second from the status timer
  DisableScreenSaver();
  EXPECT_EQ(saver->inhibits.load(), 1);
  SetKeepAwake(true);
  EXPECT_FALSE(KeepingAwake());
  EXPECT_TRUE(testsupport::WaitUntil([&] { return saver->released.load() == 4242u; }));

  service.unregisterService("org.freedesktop.ScreenSaver");
  QDBusConnection::disconnectFromBus("fake-screensaver");
  serviceThread.quit();
  serviceThread.wait();
  delete saver;
  bus.kill();
  bus.waitForFinished(5000);
}

}  // namespace

#include "KeepAwake_test.moc"
