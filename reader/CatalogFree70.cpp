// Tables of the 7.0/2000 reader whose catalog rows are lost: object rows made for the
// object ids of the data pages, and columns guessed from the stored rows where no
// column row survives.
#include <algorithm>
#include <cstdio>
#include <exception>
#include <unordered_map>
#include <unordered_set>

#include "format/PageFormat.h"
#include "reader/MDFParser70.h"
#include "support/LibraryState.h"
#include "support/Logger.h"

namespace {

Logger& Log() { return Logger::Get(); }

constexpr int32_t kFirstUserObject = 1000;

uint64_t PointerKey(int32_t object_id, int variable_number) {
  return (uint64_t{static_cast<uint32_t>(object_id)} << 32) | static_cast<uint32_t>(variable_number);
}

}  // namespace

int MDFParser_70::CreateAdditionalTables() {
  Log().debug("Create addition tables");
  int n = 0;
  try {
    std::unordered_set<int32_t> listed;
    for (int32_t id : DataObjectIds) Log().debug("Fid: ", static_cast<long>(id));
    for (const auto& o : sysobj_list) {
      Log().debug("Tid: ", static_cast<long>(o.id()));
      listed.insert(o.id());
    }
    for (int32_t id : DataObjectIds) {
      if (listed.count(id)) continue;
      SysobjInfo_70 o;
      o.row[0] = 0x30;
      o.row[2] = 42;
      for (int i = 0; i < 4; ++i) o.row[4 + i] = static_cast<uint8_t>(static_cast<uint32_t>(id) >> (8 * i));
      o.row[8] = 'U';
      o.row[9] = ' ';
      char name[32];
      std::snprintf(name, sizeof name, "ADD_TAB_%d", n++);
      o.name = name;
      o.field_count = 1;
      o.valid = 1;
      o.rebuilt = RB_ADDITIONAL;
      sysobj_list.push_back(std::move(o));
      listed.insert(id);
    }
  } catch (const std::exception&) {
    Log().error("Trap in Create addition tables");
  }
  return n;
}

size_t MDFParser_70::RestoreFreePagesOf(const std::vector<int32_t>& ids) {
  const std::unordered_set<int32_t> wanted(ids.begin(), ids.end());
  size_t given = 0;
  for (const auto& [line, id] : free_pages_set_aside)
    if (line < lines.size() && lines[line].object_id == 0 && wanted.count(id)) {
      lines[line].object_id = id;
      ++given;
    }
  return given;
}

int MDFParser_70::RecoverTablesWithoutCatalog() {
  // Object ids of the data pages that no valid table stands for.
  std::unordered_set<int32_t> valid_tables;
  for (const auto& o : sysobj_list)
    if (o.valid && ClassifyObject(o) == OK_TABLE && o.field_count > 0) valid_tables.insert(o.id());
  std::unordered_set<int32_t> orphans;
  for (int32_t id : DataObjectIds)
    if (id >= kFirstUserObject && !valid_tables.count(id)) orphans.insert(id);
  // Rows of generated object rows that found no column stay out of the catalog: they
  // stood for nothing the file still shows.
  auto drop_unfilled = [&] {
    for (size_t i = sysobj_list.size(); i-- > 0;)
      if (sysobj_list[i].rebuilt == RB_ADDITIONAL && !sysobj_list[i].valid)
        sysobj_list.erase(sysobj_list.begin() + static_cast<std::ptrdiff_t>(i));
  };
  if (orphans.empty()) {
    drop_unfilled();
    return 0;
  }
  Log().info("Tables whose data pages have no catalog rows:", static_cast<long>(orphans.size()));
  // Each of their pages is read once more and its rows taken apart.
  Finder70 detector;
  detector.SetPageCount(static_cast<uint64_t>(file_size) / kPageSize);
  std::vector<uint8_t> page(kPageSize);
  long foreign = 0;
  const uint16_t file_id = ReadPageByNumber(0, page.data()) == PageRead::kRead ? FileIdOfHeaderPage(page.data()) : 0;
  // Object ids no object row names at all: their pages may be what a dropped table left
  // behind, taken only while the free-space map marks them allocated.
  std::unordered_set<int32_t> unnamed;
  for (const auto& o : sysobj_list)
    if (o.rebuilt == RB_ADDITIONAL && !o.valid) unnamed.insert(o.id());
  AllocationMap map([this](uint32_t n, uint8_t* buffer) { return ReadPageByNumber(n, buffer); });
  long left_over = 0;
  free_pages_set_aside.clear();
  for (size_t line = 0; line < lines.size(); ++line) {
    LinesData& e = lines[line];
    if (!orphans.count(e.object_id)) continue;
    if (unnamed.count(e.object_id) && !map.Allocated(static_cast<uint32_t>(e.page))) {
      ++left_over;
      free_pages_set_aside.emplace_back(line, e.object_id);
      e.object_id = 0;
      continue;
    }
    if (ReadPageByNumber(static_cast<uint32_t>(e.page), page.data()) != PageRead::kRead) continue;
    if (PageHeader(page.data()).object_id() != e.object_id) continue;
    // Only a page whose header names its own place is taken for this file's rows: no
    // table is made from pages of another file, from bytes that merely look like a page,
    // or from pages copied into a backup. Such a page is listed for no table.
    if (!PageInPlace(page.data(), static_cast<uint32_t>(e.page), file_id)) {
      ++foreign;
      e.object_id = 0;
      continue;
    }
    detector.DetectFields(page.data());
  }
  if (left_over != 0) Log().info("Pages of unnamed objects the free-space map marks free:", left_over);
  if (foreign != 0) Log().info("Pages kept apart from guessed tables (their header names another file or page):", foreign);
  int made = 0;
  for (int32_t id : DataObjectIds) {
    if (!orphans.count(id) || !detector.Saw(id)) continue;
    // A surviving object row keeps its name; generated ones are named by their place.
    SysobjInfo_70* target = nullptr;
    for (auto& o : sysobj_list)
      if (o.id() == id) target = &o;
    const std::unordered_set<int32_t> only{id};
    const size_t fields_before = fields_list.size();
    // The surviving column rows of the table (if any) are not used with guessed ones.
    for (auto& f : fields_list)
      if (f.id() == id) f.valid = 0;
    if (detector.BuildTables(version, sysobj_list, fields_list, &only) == 0) continue;
    KeepPointerRows(detector, id);
    const int32_t count = static_cast<int32_t>(fields_list.size() - fields_before);
    if (target == nullptr) target = &sysobj_list.back();
    if (target->rebuilt == RB_ADDITIONAL || target->name.empty()) {
      char name[32];
      std::snprintf(name, sizeof name, "table_%d", static_cast<int>(target - sysobj_list.data()));
      target->name = name;
    }
    // Data pages belong to a table whatever a damaged object row says.
    if (ClassifyObject(*target) != OK_TABLE) {
      target->row[8] = 'U';
      target->row[9] = ' ';
      for (int i = 16; i < 20; ++i) target->row[i] = 0;   // no system status
    }
    // Other rows of the same id (duplicates) stay invalid.
    target->valid = 1;
    target->field_count = count;
    target->rebuilt = RB_DETECTED;
    Log().info("  columns guessed from the stored rows of table", target->name.c_str());
    ++made;
  }
  drop_unfilled();
  return made;
}

void MDFParser_70::KeepPointerRows(const Finder70& detector, int32_t object_id) {
  for (const FieldInfo_70& f : fields_list) {
    if (!f.detected || f.xtype() != DT_TEXT || f.xoffset() >= 0) continue;
    if (object_id != 0 && f.id() != object_id) continue;
    std::vector<RowPlace> rows = detector.PointerRows(f.id(), -f.xoffset());
    if (!rows.empty()) pointer_rows_[PointerKey(f.id(), -f.xoffset())] = std::move(rows);
  }
}

void MDFParser_70::GuessLargeValueTypes() {
  if (pointer_rows_.empty()) return;
  auto read = [this](const RowPlace& at, uint8_t* buffer) {
    return ReadFromFile(at.file_id, at.page, buffer) && PageInPlace(buffer, at.page, at.file_id) ? 0 : -1;
  };
  for (FieldInfo_70& f : fields_list) {
    if (!f.detected || f.xtype() != DT_TEXT || f.xoffset() >= 0) continue;
    const auto rows = pointer_rows_.find(PointerKey(f.id(), -f.xoffset()));
    if (rows == pointer_rows_.end()) continue;
    Syscolumn c;
    c.id = f.id();
    c.xtype = DT_TEXT;
    c.xusertype = DT_TEXT;
    c.length = 16;
    c.colid = f.colid();
    c.place = f.place();
    c.detected = 1;
    const uint8_t type = GuessLargeValueType(*this, c, rows->second, read);
    if (type == 0 || type == DT_TEXT) continue;
    f.row[8] = type;
    f.row[10] = type;
    f.row[11] = 0;
    Log().infof("  guessed column %s of object %d holds %s values", f.name.c_str(), static_cast<int>(f.id()),
                type == DT_NTEXT ? "ntext" : "image");
  }
  pointer_rows_.clear();
}

void MDFParser_70::PreferAllocatedCopies() {
  if (repeated_copies_.empty()) return;
  AllocationMap map([this](uint32_t n, uint8_t* buffer) { return ReadPageByNumber(n, buffer); });
  // The map is asked in page order (each of its pages read once, not once per copy).
  auto allocated = [&map](std::vector<std::pair<uint32_t, size_t>> asked, std::vector<char>& answer) {
    std::sort(asked.begin(), asked.end());
    for (const auto& [page, k] : asked) answer[k] = map.Allocated(page) ? 1 : 0;
  };
  const size_t n = repeated_copies_.size();
  std::vector<char> listed_allocated(n, 1), repeat_allocated(n, 0);
  std::vector<std::pair<uint32_t, size_t>> asked;
  for (size_t k = 0; k < n; ++k) {
    const size_t line = repeated_copies_[k].first;
    if (line < lines.size() && lines[line].page >= 0) asked.emplace_back(static_cast<uint32_t>(lines[line].page), k);
  }
  allocated(std::move(asked), listed_allocated);
  asked.clear();
  for (size_t k = 0; k < n; ++k)
    if (!listed_allocated[k]) asked.emplace_back(repeated_copies_[k].second, k);
  allocated(std::move(asked), repeat_allocated);
  long moved = 0;
  for (size_t k = 0; k < n; ++k) {
    // A stale copy (an extent freed and not yet overwritten) lies before the live one as
    // often as after it; the rows are the same, the page the map owns is the one to read.
    if (listed_allocated[k] || !repeat_allocated[k]) continue;
    LinesData& e = lines[repeated_copies_[k].first];
    const uint32_t page = repeated_copies_[k].second;
    Log().debugf("  page %u repeats the rows of page %d, which the allocation map marks free: %u is read instead",
                 page, static_cast<int>(e.page), page);
    e.page = static_cast<int32_t>(page);
    ++moved;
  }
  if (moved != 0) Log().info("Repeated pages read from their allocated copy instead of a free one:", moved);
  repeated_copies_.clear();
}

void MDFParser_70::FeedFurtherFilesToDetector() {
  // The catalog's list alone names the files; every data page with rows feeds the one
  // finder of the reader.
  static constexpr FurtherFileRules kRules{false, false, false, nullptr};
  finder.SetPageCount(static_cast<uint64_t>(file_size) / kPageSize);
  ReadFurtherDataPages(kRules, [this](uint8_t* page) { finder.DetectFields(page); });
}
