#pragma once
// A real SMTP server (Debian's aiosmtpd, python3-aiosmtpd) on a free loopback
// port for mail tests, and a strict reading of the messages it kept with
// Python's own mail parser.
#include <gtest/gtest.h>

#include <QByteArray>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

#include "core/MailCore.h"
#include "tests/support/Files.h"
#include "tests/support/Wait.h"

namespace testsupport {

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
    ok = data.login in (b"mailer", b"mailer@example.com") and data.password == b"right-pass"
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
    WaitFor([&] { return std::filesystem::exists(Folder + "/port") || Process.state() == QProcess::NotRunning; },
            std::chrono::milliseconds(30000));
    Port = std::atoi(ReadFile(Folder + "/port").c_str());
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
  std::string MessageFile(int n) const { return Folder + "/" + std::to_string(n) + ".eml"; }
  std::string Message(int n) const { return ReadFile(MessageFile(n)); }
  // The AUTH commands the server received, one a line.
  std::string AuthCommands() const { return ReadFile(Folder + "/auth"); }

  std::string Folder;
  std::string CertFile;
  QProcess Process;
  int Port = 0;
};

// A message as a strict mail parser reads it (Python's email package with
// the strict policy): what it found wrong in the message and in each
// header, the mailboxes of the address headers decoded, the subject, the
// body's content type and character set, and the body decoded.
struct StrictMessage {
  std::vector<std::string> Defects;  // "" when the parse failed before
  std::vector<std::pair<std::string, std::string>> From, To, Cc;  // (name, address)
  std::string Subject;
  std::string ContentType;
  std::string Charset;
  std::string Body;
};

constexpr const char* kStrictScript = R"PY(
import json, sys
from email import policy
from email.parser import BytesParser

raw = open(sys.argv[1], "rb").read()
raw = raw[raw.index(b"\n\n") + 2:]  # the server's envelope lines come first
out = {"defects": [], "From": [], "To": [], "Cc": [], "subject": "", "type": "", "charset": "", "body": ""}
try:
    m = BytesParser(policy=policy.strict).parsebytes(raw)
    out["defects"] += [repr(d) for d in m.defects]
    for name, value in m.items():
        out["defects"] += ["%s: %r" % (name, d) for d in value.defects]
    for key in ("From", "To", "Cc"):
        h = m[key]
        if h is not None:
            out[key] = [[a.display_name, a.addr_spec] for a in h.addresses]
    out["subject"] = str(m["Subject"] or "")
    part = m.get_body(("plain",)) or m
    out["type"] = part.get_content_type()
    out["charset"] = part.get_content_charset() or ""
    out["body"] = part.get_content()
except Exception as e:
    out["defects"].append("parse: %r" % e)
sys.stdout.write(json.dumps(out))
)PY";

inline StrictMessage ReadStrictly(const std::string& emlPath, const std::string& scratchFolder) {
  StrictMessage msg;
  const std::string script = scratchFolder + "/strict.py";
  std::ofstream(script) << kStrictScript;
  QProcess python;
  python.start("/usr/bin/python3", {QString::fromStdString(script), QString::fromStdString(emlPath)});
  if (!python.waitForFinished(30000) || python.exitCode() != 0) {
    ADD_FAILURE() << "the strict parse did not run: " << python.readAllStandardError().toStdString();
    msg.Defects.push_back("");
    return msg;
  }
  const QJsonObject o = QJsonDocument::fromJson(python.readAllStandardOutput()).object();
  for (const auto& d : o["defects"].toArray()) msg.Defects.push_back(d.toString().toStdString());
  auto boxes = [&](const char* key) {
    std::vector<std::pair<std::string, std::string>> list;
    for (const auto& a : o[key].toArray())
      list.emplace_back(a.toArray()[0].toString().toStdString(), a.toArray()[1].toString().toStdString());
    return list;
  };
  msg.From = boxes("From");
  msg.To = boxes("To");
  msg.Cc = boxes("Cc");
  msg.Subject = o["subject"].toString().toStdString();
  msg.ContentType = o["type"].toString().toStdString();
  msg.Charset = o["charset"].toString().toStdString();
  msg.Body = o["body"].toString().toStdString();
  return msg;
}

}  // namespace testsupport
