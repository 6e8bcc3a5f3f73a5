// Unique names for short-lived files inside a per-product folder of the temporary folder.
// Names are spread over sub-folders of 100; leftovers of earlier runs are removed at set-up
// and everything handed out is deleted at clean-up.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

// Where temporary storage reports what it does. The library's logger is one; since the
// logger owns the storage, the storage knows only this.
class StorageReport {
 public:
  virtual void info(const char* text) = 0;
  virtual void info(const char* text, const char* value) = 0;
  virtual void info(const char* text, long number) = 0;
  virtual void error(const char* text) = 0;
  virtual void error(const char* text, const char* value) = 0;
  // Written only when the condition is false.
  virtual void assert_(bool condition, const char* text) = 0;

 protected:
  ~StorageReport() = default;
};

class TempStorage {
 public:
  // Lines go to the given report (none are written without one).
  explicit TempStorage(StorageReport* log = nullptr) : log_(log) {}

  // Prepares the product folder below BRELLOWAYTMP (or the system's temporary folder) and
  // removes leftovers of earlier runs.
  void SetUp(int product_index);
  // The same below an explicit base folder, taken as the value of BRELLOWAYTMP would be.
  void SetUp(int product_index, const std::string& base);
  // A fresh name (nothing of that name exists), or nullptr when no name can be given.
  // The text stays valid until clean-up.
  const char* NewTempName();
  // Deletes every name handed out (at library unload).
  void CleanUp();
  const std::string& ProductFolder() const { return product_folder_; }
  uint32_t NextIndex() const { return next_index_; }
  size_t Capacity() const { return capacity_; }
  size_t Count() const { return names_.size(); }
  bool Ready() const { return ready_; }

  // Short name of the product folder ("sql" for index 4).
  static std::string ProductShortName(int product_index);

 private:
  void SetUpFrom(int product_index, const std::string& base, bool base_given);
  void RemoveOldEntries();
  void MakeFreshFolder(const std::string& folder);
  StorageReport& Log() const;

  StorageReport* log_ = nullptr;
  bool ready_ = false;
  std::string product_folder_;
  uint32_t next_index_ = 1;
  size_t capacity_ = 0;
  // Each name owns its own buffer, so a text handed out never moves when the list grows.
  std::vector<std::unique_ptr<std::string>> names_;

 public:
  TempStorage(const TempStorage&) = delete;
  TempStorage& operator=(const TempStorage&) = delete;
};

// Deletes everything inside a folder, recursively (symbolic links are removed, never followed).
void EmptyFolder(const char* folder, StorageReport& log);
