#include "setup/ZavZip.h"

#include <zip.h>

#include <filesystem>
#include <fstream>
#include <memory>

namespace fs = std::filesystem;

namespace zavzip {

namespace {

std::string Slashed(std::string name) {
  for (char& c : name)
    if (c == '\\') c = '/';
  return name;
}

struct ZipCloser {
  void operator()(zip_t* z) const { zip_discard(z); }
};
using ZipPtr = std::unique_ptr<zip_t, ZipCloser>;

// Adds the files and writes the archive (replacing one that is there).
bool WriteArchive(const std::vector<TEntry>& files, const std::string& archive) {
  int error = 0;
  zip_t* raw = zip_open(archive.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &error);
  if (raw == nullptr) return false;
  ZipPtr z(raw);
  for (const TEntry& e : files) {
    zip_source_t* source = zip_source_file(z.get(), e.Path.c_str(), 0, -1);
    if (source == nullptr) return false;
    if (zip_file_add(z.get(), Slashed(e.Name).c_str(), source, ZIP_FL_OVERWRITE | ZIP_FL_ENC_UTF_8) < 0) {
      zip_source_free(source);
      return false;
    }
  }
  // An archive with no file is still an archive: libzip writes nothing for
  // it, so it is made by hand (the end record alone).
  if (files.empty()) {
    static const char kEmptyZip[22] = {'P', 'K', 5, 6};
    std::ofstream out(archive, std::ios::binary | std::ios::trunc);
    out.write(kEmptyZip, sizeof kEmptyZip);
    return static_cast<bool>(out);
  }
  const bool ok = zip_close(z.get()) == 0;
  if (ok) z.release();
  return ok;
}

}  // namespace

bool IsSafeEntryName(const std::string& name) {
  const std::string n = Slashed(name);
  if (n.empty() || n.front() == '/') return false;
  if (n.size() >= 2 && n[1] == ':') return false;  // "C:..."
  std::size_t start = 0;
  while (start <= n.size()) {
    const std::size_t end = std::min(n.find('/', start), n.size());
    if (n.compare(start, end - start, "..") == 0 && end - start == 2) return false;
    start = end + 1;
  }
  return n.find('\0') == std::string::npos;
}

bool CompressDir(const std::string& folder, const std::string& archive) {
  std::vector<TEntry> files;
  std::error_code ec;
  // A folder not made yet is an empty one.
  if (!fs::is_directory(folder, ec)) return WriteArchive(files, archive);
  for (fs::recursive_directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
    if (!it->is_regular_file(ec)) continue;
    files.push_back({it->path().string(), fs::relative(it->path(), folder, ec).generic_string()});
  }
  if (ec) return false;
  return WriteArchive(files, archive);
}

int CompressFile(const std::vector<TEntry>& files, const std::string& archive) {
  for (const TEntry& e : files) {
    if (e.Path.size() >= kPathBytes || !IsSafeEntryName(e.Name)) return -1;
    std::error_code ec;
    if (!fs::is_regular_file(e.Path, ec)) return -1;
  }
  return WriteArchive(files, archive) ? static_cast<int>(files.size()) : -1;
}

int DecompressFile(const std::string& archive, const std::string& target) {
  int error = 0;
  zip_t* raw = zip_open(archive.c_str(), ZIP_RDONLY, &error);
  if (raw == nullptr) return -1;
  ZipPtr z(raw);
  const zip_int64_t count = zip_get_num_entries(z.get(), 0);
  // Every name is looked at before anything is written.
  for (zip_int64_t i = 0; i < count; ++i) {
    const char* name = zip_get_name(z.get(), static_cast<zip_uint64_t>(i), 0);
    if (name == nullptr || !IsSafeEntryName(name)) return -1;
  }
  std::error_code ec;
  fs::create_directories(target, ec);
  int unpacked = 0;
  for (zip_int64_t i = 0; i < count; ++i) {
    const std::string name = Slashed(zip_get_name(z.get(), static_cast<zip_uint64_t>(i), 0));
    const fs::path dest = fs::path(target) / name;
    if (name.back() == '/') {
      fs::create_directories(dest, ec);
      continue;
    }
    fs::create_directories(dest.parent_path(), ec);
    zip_file_t* file = zip_fopen_index(z.get(), static_cast<zip_uint64_t>(i), 0);
    if (file == nullptr) return -1;
    // Written beside its place, then moved there: never through a link that
    // was lying in the way.
    const fs::path part = dest.string() + ".part";
    std::ofstream out(part, std::ios::binary | std::ios::trunc);
    char buffer[65536];
    zip_int64_t n = 0;
    while ((n = zip_fread(file, buffer, sizeof buffer)) > 0) out.write(buffer, n);
    zip_fclose(file);
    out.close();
    if (n < 0 || !out) {
      fs::remove(part, ec);
      return -1;
    }
    fs::rename(part, dest, ec);
    if (ec) return -1;
    ++unpacked;
  }
  return unpacked;
}

}  // namespace zavzip
