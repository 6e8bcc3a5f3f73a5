// One stream of a tape-format backup: its 22-byte header checked with the 16-bit checksum,
// then its data as a readable stream whose reads never pass the stored length.
#pragma once

#include <cstdint>

#include "backup/MtfFormat.h"
#include "backup/mtf_block_reader.h"
#include "support/vx_streams.h"

class mtf_stream_reader : public vx_readable_stream {
 public:
  mtf_stream_reader(mtf_source* owner, uint64_t position) : owner_(owner), position_(position) {}

  // Reads and checks the header; false (with an ERROR line) when it is short or its
  // checksum does not cancel out. An unknown id is logged and accepted.
  bool load_header();
  void dump_header() const;
  const mtf::mtf_stream_header& get_header() const { return header_; }
  uint32_t id() const { return header_.id; }
  uint64_t position() const { return position_; }
  uint64_t data_position() const { return position_ + mtf::mtf_stream_header::kSize; }
  uint64_t next_header_position() const { return data_position() + header_.length; }

  uint64_t size() override { return header_.length; }
  uint64_t seek(uint64_t offset) override;
  uint64_t tell() override { return offset_; }
  uint64_t read(void* buffer, uint32_t count) override;
  // Throws vx_invalid_arg (assertion) for an offset at or past the end of the stream.
  uint64_t read_at(void* buffer, uint32_t count, uint64_t offset) override;
  bool at_end() override { return offset_ >= header_.length; }
  uint32_t preferred_block_size() override { return 0x10000; }

 protected:
  ~mtf_stream_reader() override = default;

 private:
  mtf_source* owner_;
  uint64_t position_;
  mtf::mtf_stream_header header_;
  uint64_t offset_ = 0;
};

class mtf_tfdd_reader : public mtf_stream_reader {
 public:
  using mtf_stream_reader::mtf_stream_reader;
};
