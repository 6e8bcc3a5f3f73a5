// Block-buffered script files.
#include "platform/Platform.h"
#include "output/ScriptOutputFile.h"

#include <system_error>

namespace {

// Readable by everyone, so the user can open the recovered scripts.
constexpr int kFileMode = 0644;

// A buffer grown this far by one huge value is given back when its file closes; the
// usual block is kept for the next file.
constexpr size_t kKeptCapacity = 4 * ScriptFile::kBlock;

}  // namespace

bool WriteAllBytes(int fd, const char* p, size_t size) { return plat::WriteAll(fd, p, size); }

bool BlockWriter::Start() {
  if (Running()) return true;
  stop_ = false;
  try {
    thread_ = std::thread(&BlockWriter::Loop, this);
  } catch (const std::system_error&) {
    // No thread to be had: the caller writes its blocks itself.
    return false;
  }
  return true;
}

void BlockWriter::Stop() {
  if (!Running()) return;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    stop_ = true;
  }
  wake_.notify_one();
  thread_.join();
  spare_.clear();
}

void BlockWriter::Hand(ScriptFile& file, int fd, std::string& block, size_t size, bool close_after, bool counts,
                       uint64_t end) {
  if (size > block.size()) size = block.size();
  std::unique_lock<std::mutex> lock(mutex_);
  done_.wait(lock, [&] { return queue_.size() < kMaxQueued; });
  std::string next;
  if (!spare_.empty()) {
    next = std::move(spare_.back());
    spare_.pop_back();
  }
  lock.unlock();
  if (next.capacity() < ScriptFile::kBlock) next.reserve(ScriptFile::kBlock + ScriptFile::kBlock / 4);
  // The bytes past the block start the next one (the rest of a statement that crossed it).
  next.assign(block, size, std::string::npos);
  block.resize(size);
  lock.lock();
  queue_.push_back(Job{&file, fd, std::move(block), close_after, counts, end});
  lock.unlock();
  wake_.notify_one();
  block = std::move(next);
}

bool BlockWriter::TakeCloseLoss() {
  std::lock_guard<std::mutex> lock(mutex_);
  const bool lost = close_lost_;
  close_lost_ = false;
  return lost;
}

void BlockWriter::Drain() {
  std::unique_lock<std::mutex> lock(mutex_);
  done_.wait(lock, [&] { return queue_.empty() && !busy_; });
}

void BlockWriter::Loop() {
  std::unique_lock<std::mutex> lock(mutex_);
  for (;;) {
    wake_.wait(lock, [&] { return stop_ || !queue_.empty(); });
    if (queue_.empty()) return;  // stop, and nothing left to write
    Job job = std::move(queue_.front());
    queue_.pop_front();
    busy_ = true;
    lock.unlock();
    bool ok = job.bytes.empty() || WriteAllBytes(job.fd, job.bytes.data(), job.bytes.size());
    if (ok && job.end != 0) plat::WriteBehind(job.fd, job.end, job.bytes.size());
    // Some file systems report a failed write only when the file is closed.
    if (job.close_after && !plat::CloseFile(job.fd)) ok = false;
    job.bytes.clear();
    lock.lock();
    busy_ = false;
    if (!ok) job.file->handed_lost_ = true;
    if (job.close_after) {
      // Every earlier block of the file came before: its losses are the file's, at closing.
      if (job.file->handed_lost_ && job.counts) close_lost_ = true;
      job.file->handed_lost_ = false;
    }
    // One value of megabytes is not kept for the next block.
    if (job.bytes.capacity() <= kKeptCapacity && spare_.size() < kMaxQueued) spare_.push_back(std::move(job.bytes));
    done_.notify_all();
  }
}

bool ScriptFile::Create(const std::string& path, bool truncate) {
  Close();
  // A file the writer's thread still has to close is whole on disk before the same file
  // is opened again or any file appended to; a new file goes ahead at once.
  if (!truncate || path == closing_path_) {
    if (!SettleHanded()) pending_lost_ = true;
  }
  handed_ = false;
  closing_path_.clear();
  path_ = path;
  const unsigned flags = plat::kOpenWrite | plat::kOpenCreate | (truncate ? plat::kOpenTruncate : plat::kOpenAppend);
  const int fd = plat::OpenFile(path, flags, kFileMode);
  if (fd < 0) {
    state_ = FAILED;
    return false;
  }
  fd_ = fd;
  state_ = OPEN;
  offset_ = 0;
  plat::FileStat st;
  // Appended bytes go behind what the file holds (a size that cannot be read: taken as 0,
  // which only moves where the blocks end).
  if (!truncate && plat::StatOpenFile(fd, st) && st.size > 0) offset_ = static_cast<uint64_t>(st.size);
  // One block up front: the writers then append without reallocating.
  if (pending_.capacity() < kBlock) pending_.reserve(kBlock + kBlock / 4);
  return true;
}

bool ScriptFile::IsEmpty() const {
  if (!pending_.empty()) return false;
  if (state_ != OPEN) return true;
  if (handed_) return false;
  plat::FileStat st;
  // A size that cannot be read counts as started: nothing is put in front of its bytes.
  return plat::StatOpenFile(fd_, st) && st.size == 0;
}

bool ScriptFile::Flush() {
  // Bytes handed over earlier go first; a flush means the bytes are with the kernel.
  bool ok = SettleHanded() && !pending_lost_;
  pending_lost_ = false;
  if (pending_.empty()) return ok;
  ok = state_ == OPEN && WriteAllBytes(fd_, pending_.data(), pending_.size()) && ok;
  offset_ += pending_.size();
  pending_.clear();
  return ok;
}

bool ScriptFile::SettleBlock() {
  if (state_ != OPEN) return Flush();
  // Up to the last block boundary of the file inside the waiting bytes.
  const size_t room = kBlock - static_cast<size_t>(offset_ % kBlock);
  if (pending_.size() < room) return true;
  const size_t size = room + (pending_.size() - room) / kBlock * kBlock;
  offset_ += size;
  if (writer_ == nullptr) {
    const bool ok = WriteAllBytes(fd_, pending_.data(), size) && !pending_lost_;
    if (ok) plat::WriteBehind(fd_, offset_, size);
    pending_lost_ = false;
    // After a failed write the rest is dropped as Flush drops it: the file takes no more.
    if (ok) pending_.erase(0, size);
    else pending_.clear();
    return ok;
  }
  handed_ = true;
  writer_->Hand(*this, fd_, pending_, size, false, true, offset_);
  // A block lost earlier is reported now, once, as a write here would have been.
  bool lost = false;
  {
    std::lock_guard<std::mutex> lock(writer_->mutex_);
    lost = handed_lost_;
    handed_lost_ = false;
  }
  return !lost;
}

bool ScriptFile::SettleHanded() {
  if (!handed_ || writer_ == nullptr) return true;
  writer_->Drain();
  handed_ = false;
  std::lock_guard<std::mutex> lock(writer_->mutex_);
  const bool lost = handed_lost_;
  handed_lost_ = false;
  return !lost;
}

void ScriptFile::UseWriter(BlockWriter* writer) {
  if (writer == writer_) return;
  // The blocks already handed over are written before anything else; a loss among them
  // stays to be reported by the next write of this file.
  const bool lost = !SettleHanded();
  writer_ = writer;
  if (lost) pending_lost_ = true;
}

bool ScriptFile::Close(bool loss_counts) {
  if (writer_ != nullptr && state_ == OPEN) {
    // The last block and the closing go to the writer's thread, after the file's blocks.
    handed_ = true;
    closing_path_ = path_;
    writer_->Hand(*this, fd_, pending_, pending_.size(), true, loss_counts);
    pending_.clear();
    fd_ = -1;
    state_ = CLOSED;
    const bool ok = !pending_lost_;
    pending_lost_ = false;
    return ok;
  }
  bool ok = Flush();
  // Some file systems report a failed write only when the file is closed.
  if (state_ == OPEN && !plat::CloseFile(fd_)) ok = false;
  fd_ = -1;
  state_ = CLOSED;
  if (pending_.capacity() > kKeptCapacity) std::string().swap(pending_);
  return ok;
}
