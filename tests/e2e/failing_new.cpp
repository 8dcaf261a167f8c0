// Preloaded into the program by the end-to-end tests: the allocation of exactly
// TARVO_TEST_FAIL_NEW_OF_SIZE bytes throws std::bad_alloc, as it would when memory runs out.
#include <cstdlib>
#include <new>

namespace {

std::size_t failing_size() {
  static const std::size_t size = [] {
    const char* text = std::getenv("TARVO_TEST_FAIL_NEW_OF_SIZE");
    return text != nullptr ? std::strtoull(text, nullptr, 10) : 0;
  }();
  return size;
}

}  // namespace

void* operator new(std::size_t size) {
  if (size != 0 && size == failing_size()) throw std::bad_alloc();
  if (void* block = std::malloc(size != 0 ? size : 1)) return block;
  throw std::bad_alloc();
}

void operator delete(void* block) noexcept { std::free(block); }
void operator delete(void* block, std::size_t) noexcept { std::free(block); }
