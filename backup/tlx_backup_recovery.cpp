#include "backup/tlx_backup_recovery.h"


#include <exception>
#include <algorithm>
#include <cstdio>
#include <cstring>

#include "support/LibraryState.h"
#include "support/Logger.h"
#include "support/TempStorage.h"

namespace {

Logger& Log() { return Logger::Get(); }

const char* NewImageName() { return Logger::Get().Temp().NewTempName(); }

uint64_t Round4(uint64_t p) { return (p + 3) & ~uint64_t{3}; }

// Reader version by the major version of the server that wrote the backup: images of
// 2008 R2 to 2022 go to the 2008 reader, which reads every later version.
int VersionOfServer(uint8_t major) {
  if (major >= 10) return 5;
  if (major == 9) return 4;
  if (major == 8) return 3;
  if (major == 7) return 2;
  return 0;
}

// Blocks that a SQL Server backup writes (file and directory blocks belong to file
// backups; a soft filemark carries no stream to check it by).
bool SqlServerBlock(uint32_t tag) {
  return tag == mtf::kTAPE || tag == mtf::kSSET || tag == mtf::kVOLB || tag == mtf::kMSCI || tag == mtf::kMSDA ||
         tag == mtf::kMSTL || tag == mtf::kMSLS || tag == mtf::kESET || tag == mtf::kEOTM;
}

// A stream header at the position that checks out, without log lines.
bool StreamHeaderAt(mtf_source& src, uint64_t position, mtf::mtf_stream_header& h) {
  uint8_t raw[mtf::mtf_stream_header::kSize];
  if (src.read_at(position, sizeof raw, raw) < sizeof raw) return false;
  return h.Decode(raw, sizeof raw) == mtf::Status::ok;
}

// Ends the scan at the first trusted sign of tape format.
class TapeProbe : public tlx_backup_recovery {
 public:
  using tlx_backup_recovery::tlx_backup_recovery;
  bool found = false;

 protected:
  void on_dblk_found(vx_ref<mtf_block_reader> r) override {
    const size_t before = blocks().size();
    tlx_backup_recovery::on_dblk_found(r);
    const uint32_t t = r->tag();
    if (blocks().size() > before && SqlServerBlock(t)) {
      found = true;
      end_scan();
    }
  }
  void on_stream_found(vx_ref<mtf_stream_reader> r) override {
    if (r->id() == mtf::kMQDA || r->id() == mtf::kMQCI || r->id() == mtf::kMQTL) {
      found = true;
      end_scan();
    }
  }
};

}  // namespace

// ---- tlx_msda_reader ------------------------------------------------------------------

void tlx_msda_reader::dump_header() {
  dump_common();
  Log().debug("[BKF] ... end dump");
}

bool tlx_msda_reader::find_data_stream(uint64_t& header_position, uint64_t& length) {
  // Streams follow the block back to back; a header that does not load is stepped past
  // by 4 bytes, but not further than 64 KiB from the last one that did: a lost data
  // stream header is the loose-page scan's business.
  uint64_t p = position_ + m_data_size;
  uint64_t last_good = p;
  while (p < region_end_ && p - last_good <= 0x10000) {
    p = Round4(p);
    mtf::mtf_stream_header h;
    if (!StreamHeaderAt(*owner_, p, h)) {
      p += 4;
      continue;
    }
    if (h.id == mtf::kMQDA) {
      header_position = p;
      length = h.length;
      return true;
    }
    p += mtf::mtf_stream_header::kSize + h.length;
    last_good = p;
  }
  return false;
}

// ---- BackupDatabaseInfo ---------------------------------------------------------------

std::string BackupDatabaseInfo::Describe() const {
  char buf[512];
  std::snprintf(buf, sizeof buf, "Backup set %d%s%s, written %s: %llu pages", set_number,
                name.empty() ? "" : " ", name.empty() ? "" : ("\"" + name + "\"").c_str(), written.c_str(),
                static_cast<unsigned long long>(pages));
  std::string s = buf;
  if (stripe_count > 1) {
    std::snprintf(buf, sizeof buf, "; stripe %u of %u: partial", stripe_number, stripe_count);
    s += buf;
  }
  return s;
}

// ---- tlx_backup_recovery --------------------------------------------------------------

tlx_backup_recovery::tlx_backup_recovery(const std::string& source) : mtf_damaged_file(source), source_(source) {
  uint8_t head[8] = {};
  compressed_ = read_at(0, sizeof head, head) == sizeof head && mtf::IsCompressedBackup(head, sizeof head);
}

tlx_backup_recovery::~tlx_backup_recovery() = default;

ScanResult tlx_backup_recovery::search_dblk(bool full, void*) {
  blocks_.clear();
  streams_.clear();
  sets_.clear();
  skipped_.clear();
  built_ = false;
  if (compressed_) {
    Log().error("[BKF] the backup is compressed (\"MSSQLBAK\"): its blocks cannot be read without decompression");
    ScanResult none;
    none.end = ScanEnd::kNotScanned;
    none.reason = "compressed";
    return none;
  }
  return mtf_damaged_file::search_dblk(full);
}

bool tlx_backup_recovery::Trusted(const mtf_block_reader& r) {
  // A tag met inside other data loads as easily as a real block; a real block is followed
  // by a stream header whose checksum checks out (a soft filemark has no streams).
  if (r.tag() == mtf::kSFMB) return true;
  mtf::mtf_stream_header h;
  return StreamHeaderAt(*this, Round4(r.position() + r.data_size()), h);
}

void tlx_backup_recovery::on_dblk_found(vx_ref<mtf_block_reader> r) {
  if (!Trusted(*r)) {
    Log().infof("[BKF] block %s at %llu has no stream behind it: not taken", mtf::TagText(r->tag()).c_str(),
                static_cast<unsigned long long>(r->position()));
    return;
  }
  blocks_.push_back({r->tag(), r->position(), r->position() + r->data_size()});
  if (r->tag() == mtf::kTAPE) {
    // 2005 and later: a RAID stream right behind the TAPE block numbers the stripes.
    const uint64_t at = Round4(r->position() + r->data_size());
    mtf::mtf_stream_header h;
    uint8_t data[mtf::RaidInfo::kSize];
    mtf::RaidInfo raid;
    if (StreamHeaderAt(*this, at, h) && h.id == mtf::kRAID && h.length >= sizeof data &&
        read_at(at + mtf::mtf_stream_header::kSize, sizeof data, data) == sizeof data &&
        raid.Decode(data, sizeof data) == mtf::Status::ok) {
      raid_ = raid;
      Log().infof("[BKF] stripe %u of %u", raid.stripe_number, raid.stripe_count);
    }
  } else if (r->tag() == mtf::kSSET) {
    auto* s = dynamic_cast<mtf_sset_reader*>(r.get());
    backup_set set;
    set.begin = r->position();
    if (s) {
      set.number = s->data_set_number;
      set.attributes = s->sset_attributes;
      set.written = s->media_write_date;
      set.dated = true;
      set.name = s->data_set_name;
    }
    sets_.push_back(set);
  }
}

void tlx_backup_recovery::on_stream_found(vx_ref<mtf_stream_reader> r) {
  Log().info("On stream found in MSSQL backup");
  db_stream_entry e{r->id(), r->position(), r->data_position(), r->size(), false};
  streams_.push_back(e);
  if (r->id() == mtf::kMQCI) return;
  Log().info("Finished Onstream found in MSSQL backup");
}

void tlx_backup_recovery::on_cut_stream_found(vx_ref<mtf_stream_reader> r) {
  // A stream cut by the end of the file: what it holds up to there is still read.
  if (r->id() != mtf::kMQDA) return;
  const uint64_t present = file_size() > r->data_position() ? file_size() - r->data_position() : 0;
  Log().infof("[BKF] data stream at %llu cut by the end of the file: %llu of %llu bytes present",
              static_cast<unsigned long long>(r->position()), static_cast<unsigned long long>(present),
              static_cast<unsigned long long>(r->size()));
  streams_.push_back({r->id(), r->position(), r->data_position(), present, true});
}

void tlx_backup_recovery::BuildSets() {
  if (built_) return;
  built_ = true;
  const uint64_t size = file_size();
  // Without one block that checks out the file is no backup: pages met in it (a data
  // file's stale extents, say) are none of a backup's business.
  if (std::none_of(blocks_.begin(), blocks_.end(), [](const dblk_entry& b) { return SqlServerBlock(b.tag); })) {
    sets_.clear();
    return;
  }
  // Sets found by their SSET blocks (sorted by position, as found); a file whose first
  // SSET was lost gets one set from its start.
  if (sets_.empty()) {
    backup_set whole;
    sets_.push_back(whole);
  }
  sets_.front().begin = 0;
  for (size_t i = 0; i < sets_.size(); ++i) sets_[i].end = i + 1 < sets_.size() ? sets_[i + 1].begin : size;
  for (backup_set& s : sets_) {
    for (const dblk_entry& b : blocks_) {
      if (b.position < s.begin || b.position >= s.end) continue;
      if (b.tag == mtf::kMSDA) s.has_data_block = true;
      if (b.tag == mtf::kMSTL || b.tag == mtf::kMSLS) s.has_log = true;
    }
    for (const db_stream_entry& e : streams_) {
      if (e.header < s.begin || e.header >= s.end) continue;
      if (e.tag == mtf::kMQDA && e.length > 2) s.has_data_block = true;
      if (e.tag == mtf::kMQCI && s.version_hint == 0) {
        uint8_t scin[mtf::ScinInfo::kSize];
        mtf::ScinInfo info;
        if (e.length >= sizeof scin && read_at(e.data, sizeof scin, scin) == sizeof scin &&
            info.Decode(scin, sizeof scin) == mtf::Status::ok) {
          s.version_hint = VersionOfServer(info.major);
          Log().infof("[BKF] backup written by server %u.%u.%u", info.major, info.minor, info.build);
        }
      }
    }
  }
  for (const backup_set& s : sets_) {
    const std::string date = s.dated ? s.written.IsoText() : std::string("unknown date");
    char line[256];
    if (s.attributes & 0x18) {
      std::snprintf(line, sizeof line, "Backup set %d, written %s: a %s backup, not a whole database; not recovered",
                    s.number, date.c_str(), (s.attributes & 0x8) ? "differential" : "incremental");
      skipped_.push_back(line);
    }
  }
}

bool tlx_backup_recovery::first(FileMap& map) {
  map.clear();
  if (tlx::StopRequested()) return false;
  BuildSets();
  cursor_ = 0;
  return next(map);
}

bool tlx_backup_recovery::next(FileMap& map) {
  map.clear();
  while (cursor_ < sets_.size()) {
    if (tlx::StopRequested()) return false;
    const size_t i = cursor_++;
    const backup_set& s = sets_[i];
    if (s.attributes & 0x18) continue;
    // A set whose data block and stream header were both lost still has its pages: only
    // a set in which none are found at all is a log backup (or holds nothing).
    if (Produce(i, map)) return true;
    char line[256];
    std::snprintf(line, sizeof line, "Backup set %d, written %s: %s", s.number,
                  s.dated ? s.written.IsoText().c_str() : "unknown date",
                  s.has_log ? "a log backup, holds no database pages" : "no database pages found");
    skipped_.push_back(line);
  }
  return false;
}

bool tlx_backup_recovery::Produce(size_t set_index, FileMap& map) {
  const backup_set& s = sets_[set_index];
  BackupImage image(&NewImageName);
  const uint64_t size = file_size();
  std::vector<std::pair<uint64_t, uint64_t>> covered;  // [begin, end) of known structures
  for (const dblk_entry& b : blocks_) covered.push_back({b.position, b.end});
  for (const db_stream_entry& e : streams_) covered.push_back({e.header, e.data + e.length});
  std::vector<uint64_t> placed_streams;

  auto place_stream = [&](uint64_t header, uint64_t data, uint64_t length) {
    if (std::find(placed_streams.begin(), placed_streams.end(), header) != placed_streams.end()) return;
    placed_streams.push_back(header);
    const uint64_t present = data < size ? std::min(length, size - data) : 0;
    // Two lead-in bytes, then whole pages.
    const uint64_t slots = present > 2 ? (present - 2) / mtf::PagePlace::kPageSize : 0;
    Log().infof("[BKF] data stream at %llu: %llu pages", static_cast<unsigned long long>(header),
                static_cast<unsigned long long>(slots));
    image.PlaceStream(*this, data + 2, slots);
    covered.push_back({header, data + present});
  };

  try {
    for (size_t b = 0; b < blocks_.size(); ++b) {
      const dblk_entry& e = blocks_[b];
      if (e.tag != mtf::kMSDA || e.position < s.begin || e.position >= s.end) continue;
      const uint64_t region_end = b + 1 < blocks_.size() ? blocks_[b + 1].position : size;
      vx_ref<tlx_msda_reader> r(new tlx_msda_reader(this, e.position, region_end));
      uint64_t header = 0, length = 0;
      if (r->load() && r->find_data_stream(header, length))
        place_stream(header, header + mtf::mtf_stream_header::kSize, length);
    }
    // Data streams whose block was lost.
    for (const db_stream_entry& e : streams_)
      if (e.tag == mtf::kMQDA && e.header >= s.begin && e.header < s.end) place_stream(e.header, e.data, e.length);
    // Stretches no known structure covers may hold pages whose stream header was lost.
    std::sort(covered.begin(), covered.end());
    uint64_t at = s.begin;
    auto loose = [&](uint64_t from, uint64_t to) {
      if (to > from && to - from >= mtf::PagePlace::kPageSize) image.PlaceLoose(*this, from, to);
    };
    for (const auto& [b, e] : covered) {
      if (b >= s.end) break;
      if (b > at) loose(at, b);
      at = std::max(at, e);
    }
    if (at < s.end) loose(at, s.end);
  } catch (const std::exception&) {
    image.Discard();
    throw;
  }

  current_ = BackupDatabaseInfo{};
  current_.set_number = s.number;
  current_.written = s.dated ? s.written.IsoText() : std::string("unknown date");
  current_.name = s.name;
  current_.stripe_number = raid_.stripe_number;
  current_.stripe_count = raid_.stripe_count;
  current_.version_hint = s.version_hint;
  current_.pages = image.pages_in_image();
  current_.pages_by_extent = image.pages_by_extent();
  current_.pages_unplaced = image.pages_unplaced();
  current_.pages_older = image.pages_kept_newer();
  Log().infof("[BKF] %s; %llu placed by their extent, %llu without a sound page in their extent, %llu older copies left out",
              current_.Describe().c_str(), static_cast<unsigned long long>(current_.pages_by_extent),
              static_cast<unsigned long long>(current_.pages_unplaced),
              static_cast<unsigned long long>(current_.pages_older));
  const std::map<uint16_t, std::string> paths = image.Finish();
  if (paths.empty()) {
    Log().info("[BKF] no database pages in this backup set");
    return false;
  }
  bool primary = true;
  for (const auto& [id, path] : paths) {
    map[primary ? std::string() : "file " + std::to_string(id)] = path;
    primary = false;
  }
  return true;
}

const char* TapeEvidenceName(TapeEvidence e) {
  switch (e) {
    case TapeEvidence::kCompressed: return "compressed";
    case TapeEvidence::kTrustedBlock: return "trusted block";
    case TapeEvidence::kNone: return "none";
    case TapeEvidence::kUnreadable: return "unreadable";
  }
  return "unreadable";
}

TapeEvidence tlx_backup_recovery::Probe(const std::string& path) {
  try {
    TapeProbe probe(path);
    if (probe.compressed()) return TapeEvidence::kCompressed;
    uint8_t head[4];
    if (probe.read_at(0, 4, head) == 4 && mtf::U32(head) == mtf::kTAPE) return TapeEvidence::kTrustedBlock;
    // A scan cut short by an error has not seen the whole file: no answer.
    if (!probe.search_dblk(true, nullptr).completed() && !probe.found) return TapeEvidence::kUnreadable;
    return probe.found ? TapeEvidence::kTrustedBlock : TapeEvidence::kNone;
  } catch (const std::exception& e) {
    Log().error("[BKF] no tape-format blocks could be looked for:", e.what());
    return TapeEvidence::kUnreadable;
  }
}
