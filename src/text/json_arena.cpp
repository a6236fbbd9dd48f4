#include "text/json_arena.h"

#include <cstdlib>
#include <new>

#if defined(__linux__)
#include <sys/mman.h>
#endif

namespace velmora::json_detail {

namespace {

// Blocks from this size on come from the system directly, in whole huge pages.
constexpr size_t kLarge = 1u << 20;
constexpr size_t kHugePage = 2u << 20;
// The largest block a thread keeps for its next tree: enough for the answers the sites give, so
// that parsing one after another reuses memory already in place.
constexpr size_t kKeptLimit = 8u << 20;

void* MapBlock(size_t size) {
#if defined(__linux__)
    // Mapped with room to start on a huge-page boundary; the rest is given back.
    void* mapped =
        mmap(nullptr, size + kHugePage, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (mapped == MAP_FAILED) {
        throw std::bad_alloc();
    }
    const auto start = reinterpret_cast<uintptr_t>(mapped);
    const uintptr_t aligned = (start + kHugePage - 1) & ~uintptr_t{kHugePage - 1};
    if (aligned > start) {
        munmap(mapped, aligned - start);
    }
    const uintptr_t end = start + size + kHugePage;
    if (end > aligned + size) {
        munmap(reinterpret_cast<void*>(aligned + size), end - (aligned + size));
    }
    void* block = reinterpret_cast<void*>(aligned);
#if defined(MADV_HUGEPAGE)
    madvise(block, size, MADV_HUGEPAGE);
#endif
    return block;
#else
    void* block = std::malloc(size);
    if (!block) {
        throw std::bad_alloc();
    }
    return block;
#endif
}

void UnmapBlock(void* block, size_t size) {
#if defined(__linux__)
    munmap(block, size);
#else
    (void)size;
    std::free(block);
#endif
}

struct KeptBlock {
    void* data = nullptr;
    size_t size = 0;
    ~KeptBlock() {
        if (data) {
            UnmapBlock(data, size);
        }
    }
};
thread_local KeptBlock t_kept;

}  // namespace

void* TakeBlock(size_t& size) {
    if (size < kLarge) {
        void* block = std::malloc(size);
        if (!block) {
            throw std::bad_alloc();
        }
        return block;
    }
    if (t_kept.data && t_kept.size >= size) {
        void* block = t_kept.data;
        size = t_kept.size;
        t_kept.data = nullptr;
        t_kept.size = 0;
        return block;
    }
    size = (size + kHugePage - 1) & ~(kHugePage - 1);
    return MapBlock(size);
}

void GiveBlock(void* block, size_t size) {
    if (size < kLarge) {
        std::free(block);
        return;
    }
    if (size <= kKeptLimit && size > t_kept.size) {
        if (t_kept.data) {
            UnmapBlock(t_kept.data, t_kept.size);
        }
        t_kept.data = block;
        t_kept.size = size;
        return;
    }
    UnmapBlock(block, size);
}

Arena::~Arena() {
    for (const Block& block : m_blocks) {
        GiveBlock(block.data, block.size);
    }
}

void Arena::Grow(size_t bytes) {
    // Each block as large as all before it together, so a tree of any size takes few blocks.
    constexpr size_t kFirst = 16u << 10;
    constexpr size_t kMost = 64u << 20;
    size_t size = std::max(bytes, std::min(std::max(kFirst, m_taken), kMost));
    void* block = TakeBlock(size);
    m_blocks.push_back({block, size});
    m_taken += size;
    m_next = static_cast<char*>(block);
    m_end = m_next + size;
}

}  // namespace velmora::json_detail
