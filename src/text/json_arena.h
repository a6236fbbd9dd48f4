// Memory for JSON trees: an arena that hands out pieces of large blocks and frees them all at
// once with the tree, and a stack that grows in such blocks. Large blocks come from the system in
// huge pages where the kernel offers them, so a large answer's tree costs few page faults, and a
// thread keeps one block of moderate size for the next tree. Internal to the text layer.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

namespace velmora::json_detail {

// A block of at least `size` bytes (rounded up, the size given back in `size`), not zeroed.
void* TakeBlock(size_t& size);
// Returns a block from TakeBlock.
void GiveBlock(void* block, size_t size);

class Arena {
public:
    Arena() = default;
    ~Arena();
    Arena(const Arena&) = delete;
    Arena& operator=(const Arena&) = delete;

    // `bytes` bytes aligned to 8, valid until the arena goes.
    void* Allocate(size_t bytes) {
        bytes = (bytes + 7) & ~size_t{7};
        if (static_cast<size_t>(m_end - m_next) < bytes) {
            Grow(bytes);
        }
        void* piece = m_next;
        m_next += bytes;
        return piece;
    }
    template <typename T>
    T* AllocateArray(size_t count) {
        return static_cast<T*>(Allocate(count * sizeof(T)));
    }

private:
    void Grow(size_t bytes);

    struct Block {
        void* data;
        size_t size;
    };
    std::vector<Block> m_blocks;
    char* m_next = nullptr;
    char* m_end = nullptr;
    size_t m_taken = 0;
};

// A stack of trivially copyable items in blocks from TakeBlock, for the parser's open containers.
template <typename T>
class BlockStack {
public:
    BlockStack() = default;
    ~BlockStack() {
        if (m_items) {
            GiveBlock(m_items, m_bytes);
        }
    }
    BlockStack(const BlockStack&) = delete;
    BlockStack& operator=(const BlockStack&) = delete;

    size_t size() const { return m_size; }
    T* data() { return m_items; }
    T& operator[](size_t index) { return m_items[index]; }
    void push_back(const T& item) {
        if (m_size == m_capacity) {
            Grow();
        }
        m_items[m_size++] = item;
    }
    void resize(size_t size) { m_size = size; }  // only ever down

private:
    void Grow() {
        size_t bytes = std::max<size_t>(m_capacity * 2, 256) * sizeof(T);
        T* larger = static_cast<T*>(TakeBlock(bytes));
        if (m_items) {
            std::memcpy(static_cast<void*>(larger), m_items, m_size * sizeof(T));
            GiveBlock(m_items, m_bytes);
        }
        m_items = larger;
        m_bytes = bytes;
        m_capacity = bytes / sizeof(T);
    }

    T* m_items = nullptr;
    size_t m_size = 0;
    size_t m_capacity = 0;
    size_t m_bytes = 0;
};

}  // namespace velmora::json_detail
