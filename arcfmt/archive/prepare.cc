/*
 * Sizes a new member in one pass over its input, keeping encoder output as it goes, and fills in
 * the entry header. PrepareMember hands SizeMethods a Candidate per method of interest; these
 * gather bytes page by page in Put, and Flush passes full pages to the shared CandidateStore. The
 * store charges pages to a work room during filling and to a sealed room after Seal, with file
 * slots as the fallback for both. Running out of room drops the candidate but is not an error: the
 * member then comes back with its header and nothing held. The store must outlive its candidates,
 * which return their room through it.
 */
#include "arcfmt/archive/prepare.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <limits>
#include <memory>

#include "arcfmt/archive/member_codec.h"
#include "arcfmt/compress/squeeze.h"
#include "arcfmt/decompress/rle90_decode.h"

namespace arcfmt {

CandidateStore::~CandidateStore() {
  if (file_ != nullptr) std::fclose(file_);
}

std::uint8_t* CandidateStore::TakePage() {
  std::lock_guard<std::mutex> lock(mutex_);
  if (free_pages_.empty()) {
    pages_.emplace_back(new std::uint8_t[kPage]);  // not zeroed: written before read
    return pages_.back().get();
  }
  std::uint8_t* page = free_pages_.back();
  free_pages_.pop_back();
  return page;
}

void CandidateStore::GivePage(std::uint8_t* page) {
  std::lock_guard<std::mutex> lock(mutex_);
  free_pages_.push_back(page);
}

bool CandidateStore::Keep(std::uint8_t* page, std::size_t size, bool sealed, Block* block) {
  std::lock_guard<std::mutex> lock(mutex_);
  std::size_t& used = sealed ? memory_used_ : work_used_;
  // Spill sets the slot fields but not the size, so it is recorded here for both outcomes.
  block->size = size;
  // A page counts whole however little it holds: a 100-byte tail costs 4096 bytes of budget.
  if (used + kPage <= (sealed ? budget_.memory : budget_.work)) {
    used += kPage;
    block->page = page;
    return true;
  }
  return Spill(page, size, block);
}

bool CandidateStore::Settle(Block* block) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (block->page == nullptr) return true;
  // The block leaves the work room whichever way it goes next; blocks already in the file were
  // never counted there.
  work_used_ -= kPage;
  if (memory_used_ + kPage <= budget_.memory) {
    memory_used_ += kPage;
    return true;
  }
  std::uint8_t* page = block->page;
  // A null page marks a file block. Cleared before Spill, it leaves an empty block if that fails,
  // so Free cannot give the same page back twice.
  block->page = nullptr;
  const bool spilled = Spill(page, block->size, block);
  // Pushed directly, as GivePage would lock the mutex already held here.
  free_pages_.push_back(page);
  return spilled;
}

// Callers hold mutex_. Freed slots are used before the file grows; with a 64 MiB budget, slot
// 16383 is the last one granted.
bool CandidateStore::Spill(const std::uint8_t* bytes, std::size_t size, Block* block) {
  std::int64_t slot = -1;
  if (!free_slots_.empty()) {
    slot = free_slots_.back();
  } else if (static_cast<std::uint64_t>(slots_ + 1) * kPage <= budget_.spill) {
    slot = slots_;
  } else {
    return false;
  }
  if (file_ == nullptr && !file_failed_ && (file_ = std::tmpfile()) == nullptr) file_failed_ = true;
  if (file_ == nullptr) return false;
  if (std::fseek(file_, static_cast<long>(slot * static_cast<std::int64_t>(kPage)), SEEK_SET) != 0 ||
      std::fwrite(bytes, 1, size, file_) != size)
    return false;
  // The slot is claimed after the write has succeeded, so a failed write leaves the slot count and
  // free list as they were.
  if (slot == slots_) {
    ++slots_;
  } else {
    free_slots_.pop_back();
  }
  spilled_ += size;
  block->slot = slot;
  block->slots = 1;
  return true;
}

void CandidateStore::Free(Block* block, bool sealed) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (block->page != nullptr) {
    free_pages_.push_back(block->page);
    (sealed ? memory_used_ : work_used_) -= kPage;
  } else {
    // A run goes back slot by slot and is lent from the end: slots 4 to 6 return as 6, 5, 4, which
    // Flush cannot join into one block.
    for (std::int64_t i = 0; i < block->slots; ++i) free_slots_.push_back(block->slot + i);
  }
  *block = Block{};
}

std::size_t CandidateStore::Read(const Block& block, std::int64_t i, std::uint8_t* buffer) {
  std::lock_guard<std::mutex> lock(mutex_);
  // For a block of 9000 bytes in three slots, page 2 gives 9000 - 8192 = 808 bytes.
  const std::size_t n = std::min<std::size_t>(kPage, block.size - static_cast<std::size_t>(i) * kPage);
  const bool ok = file_ != nullptr && std::fflush(file_) == 0 &&
                  std::fseek(file_, static_cast<long>((block.slot + i) * static_cast<std::int64_t>(kPage)), SEEK_SET) == 0 &&
                  std::fread(buffer, 1, n, file_) == n;
  // Zero can stand for failure because Flush is not called with an empty page, so no stored page
  // has size 0.
  return ok ? n : 0;
}

Candidate& Candidate::operator=(Candidate&& other) noexcept {
  if (this != &other) {
    Release();
    store_ = other.store_;
    blocks_ = std::move(other.blocks_);
    page_ = other.page_;
    used_ = other.used_;
    size_ = other.size_;
    sealed_ = other.sealed_;
    // The source must forget the store and page, or its destructor would give back room that now
    // belongs here.
    other.store_ = nullptr;
    other.blocks_.clear();
    other.page_ = nullptr;
    other.used_ = 0;
    other.size_ = 0;
  }
  return *this;
}

bool Candidate::Put(const std::uint8_t* data, std::size_t n) {
  if (store_ == nullptr) return false;
  while (n > 0) {
    if (page_ == nullptr) page_ = store_->TakePage();
    // Putting 5000 bytes into an empty candidate copies 4096, flushes, then copies 904 into the
    // next page.
    std::size_t take = std::min(n, CandidateStore::kPage - used_);
    std::memcpy(page_ + used_, data, take);
    used_ += take;
    data += take;
    n -= take;
    size_ += take;
    if (used_ == CandidateStore::kPage && !Flush()) return false;
  }
  return true;
}

bool Candidate::Seal() {
  if (store_ == nullptr) return false;
  if (!sealed_) {
    // Every block settles, so that a block is in one room whatever happens after.
    bool settled = true;
    for (CandidateStore::Block& block : blocks_) settled = store_->Settle(&block) && settled;
    // Set before Drop and the last Flush: Free uses this flag to choose the counter to reduce, and
    // the tail page is charged to the sealed room.
    sealed_ = true;
    if (!settled) return Drop();
  }
  if (used_ != 0 && !Flush()) return false;
  // A sealed candidate keeps no page to fill: one per member held in the
  // file would make memory grow with the members.
  if (page_ != nullptr) store_->GivePage(page_);
  page_ = nullptr;
  return true;
}

bool Candidate::Flush() {
  CandidateStore::Block block;
  // When Keep fails the page is still this candidate's, so Drop can return it along with the
  // blocks.
  if (!store_->Keep(page_, used_, sealed_, &block)) return Drop();
  used_ = 0;
  if (block.page != nullptr) {
    page_ = nullptr;  // the page is the block's now
  } else if (!blocks_.empty() && blocks_.back().page == nullptr &&
             blocks_.back().slot + blocks_.back().slots == block.slot &&
             blocks_.back().size == static_cast<std::size_t>(blocks_.back().slots) * CandidateStore::kPage) {
    // A block at slot 5 with 2 slots and 8192 bytes, followed by 100 bytes in slot 7, becomes 3
    // slots and 8292 bytes. The earlier pages must be full, since Read finds page i at i times
    // kPage.
    blocks_.back().slots += 1;
    blocks_.back().size += block.size;
    return true;
  }
  blocks_.push_back(block);
  return true;
}

Error Candidate::Replay(ByteSink& out) const {
  std::unique_ptr<std::uint8_t[]> buffer;
  for (const CandidateStore::Block& block : blocks_) {
    if (block.page != nullptr) {
      if (block.size != 0 && !out.Put(block.page, block.size)) return Error::kWriteFailed;
      continue;
    }
    if (!buffer) buffer.reset(new std::uint8_t[CandidateStore::kPage]);  // not zeroed: read before use
    for (std::int64_t i = 0; i < block.slots; ++i) {
      std::size_t n = store_->Read(block, i, buffer.get());
      if (n == 0) return Error::kReadFailed;
      if (!out.Put(buffer.get(), n)) return Error::kWriteFailed;
    }
  }
  // An unsealed candidate still has its tail in the page being filled; FromPacked replays the
  // run-length coded bytes in that state.
  if (used_ != 0 && !out.Put(page_, used_)) return Error::kWriteFailed;
  return Error::kOk;
}

void Candidate::Release() {
  if (store_ != nullptr) {
    // Blocks are freed before sealed_ is reset, as it tells which room they were charged to. A
    // second Release finds no store and does nothing.
    for (CandidateStore::Block& block : blocks_) store_->Free(&block, sealed_);
    if (page_ != nullptr) store_->GivePage(page_);
  }
  blocks_.clear();
  page_ = nullptr;
  used_ = 0;
  size_ = 0;
  sealed_ = false;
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
  // The header takes its compressed size from the sizing pass, so a rebuild of another length is
  // given up and returned with ok() false.
  if (!made || !out.Seal() || out.size() != sizes.size[method]) out.Release();
  return out;
}

}  // namespace

Status PrepareMember(const MemberInfo& info, ByteSource& data, int method, CandidateStore& store,
                     PreparedMember* prepared) {
  *prepared = PreparedMember{};
  const std::string name = UpperName(info.name);
  if (!IsDosName(name)) return Refused("not a DOS 8.3 name", info.name);
  // This check also keeps the method within the ten-element arrays indexed below.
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
    // The pointers stay valid during sizing because the array's elements do not move.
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
  // Both sizes go into 32-bit header fields, so 4294967295 is the largest accepted. The header is
  // filled after this last refusal, which leaves the caller an empty member on error.
  if (sizes.length > kMax || sizes.size[m] > kMax) return Refused("larger than 4 GiB", name);

  EntryHeader& header = prepared->header;
  header.method = static_cast<std::uint8_t>(m);
  header.SetName(name);
  header.compressed_size = static_cast<std::uint32_t>(sizes.size[m]);
  header.date = info.date;
  header.time = info.time;
  header.crc = sizes.crc;
  header.original_size = static_cast<std::uint32_t>(sizes.length);
  prepared->crunch_form = sizes.crunch_form;

  // Only the chosen method's bytes stay (or those it is made from); the
  // others' room goes back first.
  const bool from_packed = method == kBest && (m == kStored || m == kSqueezed);
  for (int other = 0; other < 10; ++other)
    if (other != m && !(from_packed && other == kPacked)) kept[other].Release();
  if (from_packed) {
    // If the run-length coded bytes were dropped for want of room, there is nothing to build from
    // and held stays empty.
    if (kept[kPacked].ok()) prepared->held = FromPacked(kept[kPacked], m, sizes, store);
  } else if (kept[m].Seal() && kept[m].size() == sizes.size[m]) {
    prepared->held = std::move(kept[m]);
  }
  // Success does not mean the bytes are held; callers check held.ok() and supply the input again
  // when it is false.
  return {};
}

}  // namespace arcfmt
