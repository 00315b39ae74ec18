#pragma once
// Reading what an archive holds from its unpacker's listing, before anything is unpacked
// or tested: how many entries and how many bytes they unpack to, as the archive declares
// them. A hostile archive may declare less than it holds; the unpacking is watched too
// (scratch_dir.h), this only stops the archives that say what they are.

#include <cstdint>
#include <optional>
#include <string_view>

namespace morva {

// The listing formats of the Debian unpackers.
enum class ListingFormat {
  kNone,          // the unpacker cannot list sizes (nomarch)
  kUnzipSummary,  // unzip -Zt: "2 files, 100003 bytes uncompressed, 117 bytes compressed: ..."
  kArj,           // arj l: the totals line "     2 files     100003         63 0.001"
  kLha,           // lha l: the totals line " Total         2 files    1002 100.0% ..."
  kSevenZip,      // 7z l -slt: one "Size = N" per entry after the "----------" line
  kLsarJson,      // lsar -j: one "XADFileName" per entry, "XADFileSize": N for files
};

struct ListingTotals {
  int64_t entries = 0;
  int64_t bytes = 0;
};

// The totals in `output`, the listing in `format`; nothing when they cannot be read from
// it (kNone, or a listing that does not look as expected).
std::optional<ListingTotals> ParseListing(ListingFormat format, std::string_view output);

}  // namespace morva
