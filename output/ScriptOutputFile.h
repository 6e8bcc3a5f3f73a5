// One script file of a run: its descriptor and the bytes not yet handed to the kernel.
// Statements are collected into large blocks, so that a data file of gigabytes costs a
// few thousand write calls instead of one per INSERT.
#pragma once

#include <cstddef>
#include <string>

// Hands every byte to the kernel, retrying interrupted and partial writes; false when
// the file took fewer (a full disk, an I/O error).
bool WriteAllBytes(int fd, const char* p, size_t size);

class ScriptFile {
 public:
  // A full block is written as soon as it is there.
  static constexpr size_t kBlock = size_t{1} << 20;

  ScriptFile() = default;
  ~ScriptFile() { Close(); }
  ScriptFile(const ScriptFile&) = delete;
  ScriptFile& operator=(const ScriptFile&) = delete;

  // Creates the file (truncated, or opened for appending); false when it cannot be
  // created, which leaves the file in the failed state. A file still open is closed first.
  bool Create(const std::string& path, bool truncate);
  // A file whose creation failed: every write to it fails.
  bool Failed() const { return state_ == FAILED; }
  bool IsOpen() const { return state_ == OPEN; }
  bool IsClosed() const { return state_ == CLOSED; }
  // True when the open file holds no byte yet, on disk or waiting (a file opened for
  // appending that is still to be started).
  bool IsEmpty() const;

  // The bytes waiting for the file; writers append to it, then call Settle or Flush.
  std::string& Pending() { return pending_; }
  // Writes the waiting bytes once they fill a block. False when bytes were lost.
  bool Settle() { return pending_.size() < kBlock || Flush(); }
  // Writes every waiting byte. False when the file took fewer (a full disk): the bytes
  // not taken are dropped, since they could not go anywhere else.
  bool Flush();
  // Flushes and closes; false when the last bytes were lost. Closed afterwards in every
  // case (a failed file too).
  bool Close();

 private:
  enum State { CLOSED, OPEN, FAILED };

  State state_ = CLOSED;
  int fd_ = -1;
  std::string pending_;
};
