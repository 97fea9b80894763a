#include "setup/ZavZip.h"

#include <stdlib.h>
#include <zip.h>

#include <filesystem>
#include <fstream>
#include <limits>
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

// A fresh folder beside where an archive goes, removed with what is left in
// it when it goes.
struct TempDir {
  explicit TempDir(const fs::path& parent) {
    std::string pattern = (parent / ".unpack-XXXXXX").string();
    if (mkdtemp(pattern.data()) != nullptr) Path = pattern;
  }
  ~TempDir() {
    std::error_code ec;
    if (!Path.empty()) fs::remove_all(Path, ec);
  }
  fs::path Path;
};

// Moves what lies below from into the folder to: the whole folder when to
// is not there yet, else each file over its namesake.
bool MoveInto(const fs::path& from, const fs::path& to) {
  std::error_code ec;
  if (!fs::exists(fs::symlink_status(to, ec))) {
    fs::rename(from, to, ec);
    return !ec;
  }
  if (!fs::is_directory(fs::symlink_status(to, ec))) return false;
  for (const fs::directory_entry& e : fs::directory_iterator(from, ec)) {
    const fs::path there = to / e.path().filename();
    if (e.is_directory(ec) && fs::is_directory(fs::symlink_status(there, ec))) {
      if (!MoveInto(e.path(), there)) return false;
      continue;
    }
    fs::rename(e.path(), there, ec);
    if (ec) return false;
  }
  return !ec;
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

int DecompressFile(const std::string& archive, const std::string& target, std::int64_t* budget) {
  int error = 0;
  zip_t* raw = zip_open(archive.c_str(), ZIP_RDONLY | ZIP_CHECKCONS, &error);
  if (raw == nullptr) return -1;
  ZipPtr z(raw);
  const zip_int64_t count = zip_get_num_entries(z.get(), 0);
  std::int64_t left = budget ? *budget : std::numeric_limits<std::int64_t>::max();
  // Every name and the sizes the archive claims are looked at before
  // anything is written.
  std::int64_t claimed = 0;
  for (zip_int64_t i = 0; i < count; ++i) {
    zip_stat_t st;
    if (zip_stat_index(z.get(), static_cast<zip_uint64_t>(i), 0, &st) != 0 || st.name == nullptr ||
        !IsSafeEntryName(st.name))
      return -1;
    if (st.valid & ZIP_STAT_SIZE) claimed += static_cast<std::int64_t>(std::min<zip_uint64_t>(st.size, INT64_MAX / 2));
    if (claimed > left) return kTooLarge;
  }
  std::error_code ec;
  fs::path dest = fs::path(target).lexically_normal();
  if (!dest.has_filename()) dest = dest.parent_path();
  const fs::path parent = dest.parent_path();
  fs::create_directories(parent, ec);
  TempDir work(parent);
  if (work.Path.empty()) return -1;
  int unpacked = 0;
  for (zip_int64_t i = 0; i < count; ++i) {
    const std::string name = Slashed(zip_get_name(z.get(), static_cast<zip_uint64_t>(i), 0));
    const fs::path to = work.Path / name;
    if (name.back() == '/') {
      fs::create_directories(to, ec);
      continue;
    }
    fs::create_directories(to.parent_path(), ec);
    zip_file_t* file = zip_fopen_index(z.get(), static_cast<zip_uint64_t>(i), 0);
    if (file == nullptr) return -1;
    std::ofstream out(to, std::ios::binary | std::ios::trunc);
    char buffer[65536];
    zip_int64_t n = 0;
    // The bytes that come out count, whatever the archive claimed.
    while ((n = zip_fread(file, buffer, sizeof buffer)) > 0) {
      left -= n;
      if (left < 0) break;
      out.write(buffer, n);
    }
    zip_fclose(file);
    out.close();
    if (left < 0) return kTooLarge;
    if (n < 0 || !out) return -1;
    ++unpacked;
  }
  if (!MoveInto(work.Path, dest)) return -1;
  if (budget) *budget = left;
  return unpacked;
}

}  // namespace zavzip
