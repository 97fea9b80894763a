#pragma once
// The program's one mail sender: one message over SMTP, with attachments.
#include <string>
#include <vector>

struct TMailServerInfo {
  std::string Host;
  int Port = 25;
  std::string User;
  std::string Password;
  int Auth = 0;  // 1: log in with "AUTH LOGIN"; anything else: no log-in
  // The server speaks TLS from its first byte (SMTPS), as it does on port
  // 465 whatever this says; otherwise TLS starts with STARTTLS.
  bool Ssl = false;
  // Certificates that vouch for the server's TLS certificate ("" = the
  // system's store). The server's certificate is always checked.
  std::string CAFile;
};

constexpr int kMailSent = 0;
constexpr int kMailFailed = 2;

// Sends one message and answers kMailSent when the server took it, or
// kMailFailed with the reason in errorText (a server that never answered
// included). With a log-in (Auth 1) the dialogue runs over TLS only (SMTPS,
// or STARTTLS, which the server must then offer): a server without it gets
// neither the user nor the password, and the send fails saying why.
// Without a log-in TLS is used whenever the server offers STARTTLS, and the
// message goes in clear otherwise. to and cc may list several addresses (","
// or ";" between them). Header texts lose their line breaks. Blocks the
// calling thread for the whole dialogue.
int SendMail(const TMailServerInfo& info, const std::vector<std::string>& body, const std::string& from,
             const std::string& to, const std::string& subject, const std::string& contentType,
             const std::string& cc, const std::vector<std::string>* attachments, std::string& errorText);

// The mailbox addresses of an address-list text: "a@x, B <b@y>; c@z".
std::vector<std::string> MailAddresses(const std::string& list);
