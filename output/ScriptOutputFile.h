// One script file of a run: its descriptor and the bytes not yet handed to the kernel.
// Statements are collected into large blocks, so that a data file of gigabytes costs a
// few thousand write calls instead of one per INSERT.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

// Hands every byte to the kernel, retrying interrupted and partial writes; false when
// the file took fewer (a full disk, an I/O error).
bool WriteAllBytes(int fd, const char* p, size_t size);

class ScriptFile;

// A second thread that hands full blocks to the kernel while the calling thread goes on
// building the next ones: the write calls (the kernel copying gigabytes into the page
// cache) then run on the other core. Blocks are written in the order they were handed
// over, so every file receives exactly the bytes, in the same order, of a run without it.
// The thread runs from Start to Stop (or destruction) only: the library starts it inside
// a call and has joined it when the call returns.
class BlockWriter {
 public:
  BlockWriter() = default;
  ~BlockWriter() { Stop(); }
  BlockWriter(const BlockWriter&) = delete;
  BlockWriter& operator=(const BlockWriter&) = delete;

  // False when no thread could be started (the files then write as they did).
  bool Start();
  // Writes whatever is queued, then joins the thread.
  void Stop();
  bool Running() const { return thread_.joinable(); }

  // Queues the first `size` bytes of a block for fd; waits while too many are in flight.
  // The block's buffer is taken, and a spare one (reserved) is handed back in its place,
  // holding the bytes past `size` (none when size is the whole block). With close_after
  // the descriptor is closed once the block is written, and a loss of this or an earlier
  // block of the file counts as a loss at closing (when `counts`). `end`: the file offset
  // the block ends at, for the write-behind hint (0: none).
  void Hand(ScriptFile& file, int fd, std::string& block, size_t size, bool close_after = false, bool counts = true,
            uint64_t end = 0);
  // Waits until every queued block is written.
  void Drain();
  // True once (then cleared) when a file closed here lost bytes that count.
  bool TakeCloseLoss();

 private:
  struct Job {
    ScriptFile* file;
    int fd;
    std::string bytes;
    bool close_after;
    bool counts;
    uint64_t end;
  };
  friend class ScriptFile;
  void Loop();

  // Blocks in flight: beyond this the calling thread waits (bounded memory).
  static constexpr size_t kMaxQueued = 3;

  std::thread thread_;
  std::mutex mutex_;
  std::condition_variable wake_;  // the writer: a job came, or stop
  std::condition_variable done_;  // the caller: a job was written
  std::deque<Job> queue_;
  std::vector<std::string> spare_;
  bool busy_ = false;
  bool stop_ = false;
  bool close_lost_ = false;
};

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
  // Writes the waiting bytes once they fill a block: up to the last 1 MiB boundary of the
  // file they reach, so that the kernel gets whole blocks of the file (the bytes past it
  // start the next block). False when bytes were lost (with a block writer: a block
  // handed over earlier, seen at the next block or at Close).
  bool Settle() { return pending_.size() < kBlock || SettleBlock(); }
  // Writes every waiting byte. False when the file took fewer (a full disk): the bytes
  // not taken are dropped, since they could not go anywhere else.
  bool Flush();
  // Flushes and closes; false when the last bytes were lost. Closed afterwards in every
  // case (a failed file too). With a block writer the last block and the closing go to
  // its thread, and a loss there is its TakeCloseLoss (when `loss_counts`).
  bool Close(bool loss_counts = true);
  // Waits until the blocks handed to the writer (and a closing) are done: a file closed
  // is then whole on disk.
  void WaitHanded() { (void)SettleHanded(); }
  // Full blocks go to this writer from now on (nullptr: written here again, once the
  // blocks already handed over are written).
  void UseWriter(BlockWriter* writer);

 private:
  friend class BlockWriter;
  enum State { CLOSED, OPEN, FAILED };

  bool SettleBlock();
  // Waits for the blocks handed to the writer; false when one of them was not taken.
  bool SettleHanded();

  State state_ = CLOSED;
  int fd_ = -1;
  std::string pending_;
  // Where the waiting bytes go in the file: the bytes it held when opened and all handed
  // to the kernel (or the writer) since.
  uint64_t offset_ = 0;
  BlockWriter* writer_ = nullptr;
  std::string path_;           // as created
  std::string closing_path_;   // the file the writer's thread has still to close
  bool handed_ = false;        // blocks of this file went to the writer
  bool handed_lost_ = false;   // one of them was not taken (set by the writer, under its lock)
  bool pending_lost_ = false;  // such a loss seen when the writer was given up, for Close
};
