/*
 * Composes one mail as a complete MIME text in memory and lets libcurl carry it through the SMTP
 * dialogue. SendMail checks host, port and recipients, has BuildMessage write headers, body and
 * attachments, and only then makes a curl handle, so the earlier refusals have no handle to
 * release. Address lists are cut into items and items into name and address; the same cutting
 * feeds both the visible headers and the envelope recipients. During the transfer libcurl pulls
 * the finished text through ReadUpload while the calling thread waits.
 */
#include "core/MailCore.h"

#include <curl/curl.h>

#include <QDateTime>
#include <algorithm>
#include <cstring>
#include <mutex>

#include "compat/paths.h"
#include "compat/strutil.h"
#include "core/DESCrypt.h"
#include "core/Utilities.h"

namespace {

constexpr long kConnectTimeoutSeconds = 30;
// The port of SMTP over TLS from the first byte.
constexpr int kSmtpsPort = 465;
// Bounds the whole transfer, the connect phase included, so a large attachment on a slow line has
// to fit in it too.
constexpr long kDialogueTimeoutSeconds = 300;
// The longest line MIME allows for base64. It is a multiple of four, so each full line holds whole
// groups and stands for 57 bytes.
constexpr std::size_t kBase64LineLength = 76;
// Bytes of text in one encoded word, so that the word stays within 75 characters.
constexpr std::size_t kEncodedWordBytes = 45;

// A header text as one line: a line break in it would start a header of the
// caller's choosing.
std::string OneLine(const std::string& text) {
  // Line breaks are deleted, not replaced by a space: "a", CR, LF, "b" becomes "ab".
  std::string out;
  out.reserve(text.size());
  for (char c : text)
    if (c != '\r' && c != '\n') out += c;
  return out;
}

// The cast matters where char is signed: a byte such as 0xC3 would be negative there and pass the
// comparison.
bool IsAscii(const std::string& text) {
  return std::all_of(text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

// Header text as it stands when ASCII, otherwise as UTF-8 encoded words
// cut on character boundaries.
std::vector<std::string> HeaderWords(const std::string& utf8) {
  const std::string text = OneLine(utf8);
  // ASCII text stays one word however long it is, and empty text gives one empty word, so callers
  // get at least one element.
  if (IsAscii(text)) return {text};
  std::vector<std::string> words;
  std::size_t i = 0;
  while (i < text.size()) {
    // A cut may not fall on a continuation byte (10xxxxxx), so end moves back to the start of that
    // character. With 30 two-byte characters, end starts at 45, the second byte of a character,
    // and drops to 44; the next word takes the remaining 16 bytes. A full 45 bytes make 60 base64
    // characters plus 12 of framing, 72 in all.
    std::size_t end = std::min(text.size(), i + kEncodedWordBytes);
    while (end < text.size() && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) --end;
    words.push_back("=?UTF-8?B?" + EncodeBase64String(text.substr(i, end - i)) + "?=");
    i = end;
  }
  return words;
}

// The separator is left out as long as the result is empty, so empty parts at the front leave no
// stray separator.
std::string Joined(const std::vector<std::string>& parts, const std::string& between) {
  std::string out;
  for (const std::string& part : parts) out += (out.empty() ? "" : between) + part;
  return out;
}

// A header's text, folded between its encoded words.
std::string HeaderText(const std::string& utf8) { return Joined(HeaderWords(utf8), "\r\n "); }

// The items of an address-list text ("a@x, B <b@y>; c@z"), trimmed.
std::vector<std::string> AddressItems(const std::string& list) {
  std::vector<std::string> items;
  std::string item;
  auto flush = [&] {
    std::string a = compat::Trim(OneLine(item));
    // Empty items vanish here, so doubled or trailing separators such as "a@x,;" still give one
    // item.
    if (!a.empty()) items.push_back(a);
    item.clear();
  };
  for (char c : list) {
    if (c == ',' || c == ';') flush();
    else item += c;
  }
  // The last item has no separator behind it and would be lost without this call.
  flush();
  return items;
}

// Splits "Name <address>" into its name (its quotes taken off) and its
// address; false for a bare address.
bool SplitMailbox(const std::string& item, std::string& name, std::string& address) {
  // The search runs from the end so that brackets inside the name stay there: "A <b> <c@d>" gives
  // the name "A <b>" and the address "c@d". When it answers false, name and address are untouched,
  // and callers then use the item itself.
  const auto open = item.rfind('<');
  const auto close = item.rfind('>');
  if (open == std::string::npos || close == std::string::npos || close < open) return false;
  address = compat::Trim(item.substr(open + 1, close - open - 1));
  name = compat::Trim(item.substr(0, open));
  // The length test keeps a name that is a single quote mark from counting as a quoted pair.
  if (name.size() >= 2 && name.front() == '"' && name.back() == '"') name = name.substr(1, name.size() - 2);
  return true;
}

// A display name as a header may hold it: encoded words when it is not
// ASCII, a quoted string when it holds characters an address gives meaning.
std::string DisplayName(const std::string& name) {
  // This test comes first because encoded words are not recognised inside a quoted string. An
  // ASCII name with special characters is quoted and escaped instead: A "B" becomes "A \"B\"".
  if (!IsAscii(name)) return HeaderText(name);
  if (name.find_first_of("()<>[]:;@\\,.\"") == std::string::npos) return name;
  std::string quoted = "\"";
  for (char c : name) {
    if (c == '"' || c == '\\') quoted += '\\';
    quoted += c;
  }
  return quoted + "\"";
}

// An address list as its header holds it, one mailbox a line.
std::string AddressHeader(const std::string& list) {
  std::vector<std::string> boxes;
  for (const std::string& item : AddressItems(list)) {
    std::string name, address;
    if (!SplitMailbox(item, name, address)) boxes.push_back(item);
    else if (name.empty()) boxes.push_back("<" + address + ">");
    else boxes.push_back(DisplayName(name) + " <" + address + ">");
  }
  // The space after each line break makes the next mailbox a continuation of the same header;
  // without it the line would be read as a new header.
  return Joined(boxes, ",\r\n ");
}

// For 100 encoded characters the result is a line of 76 and one of 24, each with CR LF: 104
// characters, just what the reserve asks for. Empty input gives empty text.
std::string Base64Lines(const std::string& bytes) {
  const std::string encoded = EncodeBase64String(bytes);
  std::string out;
  out.reserve(encoded.size() + encoded.size() / kBase64LineLength * 2 + 2);
  for (std::size_t i = 0; i < encoded.size(); i += kBase64LineLength)
    out += encoded.substr(i, kBase64LineLength) + "\r\n";
  return out;
}

// The body with CR LF line ends whatever the lines held.
std::string BodyText(const std::vector<std::string>& lines) {
  // Each CR is dropped and each LF written as CR LF, so mixed line ends come out alike. An entry
  // that already ends in a line break is followed by an empty line, since every entry gets its own
  // break as well.
  std::string out;
  for (const std::string& line : lines) {
    for (std::size_t i = 0; i < line.size(); ++i) {
      if (line[i] == '\r') continue;
      if (line[i] == '\n') out += "\r\n";
      else out += line[i];
    }
    out += "\r\n";
  }
  return out;
}

// A file name as a quoted MIME parameter.
std::string QuotedName(const std::string& path) {
  // Encoded words are joined with a plain space here, not folded, so the parameter stays on one
  // line. Quotes and backslashes are removed so that none can end the quoted string early.
  std::string name = Joined(HeaderWords(compat::ExtractFileName(path)), " ");
  name.erase(std::remove_if(name.begin(), name.end(), [](char c) { return c == '"' || c == '\\'; }), name.end());
  return "\"" + name + "\"";
}

// The host is pasted into a URL by ServerUrl, where a slash, "@" or "?" would change which server
// is meant. The colon is let through for IPv6 addresses.
bool ValidHost(const std::string& host) {
  return !host.empty() && std::all_of(host.begin(), host.end(), [](char c) {
    return std::isalnum(static_cast<unsigned char>(c)) || c == '.' || c == '-' || c == ':' || c == '_';
  });
}

bool ImplicitTls(const TMailServerInfo& info) { return info.Ssl || info.Port == kSmtpsPort; }

std::string ServerUrl(const TMailServerInfo& info) {
  const std::string host = info.Host.find(':') != std::string::npos ? "[" + info.Host + "]" : info.Host;
  return (ImplicitTls(info) ? "smtps://" : "smtp://") + host + ":" + std::to_string(info.Port);
}

// The message as it goes on the wire; false with the reason when an
// attachment cannot be read.
bool BuildMessage(const std::vector<std::string>& body, const std::string& from, const std::string& to,
                  const std::string& subject, const std::string& contentType, const std::string& cc,
                  const std::vector<std::string>* attachments, std::string& message, std::string& error) {
  const bool multipart = attachments != nullptr && !attachments->empty();
  // Base64 text cannot contain "=_", so no encoded attachment can hold the boundary; the GUID
  // keeps it from turning up in the body text.
  const std::string boundary = "=_part_" + compat::ReplaceAll(NewGuidString(), "-", "");
  const std::string bodyType = contentType.empty() ? "text/plain; charset=UTF-8" : OneLine(contentType);
  message = "Date: " + QDateTime::currentDateTime().toString(Qt::RFC2822Date).toStdString() + "\r\n";
  message += "From: " + AddressHeader(from) + "\r\n";
  message += "Reply-To: " + AddressHeader(from) + "\r\n";
  message += "To: " + AddressHeader(to) + "\r\n";
  if (!cc.empty()) message += "Cc: " + AddressHeader(cc) + "\r\n";
  message += "Subject: " + HeaderText(subject) + "\r\n";
  message += "X-Priority: 2\r\nImportance: high\r\nMIME-Version: 1.0\r\n";
  // Carries its own headers and the blank line after them, so it can either complete the message's
  // header block or stand as the first part of a multipart.
  const std::string bodyPart =
      "Content-Type: " + bodyType + "\r\nContent-Transfer-Encoding: 8bit\r\n\r\n" + BodyText(body);
  if (!multipart) {
    message += bodyPart;
    return true;
  }
  message += "Content-Type: multipart/mixed; boundary=\"" + boundary + "\"\r\n\r\n";
  message += "--" + boundary + "\r\n" + bodyPart;
  for (const std::string& path : *attachments) {
    std::string bytes;
    // Each file is held in memory whole. A failure leaves message half built, and the caller must
    // not send it.
    if (!compat::ReadFile(compat::LocalPath(path), bytes)) {
      error = "Cannot read the attachment " + path;
      return false;
    }
    message += "--" + boundary + "\r\n";
    message += "Content-Type: application/octet-stream; name=" + QuotedName(path) + "\r\n";
    message += "Content-Transfer-Encoding: base64\r\n";
    message += "Content-Disposition: attachment; filename=" + QuotedName(path) + "\r\n\r\n";
    message += Base64Lines(bytes);
  }
  // The two dashes at the end close the multipart. Each delimiter must start a line, which holds
  // because body and attachment text end in a line break, and an empty file leaves just the blank
  // line after its headers.
  message += "--" + boundary + "--\r\n";
  return true;
}

// Borrows the message text, which must outlive the transfer; Pos counts the bytes already handed
// out.
struct TUpload {
  const std::string* Text;
  std::size_t Pos = 0;
};

// Pos never passes the end, so the subtraction cannot wrap. A message of 40000 bytes read through
// a 16384-byte buffer goes out as 16384, 16384 and 7232; a further call returns 0, which libcurl
// takes as the end.
std::size_t ReadUpload(char* buffer, std::size_t size, std::size_t count, void* user) {
  auto* upload = static_cast<TUpload*>(user);
  const std::size_t n = std::min(size * count, upload->Text->size() - upload->Pos);
  std::memcpy(buffer, upload->Text->data() + upload->Pos, n);
  upload->Pos += n;
  return n;
}

}  // namespace

std::vector<std::string> MailAddresses(const std::string& list) {
  std::vector<std::string> out;
  for (const std::string& item : AddressItems(list)) {
    std::string name, address;
    if (!SplitMailbox(item, name, address)) address = item;
    // An item such as "B <>" has an empty address and is left out.
    if (!address.empty()) out.push_back(address);
  }
  return out;
}

int SendMail(const TMailServerInfo& info, const std::vector<std::string>& body, const std::string& from,
             const std::string& to, const std::string& subject, const std::string& contentType,
             const std::string& cc, const std::vector<std::string>* attachments, std::string& errorText) {
  static std::once_flag curlReady;
  // Global initialisation must not run twice at once when several threads send their first mail.
  std::call_once(curlReady, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });

  if (!ValidHost(info.Host) || info.Port <= 0 || info.Port > 65535) {
    errorText = "Invalid mail server " + info.Host + ":" + std::to_string(info.Port);
    return kMailFailed;
  }
  std::vector<std::string> recipients = MailAddresses(to);
  // Cc recipients join the same envelope list; an address named in both lists stays in it twice.
  for (const std::string& a : MailAddresses(cc)) recipients.push_back(a);
  if (recipients.empty()) {
    errorText = "No recipient";
    return kMailFailed;
  }
  std::string message;
  if (!BuildMessage(body, from, to, subject, contentType, cc, attachments, message, errorText))
    return kMailFailed;

  CURL* curl = curl_easy_init();
  if (curl == nullptr) {
    errorText = "The mail client could not start";
    return kMailFailed;
  }
  curl_slist* rcpt = nullptr;
  for (const std::string& a : recipients) rcpt = curl_slist_append(rcpt, ("<" + a + ">").c_str());
  const std::vector<std::string> senders = MailAddresses(from);
  // Only the first sender address goes into the envelope, though the From header lists them all.
  // Without one this is "<>", the empty return path of SMTP.
  const std::string mailFrom = "<" + (senders.empty() ? std::string() : senders.front()) + ">";
  const std::string url = ServerUrl(info);
  char curlError[CURL_ERROR_SIZE] = {};
  TUpload upload{&message};

  curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
  // Keeps libcurl from using signals for its timeouts, which would disturb a program with several
  // threads.
  curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT, kConnectTimeoutSeconds);
  curl_easy_setopt(curl, CURLOPT_TIMEOUT, kDialogueTimeoutSeconds);
  // A log-in never crosses in clear: without STARTTLS the dialogue ends
  // before the user name is sent.
  const bool login = info.Auth == 1;
  curl_easy_setopt(curl, CURLOPT_USE_SSL, static_cast<long>(login ? CURLUSESSL_ALL : CURLUSESSL_TRY));
  if (!info.CAFile.empty()) curl_easy_setopt(curl, CURLOPT_CAINFO, info.CAFile.c_str());
  if (login) {
    curl_easy_setopt(curl, CURLOPT_USERNAME, info.User.c_str());
    curl_easy_setopt(curl, CURLOPT_PASSWORD, info.Password.c_str());
    // Limits libcurl to the LOGIN mechanism; otherwise it would choose among those the server
    // offers.
    curl_easy_setopt(curl, CURLOPT_LOGIN_OPTIONS, "AUTH=LOGIN");
  }
  curl_easy_setopt(curl, CURLOPT_MAIL_FROM, mailFrom.c_str());
  // libcurl keeps only pointers to this list, the upload state and the error buffer, so all three
  // must stay alive until the transfer has ended.
  curl_easy_setopt(curl, CURLOPT_MAIL_RCPT, rcpt);
  curl_easy_setopt(curl, CURLOPT_READFUNCTION, ReadUpload);
  curl_easy_setopt(curl, CURLOPT_READDATA, &upload);
  curl_easy_setopt(curl, CURLOPT_UPLOAD, 1L);
  curl_easy_setopt(curl, CURLOPT_INFILESIZE_LARGE, static_cast<curl_off_t>(message.size()));
  curl_easy_setopt(curl, CURLOPT_ERRORBUFFER, curlError);

  const CURLcode code = curl_easy_perform(curl);
  curl_slist_free_all(rcpt);
  curl_easy_cleanup(curl);
  if (code == CURLE_USE_SSL_FAILED) {
    errorText = "The mail server " + info.Host + ":" + std::to_string(info.Port) +
                " offers no TLS (STARTTLS): the log-in was not sent";
    return kMailFailed;
  }
  if (code != CURLE_OK) {
    // The buffer was zeroed beforehand, so a first character means libcurl wrote a specific
    // reason; otherwise the general text of the code serves. Both remain readable after the handle
    // is gone.
    errorText = curlError[0] != 0 ? curlError : curl_easy_strerror(code);
    return kMailFailed;
  }
  errorText.clear();
  return kMailSent;
}
