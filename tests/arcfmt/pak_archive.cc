#include "tests/arcfmt/pak_archive.h"

#include "arcfmt/common/crc16.h"
#include "arcfmt/common/format.h"
#include "arcfmt/common/stream.h"
#include "arcfmt/compress/crush_encode.h"
#include "arcfmt/compress/distill_encode.h"
#include "arcfmt/compress/rle90_encode.h"

namespace arcfmt_test {

bool PakData(int method, const std::vector<std::uint8_t>& data, std::vector<std::uint8_t>* stored) {
  arcfmt::VectorSink out;
  if (method == arcfmt::kDistilled) {
    if (!arcfmt::DistillEncode(data.data(), data.size(), out)) return false;
  } else {
    arcfmt::CrushEncoder crush(out);
    arcfmt::Rle90Packer rle(crush);
    if (!rle.Put(data.data(), data.size()) || !rle.Finish() || !crush.Finish()) return false;
  }
  *stored = std::move(out.bytes);
  return true;
}

bool PakArchive(int method, const std::vector<PakMember>& members, std::vector<std::uint8_t>* archive) {
  archive->clear();
  for (const PakMember& m : members) {
    std::vector<std::uint8_t> stored = m.data;
    if (!m.stored && !PakData(method, m.data, &stored)) return false;
    arcfmt::EntryHeader h;
    h.method = static_cast<std::uint8_t>(m.stored ? arcfmt::kStored : method);
    h.SetName(m.name);
    h.compressed_size = static_cast<std::uint32_t>(stored.size());
    h.date = (14 << 9) | (6 << 5) | 15;
    h.time = (12 << 11) | (34 << 5) | (56 / 2);
    h.crc = arcfmt::Crc16(0, m.data.data(), m.data.size());
    h.original_size = static_cast<std::uint32_t>(m.data.size());
    std::uint8_t header[arcfmt::kHeaderSize];
    arcfmt::SerializeHeader(h, header);
    archive->insert(archive->end(), header, header + arcfmt::kHeaderSize);
    archive->insert(archive->end(), stored.begin(), stored.end());
  }
  archive->push_back(arcfmt::kMarker);
  archive->push_back(arcfmt::kEnd);
  return true;
}

}  // namespace arcfmt_test
