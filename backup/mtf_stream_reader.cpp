/*
 * Loads one stream header from the backup and then serves the data behind it as a bounded stream.
 * load_header must succeed first, since the other methods take the length from header_. seek, read
 * and read_at share the single position offset_, so they affect one another.
 */
#include "backup/mtf_stream_reader.h"

#include <algorithm>
#include <string>

#include "support/Logger.h"
#include "support/vx_assert.h"

namespace {

Logger& Log() { return Logger::Get(); }

// Bits without a table entry are left out. With fs 0x8 and media 0x30 the text is "is_sparse
// checksumed compressed ", trailing space included.
std::string AttributeNames(uint16_t fs, uint16_t media) {
  static const struct {
    uint16_t bit;
    const char* name;
  } kFs[] = {{0x2, "contains_security"}, {0x4, "is_non_portable"}, {0x8, "is_sparse"}, {0x1, "modified_by_read"}},
    kMedia[] = {{0x20, "checksumed"}, {0x10, "compressed"}, {0x1, "continue"}, {0x40, "embedded_length"},
                {0x8, "encrypted"},   {0x4, "var_end"},     {0x2, "variable"}};
  std::string s;
  for (const auto& a : kFs)
    if (fs & a.bit) s += std::string(a.name) + " ";
  for (const auto& a : kMedia)
    if (media & a.bit) s += std::string(a.name) + " ";
  return s;
}

}  // namespace

bool mtf_stream_reader::load_header() {
  uint8_t raw[mtf::mtf_stream_header::kSize];
  const uint64_t got = owner_->read_at(position_, sizeof raw, raw);
  if (got < sizeof raw) {
    Log().error("[BKF] attempt to read stream header failed");
    return false;
  }
  const mtf::Status s = header_.Decode(raw, sizeof raw);
  if (!bkf_gl.is_stream(header_.id))
    Log().errorf("[BKF] invalid stream signature : %08X [%s]", header_.id, mtf::TagText(header_.id).c_str());
  if (s != mtf::Status::ok) {
    Log().error("[BKF] mtf_stream_reader::load_header failed : invalid checksum");
    return false;
  }
  offset_ = 0;
  return true;
}

void mtf_stream_reader::dump_header() const {
  Log().debugf("[BKF] ... start dump stream header ( offset = %8llX )", static_cast<unsigned long long>(position_));
  Log().debugf("[BKF]     stream id              :  %s", mtf::TagText(header_.id).c_str());
  Log().debugf("[BKF]     attribytes             :  %s",
               AttributeNames(header_.fs_attributes, header_.media_attributes).c_str());
  Log().debugf("[BKF]     stream length          :  %lld", static_cast<long long>(header_.length));
  Log().debugf("[BKF]     compression algorithm  :  0x%04X", header_.compression);
  Log().debugf("[BKF]     encryption algorithm   :  0x%04X", header_.encryption);
  Log().debugf("[BKF]     checksum               :  0x%04X", header_.checksum);
  Log().debug("[BKF] ... end dump");
}

uint64_t mtf_stream_reader::seek(uint64_t offset) {
  // An offset equal to the length is accepted as the end; a larger one leaves the position alone.
  // With length 100 and position 40, seek(101) returns 40, which tells the caller of the refusal.
  if (offset <= header_.length) offset_ = offset;
  return offset_;
}

uint64_t mtf_stream_reader::read(void* buffer, uint32_t count) {
  vx::check_writable(buffer, count, "mtf_stream_reader", __LINE__);
  if (offset_ >= header_.length) return 0;
  // offset_ is below the length here, so the subtraction cannot wrap: length 100, offset 90 and
  // count 64 ask for 10 bytes.
  const uint64_t want = std::min<uint64_t>(count, header_.length - offset_);
  const uint64_t got = owner_->read_at(data_position() + offset_, static_cast<uint32_t>(want), buffer);
  // Advances by what arrived, so a short read leaves the position behind the last byte delivered.
  offset_ += got;
  return got;
}

uint64_t mtf_stream_reader::read_at(void* buffer, uint32_t count, uint64_t offset) {
  VX_ASSERT_OR_THROW(offset < get_header().length, "mtf_stream_reader", vx_invalid_arg("offset"));
  // Not restored afterwards: a following read goes on behind these bytes.
  offset_ = offset;
  return read(buffer, count);
}
