#include "machine/arena.h"

#include <sys/mman.h>

#include <new>

namespace machine {

Arena::Arena() {
  void* pages = mmap(nullptr, kSize, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (pages == MAP_FAILED) throw std::bad_alloc();
  bytes_ = static_cast<Byte*>(pages);
}

Arena::~Arena() { munmap(bytes_, kSize); }

}  // namespace machine
