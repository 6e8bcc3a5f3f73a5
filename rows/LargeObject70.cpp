// Large values of SQL Server 7.0/2000: the text-page index and the reading of a value
// from its root record.
#include "rows/LargeObject70.h"

#include <algorithm>
#include <cstring>
#include <exception>
#include <new>

#include "support/LibraryState.h"
#include "support/Logger.h"
#include "format/DatabaseFileSet.h"
#include "format/PageStream.h"
#include "model/SystemTables.h"

namespace {

constexpr uint16_t kBlobFragment = 0x08;   // record kind of every text record
constexpr int kMaxDepth = 8;               // link nodes below one root
constexpr uint32_t kRootLinks = 24;        // first 12-byte link of a large root
constexpr uint32_t kNodeLinks = 20;        // first 16-byte link of a link node
constexpr uint32_t kMinRoot = 20;          // no root record is shorter
constexpr uint8_t kNtext = 99;
constexpr size_t kReserveCap = 8u << 20;   // reserved up front at most; the rest as read

}  // namespace

// ---- Text-page index -------------------------------------------------------------------

void TextPageIndex::Clear() {
  pages_.clear();
  page_count_ = 0;
  built_for.clear();
}

void TextPageIndex::Add(int32_t object_id, uint16_t file_id, uint32_t page) {
  pages_[object_id].push_back(PageRef{file_id, page});
  ++page_count_;
}

const std::vector<TextPageIndex::PageRef>* TextPageIndex::Find(int32_t object_id) const {
  const auto it = pages_.find(object_id);
  return it == pages_.end() ? nullptr : &it->second;
}

int BuildTextPageIndex(DatabaseFileSet& files, TextPageIndex& index, const TextPageList* current_file_pages) {
  Logger& log = Logger::Get();
  const std::vector<uint16_t> ids = files.FileIds();
  // The same set whichever of its files is being read.
  std::vector<uint16_t> sorted = ids;
  std::sort(sorted.begin(), sorted.end());
  std::string identity;
  for (uint16_t id : sorted) identity += files.Identity(id).value_or(std::string()) + ";";
  // The run prepares every file of a set in turn; the index covers the whole set.
  if (!index.built_for.empty() && index.built_for == identity) return 0;
  index.Clear();
  const bool trace = WalkLogOn();
  int result = 0;
  auto add = [&](int32_t object_id, uint16_t file_id, uint32_t page) {
    if (trace) log.debug("MDFParser_70::Alloc bl for big data");
    try {
      index.Add(object_id, file_id, page);
    } catch (const std::exception&) {
      log.error("Error in get Big block");
      log.error("iSysBigobj:", static_cast<long>(index.ObjectCount()));
      log.error("max_big_count:", static_cast<long>(index.PageCount()));
    }
  };
  for (uint16_t id : ids) {
    if (current_file_pages != nullptr && id == files.current_file_id()) {
      for (const auto& p : *current_file_pages) add(p.first, id, p.second);
      continue;
    }
    int fd = -1;
    int64_t size = 0, start = 0;
    // A file that cannot be reached is logged by the set; the others are still indexed.
    if (!files.Reach(id, fd, size, start)) continue;
    PageStream stream(fd, size, start, kPageSize);
    const uint64_t pages = stream.PageCount();
    for (uint64_t n = 0; n < pages; ++n) {
      if ((n & 1023) == 0 && tlx::StopRequested()) return -1000;
      const uint8_t* page = stream.Next();
      if (page == nullptr) {
        log.error("Cannot read block from source file");
        result = -2;
        break;
      }
      const PageHeader h(page);
      // The page's place in its file, not the number its header claims: a page is
      // read back from where it was found.
      if (h.w0() == kPageText) add(h.object_id(), id, static_cast<uint32_t>(n));
    }
  }
  index.built_for = identity;
  return result;
}

// ---- Text records ----------------------------------------------------------------------

bool LocateTextRecord(const uint8_t* page, uint16_t slot, bool allow_chain, TextRecordView& out, bool* chained) {
  if (chained) *chained = false;
  const uint32_t slots = PageHeader(page).slot_count();
  if (slot >= slots || slot > kMaxSlot) return false;
  // Records end before the slot array.
  const uint32_t limit = kPageSize - 2 * slots;
  auto take = [&](uint32_t off) -> bool {
    if (off < kPageHeaderSize || off > limit || limit - off < kTextRecordHeader) return false;
    // A slot count larger than the page holds leaves no limit below the page's end.
    if (off > kPageSize - kTextRecordHeader) return false;
    // The record's header lies inside the page: its words are read at constant places.
    const uint8_t* head = page + off;
    const uint32_t len = FixedU16<kTextRecordHeader, 2>(head);
    if (len < kTextRecordHeader || len > limit - off) return false;
    if ((FixedU16<kTextRecordHeader, 0>(head) & kRecKindMask) != kBlobFragment) return false;
    return out.Read(page, off, len);
  };
  if (take(SlotEntry(page, slot))) return true;
  if (!allow_chain) return false;
  // A damaged slot entry: the records of a text page follow one another from the
  // header on; the slot-th of that chain stands in (its identifier is checked after).
  uint32_t off = kPageHeaderSize;
  for (uint32_t s = 0;; ++s) {
    if (!take(off)) return false;
    if (s == slot) {
      if (chained) *chained = true;
      return true;
    }
    off += out.length;
  }
}

// ---- Value reading ---------------------------------------------------------------------

void LargeValueReader70::Reset() {
  root_valid_ = false;
  reachable_ = 0;
  search_.clear();
}

int LargeValueReader70::ReadPage(uint16_t file_id, uint32_t page, uint8_t* buf) {
  const uint64_t count = files_.PageCount(file_id).value_or(0);
  if (count == 0) return FL_PAGE_READ;
  // A link past the end of its file is a damaged structure: nothing is read.
  if (page >= count) return FL_LARGE_OBJECT;
  if (files_.ReadFromFile(file_id, page, buf) != SetPageRead::kRead) return FL_PAGE_READ;
  return FL_OK;
}

int LargeValueReader70::ReadLargeValue(const Syscolumn& column, const uint8_t*, const uint8_t* row, uint32_t,
                                       const uint8_t* in_row, uint32_t in_row_length, const uint8_t*& value,
                                       uint32_t& value_length) {
  big_flag = false;
  value = nullptr;
  value_length = 0;
  if (in_row == nullptr || (in_row_length != 16 && in_row_length != 24)) return FL_LARGE_OBJECT;
  uint8_t pointer[16] = {};
  if (in_row_length == 24) {
    // The long form: 16-bit identifier at 8, page at 16, slot at 22, in the first file.
    pointer[2] = in_row[8];
    pointer[3] = in_row[9];
    std::memcpy(pointer + 8, in_row + 16, 4);
    pointer[12] = 1;
    pointer[14] = in_row[22];
    pointer[15] = in_row[23];
  } else {
    std::memcpy(pointer, in_row, 16);
  }
  TextPointer ptr;
  ReadTextPointer16(pointer, 16, ptr);

  if (!root_valid_ || root_file_ != ptr.file_id || root_number_ != ptr.page) {
    root_valid_ = false;
    const int r = ReadPage(ptr.file_id, ptr.page, root_page_);
    if (r != FL_OK) return r;
    root_valid_ = true;
    root_file_ = ptr.file_id;
    root_number_ = ptr.page;
  }
  TextRecordView root;
  bool chained = false;
  if (!LocateTextRecord(root_page_, ptr.slot, true, root, &chained)) return FL_LARGE_OBJECT;
  if (root.length < kMinRoot) return FL_LARGE_OBJECT;
  // ntext roots are taken whatever identifier they carry; their pieces must carry the
  // root's.
  // A root met by walking the page, not through its own slot entry, must carry the
  // pointer's identifier whatever the type: it could be another value's root.
  const bool other_identifier = root.zero_word != 0 || root.identifier != ptr.identifier;
  if (other_identifier && (column.xtype != kNtext || chained)) return FL_LARGE_OBJECT;
  // Pieces are searched for by the root's identifier; one the pointer does not confirm
  // may be another value's, so such a value is read by its links alone.
  search_allowed_ = !other_identifier;

  switch (root.type) {
    case TR_DATA: {
      // A stand-in found by walking the page could be one piece of a longer value.
      if (chained) return FL_LARGE_OBJECT;
      const uint8_t* data = nullptr;
      uint32_t count = 0;
      if (!root.DataBytes(data, count)) return FL_LARGE_OBJECT;
      value = data;
      value_length = count;
      return FL_OK;
    }
    case TR_SMALL_ROOT: {
      uint32_t count = 0;
      if (!root.U16(14, count) || root.length < count + kSmallRootData) return FL_LARGE_OBJECT;
      value = root.rec + kSmallRootData;
      value_length = count;
      return FL_OK;
    }
    case TR_EMPTY:
      value = row;
      value_length = 0;
      return FL_OK;
    case TR_LARGE_ROOT:
      break;
    default:
      return FL_LARGE_OBJECT;
  }

  // Large root: a count of 12-byte links from offset 24, each {end offset of its piece
  // inside the value, page, file id, slot}; the last end offset is the value's length.
  uint32_t links = 0;
  if (!root.U16(16, links) || links == 0 || kRootLinks + 12u * links > root.length) return FL_LARGE_OBJECT;
  std::vector<TextLink12>& list = root_links_;
  list.resize(links);
  uint32_t prev = 0;
  for (uint32_t i = 0; i < links; ++i) {
    // A link past the record's bytes is not read as zeros.
    if (!ReadLink12(root.rec, root.size, kRootLinks + 12 * i, list[i]) || list[i].size_or_end <= prev)
      return FL_LARGE_OBJECT;
    prev = list[i].size_or_end;
  }
  const uint32_t total = prev;
  if (reachable_ == 0)
    for (uint16_t id : files_.FileIds()) reachable_ += files_.PageCount(id).value_or(0) * static_cast<uint64_t>(kMaxPiece);
  // A length the files of the set cannot hold is not believed, nor allocated.
  if (total > kMaxValue || total > reachable_) return FL_LARGE_OBJECT;

  identifier_ = root.identifier;
  object_id_ = column.id;
  records_read_ = 0;
  used_.clear();
  buffer_.clear();
  buffer_.reserve(std::min<size_t>(total, kReserveCap));
  prev = 0;
  for (const TextLink12& link : list) {
    const Place at{link.file_id, link.page, link.slot};
    const int r = Collect(at, prev, link.size_or_end, 0);
    if (r != FL_OK) {
      if (buffer_.size() != prev || CollectBySearch(prev, link.size_or_end) != FL_OK) return r;
    }
    prev = link.size_or_end;
  }
  if (buffer_.size() != total) return FL_LARGE_OBJECT;
  big_flag = true;
  value = buffer_.data();
  value_length = total;
  return FL_OK;
}

int LargeValueReader70::Collect(const Place& at, uint32_t start, uint32_t end, int depth) {
  if (depth > kMaxDepth || end <= start) return FL_LARGE_OBJECT;
  // Every value piece read stands for at least one byte, below at most kMaxDepth nodes.
  if (++records_read_ > (kMaxDepth + 1) * (static_cast<uint64_t>(end) + 1)) return FL_LARGE_OBJECT;
  const int r = ReadPage(at.file_id, at.page, link_page_);
  if (r != FL_OK) return r;
  // A record taken once already (through the search for a lost piece) is never a
  // second piece of the same value.
  for (const Place& u : used_)
    if (u.file_id == at.file_id && u.page == at.page && u.slot == at.slot) return FL_LARGE_OBJECT;
  TextRecordView rec;
  if (!LocateTextRecord(link_page_, at.slot, true, rec)) return FL_LARGE_OBJECT;
  if (rec.zero_word != 0 || rec.identifier != identifier_) return FL_LARGE_OBJECT;

  if (rec.type == TR_DATA) {
    const uint8_t* data = nullptr;
    uint32_t count = 0;
    if (!rec.DataBytes(data, count)) return FL_LARGE_OBJECT;
    // The piece must fill exactly its place, right after the pieces read so far.
    if (count != end - start || buffer_.size() != start) return FL_LARGE_OBJECT;
    buffer_.insert(buffer_.end(), data, data + count);
    used_.push_back(at);
    return FL_OK;
  }
  if (rec.type != TR_LINK_NODE) return FL_LARGE_OBJECT;

  // Link node: a count at 16 of 16-byte links from offset 20, {end offset (64-bit),
  // page, file id, slot}. The end offsets count from the node's first byte, or (as
  // some nodes hold them) from the value's; either way the last one closes the place
  // the parent link gave the node.
  uint32_t count = 0;
  if (!rec.U16(16, count) || count == 0 || kNodeLinks + 16u * count > rec.length) return FL_LARGE_OBJECT;
  // The links are kept aside: the page buffer is reused below. One list per depth,
  // kept between values.
  // (Sized once for every depth: a reference taken here stays valid while deeper
  // nodes are read.)
  if (node_links_.size() < static_cast<size_t>(kMaxDepth) + 1) node_links_.resize(static_cast<size_t>(kMaxDepth) + 1);
  std::vector<TextLink16>& links = node_links_[static_cast<size_t>(depth)];
  links.resize(count);
  for (uint32_t i = 0; i < count; ++i) {
    const uint32_t at_link = kNodeLinks + 16 * i;
    if (!ReadLink16(rec.rec, rec.size, at_link, links[i])) return FL_LARGE_OBJECT;
    uint32_t upper = 0;
    if (!rec.U32(at_link + 4, upper) || upper != 0) return FL_LARGE_OBJECT;
  }
  const uint64_t last = links.back().end;
  uint64_t base = 0;
  if (last == static_cast<uint64_t>(end - start))
    base = start;
  else if (last != end)
    return FL_LARGE_OBJECT;
  uint32_t prev = start;
  for (const TextLink16& link : links) {
    const uint64_t piece_end = base + link.end;
    if (piece_end <= prev || piece_end > end) return FL_LARGE_OBJECT;
    const Place child{link.file_id, link.page, link.slot};
    const int c = Collect(child, prev, static_cast<uint32_t>(piece_end), depth + 1);
    if (c != FL_OK) {
      if (buffer_.size() != prev || CollectBySearch(prev, static_cast<uint32_t>(piece_end)) != FL_OK) return c;
    }
    prev = static_cast<uint32_t>(piece_end);
  }
  return prev == end ? FL_OK : FL_LARGE_OBJECT;
}

const std::vector<LargeValueReader70::Candidate>& LargeValueReader70::Candidates(int32_t object_id,
                                                                                 uint32_t identifier) {
  static const std::vector<Candidate> kNone;
  auto table = search_.find(object_id);
  if (table == search_.end()) {
    table = search_.emplace(object_id, std::unordered_map<uint32_t, std::vector<Candidate>>()).first;
    if (const auto* pages = index_.Find(object_id)) {
      for (const TextPageIndex::PageRef& ref : *pages) {
        if (ReadPage(ref.file_id, ref.page, link_page_) != FL_OK) continue;
        const uint32_t slots = std::min<uint32_t>(PageHeader(link_page_).slot_count(), kMaxSlot + 1);
        for (uint32_t s = 0; s < slots; ++s) {
          TextRecordView rec;
          if (!LocateTextRecord(link_page_, static_cast<uint16_t>(s), false, rec)) continue;
          const uint8_t* data = nullptr;
          uint32_t n = 0;
          if (rec.type != TR_DATA || rec.zero_word != 0 || !rec.DataBytes(data, n)) continue;
          table->second[rec.identifier].push_back(Candidate{Place{ref.file_id, ref.page, static_cast<uint16_t>(s)}, n});
        }
      }
    }
  }
  const auto it = table->second.find(identifier);
  return it == table->second.end() ? kNone : it->second;
}

int LargeValueReader70::CollectBySearch(uint32_t start, uint32_t end) {
  if (!search_allowed_ || end <= start || buffer_.size() != start) return FL_LARGE_OBJECT;
  const std::vector<Candidate>& all = Candidates(object_id_, identifier_);
  const Candidate* found = nullptr;
  for (const Candidate& c : all) {
    if (c.data_length != end - start) continue;
    bool taken = false;
    for (const Place& u : used_)
      taken = taken || (u.file_id == c.at.file_id && u.page == c.at.page && u.slot == c.at.slot);
    if (taken) continue;
    // Two records that could fill the place: which one belongs there is unknown.
    if (found != nullptr) return FL_LARGE_OBJECT;
    found = &c;
  }
  if (found == nullptr) return FL_LARGE_OBJECT;
  const Place at = found->at;
  if (ReadPage(at.file_id, at.page, link_page_) != FL_OK) return FL_LARGE_OBJECT;
  TextRecordView rec;
  const uint8_t* data = nullptr;
  uint32_t n = 0;
  if (!LocateTextRecord(link_page_, at.slot, false, rec) || rec.identifier != identifier_ || !rec.DataBytes(data, n) ||
      n != end - start)
    return FL_LARGE_OBJECT;
  buffer_.insert(buffer_.end(), data, data + n);
  used_.push_back(at);
  return FL_OK;
}
