// Mail against a real SMTP server (Debian's aiosmtpd) on a free loopback port.
#include "core/MailCore.h"

#include <gtest/gtest.h>

#include <QByteArray>
#include <filesystem>
#include <fstream>

#include "tests/support/Files.h"
#include "tests/support/QtApp.h"
#include "tests/support/ScratchFolder.h"
#include "tests/support/SmtpServer.h"

namespace {

using testsupport::SmtpServer;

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

// Names that are not ASCII go into the address headers as encoded words,
// as the subject does, so that a strict mail parser finds nothing wrong and
// reads them back whole; ASCII names and bare addresses stay as they were.
TEST_F(MailTest, NamesThatAreNotAsciiTravelAsEncodedWords) {
  SmtpServer server(Temp.Dir, false);
  ASSERT_NE(server.Port, 0);
  // long enough for several encoded words, folded
  const std::string subject = "监控中心报警系统第二分部值班室的摄像机报警图片";
  std::string error;
  ASSERT_EQ(SendMail(server.Info(), {"x"}, "监控中心 <alarm@example.com>",
                     "张三 <a@example.com>, Bee <b@example.com>; c@example.com", subject, "",
                     "Zoë Łukasz <d@example.com>, J. Smith <e@example.com>", nullptr, error),
            kMailSent)
      << error;
  const std::string m = server.Message(1);
  EXPECT_NE(m.find("TO a@example.com,b@example.com,c@example.com,d@example.com,e@example.com\n"), std::string::npos)
      << m;
  const testsupport::StrictMessage read = testsupport::ReadStrictly(server.MessageFile(1), Temp.Dir);
  EXPECT_TRUE(read.Defects.empty()) << ::testing::PrintToString(read.Defects) << "\n" << m;
  using Boxes = std::vector<std::pair<std::string, std::string>>;
  EXPECT_EQ(read.From, (Boxes{{"监控中心", "alarm@example.com"}}));
  EXPECT_EQ(read.To, (Boxes{{"张三", "a@example.com"}, {"Bee", "b@example.com"}, {"", "c@example.com"}}));
  EXPECT_EQ(read.Cc, (Boxes{{"Zoë Łukasz", "d@example.com"}, {"J. Smith", "e@example.com"}}));
  EXPECT_EQ(read.Subject, subject);
  EXPECT_NE(m.find("Reply-To: =?UTF-8?B?"), std::string::npos) << m;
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
