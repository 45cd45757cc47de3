// The heap of the archiver program built on musl, in place of musl's own
// allocator.
//
// musl's allocator maps a fresh region for nearly every size it meets and
// unmaps it as soon as it is free: a test of a small archive makes some
// forty mmap and munmap calls, each with its page faults and (unmapping) its
// TLB flush, which cost more under a hypervisor than glibc's start-up saved.
// The glibc program is told to keep its heap instead (see
// archiver_entry.cc); this heap does the same by design: blocks of
// power-of-two sizes from megabyte chunks, a free list per size, nothing
// given back to the system before the program ends. A program that runs for
// one archive wastes little by that. Only blocks above a megabyte are mapped
// on their own (and unmapped when freed), as every allocator does.
#include <errno.h>
#include <pthread.h>
#include <stddef.h>
#include <stdint.h>
#include <string.h>
#include <sys/mman.h>

namespace {

// Every block starts with this header; what the caller gets follows it, on a
// 16-byte boundary as malloc promises.
struct alignas(16) Header {
  // kSized: a block of the size class (its size is 1 << shift, header
  // included). kMapped: a block mapped on its own, of `bytes` bytes.
  // kInner: the aligned part of a larger block, `bytes` after its start.
  uint32_t kind;
  uint32_t shift;
  size_t bytes;
};
static_assert(sizeof(Header) == 16);

enum : uint32_t { kSized = 0x5a17, kMapped = 0x3a9d, kInner = 0x7c41 };

constexpr uint32_t kMinShift = 5;   // 32 bytes: 16 for the caller
constexpr uint32_t kMaxShift = 20;  // a megabyte
constexpr size_t kChunk = size_t{1} << 20;

struct FreeBlock {
  FreeBlock* next;
};

pthread_mutex_t heap_lock = PTHREAD_MUTEX_INITIALIZER;
FreeBlock* free_lists[kMaxShift + 1];
char* chunk_next = nullptr;
char* chunk_end = nullptr;

void* MapPages(size_t bytes) {
  void* p = mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  return p == MAP_FAILED ? nullptr : p;
}

// The size class of a request: the smallest power of two that holds it and
// its header, or 0 when only a mapping of its own does.
uint32_t ShiftFor(size_t n) {
  if (n > (size_t{1} << kMaxShift) - sizeof(Header)) return 0;
  uint32_t shift = kMinShift;
  while ((size_t{1} << shift) - sizeof(Header) < n) ++shift;
  return shift;
}

// A block of the class from its free list or from the current chunk (a new
// one when it is used up: the rest of the old one is left unused).
Header* TakeSized(uint32_t shift) {
  pthread_mutex_lock(&heap_lock);
  Header* h = reinterpret_cast<Header*>(free_lists[shift]);
  if (h != nullptr) {
    free_lists[shift] = free_lists[shift]->next;
  } else {
    const size_t size = size_t{1} << shift;
    if (chunk_next == nullptr || static_cast<size_t>(chunk_end - chunk_next) < size) {
      char* fresh = static_cast<char*>(MapPages(kChunk));
      if (fresh == nullptr) {
        pthread_mutex_unlock(&heap_lock);
        return nullptr;
      }
      chunk_next = fresh;
      chunk_end = fresh + kChunk;
    }
    h = reinterpret_cast<Header*>(chunk_next);
    chunk_next += size;
  }
  pthread_mutex_unlock(&heap_lock);
  h->kind = kSized;
  h->shift = shift;
  h->bytes = 0;
  return h;
}

void* Allocate(size_t n) {
  uint32_t shift = ShiftFor(n);
  Header* h;
  if (shift != 0) {
    h = TakeSized(shift);
  } else {
    if (n > SIZE_MAX - sizeof(Header) - 4095) {
      errno = ENOMEM;
      return nullptr;
    }
    const size_t bytes = (n + sizeof(Header) + 4095) & ~size_t{4095};
    h = static_cast<Header*>(MapPages(bytes));
    if (h != nullptr) {
      h->kind = kMapped;
      h->shift = 0;
      h->bytes = bytes;
    }
  }
  if (h == nullptr) {
    errno = ENOMEM;
    return nullptr;
  }
  return h + 1;
}

// The header of the block a pointer from this heap was cut from.
Header* OuterHeader(void* p) {
  Header* h = static_cast<Header*>(p) - 1;
  if (h->kind == kInner) h = reinterpret_cast<Header*>(reinterpret_cast<char*>(h) - h->bytes);
  return h;
}

// How many bytes from p on are the caller's.
size_t Usable(void* p) {
  Header* outer = OuterHeader(p);
  char* end = reinterpret_cast<char*>(outer) +
              (outer->kind == kMapped ? outer->bytes : size_t{1} << outer->shift);
  return static_cast<size_t>(end - static_cast<char*>(p));
}

void* AllocateAligned(size_t alignment, size_t n) {
  if (alignment <= alignof(Header)) return Allocate(n);
  if (n > SIZE_MAX - alignment - sizeof(Header)) {
    errno = ENOMEM;
    return nullptr;
  }
  // Room for the aligned part and the header it needs in front of it.
  char* base = static_cast<char*>(Allocate(n + alignment + sizeof(Header)));
  if (base == nullptr) return nullptr;
  uintptr_t at = (reinterpret_cast<uintptr_t>(base) + sizeof(Header) + alignment - 1) & ~(alignment - 1);
  Header* inner = reinterpret_cast<Header*>(at) - 1;
  inner->kind = kInner;
  inner->shift = 0;
  inner->bytes = static_cast<size_t>(reinterpret_cast<char*>(inner) - (base - sizeof(Header)));
  return reinterpret_cast<void*>(at);
}

bool PowerOfTwo(size_t n) { return n != 0 && (n & (n - 1)) == 0; }

}  // namespace

extern "C" {

void* malloc(size_t n) { return Allocate(n); }

void free(void* p) {
  if (p == nullptr) return;
  Header* h = OuterHeader(p);
  if (h->kind == kMapped) {
    munmap(h, h->bytes);
    return;
  }
  FreeBlock* block = reinterpret_cast<FreeBlock*>(h);
  const uint32_t shift = h->shift;
  pthread_mutex_lock(&heap_lock);
  block->next = free_lists[shift];
  free_lists[shift] = block;
  pthread_mutex_unlock(&heap_lock);
}

void* calloc(size_t count, size_t size) {
  if (size != 0 && count > SIZE_MAX / size) {
    errno = ENOMEM;
    return nullptr;
  }
  const size_t n = count * size;
  void* p = Allocate(n);
  // A block mapped on its own is fresh from the system, hence zero.
  if (p != nullptr && OuterHeader(p)->kind != kMapped) memset(p, 0, n);
  return p;
}

void* realloc(void* p, size_t n) {
  if (p == nullptr) return Allocate(n);
  const size_t have = Usable(p);
  if (n <= have) return p;  // still fits its block
  void* q = Allocate(n);
  if (q == nullptr) return nullptr;  // p stays as it was
  memcpy(q, p, n < have ? n : have);
  free(p);
  return q;
}

void* aligned_alloc(size_t alignment, size_t n) {
  if (!PowerOfTwo(alignment)) {
    errno = EINVAL;
    return nullptr;
  }
  return AllocateAligned(alignment, n);
}

void* memalign(size_t alignment, size_t n) { return aligned_alloc(alignment, n); }

int posix_memalign(void** out, size_t alignment, size_t n) {
  if (!PowerOfTwo(alignment) || alignment % sizeof(void*) != 0) return EINVAL;
  void* p = AllocateAligned(alignment, n);
  if (p == nullptr) return ENOMEM;
  *out = p;
  return 0;
}

size_t malloc_usable_size(void* p) { return p == nullptr ? 0 : Usable(p); }

}  // extern "C"
