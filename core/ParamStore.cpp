#include "core/ParamStore.h"

#include <fcntl.h>
#include <openssl/evp.h>
#include <openssl/rand.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>

#include "compat/damagedfile.h"
#include "compat/debuglog.h"
#include "compat/paths.h"
#include "compat/registry.h"
#include "compat/strutil.h"
#include "compat/xml.h"
#include "core/DESCrypt.h"
#include "core/Utilities.h"

namespace {

std::mutex& SettingsLock() {
  static std::mutex m;
  return m;
}

constexpr std::size_t kKeySize = 32;
constexpr std::size_t kNonceSize = 12;
constexpr std::size_t kTagSize = 16;

// ---- the key file ---------------------------------------------------------

bool ReadKeyFile(const std::string& path, std::string& key) {
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  char buf[kKeySize + 1];
  ssize_t n = ::read(fd, buf, sizeof buf);
  ::close(fd);
  if (n != static_cast<ssize_t>(kKeySize)) return false;
  key.assign(buf, kKeySize);
  return true;
}

// Why the key file at path, which is there, holds no key; "" when it does
// or nothing is there.
std::string KeyFault(const std::string& path) {
  if (!compat::EntryExists(path)) return {};
  if (std::string unreadable = compat::UnreadableReason(path); !unreadable.empty()) return unreadable;
  const std::int64_t size = compat::FileSize(path);
  if (size == static_cast<std::int64_t>(kKeySize)) return {};
  return "the key of the remembered passwords has " + std::to_string(size) + " bytes, not " +
         std::to_string(kKeySize);
}

// Writes a fresh key to a private temporary file and links it into place, so
// that a key file is either absent or whole, and two processes starting
// together end up with the same key.
bool CreateKeyFile(const std::string& path, std::string& key) {
  unsigned char fresh[kKeySize];
  if (RAND_bytes(fresh, sizeof fresh) != 1) return false;
  std::string temp = path + ".new" + std::to_string(::getpid());
  int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (fd < 0) return false;
  bool written = ::fchmod(fd, 0600) == 0 && compat::WriteAll(fd, fresh, sizeof fresh) &&
                 ::fsync(fd) == 0;
  ::close(fd);
  bool linked = written && (::link(temp.c_str(), path.c_str()) == 0 || errno == EEXIST);
  ::unlink(temp.c_str());
  return linked && ReadKeyFile(path, key);
}

// The key of this program folder; made on first use when create.
bool SettingsKey(bool create, std::string& key) {
  static std::map<std::string, std::string> cache;  // guarded by SettingsLock
  const std::string path = SettingsKeyPath();
  auto it = cache.find(path);
  if (it != cache.end()) {
    key = it->second;
    return true;
  }
  if (!ReadKeyFile(path, key)) {
    // A key file that is there but holds no key would leave every
    // remembered password unusable at every start: it goes aside, is told,
    // and a new key takes its place, under which the password is remembered
    // again once it is typed.
    if (const std::string fault = KeyFault(path); !fault.empty()) {
      std::string keptAs;
      const bool aside = compat::KeepDamagedFile(path, &keptAs, true);
      const bool made = aside && CreateKeyFile(path, key);
      compat::NoteDamagedFile(path, aside ? fault : fault + "; it could not be kept aside", keptAs, made);
      if (!made) return false;
    } else if (!(create && CreateKeyFile(path, key))) {
      return false;
    }
  }
  cache[path] = key;
  return true;
}

// ---- protection of the password settings ---------------------------------

struct CipherCtx {
  EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
  ~CipherCtx() { EVP_CIPHER_CTX_free(ctx); }
};

// The setting's name is authenticated with its value, so that a protected
// value copied under another name does not decrypt.
std::string Aad(const std::string& key) { return compat::LowerCase(key); }

bool Protect(const std::string& name, const std::string& plain, std::string& stored) {
  std::string key;
  if (!SettingsKey(true, key)) return false;
  unsigned char nonce[kNonceSize];
  if (RAND_bytes(nonce, sizeof nonce) != 1) return false;
  CipherCtx c;
  std::string out(reinterpret_cast<char*>(nonce), kNonceSize);
  out.resize(kNonceSize + plain.size() + kTagSize);
  auto* dst = reinterpret_cast<unsigned char*>(out.data()) + kNonceSize;
  int len = 0, fin = 0;
  const std::string aad = Aad(name);
  bool ok = c.ctx != nullptr &&
            EVP_EncryptInit_ex(c.ctx, EVP_aes_256_gcm(), nullptr,
                               reinterpret_cast<const unsigned char*>(key.data()), nonce) == 1 &&
            EVP_EncryptUpdate(c.ctx, nullptr, &len, reinterpret_cast<const unsigned char*>(aad.data()),
                              static_cast<int>(aad.size())) == 1 &&
            EVP_EncryptUpdate(c.ctx, dst, &len, reinterpret_cast<const unsigned char*>(plain.data()),
                              static_cast<int>(plain.size())) == 1 &&
            EVP_EncryptFinal_ex(c.ctx, dst + len, &fin) == 1 &&
            EVP_CIPHER_CTX_ctrl(c.ctx, EVP_CTRL_GCM_GET_TAG, kTagSize, dst + plain.size()) == 1;
  if (!ok) return false;
  stored = kProtectedPrefix + EncodeBase64String(out);
  return true;
}

// False when the value is marked but does not decrypt under this folder's key.
bool Unprotect(const std::string& name, const std::string& stored, std::string& plain) {
  const std::string prefix = kProtectedPrefix;
  if (stored.compare(0, prefix.size(), prefix) != 0) {
    plain = stored;  // a legacy plain value
    return true;
  }
  std::string blob, key;
  if (!Base64DecodeBytes(stored.substr(prefix.size()), blob) || blob.size() < kNonceSize + kTagSize ||
      !SettingsKey(false, key))
    return false;
  const auto* bytes = reinterpret_cast<const unsigned char*>(blob.data());
  const std::size_t textSize = blob.size() - kNonceSize - kTagSize;
  std::string out(textSize, '\0');
  auto* dst = reinterpret_cast<unsigned char*>(out.data());
  unsigned char tag[kTagSize];
  std::memcpy(tag, bytes + kNonceSize + textSize, kTagSize);
  CipherCtx c;
  int len = 0, fin = 0;
  const std::string aad = Aad(name);
  bool ok = c.ctx != nullptr &&
            EVP_DecryptInit_ex(c.ctx, EVP_aes_256_gcm(), nullptr,
                               reinterpret_cast<const unsigned char*>(key.data()), bytes) == 1 &&
            EVP_DecryptUpdate(c.ctx, nullptr, &len, reinterpret_cast<const unsigned char*>(aad.data()),
                              static_cast<int>(aad.size())) == 1 &&
            EVP_DecryptUpdate(c.ctx, dst, &len, bytes + kNonceSize, static_cast<int>(textSize)) == 1 &&
            EVP_CIPHER_CTX_ctrl(c.ctx, EVP_CTRL_GCM_SET_TAG, kTagSize, tag) == 1 &&
            EVP_DecryptFinal_ex(c.ctx, dst + len, &fin) == 1;
  if (!ok) return false;
  plain = std::move(out);
  return true;
}

// ---- the document ---------------------------------------------------------

// The stored text of key, or false when the file, the element or the
// attribute is missing. Caller holds the lock. A damaged file gives what
// parsed of it to this read; it is moved aside (under a name of its own, an
// older one kept too) and told, and the next write starts a new file.
bool ReadStored(const std::string& key, std::string& value) {
  const std::string path = SettingsFilePath();
  if (!compat::EntryExists(path)) return false;
  pugi::xml_document doc;
  const compat::XmlLoadResult loaded = compat::LoadXmlFile(doc, path);
  if (loaded.damaged()) {
    std::string keptAs;
    const bool aside = compat::KeepDamagedFile(path, &keptAs, true);
    const std::string reason = loaded.Fault();
    compat::NoteDamagedFile(path, aside ? reason : reason + "; it could not be kept aside", keptAs);
  }
  pugi::xml_node param = compat::FindChild(doc.document_element(), "Parameter");
  if (!param) return false;
  pugi::xml_attribute attr = compat::FindAttr(param, key);
  if (!attr) return false;
  value = attr.value();
  return true;
}

// Caller holds the lock; why gets what stopped a save that failed.
bool WriteStored(const std::string& key, const std::string& value, std::string& why) {
  const std::string path = SettingsFilePath();
  pugi::xml_document doc;
  std::string keptAs;
  compat::XmlLoadResult loaded;
  if (compat::EntryExists(path)) {
    loaded = compat::LoadXmlFile(doc, path);
    // Rewritten from what could be parsed; the whole damaged file stays
    // aside (a folder in its place is moved there).
    if (loaded.damaged() && !compat::KeepDamagedFile(path, &keptAs)) {
      compat::NoteDamagedFile(path, loaded.Fault() + "; it could not be kept aside");
      return false;
    }
  }
  pugi::xml_node root = doc.document_element();
  if (!root) root = doc.append_child("Root");
  pugi::xml_node param = compat::FindChild(root, "Parameter");
  if (!param) param = root.append_child("Parameter");
  compat::SetAttr(param, key, value);
  const bool saved = compat::SaveXmlFile(doc, path, &why);
  if (loaded.damaged()) {
    // A copy that did not take the file's place is no copy of its own: the
    // file is still there, and the next write copies it again.
    if (!saved && compat::EntryExists(path)) std::remove(keptAs.c_str());
    compat::NoteDamagedFile(path, loaded.Fault(), saved || !compat::EntryExists(path) ? keptAs : "",
                            saved);
  }
  if (saved) return true;
  compat::OutputDebugString("Settings: cannot save " + path);
  return false;
}

bool ReadInt(const std::string& key, int& value) {
  std::string text;
  std::lock_guard<std::mutex> lock(SettingsLock());
  return ReadStored(key, text) && compat::TryStrToInt(text, value);
}

}  // namespace

std::string SettingsFilePath() { return compat::AppPath() + compat::AppExeName() + ".xml"; }

std::string SettingsKeyPath() { return compat::AppPath() + compat::AppExeName() + ".key"; }

bool IsSettingsFile(const std::string& path) {
  pugi::xml_document doc;
  return compat::LoadXmlFile(doc, path).ok && compat::FindChild(doc.document_element(), "Parameter");
}

bool IsProtectedParam(const std::string& key) {
  return compat::SameText(key, "AutoPwd") || compat::SameText(key, "FTPPassWord") ||
         compat::SameText(key, "MailPassword") || compat::SameText(key, kSearchHikPasswordParam) ||
         compat::SameText(key, kSearchP2PPasswordParam);
}

namespace {

// Stores value under key, encrypted first when protect; a failed save is
// told once the lock is let go.
bool WriteAndTell(const std::string& key, const std::string& value, bool protect) {
  std::string why;
  bool saved;
  {
    std::lock_guard<std::mutex> lock(SettingsLock());
    std::string stored = value;
    if (protect && !Protect(key, value, stored)) {
      // Never fall back to keeping the password readable.
      compat::OutputDebugString("Settings: cannot protect " + key);
      return false;
    }
    saved = WriteStored(key, stored, why);
  }
  return TellFailedSave(SettingsFilePath(), saved, why);
}

}  // namespace

bool WriteParamStr(const std::string& key, const std::string& value) {
  return WriteAndTell(key, value, IsProtectedParam(key));
}

bool WriteParamInt(const std::string& key, int value) { return WriteAndTell(key, std::to_string(value), false); }

bool WriteParamBool(const std::string& key, bool value) { return WriteParamInt(key, value ? 1 : 0); }

std::string ReadParamStr(const std::string& key, const std::string& def) {
  std::lock_guard<std::mutex> lock(SettingsLock());
  std::string stored, plain;
  if (!ReadStored(key, stored)) return def;
  if (!IsProtectedParam(key)) return stored;
  return Unprotect(key, stored, plain) ? plain : def;
}

int ReadParamInt(const std::string& key, int def) {
  int value = 0;
  return ReadInt(key, value) ? value : def;
}

bool ReadParamBool(const std::string& key, bool def) {
  int value = 0;
  return ReadInt(key, value) ? (value & 0xFF) != 0 : def;
}

std::string DesKey() { return ReadParamStr(kDesKeyParam, kDefaultDesKey); }

bool RegWriteInt(const std::string& name, int value) {
  return compat::RegWriteDword(kMakerRegKey, name, static_cast<std::uint32_t>(value));
}

bool RegWriteBool(const std::string& name, bool value) { return RegWriteInt(name, value ? 1 : 0); }

int RegReadInt(const std::string& name, int def) {
  std::uint32_t v = 0;
  return compat::RegReadDword(kMakerRegKey, name, v) ? static_cast<int>(v) : def;
}

bool RegReadBool(const std::string& name, bool def) {
  std::uint32_t v = 0;
  return compat::RegReadDword(kMakerRegKey, name, v) ? v != 0 : def;
}

bool SetAutoRun(const std::string& valueName, const std::string& command, bool enable) {
  std::string current;
  bool exists = compat::AutostartExists(valueName, &current);
  if (!enable) return !exists || compat::AutostartRemove(valueName);
  if (exists && current == command) return false;
  if (compat::AutostartWrite(valueName, command)) return true;
  compat::OutputDebugString("SetAutoRun: cannot write the start entry " + valueName);
  return false;
}

bool IsWow64() { return false; }
