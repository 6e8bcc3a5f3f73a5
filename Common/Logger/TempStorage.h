// Unique names for short-lived files inside a per-product folder of the temporary folder.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

class TempStorage {
 public:
  // Prepares the product folder and removes leftovers of earlier runs.
  void SetUp(int product_index);
  // A fresh name (nothing of that name exists), or nullptr when no name can be given.
  const char* NewTempName();
  // Deletes every name handed out (at library unload).
  void CleanUp();
  const std::string& ProductFolder() const { return product_folder_; }
  uint32_t NextIndex() const { return next_index_; }
  size_t Capacity() const { return capacity_; }
  size_t Count() const { return names_.size(); }
  bool Ready() const { return ready_; }

 private:
  bool ready_ = false;
  std::string product_folder_;
  uint32_t next_index_ = 1;
  size_t capacity_ = 0;
  std::vector<std::string> names_;
};

// Deletes everything inside a folder, recursively.
void EmptyFolder(const char* folder);
