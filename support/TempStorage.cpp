// Temporary storage: unique names below "<temp>/tmp_<product>", in sub-folders of 100 names.
#include "support/TempStorage.h"


#include <cstdio>
#include <new>

#include "support/PointerCheck.h"
#include "platform/Platform.h"

namespace {

constexpr size_t kMaxPath = 5220;
constexpr size_t kGrowth = 1024;
constexpr uint32_t kNamesPerFolder = 100;
// Deeper trees than this are not ours; their remains are left rather than risking the stack.
constexpr int kMaxFolderDepth = 64;
// Larger old numbers are not ones this storage wrote; they must not drive the index to wrap.
constexpr uint64_t kMaxOldNumber = 0x7FFFFFFE;

enum class Kind { Absent, File, Folder, Unknown };

// What a name designates. Symbolic links count as files: they are removed, never followed.
Kind Probe(const std::string& path) {
  switch (plat::ProbePath(path)) {
    case plat::PathKind::Absent: return Kind::Absent;
    case plat::PathKind::File: return Kind::File;
    case plat::PathKind::Folder: return Kind::Folder;
    default: return Kind::Unknown;
  }
}

// Old entries are "tmp_*.dat".
bool IsOldEntryName(const std::string& name) {
  return name.size() >= 8 && name.compare(0, 4, "tmp_") == 0 &&
         name.compare(name.size() - 4, 4, ".dat") == 0;
}

// The decimal number at the start of a text (0 when there is none or it is out of range).
uint32_t LeadingNumber(const std::string& text) {
  uint64_t n = 0;
  for (char c : text) {
    if (c < '0' || c > '9') break;
    n = n * 10 + static_cast<uint64_t>(c - '0');
    if (n > kMaxOldNumber) return 0;
  }
  return static_cast<uint32_t>(n);
}

std::string ParentFolder(const std::string& path) {
  for (size_t i = path.size(); i > 0; --i)
    if (plat::IsPathSep(path[i - 1])) return path.substr(0, i - 1);
  return std::string();
}

// An error line with the system's error code of the failure just met.
void ReportFailure(StorageReport& log, const char* format) {
  char line[64];
  std::snprintf(line, sizeof line, format, static_cast<unsigned>(plat::LastError()));
  log.error(line);
}

// Reports nothing: the storage of a caller that gave no report.
class SilentReport final : public StorageReport {
 public:
  void info(const char*) override {}
  void info(const char*, const char*) override {}
  void info(const char*, long) override {}
  void error(const char*) override {}
  void error(const char*, const char*) override {}
  void assert_(bool, const char*) override {}
};

void EmptyFolderAt(const char* folder, StorageReport& log, int depth) {
  log.info("Emptying folder", folder);
  if (!tlx::IsReadableString(folder, kMaxPath)) {
    log.error("EmptyFolder: invalid ptr");
    return;
  }
  const std::string base(folder);
  for (const std::string& name : plat::ListFolder(base)) {
    std::string full = plat::JoinPath(base, name);
    if (Probe(full) == Kind::Folder) {
      if (depth < kMaxFolderDepth) EmptyFolderAt(full.c_str(), log, depth + 1);
      if (!plat::RemoveFolder(full)) ReportFailure(log, "EmptyFolder: r.d. 0x%08x");
    } else if (!plat::DeleteFileAt(full)) {
      ReportFailure(log, "EmptyFolder: d.f. 0x%08x");
    }
  }
}

}  // namespace

void EmptyFolder(const char* folder, StorageReport& log) { EmptyFolderAt(folder, log, 0); }
StorageReport& TempStorage::Log() const {
  static SilentReport silent;
  return log_ ? *log_ : silent;
}

std::string TempStorage::ProductShortName(int product_index) {
  if (product_index == 4) return "sql";
  return std::to_string(product_index);
}

void TempStorage::SetUp(int product_index) {
  std::string value = plat::GetEnv("BRELLOWAYTMP");
  SetUpFrom(product_index, value, !value.empty() && value.size() <= kMaxPath);
}

void TempStorage::SetUp(int product_index, const std::string& base) {
  SetUpFrom(product_index, base, !base.empty() && base.size() <= kMaxPath);
}

void TempStorage::SetUpFrom(int product_index, const std::string& given, bool base_given) {
  StorageReport& log = Log();
  ready_ = false;
  std::string base = base_given ? given : plat::TempFolder();
  if (base.empty()) {
    log.error("LOGGER: cannot initialize temp path!");
    return;
  }
  log.info("The system returns a temp path:", base.c_str());
  if (base.size() > 1 && plat::IsPathSep(base.back())) base.pop_back();

  if (!plat::FolderExists(base)) {
    base = plat::TempFolder();
    if (base.empty()) {
      log.error("LOGGER: cannot initialize temp path!");
      return;
    }
  } else {
    log.info("Temp path openen successfully:");
  }
  log.info("Temp path found successfully:", base.c_str());

  product_folder_ = plat::JoinPath(base, "tmp_" + ProductShortName(product_index));
  if (product_folder_.size() > kMaxPath) {
    log.error("LOGGER: cannot initialize temp path!");
    return;
  }
  log.info("The product is", static_cast<long>(product_index));
  log.info("Product temp path will be:", product_folder_.c_str());

  if (!plat::FolderExists(product_folder_)) {
    // Another process may have made it in the meantime; then it is simply there.
    if (!plat::CreateFolder(product_folder_) && !plat::FolderExists(product_folder_)) {
      log.error("Unable to create the folder, but it does not exists!!!");
      return;
    }
    next_index_ = 1;
  } else {
    log.error("This folder already exists!!!");
    RemoveOldEntries();
  }

  names_.clear();
  names_.reserve(kGrowth);
  capacity_ = kGrowth;
  ready_ = true;
}

void TempStorage::RemoveOldEntries() {
  StorageReport& log = Log();
  uint32_t largest = 0;
  for (const std::string& name : plat::ListFolder(product_folder_)) {
    if (!IsOldEntryName(name)) continue;
    log.info("Found old file:", name.c_str());
    std::string rest = name.substr(4);
    log.info("Name:", rest.c_str());
    uint32_t number = LeadingNumber(rest);
    log.info("File number:", static_cast<long>(number));
    if (number > largest) largest = number;
    std::string full = plat::JoinPath(product_folder_, name);
    if (Probe(full) == Kind::Folder)
      plat::RemoveFolder(full);
    else
      plat::DeleteFileAt(full);
  }
  log.info("Maximal file number found:", static_cast<long>(largest));
  next_index_ = largest + 1;
  log.info("Temp file indexes will start from:", static_cast<long>(next_index_));
}

void TempStorage::MakeFreshFolder(const std::string& folder) {
  switch (Probe(folder)) {
    case Kind::Folder: plat::RemoveFolder(folder); break;  // only when empty
    case Kind::File: plat::DeleteFileAt(folder); break;
    default: break;
  }
  plat::CreateFolder(folder);
}

const char* TempStorage::NewTempName() {
  if (!ready_) return nullptr;
  StorageReport& log = Log();
  if (names_.size() >= capacity_) {
    log.info("Size of storage expired, doing realloc");
    log.info("Previous size was", static_cast<long>(capacity_));
    size_t wanted = capacity_ + kGrowth;
    log.info("New size will be", static_cast<long>(wanted));
    try {
      names_.reserve(wanted);
    } catch (const std::bad_alloc&) {
      log.error("Realloc failed!");
      return nullptr;
    }
    capacity_ = wanted;
    log.info("Realloc OK");
    log.info("Temp space ready");
  }

  const uint32_t n = next_index_;
  std::string folder = plat::JoinPath(product_folder_, "tmp_" + std::to_string(n / kNamesPerFolder));
  plat::TimeParts t = plat::UtcNow();
  char file[160];
  std::snprintf(file, sizeof file, "tmp_%d_%u_%d_%d_%d_%d_%d%d_%d.dat", plat::ProcessId(), n, t.year,
                t.month, t.day, t.hour, t.minute, t.second, t.millisecond);

  // Another process's clean-up may have removed the product folder itself.
  if (!plat::FolderExists(product_folder_)) plat::CreateFolder(product_folder_);
  if (n % kNamesPerFolder == 0 || n % kNamesPerFolder == 1)
    MakeFreshFolder(folder);
  else if (!plat::FolderExists(folder))
    plat::CreateFolder(folder);  // another process's clean-up may have removed it

  try {
    names_.push_back(std::make_unique<std::string>(plat::JoinPath(folder, file)));
  } catch (const std::bad_alloc&) {
    log.error("Realloc failed!");
    return nullptr;
  }
  ++next_index_;
  const std::string& name = *names_.back();

  switch (Probe(name)) {
    case Kind::Absent: break;
    case Kind::Folder:
      EmptyFolder(name.c_str(), log);
      plat::RemoveFolder(name);
      break;
    case Kind::File:
      if (!plat::DeleteFileAt(name)) log.error("Failed to delete temp file:", name.c_str());
      break;
    case Kind::Unknown:
      log.error("Cannot delete temp file:", name.c_str());
      log.assert_(false, "!Error details:");
      break;
  }
  return name.c_str();
}

void TempStorage::CleanUp() {
  if (!ready_) return;
  // No names after clean-up.
  ready_ = false;
  StorageReport& log = Log();
  for (const auto& entry : names_) {
    const std::string& name = *entry;
    switch (Probe(name)) {
      case Kind::Absent:
      case Kind::Unknown: log.error("Cannot delete temp file:", name.c_str()); break;
      case Kind::Folder:
        EmptyFolder(name.c_str(), log);
        plat::RemoveFolder(name);
        break;
      case Kind::File:
        if (plat::DeleteFileAt(name))
          log.info("Temp file deleted", name.c_str());
        else
          log.error("Failed to delete temp file:", name.c_str());
        break;
    }
    // Each sub-folder goes with its last file.
    std::string folder = ParentFolder(name);
    if (!folder.empty()) plat::RemoveFolder(folder);
  }
  // The product folder goes too once nothing of this or another process is left in it
  // (removing a folder that is not empty fails and leaves it).
  if (!product_folder_.empty()) plat::RemoveFolder(product_folder_);
  // The library is going away: give back the memory (the names handed out end here).
  std::vector<std::unique_ptr<std::string>>().swap(names_);
  std::string().swap(product_folder_);
  capacity_ = 0;
}
