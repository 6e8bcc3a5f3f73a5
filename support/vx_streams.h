// Reference-counted objects and the readable-stream interface shared by the file stream and
// the backup reader's stream readers.
#pragma once

#include <cstdint>
#include <utility>

// Root of the reference-counted objects. The count starts at 0; a release that brings it
// below 1 destroys the object. Objects live on the heap only (the destructor is protected).
class vx_ref_object {
 public:
  // Frees the object.
  virtual void destroy();
  // Returns the count before the increment.
  virtual int32_t add_ref();
  // Returns the count after the decrement.
  virtual int32_t release();
  int32_t ref_count() const { return refs_; }

  vx_ref_object(const vx_ref_object&) = delete;
  vx_ref_object& operator=(const vx_ref_object&) = delete;

 protected:
  vx_ref_object() = default;
  virtual ~vx_ref_object() = default;

 private:
  int32_t refs_ = 0;
};

// A shared reference: holds one count on the object for its lifetime.
template <class T>
class vx_ref {
 public:
  vx_ref() = default;
  explicit vx_ref(T* p) : p_(p) {
    if (p_) p_->add_ref();
  }
  vx_ref(const vx_ref& o) : vx_ref(o.p_) {}
  vx_ref(vx_ref&& o) noexcept : p_(std::exchange(o.p_, nullptr)) {}
  vx_ref& operator=(vx_ref o) noexcept {
    std::swap(p_, o.p_);
    return *this;
  }
  ~vx_ref() { reset(); }
  void reset() {
    if (T* p = std::exchange(p_, nullptr)) p->release();
  }
  T* get() const { return p_; }
  T* operator->() const { return p_; }
  T& operator*() const { return *p_; }
  explicit operator bool() const { return p_ != nullptr; }

 private:
  T* p_ = nullptr;
};

// A readable stream of bytes with a current position.
class vx_readable_stream : public vx_ref_object {
 public:
  virtual uint64_t size() = 0;
  // Sets the current position (as the stream allows) and returns it.
  virtual uint64_t seek(uint64_t position) = 0;
  virtual uint64_t tell() = 0;
  // Reads at the current position; returns the bytes read.
  virtual uint64_t read(void* buffer, uint32_t count) = 0;
  // Reads at the given position; afterwards the position follows the bytes read.
  virtual uint64_t read_at(void* buffer, uint32_t count, uint64_t position) = 0;
  virtual bool at_end() = 0;
  // Chunk size a copier should use.
  virtual uint32_t preferred_block_size() = 0;

 protected:
  ~vx_readable_stream() override = default;
};
