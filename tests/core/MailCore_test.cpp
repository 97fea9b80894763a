// Mail against a real SMTP server (Debian's aiosmtpd) on a free loopback port.
#include "core/MailCore.h"

#include <gtest/gtest.h>

#include <QByteArray>
#include <QProcess>
#include <QString>
#include <filesystem>
#include <fstream>

#include "tests/support/Files.h"
#include "tests/support/QtApp.h"
#include "tests/support/ScratchFolder.h"
#include "tests/support/Wait.h"

namespace {

// Keeps each message as <n>.eml with the envelope and whether the session
// ran under TLS in front of it, and every AUTH command in the file "auth";
// writes the file "port" once it listens. Modes: "plain" (no TLS, no
// log-in), "plain-auth" (no TLS, takes a log-in in clear), "tls" (STARTTLS,
// log-in required under TLS).
constexpr const char* kServerScript = R"PY(
import os, socket, ssl, sys, time
from aiosmtpd.controller import Controller
from aiosmtpd.smtp import SMTP, AuthResult

mode, out = sys.argv[1], sys.argv[2]
count = [0]

class Keep:
    async def handle_DATA(self, server, session, envelope):
        count[0] += 1
        head = "FROM %s\nTO %s\nTLS %d\nAUTH %s\n\n" % (envelope.mail_from, ",".join(envelope.rcpt_tos),
               1 if session.ssl else 0, session.auth_data.decode() if session.authenticated else "")
        with open(os.path.join(out, "%d.eml" % count[0]), "wb") as f:
            f.write(head.encode() + envelope.original_content)
        return "250 OK"

def check(server, session, envelope, mechanism, data):
    ok = data.login == b"mailer" and data.password == b"right-pass"
    return AuthResult(success=ok, handled=False, auth_data=data.login if ok else None)

s = socket.socket()
s.bind(("127.0.0.1", 0))
port = s.getsockname()[1]
s.close()
class LoggingSMTP(SMTP):
    async def smtp_AUTH(self, arg):
        with open(os.path.join(out, "auth"), "a") as f:
            f.write("AUTH %s\n" % arg)
        return await super().smtp_AUTH(arg)

class LoggingController(Controller):
    def factory(self):
        return LoggingSMTP(self.handler, **self.SMTP_kwargs)

kw = {}
if mode == "plain-auth":
    kw = dict(authenticator=check, auth_require_tls=False)
ckw = {}
if mode in ("tls", "ssl"):
    ctx = ssl.create_default_context(ssl.Purpose.CLIENT_AUTH)
    ctx.load_cert_chain(sys.argv[3], sys.argv[4])
    kw = dict(authenticator=check, auth_required=True, auth_require_tls=True)
    if mode == "tls":
        kw.update(tls_context=ctx, require_starttls=True)
    else:
        # The whole connection is TLS, which aiosmtpd does not see as such.
        ckw = dict(ssl_context=ctx)
        kw.update(auth_require_tls=False)
c = LoggingController(Keep(), hostname="127.0.0.1", port=port, **ckw, **kw)
c.start()
with open(os.path.join(out, "port.tmp"), "w") as f:
    f.write(str(port))
os.rename(os.path.join(out, "port.tmp"), os.path.join(out, "port"))
sys.stdin.read()
c.stop()
)PY";

class SmtpServer {
 public:
  enum Mode { kPlain, kPlainAuth, kTls, kSsl };
  SmtpServer(const std::string& folder, bool tls) : SmtpServer(folder, tls ? kTls : kPlain) {}
  SmtpServer(const std::string& folder, Mode mode) : Folder(folder + "/mail") {
    const bool tls = mode == kTls || mode == kSsl;
    std::filesystem::create_directories(Folder);
    const std::string script = folder + "/smtp.py";
    std::ofstream(script) << kServerScript;
    const char* modes[] = {"plain", "plain-auth", "tls", "ssl"};
    QStringList args{QString::fromStdString(script), modes[mode], QString::fromStdString(Folder)};
    if (tls) {
      CertFile = folder + "/cert.pem";
      const std::string key = folder + "/key.pem";
      QProcess openssl;
      openssl.start("openssl", {"req", "-x509", "-newkey", "rsa:2048", "-nodes", "-days", "1", "-subj",
                                "/CN=127.0.0.1", "-addext", "subjectAltName=IP:127.0.0.1", "-keyout",
                                QString::fromStdString(key), "-out", QString::fromStdString(CertFile)});
      if (!openssl.waitForFinished(30000) || openssl.exitCode() != 0) {
        ADD_FAILURE() << "openssl could not make a certificate";
        return;
      }
      args << QString::fromStdString(CertFile) << QString::fromStdString(key);
    }
    // Debian's interpreter, where python3-aiosmtpd installs.
    Process.start("/usr/bin/python3", args);
    testsupport::WaitFor([&] { return std::filesystem::exists(Folder + "/port") || Process.state() == QProcess::NotRunning; },
                         std::chrono::milliseconds(30000));
    Port = std::atoi(testsupport::ReadFile(Folder + "/port").c_str());
    if (Port == 0)
      ADD_FAILURE() << "the SMTP server did not start: " << Process.readAllStandardError().toStdString();
  }
  ~SmtpServer() {
    Process.closeWriteChannel();
    if (!Process.waitForFinished(5000)) {
      Process.kill();
      Process.waitForFinished(2000);
    }
  }

  TMailServerInfo Info() const {
    TMailServerInfo info;
    info.Host = "127.0.0.1";
    info.Port = Port;
    info.CAFile = CertFile;
    return info;
  }
  std::string Message(int n) const { return testsupport::ReadFile(Folder + "/" + std::to_string(n) + ".eml"); }
  // The AUTH commands the server received, one a line.
  std::string AuthCommands() const { return testsupport::ReadFile(Folder + "/auth"); }

  std::string Folder;
  std::string CertFile;
  QProcess Process;
  int Port = 0;
};

class MailTest : public ::testing::Test {
 protected:
  void SetUp() override { testsupport::EnsureCoreApp(); }
  TempFolder Temp;
};

TEST_F(MailTest, PlainServerTakesMessageForEveryRecipient) {
  SmtpServer server(Temp.Dir, false);
  ASSERT_NE(server.Port, 0);
  std::string error = "stale";
  const int result = SendMail(server.Info(), {"Line one", ".dot line"}, "Alarm <alarm@example.com>",
                              "a@example.com, Bee <b@example.com>", "Camera 2 alarm", "", "c@example.com",
                              nullptr, error);
  ASSERT_EQ(result, kMailSent) << error;
  EXPECT_EQ(error, "");
  const std::string m = server.Message(1);
  EXPECT_NE(m.find("FROM alarm@example.com\n"), std::string::npos) << m;
  EXPECT_NE(m.find("TO a@example.com,b@example.com,c@example.com\n"), std::string::npos) << m;
  EXPECT_NE(m.find("Subject: Camera 2 alarm\r\n"), std::string::npos);
  EXPECT_NE(m.find("Reply-To: Alarm <alarm@example.com>\r\n"), std::string::npos);
  EXPECT_NE(m.find("\r\n\r\nLine one\r\n.dot line\r\n"), std::string::npos) << m;
}

// Line breaks in header texts never start a header of their own.
TEST_F(MailTest, HeaderTextsLoseLineBreaks) {
  SmtpServer server(Temp.Dir, false);
  ASSERT_NE(server.Port, 0);
  std::string error;
  ASSERT_EQ(SendMail(server.Info(), {"x"}, "a@example.com", "b@example.com",
                     "Hi\r\nBcc: d@example.com\nX-Evil: 1", "", "", nullptr, error),
            kMailSent)
      << error;
  const std::string m = server.Message(1);
  EXPECT_NE(m.find("Subject: HiBcc: d@example.comX-Evil: 1\r\n"), std::string::npos) << m;
  EXPECT_EQ(m.find("\nBcc:"), std::string::npos);
  EXPECT_EQ(m.find("\nX-Evil:"), std::string::npos);
  EXPECT_NE(m.find("TO b@example.com\n"), std::string::npos) << m;
}

TEST_F(MailTest, AttachmentsTravelAsBase64Parts) {
  SmtpServer server(Temp.Dir, false);
  ASSERT_NE(server.Port, 0);
  const std::string file = Temp.Dir + "/snap.jpg";
  std::string bytes(3000, '\0');
  for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<char>(i * 7);
  std::ofstream(file, std::ios::binary) << bytes;
  const std::vector<std::string> files{file};
  std::string error;
  ASSERT_EQ(SendMail(server.Info(), {"see attached"}, "a@example.com", "b@example.com", "报警图片", "", "", &files,
                     error),
            kMailSent)
      << error;
  const std::string m = server.Message(1);
  EXPECT_NE(m.find("Subject: =?UTF-8?B?"), std::string::npos);
  EXPECT_NE(m.find("filename=\"snap.jpg\""), std::string::npos);
  const QByteArray encoded = QByteArray::fromStdString(bytes).toBase64();
  const std::string part = "filename=\"snap.jpg\"\r\n\r\n";
  const auto at = m.find(part);
  ASSERT_NE(at, std::string::npos);
  std::string joined;
  for (char c : m.substr(at + part.size(), m.find("\r\n--", at) - at - part.size()))
    if (c != '\r' && c != '\n') joined += c;
  EXPECT_EQ(joined, encoded.toStdString());

  const std::vector<std::string> missing{Temp.Dir + "/none.jpg"};
  EXPECT_EQ(SendMail(server.Info(), {"x"}, "a@example.com", "b@example.com", "s", "", "", &missing, error),
            kMailFailed);
  EXPECT_NE(error.find("none.jpg"), std::string::npos);
}

// The server offers STARTTLS and only takes a log-in under TLS: a mail that
// arrives proves the password went encrypted.
TEST_F(MailTest, StartTlsWithLogin) {
  SmtpServer server(Temp.Dir, true);
  ASSERT_NE(server.Port, 0);
  TMailServerInfo info = server.Info();
  info.Auth = 1;
  info.User = "mailer";
  info.Password = "right-pass";
  std::string error;
  ASSERT_EQ(SendMail(info, {"tls"}, "a@example.com", "b@example.com", "s", "", "", nullptr, error), kMailSent)
      << error;
  const std::string m = server.Message(1);
  EXPECT_NE(m.find("TLS 1\nAUTH mailer\n"), std::string::npos) << m;
  EXPECT_EQ(server.AuthCommands().find("AUTH "), 0u) << "exactly one log-in";

  info.Password = "wrong-pass";
  EXPECT_EQ(SendMail(info, {"x"}, "a@example.com", "b@example.com", "s", "", "", nullptr, error), kMailFailed);
  EXPECT_NE(error, "");
  // A certificate nobody vouches for is refused.
  info.Password = "right-pass";
  info.CAFile.clear();
  EXPECT_EQ(SendMail(info, {"x"}, "a@example.com", "b@example.com", "s", "", "", nullptr, error), kMailFailed);
  EXPECT_FALSE(std::filesystem::exists(server.Folder + "/2.eml"));
}

// A server that speaks TLS from its first byte takes the log-in too.
TEST_F(MailTest, SslWithLogin) {
  SmtpServer server(Temp.Dir, SmtpServer::kSsl);
  ASSERT_NE(server.Port, 0);
  TMailServerInfo info = server.Info();
  info.Ssl = true;
  info.Auth = 1;
  info.User = "mailer";
  info.Password = "right-pass";
  std::string error;
  ASSERT_EQ(SendMail(info, {"ssl"}, "a@example.com", "b@example.com", "s", "", "", nullptr, error), kMailSent)
      << error;
  EXPECT_NE(server.Message(1).find("AUTH mailer\n"), std::string::npos) << server.Message(1);
}

// A server without STARTTLS would take the log-in in clear: it gets no AUTH
// at all, nothing is sent, and the failure says why. Without a log-in the
// same server still takes the mail.
TEST_F(MailTest, ALogInNeverCrossesWithoutTls) {
  SmtpServer server(Temp.Dir, SmtpServer::kPlainAuth);
  ASSERT_NE(server.Port, 0);
  TMailServerInfo info = server.Info();
  info.Auth = 1;
  info.User = "mailer";
  info.Password = "right-pass";
  std::string error;
  EXPECT_EQ(SendMail(info, {"x"}, "a@example.com", "b@example.com", "s", "", "", nullptr, error), kMailFailed);
  EXPECT_NE(error.find("TLS"), std::string::npos) << error;
  EXPECT_EQ(server.AuthCommands(), "");
  EXPECT_FALSE(std::filesystem::exists(server.Folder + "/1.eml"));

  info.Auth = 0;
  ASSERT_EQ(SendMail(info, {"plain"}, "a@example.com", "b@example.com", "s", "", "", nullptr, error), kMailSent)
      << error;
  EXPECT_NE(server.Message(1).find("TLS 0\nAUTH \n"), std::string::npos) << server.Message(1);
  EXPECT_EQ(server.AuthCommands(), "");
}

TEST_F(MailTest, NoServerAnswersFailure) {
  int port = 0;
  {
    SmtpServer gone(Temp.Dir, false);  // a port that was free a moment ago
    port = gone.Port;
  }
  ASSERT_NE(port, 0);
  TMailServerInfo info;
  info.Host = "127.0.0.1";
  info.Port = port;
  std::string error;
  EXPECT_EQ(SendMail(info, {"x"}, "a@example.com", "b@example.com", "s", "", "", nullptr, error), kMailFailed);
  EXPECT_NE(error, "");
  info.Host = "bad host/";
  EXPECT_EQ(SendMail(info, {"x"}, "a@example.com", "b@example.com", "s", "", "", nullptr, error), kMailFailed);
}

}  // namespace
