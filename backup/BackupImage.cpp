#include "backup/BackupImage.h"
#include "platform/Platform.h"


#include <algorithm>
#include <memory>

#include "backup/mtf_block_reader.h"
#include "support/LibraryState.h"
#include "support/Logger.h"
#include "support/vx_error.h"

using mtf::PagePlace;

namespace {

constexpr uint32_t kPage = PagePlace::kPageSize;
constexpr uint32_t kExtentPages = 8;
constexpr uint32_t kBlockExtents = 64;  // 4 MiB per read
// Pages written in one go: 256 KiB. Writes of the whole 4 MiB block cost the kernel more
// than page by page here (twice the system time under load), writes of a few extents less.
constexpr uint32_t kRunPages = 4 * kExtentPages;

Logger& Log() { return Logger::Get(); }

// A header that may start a page, whatever its place in an extent.
bool PageLike(const uint8_t* p) {
  PagePlace pl;
  pl.Decode(p, kPage);
  return pl.Sound(pl.page % 8);
}

}  // namespace

BackupImage::BackupImage(const char* (*name_source)()) : name_source_(name_source) {}

BackupImage::~BackupImage() {
  run_ = Run{};   // an image not finished is not written on
  for (auto& [id, img] : images_)
    if (img.fd >= 0) plat::CloseFile(img.fd);
}

BackupImage::Image* BackupImage::ImageFor(uint16_t file) {
  auto it = images_.find(file);
  if (it != images_.end()) return it->second.fd >= 0 ? &it->second : nullptr;
  Image& img = images_[file];
  const char* name = name_source_ ? name_source_() : nullptr;
  if (!name) {
    Log().error("[BKF] no temporary file name for the database image of file", static_cast<long>(file));
    return nullptr;
  }
  img.path = name;
  img.fd = plat::OpenFile(name, plat::kOpenRead | plat::kOpenWrite | plat::kOpenCreate | plat::kOpenExclusive, 0600);
  if (img.fd < 0) {
    Log().error("[BKF] cannot create the database image", name);
    return nullptr;
  }
  // Only the allocated extents are written: the gaps between them stay holes.
  if (!plat::MakeSparse(img.fd)) Log().info("[BKF] the database image cannot be made sparse:", name);
  Log().infof("[BKF] database image of file %u: %s", static_cast<unsigned>(file), name);
  return &img;
}

void BackupImage::Write(uint16_t file, uint32_t page, const uint8_t* data, const PagePlace& place, bool trusted) {
  const uint64_t chunk_key = (static_cast<uint64_t>(file) << 32 | page) / kChunkPages;
  const uint32_t word = page % kChunkPages / 64;
  const uint64_t bit = uint64_t{1} << (page % 64);
  auto it = chunks_.find(chunk_key);
  const bool again = it != chunks_.end() && (it->second.written[word] & bit);
  const int64_t at = static_cast<int64_t>(page) * kPage;
  if (again) {
    // Of two copies with the same log sequence number the later one in the backup stays:
    // the repeated extents of 2019 and later carry a boot page changed after the first
    // copy was read, with the page's own number unchanged. A copy written by its extent
    // alone says nothing by its header, and one in its own place has its header there.
    bool replace = trusted;
    if (replace && (it->second.trusted[word] & bit)) {
      Flush();   // the first copy may still be held back
      Image* img = ImageFor(file);
      uint8_t header[64];
      PagePlace old;
      if (!img || plat::ReadFullAt(img->fd, header, sizeof header, at) != static_cast<int64_t>(sizeof header) ||
          old.Decode(header, sizeof header) != mtf::Status::ok)
        throw vx_crf_error("cannot read back the database image");
      replace = !old.NewerThan(place);
    }
    if (!replace) {
      ++kept_newer_;
      return;
    }
  }
  Image* img = ImageFor(file);
  if (!img) return;
  if (run_.image == img && run_.count < kRunPages && page == uint64_t{run_.first} + run_.count &&
      data == run_.data + static_cast<size_t>(run_.count) * kPage) {
    ++run_.count;
  } else {
    Flush();
    run_ = Run{img, page, 1, data};
  }
  img->last_page = std::max(img->last_page, page);
  Chunk& c = it != chunks_.end() ? it->second : chunks_[chunk_key];
  if (!again) ++distinct_;
  c.written[word] |= bit;
  if (trusted) c.trusted[word] |= bit;
  else c.trusted[word] &= ~bit;
  ++written_;
}

void BackupImage::Flush() {
  const Run r = run_;
  run_ = Run{};
  if (r.count == 0) return;
  if (!plat::WriteFullAt(r.image->fd, r.data, static_cast<size_t>(r.count) * kPage, static_cast<int64_t>(r.first) * kPage))
    throw vx_crf_error("cannot write the database image");
}

bool BackupImage::PlaceExtent(const uint8_t* pages, uint32_t count, uint32_t first_slot) {
  const bool placed = PlaceGroup(pages, count, first_slot);
  Flush();
  return placed;
}

bool BackupImage::PlaceGroup(const uint8_t* pages, uint32_t count, uint32_t first_slot) {
  count = std::min(count, kExtentPages - std::min(first_slot, kExtentPages));
  PagePlace places[kExtentPages];
  bool sound[kExtentPages] = {};
  // The extent the group is: the (file, extent) most of its sound pages name.
  uint64_t votes_key[kExtentPages];
  uint32_t votes_n[kExtentPages] = {};
  uint32_t distinct = 0;
  for (uint32_t i = 0; i < count; ++i) {
    places[i].Decode(pages + static_cast<size_t>(i) * kPage, kPage);
    sound[i] = places[i].Sound(first_slot + i);
    if (!sound[i]) continue;
    const uint64_t k = static_cast<uint64_t>(places[i].file) << 32 | places[i].page / 8;
    uint32_t j = 0;
    while (j < distinct && votes_key[j] != k) ++j;
    if (j == distinct) votes_key[distinct++] = k;
    ++votes_n[j];
  }
  if (distinct == 0) {
    for (uint32_t i = 0; i < count; ++i)
      if (!mtf::AllZero(pages + static_cast<size_t>(i) * kPage, kPage)) ++unplaced_;
    return false;
  }
  uint32_t best = 0;
  for (uint32_t j = 1; j < distinct; ++j)
    if (votes_n[j] > votes_n[best]) best = j;
  const uint16_t file = static_cast<uint16_t>(votes_key[best] >> 32);
  const uint32_t extent = static_cast<uint32_t>(votes_key[best]);
  for (uint32_t i = 0; i < count; ++i) {
    const uint8_t* p = pages + static_cast<size_t>(i) * kPage;
    // A page of another file inside this extent is not believed either: an extent
    // belongs to one file.
    if (sound[i] && places[i].file == file) {
      Write(places[i].file, places[i].page, p, places[i], true);
      continue;
    }
    if (mtf::AllZero(p, kPage)) continue;  // never allocated: the image keeps its hole
    ++by_extent_;
    Write(file, extent * 8 + first_slot + i, p, places[i], false);
  }
  return true;
}

void BackupImage::PlaceStream(mtf_source& src, uint64_t offset, uint64_t slots) {
  std::unique_ptr<uint8_t[]> buf(new uint8_t[static_cast<size_t>(kBlockExtents) * kExtentPages * kPage]);
  uint64_t slot = 0;
  while (slot < slots) {
    if (tlx::StopRequested()) throw vx_cnusrcnc_error("stopped");
    const uint64_t want_slots = std::min<uint64_t>(slots - slot, kBlockExtents * kExtentPages);
    const uint64_t got = src.read_at(offset + slot * kPage, static_cast<uint32_t>(want_slots * kPage), buf.get());
    const uint64_t got_slots = got / kPage;
    {
      // A run held back points into this buffer: an error on the way lets it go with the
      // buffer, and the error goes on to the caller.
      struct RunScope {
        Run& run;
        ~RunScope() { run = Run{}; }
      } drop_run{run_};
      for (uint64_t g = 0; g < got_slots; g += kExtentPages)
        PlaceGroup(buf.get() + g * kPage, static_cast<uint32_t>(std::min<uint64_t>(kExtentPages, got_slots - g)), 0);
      Flush();   // before the buffer is read into again
    }
    if (got_slots < want_slots) break;  // the file ends inside the stream
    slot += got_slots;
  }
}

void BackupImage::PlaceLoose(mtf_source& src, uint64_t begin, uint64_t end) {
  const uint32_t window = kBlockExtents * kExtentPages * kPage;
  std::unique_ptr<uint8_t[]> buf(new uint8_t[window + 2 * kPage]);
  uint64_t x = begin;
  while (x + kPage <= end) {
    if (tlx::StopRequested()) throw vx_cnusrcnc_error("stopped");
    // Look for a page header that a neighbouring page on the same 8 KiB grid confirms.
    const uint32_t n = static_cast<uint32_t>(std::min<uint64_t>(window + 2 * kPage, end - x));
    const uint64_t got = src.read_at(x, n, buf.get());
    if (got < kPage) return;
    uint64_t anchor = UINT64_MAX;
    const uint64_t last = got - kPage;
    for (uint64_t y = 0; y <= last && y < window; ++y) {
      if (buf[y] != 1 || !PageLike(buf.get() + y)) continue;
      const bool next = y + kPage <= last && PageLike(buf.get() + y + kPage);
      bool prev = false;
      if (!next && x + y >= begin + kPage) {
        uint8_t before[64];
        prev = src.read_at(x + y - kPage, sizeof before, before) == sizeof before && before[0] == 1 &&
               [&] {
                 PagePlace pl;
                 pl.Decode(before, sizeof before);
                 return pl.Sound(pl.page % 8);
               }();
      }
      if (next || prev) {
        anchor = x + y;
        break;
      }
    }
    if (anchor == UINT64_MAX) {
      if (got < n) return;
      x += window;
      continue;
    }
    // Extent groups from the anchor's extent on, while groups hold sound pages.
    PagePlace a;
    src.read_at(anchor, 64, buf.get());
    a.Decode(buf.get(), 64);
    uint32_t first_slot = a.page % 8;
    uint64_t at = anchor - std::min<uint64_t>(first_slot, (anchor - begin) / kPage) * kPage;
    first_slot -= static_cast<uint32_t>((anchor - at) / kPage);
    Log().infof("[BKF] pages without their stream header found at %llu", static_cast<unsigned long long>(anchor));
    while (at + kPage <= end) {
      const uint32_t count = static_cast<uint32_t>(
          std::min<uint64_t>(kExtentPages - first_slot, (end - at) / kPage));
      const uint64_t g = src.read_at(at, count * kPage, buf.get());
      const uint32_t whole = static_cast<uint32_t>(g / kPage);
      if (whole == 0) return;
      const bool placed = PlaceExtent(buf.get(), whole, first_slot);
      if (!placed && !mtf::AllZero(buf.get(), static_cast<size_t>(whole) * kPage)) break;  // the run ends
      at += static_cast<uint64_t>(whole) * kPage;
      first_slot = 0;
      if (whole < count) return;
    }
    x = std::max(at, anchor + 1);
  }
}

std::map<uint16_t, std::string> BackupImage::Finish() {
  Flush();
  std::map<uint16_t, std::string> paths;
  for (auto& [id, img] : images_) {
    if (img.fd < 0) continue;
    if (!plat::ResizeFile(img.fd, static_cast<int64_t>(img.last_page + 1) * kPage))
      Log().error("[BKF] cannot set the length of the database image", img.path.c_str());
    plat::CloseFile(img.fd);
    img.fd = -1;
    paths[id] = img.path;
  }
  return paths;
}

void BackupImage::Discard() {
  run_ = Run{};
  for (auto& [id, img] : images_) {
    if (img.fd >= 0) plat::CloseFile(img.fd);
    img.fd = -1;
    if (!img.path.empty()) plat::DeleteFileAt(img.path);
  }
  images_.clear();
}
