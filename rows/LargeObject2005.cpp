// Reading values kept outside the row in SQL Server 2005 and 2008 files.
#include "rows/LargeObject2005.h"

#include <algorithm>
#include <cstring>

#include "support/Logger.h"
#include "format/PageFormat.h"
#include "model/SystemTables.h"

namespace {

constexpr int kIsNull = 1;            // the structure says NULL
constexpr int kIsEmpty = 2;           // the structure says: a value of no bytes
constexpr int kXtypeNtext = 99;
constexpr uint32_t kInRowHeader = 12; // in-row root: type, level, sequence, identifier at 8
constexpr uint32_t kLink12 = 12;
constexpr uint32_t kLink16 = 16;
constexpr uint32_t kMaxInRowLinks = 5;
constexpr uint32_t kLargeRootLinks = 24;   // first link of a large root (types 4, 5)
constexpr uint32_t kNodeLinks = 20;        // first link of a link node (type 2)
constexpr size_t kCachedPages = 8;

bool IsTextPageType(const uint8_t* page) { return page[1] == 3 || page[1] == 4; }

bool PowerOfTwo(size_t n) { return n != 0 && (n & (n - 1)) == 0; }

}  // namespace

LargeObject2005::LargeObject2005(const LargeValueFiles& files) : source_(files) {
  files_.SetPageFixer(&RepairTornPage2005);
}

LargeObject2005::~LargeObject2005() = default;

void LargeObject2005::Reset() {
  for (CachedPage& c : cache_) c.valid = false;
  synced_ = false;
}

int LargeObject2005::Damaged(const char* why) {
  Logger& log = Logger::Get();
  if (log.IsWritten(LOG_DEBUG)) log.debug("  large value not usable:", why);
  return FL_LARGE_OBJECT;
}

void LargeObject2005::SyncFiles() {
  const int id = source_.CurrentFileNumber();
  const int plus = source_.PageOffset();
  const int fd = source_.CurrentFd();
  const int64_t size = source_.CurrentFileSize();
  if (!synced_ || fd != synced_fd_ || size != synced_size_ || id != synced_id_ || plus != synced_plus_) {
    const uint16_t fid = static_cast<uint16_t>(id);
    files_.SetCurrent(fid, fd, size, plus);
    // The run closes a file when it moves on to the next file of the set; a duplicate
    // keeps its pages reachable for values whose pieces lie there.
    if (fd >= 0) files_.KeepOpen(fid, fd, size, plus);
    for (CachedPage& c : cache_) c.valid = false;
    synced_fd_ = fd;
    synced_size_ = size;
    synced_id_ = id;
    synced_plus_ = plus;
    synced_ = true;
    synced_list_.clear();   // set the list up again below
    synced_list_set_ = false;
  }
  const size_t count = source_.ListedFileCount();
  const std::string& folder = source_.SourceFolder();
  const FilePaths& paths = source_.KnownFilePaths();
  bool same = synced_list_set_ && synced_folder_ == folder && synced_paths_ == paths && synced_list_.size() == count;
  for (size_t i = 0; same && i < count; ++i) {
    const LargeValueFiles::Entry f = source_.ListedFile(i);
    same = synced_list_[i].first == f.file_id && f.name != nullptr && synced_list_[i].second == *f.name &&
           synced_status_[i] == f.status;
  }
  if (same) return;
  synced_list_.clear();
  synced_status_.clear();
  std::vector<std::pair<uint16_t, std::string>> data_files;
  for (size_t i = 0; i < count; ++i) {
    const LargeValueFiles::Entry f = source_.ListedFile(i);
    const std::string name = f.name ? *f.name : std::string();
    synced_list_.emplace_back(f.file_id, name);
    synced_status_.push_back(f.status);
    // Log files hold no pages of values.
    if ((f.status & 0x40) == 0 && f.file_id > 0) data_files.emplace_back(f.file_id, name);
  }
  synced_folder_ = folder;
  synced_paths_ = paths;
  synced_list_set_ = true;
  files_.SetSearchFolder(folder);
  files_.SetFilePaths(paths);
  files_.SetFiles(data_files);
  for (CachedPage& c : cache_) c.valid = false;
}

const uint8_t* LargeObject2005::Page(uint16_t file_id, uint32_t page, int& result) {
  if (cache_.empty()) {
    cache_.resize(kCachedPages);
    for (CachedPage& c : cache_) c.bytes.assign(kPageSize, 0);
  }
  CachedPage* victim = &cache_[0];
  for (CachedPage& c : cache_) {
    if (c.valid && c.file_id == file_id && c.page == page) {
      c.used = ++cache_clock_;
      return c.bytes.data();
    }
    if (!c.valid || (victim->valid && c.used < victim->used)) victim = &c;
  }
  victim->valid = false;
  if (files_.ReadFromFile(file_id, page, victim->bytes.data()) != SetPageRead::kRead) {
    result = FL_PAGE_READ;
    return nullptr;
  }
  victim->valid = true;
  victim->file_id = file_id;
  victim->page = page;
  victim->used = ++cache_clock_;
  return victim->bytes.data();
}

bool LargeObject2005::LocateText(const uint8_t* page, uint16_t slot, TextRecordView& rec, bool* walked) {
  if (walked) *walked = false;
  const PageHeader header(page);
  const uint32_t slot_count = header.slot_count();
  const uint32_t max_slots = (kPageSize - kPageHeaderSize) / 2;
  // Records end before the slot array.
  const uint32_t limit = kPageSize - 2 * (slot_count < max_slots ? slot_count : max_slots);
  if (slot < slot_count) {
    const uint32_t off = SlotEntry(page, slot);
    if (off >= kPageHeaderSize && off + kTextRecordHeader <= limit) {
      const uint32_t len = FixedU16<kTextRecordHeader, 2>(page + off);
      if (len >= kTextRecordHeader && off + len <= limit) return rec.Read(page, off, len);
    }
  }
  // The slot entry is lost: the records of a text page lie one after the other from the
  // header on, each as long as it says, so the slot-th record met is taken. What it
  // holds is checked by the caller like any other record.
  const uint32_t free_data = header.free_data();
  const uint32_t end = free_data >= kPageHeaderSize && free_data < limit ? free_data : limit;
  uint32_t off = kPageHeaderSize;
  for (uint32_t k = 0;; ++k) {
    if (off + kTextRecordHeader > end) return false;
    const uint32_t len = FixedU16<kTextRecordHeader, 2>(page + off);
    if (len < kTextRecordHeader || off + len > end) return false;
    if (k == slot) {
      if (walked) *walked = true;
      return rec.Read(page, off, len);
    }
    off += len;
  }
}

int LargeObject2005::Record(uint16_t file_id, uint32_t page, uint16_t slot, TextRecordView& rec, bool* walked) {
  if (slot > kMaxSlot) return Damaged("slot number beyond any page");
  if (static_cast<uint64_t>(page) + 1 > files_.PageCount(file_id).value_or(0)) return Damaged("page beyond the end of its file");
  int result = 0;
  const uint8_t* p = Page(file_id, page, result);
  if (p == nullptr) return result;
  if (!IsTextPageType(p)) return Damaged("link to a page that holds no text records");
  if (!LocateText(p, slot, rec, walked)) return Damaged("text record not found");
  visited_.push_back((static_cast<uint64_t>(file_id) << 48) | (static_cast<uint64_t>(page) << 16) | slot);
  if (PowerOfTwo(visited_.size()) && RecordUsedTwice()) return Damaged("a record used twice in one value");
  return 0;
}

bool LargeObject2005::RecordUsedTwice() {
  std::sort(visited_.begin(), visited_.end());
  return std::adjacent_find(visited_.begin(), visited_.end()) != visited_.end();
}

int LargeObject2005::ReadLargeValue(const Syscolumn& column, const uint8_t*, const uint8_t* row, uint32_t,
                                    const uint8_t* in_row, uint32_t n, const uint8_t*& value,
                                    uint32_t& value_length) {
  value = nullptr;
  value_length = 0;
  SyncFiles();
  pending_.clear();
  visited_.clear();
  filled_ = 0;
  int r = 0;
  if (in_row == nullptr) {
    r = Damaged("no in-row bytes");
  } else if (n == 16) {
    r = FromTextPointer(column, in_row, n);
  } else if (IsInRowRoot(in_row, n)) {
    r = FromInRowRoot(in_row, n);
  } else {
    // Bytes marked as lying outside the row that are no pointer: taking them for the
    // value would write the pointer's bytes as data.
    r = Damaged("in-row pointer of unknown size");
  }
  if (r == kIsNull) return FL_OK;
  if (r == kIsEmpty || (r == FL_OK && filled_ == 0)) {
    value = row;
    return FL_OK;
  }
  if (r != FL_OK) return r;
  value = buffer_.data();
  value_length = static_cast<uint32_t>(filled_);
  return FL_OK;
}

bool LargeObject2005::IsInRowRoot(const uint8_t* in_row, uint32_t n) const {
  if (n < kInRowHeader + kLink12 || (n - kInRowHeader) % kLink12 != 0) return false;
  if ((n - kInRowHeader) / kLink12 > kMaxInRowLinks) return false;
  // 4: the root of a max-type value; 2: a row-overflow value. A single link in a 2008
  // file is read whatever its first byte says.
  if (in_row[0] == 4 || in_row[0] == 2) return true;
  return n == kInRowHeader + kLink12 && source_.ServerVersion() >= 5;
}

int LargeObject2005::FromTextPointer(const Syscolumn& column, const uint8_t* in_row, uint32_t n) {
  TextPointer ptr;
  if (!ReadTextPointer16(in_row, n, ptr)) return Damaged("short text pointer");
  TextRecordView root;
  bool walked = false;
  const int r = Record(ptr.file_id, ptr.page, ptr.slot, root, &walked);
  if (r != 0) return r;
  // Walking the page can miscount where stale records lie between the slotted ones: a
  // data record met that way may be one piece of a longer value with the same
  // identifier, never taken for the whole value.
  if (walked && root.type == TR_DATA) return Damaged("data record found only by walking its page");
  uint32_t identifier = ptr.identifier;
  if (root.zero_word != 0 || root.identifier != ptr.identifier) {
    // ntext roots are taken whatever identifier they carry (their pieces must carry
    // the root's), but only through their own slot entry: a root met by walking the
    // page could be another value's.
    if (column.xtype != kXtypeNtext || walked) return Damaged("root record of another value");
    identifier = root.identifier;
  }
  const uint32_t stated = root.length;
  if (stated > root.size) return Damaged("root record runs past its page");
  switch (root.type) {
    case TR_EMPTY:
      return kIsNull;
    case TR_SMALL_ROOT: {
      uint32_t len = 0;
      if (!root.U16(14, len)) return Damaged("small root shorter than its header");
      if (stated < kSmallRootData || len > stated - kSmallRootData) return Damaged("small root longer than its record");
      if (len == 0) return kIsEmpty;
      buffer_.resize(std::max<size_t>(buffer_.size(), len));
      std::memcpy(buffer_.data(), root.rec + kSmallRootData, len);
      filled_ = len;
      return FL_OK;
    }
    case TR_DATA: {
      const uint8_t* data = nullptr;
      uint32_t count = 0;
      if (!root.DataBytes(data, count)) return Damaged("data record longer than its page");
      if (count == 0) return kIsEmpty;
      buffer_.resize(std::max<size_t>(buffer_.size(), count));
      std::memcpy(buffer_.data(), data, count);
      filled_ = count;
      return FL_OK;
    }
    case TR_LARGE_ROOT:
    case TR_LARGE_ROOT_2005: {
      uint32_t w = 0;
      if (!root.U16(16, w)) return Damaged("large root shorter than its header");
      if (w == 0) return kIsEmpty;
      if (stated < kLargeRootLinks || (stated - kLargeRootLinks) / kLink12 < w)
        return Damaged("large root shorter than its links");
      uint64_t total = 0;
      const int q = QueueLinks12(root.rec, stated, kLargeRootLinks, w, total);
      if (q != 0) return q;
      return Assemble(identifier, total);
    }
    case TR_LINK_NODE: {
      // A node as root: it covers the value from 0 to the end of its last link.
      uint32_t links = 0;
      if (!root.U16(16, links) || links == 0 || stated < kNodeLinks || (stated - kNodeLinks) / kLink16 < links)
        return Damaged("link node shorter than its links");
      TextLink16 last;
      if (!ReadLink16(root.rec, stated, kNodeLinks + kLink16 * (links - 1), last)) return Damaged("link node");
      if (last.end == 0 || last.end > kMaxValue) return Damaged("link node total out of range");
      visited_.clear();   // the node is read again as the value's first piece
      pending_.push_back(Piece{ptr.page, ptr.file_id, ptr.slot, 0, last.end, 0});
      return Assemble(identifier, last.end);
    }
    default:
      return Damaged("root record of unknown type");
  }
}

int LargeObject2005::FromInRowRoot(const uint8_t* in_row, uint32_t n) {
  const auto stated = ReadLeU32(in_row, n, 8);
  if (!stated) return Damaged("in-row root shorter than its header");
  const uint32_t identifier = *stated;
  uint64_t total = 0;
  const int q = QueueLinks12(in_row, n, kInRowHeader, (n - kInRowHeader) / kLink12, total);
  if (q != 0) return q;
  return Assemble(identifier, total);
}

int LargeObject2005::QueueLinks12(const uint8_t* base, uint32_t size, uint32_t at, uint32_t count, uint64_t& total) {
  const size_t first = pending_.size();
  uint64_t prev = 0;
  for (uint32_t i = 0; i < count; ++i) {
    TextLink12 link;
    if (!ReadLink12(base, size, at + kLink12 * i, link)) return Damaged("link outside its root");
    // Each link ends where its piece ends inside the value: they must rise.
    if (link.size_or_end <= prev) return Damaged("links of a root out of order");
    if (link.size_or_end > kMaxValue) return Damaged("value longer than its type allows");
    pending_.push_back(Piece{link.page, link.file_id, link.slot, prev, link.size_or_end, 0});
    prev = link.size_or_end;
  }
  std::reverse(pending_.begin() + static_cast<std::ptrdiff_t>(first), pending_.end());
  total = prev;
  return 0;
}

int LargeObject2005::Assemble(uint32_t identifier, uint64_t total) {
  filled_ = 0;
  while (!pending_.empty()) {
    const Piece pc = pending_.back();
    pending_.pop_back();
    // Pieces are read in value order: each starts where the bytes so far end.
    if (pc.start != filled_) return Damaged("pieces of the value leave a gap");
    TextRecordView rec;
    const int r = Record(pc.file_id, pc.page, pc.slot, rec);
    if (r != 0) return r;
    if (rec.zero_word != 0 || rec.identifier != identifier) return Damaged("piece of another value");
    const uint64_t want = pc.end - pc.start;
    if (rec.type == TR_DATA) {
      const uint8_t* data = nullptr;
      uint32_t count = 0;
      if (!rec.DataBytes(data, count)) return Damaged("data record longer than its page");
      if (count != want) return Damaged("data record of another length than its link says");
      if (buffer_.size() < pc.end) buffer_.resize(pc.end);
      std::memcpy(buffer_.data() + pc.start, data, count);
      filled_ = pc.end;
      continue;
    }
    if (rec.type != TR_LINK_NODE) return Damaged("link to a record that is neither data nor node");
    if (pc.depth >= kMaxDepth) return Damaged("link nodes nested too deep");
    const uint32_t stated = rec.length;
    uint32_t links = 0;
    if (!rec.U16(16, links) || stated > rec.size || links == 0 || stated < kNodeLinks || (stated - kNodeLinks) / kLink16 < links)
      return Damaged("link node shorter than its links");
    // End offsets of a node count from the node's own first byte in the value; the
    // last one is the node's length. Queued last link first, so the first comes next.
    for (uint32_t k = links; k-- > 0;) {
      TextLink16 link;
      if (!ReadLink16(rec.rec, stated, kNodeLinks + kLink16 * k, link)) return Damaged("link outside its node");
      // The 8-byte offsets of a value below 2 GiB have a zero upper half.
      uint32_t upper = 0;
      if (!rec.U32(kNodeLinks + kLink16 * k + 4, upper) || upper != 0) return Damaged("link node offset out of range");
      uint32_t begin = 0;
      if (k > 0) {
        TextLink16 before;
        if (!ReadLink16(rec.rec, stated, kNodeLinks + kLink16 * (k - 1), before)) return Damaged("link outside its node");
        begin = before.end;
      }
      if (k + 1 == links && link.end != want) return Damaged("link node of another length than its link says");
      if (link.end <= begin) return Damaged("links of a node out of order");
      pending_.push_back(Piece{link.page, link.file_id, link.slot, pc.start + begin, pc.start + link.end, pc.depth + 1});
    }
  }
  if (filled_ != total) return Damaged("value shorter than its root says");
  if (RecordUsedTwice()) return Damaged("a record used twice in one value");
  return FL_OK;
}
