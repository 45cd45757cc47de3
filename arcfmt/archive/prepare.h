// Preparing a member before it is written: one pass over its input sizes
// every method and keeps the chosen method's output (the held candidate), so
// that the writer replays those bytes instead of reading and encoding the
// input again.
//
// The candidates of all the members prepared and not yet written share one
// fixed budget, a CandidateStore: blocks in memory up to its memory budget,
// then blocks of one temporary file up to its spill budget. A candidate that
// finds no room is dropped, and its member is encoded again from its input
// when it is written; so memory and descriptors stay bounded however many
// members are prepared ahead.
#ifndef ARCSWEEP_ARCFMT_ARCHIVE_PREPARE_H_
#define ARCSWEEP_ARCFMT_ARCHIVE_PREPARE_H_

#include <cstdint>
#include <cstdio>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "arcfmt/common/format.h"
#include "arcfmt/compress/rle90_encode.h"
#include "arcfmt/common/status.h"
#include "arcfmt/common/stream.h"

namespace arcfmt {

/// What a new member is.
struct MemberInfo {
  std::string name;     ///< an 8.3 DOS name; stored upper case
  std::uint16_t date = 0;
  std::uint16_t time = 0;
};

/// Which method a new member gets: kBest picks the smallest of 2, 3, 4, 8 and
/// 9 (a tie goes to the simpler method); any method 2 to 9 forces that one
/// (test fixtures).
inline constexpr int kBest = -1;

/// The room the held candidates share. Memory is lent in pages that the
/// store keeps and lends again (never back to the heap before it goes), so
/// that held bytes do not scatter the heap between the buffers a member's
/// sizing takes and gives back; the temporary file in slots of one page.
class CandidateStore {
 public:
  struct Budget {
    std::size_t memory = 1u << 20;   ///< bytes of sealed candidates held in memory
    std::uint64_t spill = 64u << 20; ///< bytes held in the temporary file
    /// Bytes of candidates still being filled held in memory: the losing
    /// methods of the member being sized need not go to the file.
    std::size_t work = 768u << 10;
  };
  static constexpr std::size_t kPage = 4096;

  CandidateStore() : CandidateStore(Budget{}) {}
  explicit CandidateStore(Budget budget) : budget_(budget) {}
  ~CandidateStore();
  CandidateStore(const CandidateStore&) = delete;
  CandidateStore& operator=(const CandidateStore&) = delete;

  /// Bytes written to the temporary file so far.
  std::uint64_t spilled() const { return spilled_; }
  /// Bytes of memory sealed candidates hold now.
  std::size_t in_memory() const { return memory_used_; }
  /// Bytes of memory candidates being filled hold now (their last pages left out).
  std::size_t in_work() const { return work_used_; }
  /// Bytes of the temporary file held now.
  std::uint64_t in_file() const {
    return (static_cast<std::uint64_t>(slots_) - free_slots_.size()) * kPage;
  }

 private:
  friend class Candidate;
  /// A page of memory, or a run of slots of the file (one candidate fills
  /// many in a row, so that a large one needs few blocks).
  struct Block {
    std::uint8_t* page = nullptr;  ///< the bytes, when held in memory
    std::int64_t slot = -1;        ///< else the first slot of the file
    std::int64_t slots = 0;        ///< and how many
    std::size_t size = 0;          ///< bytes in all; only the last page may be partly filled
  };
  /// A page to fill (not counted in the budget until it is kept).
  std::uint8_t* TakePage();
  void GivePage(std::uint8_t* page);
  /// Keeps the first size bytes of page, for a candidate sealed or not, in
  /// memory (the page then belongs to block) or in the file (the page stays
  /// the caller's); false when there is no room for them.
  bool Keep(std::uint8_t* page, std::size_t size, bool sealed, Block* block);
  /// Moves a block of a candidate being sealed from the work room to the
  /// sealed room, or to the file; false when neither has room.
  bool Settle(Block* block);
  /// Gives a block's room back.
  void Free(Block* block, bool sealed);
  bool Spill(const std::uint8_t* bytes, std::size_t size, Block* block);
  /// Reads page i of a block held in the file into buffer; its size, or 0 when it cannot be read.
  std::size_t Read(const Block& block, std::int64_t i, std::uint8_t* buffer);

  // The sizing pass fills candidates from two threads at once.
  std::mutex mutex_;
  Budget budget_;
  std::vector<std::unique_ptr<std::uint8_t[]>> pages_;  ///< every page made
  std::vector<std::uint8_t*> free_pages_;
  std::size_t memory_used_ = 0;
  std::size_t work_used_ = 0;
  std::FILE* file_ = nullptr;
  bool file_failed_ = false;
  std::int64_t slots_ = 0;  ///< slots the file has
  std::vector<std::int64_t> free_slots_;
  std::uint64_t spilled_ = 0;
};

/// One method's output, held in a store's budget. It is filled through Put
/// and sealed; a candidate that found no room is dropped (ok() false), and
/// every Put after that refuses.
class Candidate : public ByteSink {
 public:
  Candidate() = default;
  explicit Candidate(CandidateStore* store) : store_(store) {}
  Candidate(Candidate&& other) noexcept { *this = std::move(other); }
  Candidate& operator=(Candidate&& other) noexcept;
  ~Candidate() override { Release(); }

  bool Put(const std::uint8_t* data, std::size_t n) override;
  /// Puts the last bytes into the budget too; false (dropped) when they find no room.
  bool Seal();
  /// True while it holds what was put into it.
  bool ok() const { return store_ != nullptr; }
  std::uint64_t size() const { return size_; }
  /// Passes what is held (sealed or not) to out: kOk, kWriteFailed or kReadFailed.
  Error Replay(ByteSink& out) const;
  /// Gives its room back; ok() is false from then on.
  void Release();

 private:
  /// Puts the bytes of the page being filled into the budget.
  bool Flush();
  bool Drop();

  CandidateStore* store_ = nullptr;
  std::vector<CandidateStore::Block> blocks_;
  std::uint8_t* page_ = nullptr;  ///< the page being filled
  std::size_t used_ = 0;          ///< bytes of it filled
  std::uint64_t size_ = 0;
  bool sealed_ = false;
};

/// A member ready to be written: its entry header (method, sizes, CRC, name,
/// date and time) and, when it found room, its compressed bytes.
struct PreparedMember {
  EntryHeader header;
  Candidate held;
  /// How method 8 writes a run of three when the member is encoded again
  /// (the form its sizing found smaller), so that no pass is spent on it.
  RunForm crunch_form = RunForm::kShortest;
};

/// Reads data once and prepares the member. With kBest every candidate
/// method is sized and the smallest one's output is held; a forced method is
/// held only when the sizing pass makes its output (3, 5 to 9), as a fixture
/// that forces stored or squeezed wants its input read again. kBadArgument
/// for a name that is not 8.3, a method not written or a member past 4 GiB;
/// kReadFailed. The Status names the member.
Status PrepareMember(const MemberInfo& info, ByteSource& data, int method, CandidateStore& store,
                     PreparedMember* prepared);

}  // namespace arcfmt

#endif  // ARCSWEEP_ARCFMT_ARCHIVE_PREPARE_H_
