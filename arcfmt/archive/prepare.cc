#include "arcfmt/archive/prepare.h"

#include <algorithm>
#include <array>
#include <limits>
#include <memory>

#include "arcfmt/archive/member_codec.h"
#include "arcfmt/compress/squeeze.h"
#include "arcfmt/decompress/rle90_decode.h"

namespace arcfmt {

CandidateStore::~CandidateStore() {
  if (file_ != nullptr) std::fclose(file_);
}

bool CandidateStore::Hold(std::vector<std::uint8_t>* bytes, Block* block) {
  std::lock_guard<std::mutex> lock(mutex_);
  block->size = bytes->size();
  // A last block smaller than a whole one takes only the room it fills.
  if (bytes->size() < kBlock) bytes->shrink_to_fit();
  if (memory_used_ + bytes->capacity() <= budget_.memory) {
    memory_used_ += bytes->capacity();
    block->bytes = std::move(*bytes);
    block->slot = -1;
    return true;
  }
  std::int64_t slot = -1;
  if (!free_slots_.empty()) {
    slot = free_slots_.back();
  } else if (static_cast<std::uint64_t>(slots_ + 1) * kBlock <= budget_.spill) {
    slot = slots_;
  } else {
    return false;
  }
  if (file_ == nullptr && !file_failed_ && (file_ = std::tmpfile()) == nullptr) file_failed_ = true;
  if (file_ == nullptr) return false;
  if (std::fseek(file_, static_cast<long>(slot * static_cast<std::int64_t>(kBlock)), SEEK_SET) != 0 ||
      std::fwrite(bytes->data(), 1, bytes->size(), file_) != bytes->size())
    return false;
  if (slot == slots_) {
    ++slots_;
  } else {
    free_slots_.pop_back();
  }
  spilled_ += bytes->size();
  block->slot = slot;
  bytes->clear();
  return true;
}

void CandidateStore::Free(Block* block) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (block->slot >= 0) {
    free_slots_.push_back(block->slot);
  } else {
    memory_used_ -= block->bytes.capacity();
  }
  *block = Block{};
}

bool CandidateStore::Read(const Block& block, std::uint8_t* buffer) {
  std::lock_guard<std::mutex> lock(mutex_);
  return file_ != nullptr && std::fflush(file_) == 0 &&
         std::fseek(file_, static_cast<long>(block.slot * static_cast<std::int64_t>(kBlock)), SEEK_SET) == 0 &&
         std::fread(buffer, 1, block.size, file_) == block.size;
}

Candidate& Candidate::operator=(Candidate&& other) noexcept {
  if (this != &other) {
    Release();
    store_ = other.store_;
    blocks_ = std::move(other.blocks_);
    last_ = std::move(other.last_);
    size_ = other.size_;
    other.store_ = nullptr;
    other.blocks_.clear();
    other.size_ = 0;
  }
  return *this;
}

bool Candidate::Put(const std::uint8_t* data, std::size_t n) {
  if (store_ == nullptr) return false;
  while (n > 0) {
    if (last_.capacity() < CandidateStore::kBlock) last_.reserve(CandidateStore::kBlock);
    std::size_t take = std::min(n, CandidateStore::kBlock - last_.size());
    last_.insert(last_.end(), data, data + take);
    data += take;
    n -= take;
    size_ += take;
    if (last_.size() == CandidateStore::kBlock && !Seal()) return false;
  }
  return true;
}

bool Candidate::Seal() {
  if (store_ == nullptr) return false;
  if (last_.empty()) {
    last_ = {};
    return true;
  }
  CandidateStore::Block block;
  if (!store_->Hold(&last_, &block)) return Drop();
  blocks_.push_back(std::move(block));
  last_.clear();
  return true;
}

Error Candidate::Replay(ByteSink& out) const {
  std::unique_ptr<std::uint8_t[]> buffer;
  for (const CandidateStore::Block& block : blocks_) {
    const std::uint8_t* bytes = block.bytes.data();
    if (block.slot >= 0) {
      if (!buffer) buffer.reset(new std::uint8_t[CandidateStore::kBlock]);  // not zeroed: read before use
      if (!store_->Read(block, buffer.get())) return Error::kReadFailed;
      bytes = buffer.get();
    }
    if (block.size != 0 && !out.Put(bytes, block.size)) return Error::kWriteFailed;
  }
  if (!last_.empty() && !out.Put(last_.data(), last_.size())) return Error::kWriteFailed;
  return Error::kOk;
}

void Candidate::Release() {
  if (store_ != nullptr) {
    for (CandidateStore::Block& block : blocks_) store_->Free(&block);
  }
  blocks_.clear();
  last_ = {};
  size_ = 0;
  store_ = nullptr;
}

bool Candidate::Drop() {
  Release();
  return false;
}

namespace {

Status Refused(std::string detail, std::string member) {
  return MakeError(Error::kBadArgument, std::move(member), 0, std::move(detail));
}

// The stored or squeezed bytes of a member, made from its held run-length
// coded bytes (both are built on them: stored is their expansion, squeezed
// their Huffman code), so that neither needs the input again.
Candidate FromPacked(const Candidate& packed, int method, const MethodSizes& sizes, CandidateStore& store) {
  Candidate out(&store);
  bool made = false;
  if (method == kStored) {
    auto expander = std::make_unique<Rle90Expander>(out);
    made = packed.Replay(*expander) == Error::kOk && expander->Finish() && !expander->bad() &&
           !expander->dangling();
  } else {
    SqueezeCode code = SqueezeCode::Build(sizes.squeeze_counts);
    SqueezeEncoder encoder(code, out);
    made = packed.Replay(encoder) == Error::kOk && encoder.Finish();
  }
  if (!made || !out.Seal() || out.size() != sizes.size[method]) out.Release();
  return out;
}

}  // namespace

Status PrepareMember(const MemberInfo& info, ByteSource& data, int method, CandidateStore& store,
                     PreparedMember* prepared) {
  *prepared = PreparedMember{};
  const std::string name = UpperName(info.name);
  if (!IsDosName(name)) return Refused("not a DOS 8.3 name", info.name);
  if (method != kBest && (method < kStored || method > kSquashed))
    return Refused("no method " + std::to_string(method) + " to write", name);

  // The candidates kept while sizing. With kBest the run-length coded bytes
  // are kept too when they cannot win, as stored and squeezed are made from them.
  std::array<Candidate, 10> kept;
  std::array<ByteSink*, 10> copies{};
  for (int m : {kPacked, kCrunchedOld, kCrunchedOldRle, kCrunchedNewHash, kCrunched, kSquashed}) {
    bool wanted = method == kBest ? (m == kPacked || m == kCrunched || m == kSquashed) : m == method;
    if (!wanted) continue;
    kept[m] = Candidate(&store);
    copies[m] = &kept[m];
  }
  MethodSizes sizes;
  Status st = SizeMethods(data, &sizes, method >= kCrunchedOld && method <= kCrunchedNewHash, copies);
  if (!st.ok()) {
    st.member = name;
    return st;
  }
  const int m = method == kBest ? SmallestMethod(sizes) : method;
  constexpr std::uint64_t kMax = std::numeric_limits<std::uint32_t>::max();
  if (sizes.length > kMax || sizes.size[m] > kMax) return Refused("larger than 4 GiB", name);

  EntryHeader& header = prepared->header;
  header.method = static_cast<std::uint8_t>(m);
  header.SetName(name);
  header.compressed_size = static_cast<std::uint32_t>(sizes.size[m]);
  header.date = info.date;
  header.time = info.time;
  header.crc = sizes.crc;
  header.original_size = static_cast<std::uint32_t>(sizes.length);

  // Only the chosen method's bytes stay (or those it is made from); the
  // others' room goes back first.
  const bool from_packed = method == kBest && (m == kStored || m == kSqueezed);
  for (int other = 0; other < 10; ++other)
    if (other != m && !(from_packed && other == kPacked)) kept[other].Release();
  if (from_packed) {
    if (kept[kPacked].Seal()) prepared->held = FromPacked(kept[kPacked], m, sizes, store);
  } else if (kept[m].Seal() && kept[m].size() == sizes.size[m]) {
    prepared->held = std::move(kept[m]);
  }
  return {};
}

}  // namespace arcfmt
