// The native tree behind JsonObject: values as the script engine holds them, laid out compactly
// in an arena that the tree frees as a whole. Internal to the text layer.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "text/json_arena.h"

namespace velmora::json_detail {

// Stands in for a stored backslash in string values; printing turns it back.
constexpr char16_t kBackslashPlaceholder = 0x2400;
// Deeper documents are refused: parsing, printing and freeing recurse once per level.
constexpr int kMaxDepth = 1000;
// Writing far past an array's end would make the engine allocate a huge sparse array.
constexpr size_t kMaxArrayGrowth = 1u << 20;

enum class Kind : unsigned char { kNull, kBoolean, kNumber, kString, kArray, kObject };

// A string's units: one byte each (all below U+0100) or two.
struct StringRef {
    const void* data = nullptr;
    size_t count = 0;
    bool oneByte = true;

    size_t size() const { return count; }
    char16_t operator[](size_t index) const {
        return oneByte ? static_cast<unsigned char>(static_cast<const char*>(data)[index])
                       : static_cast<const char16_t*>(data)[index];
    }
    std::u16string ToU16() const {
        std::u16string out(count, u'\0');
        for (size_t i = 0; i < count; ++i) {
            out[i] = (*this)[i];
        }
        return out;
    }
    bool operator==(std::u16string_view other) const {
        if (other.size() != count) {
            return false;
        }
        if (!oneByte) {
            return std::memcmp(data, other.data(), count * 2) == 0;
        }
        const auto* bytes = static_cast<const unsigned char*>(data);
        for (size_t i = 0; i < count; ++i) {
            if (bytes[i] != other[i]) {
                return false;
            }
        }
        return true;
    }
    bool operator==(const StringRef& other) const;
};

struct Member;

// Sixteen bytes. Strings of up to eight one-byte or four two-byte units are held in the value
// itself; longer strings, arrays' elements and objects' members live in the tree's arena.
class Value {
public:
    Value() : m_number(0) {}

    static Value Null() { return {}; }
    static Value Boolean(bool b) {
        Value v;
        v.m_kind = Kind::kBoolean;
        v.m_size = b ? 1 : 0;
        return v;
    }
    static Value Number(double n) {
        Value v;
        v.m_kind = Kind::kNumber;
        v.m_number = n;
        return v;
    }
    // One unit, which needs no arena.
    static Value Character(char16_t c) {
        Value v;
        v.m_kind = Kind::kString;
        v.m_size = 1;
        v.m_flags = kInline | (c < 0x100 ? kOneByte : 0);
        if (c < 0x100) {
            v.m_inline[0] = static_cast<unsigned char>(c);
        } else {
            std::memcpy(v.m_inline, &c, 2);
        }
        return v;
    }

    Kind kind() const { return m_kind; }
    bool boolean() const { return m_size != 0; }
    double number() const { return m_number; }
    StringRef string() const {
        return {(m_flags & kInline) ? static_cast<const void*>(m_inline) : m_data, m_size,
                (m_flags & kOneByte) != 0};
    }
    // Elements of an array, members of an object.
    size_t size() const { return m_size; }
    Value* elements() const { return static_cast<Value*>(m_data); }
    Member* members() const { return static_cast<Member*>(m_data); }
    // Whether an object has a member named like an array index ("0", "17"), which the engine
    // enumerates first.
    bool hasIndexNames() const { return (m_flags & kIndexNames) != 0; }

private:
    friend class Tree;
    static constexpr uint8_t kOneByte = 1;
    static constexpr uint8_t kInline = 2;
    static constexpr uint8_t kIndexNames = 4;

    union {
        double m_number;
        void* m_data;
        unsigned char m_inline[8];
    };
    uint32_t m_size = 0;
    Kind m_kind = Kind::kNull;
    uint8_t m_flags = 0;
    // Arrays and objects: room for 2^m_room items in their block, or 0 when it holds exactly
    // m_size (as parsed).
    uint8_t m_room = 0;
};
static_assert(sizeof(Value) == 16);

struct Member {
    Value name;
    Value value;
};

// Array-index names ("0", "17"; not "01") are enumerated first, in ascending order.
template <typename Name>
std::optional<uint32_t> ArrayIndexOf(const Name& name) {
    const size_t size = name.size();
    if (size == 0 || size > 10 || (size > 1 && name[0] == u'0')) {
        return std::nullopt;
    }
    uint64_t value = 0;
    for (size_t i = 0; i < size; ++i) {
        const char16_t c = name[i];
        if (c < u'0' || c > u'9') {
            return std::nullopt;
        }
        value = value * 10 + static_cast<uint64_t>(c - u'0');
    }
    if (value >= 0xFFFFFFFFull) {
        return std::nullopt;
    }
    return static_cast<uint32_t>(value);
}

// A tree: its root, the arena its values live in, and what is made and changed in it. Values
// are small handles into the arena, copied freely; every value stored in a tree was made in it.
class Tree {
public:
    Tree() = default;
    Tree(const Tree&) = delete;
    Tree& operator=(const Tree&) = delete;

    Value root = Value::Null();

    Value String(std::u16string_view text);
    // Units below U+0100, one byte each.
    Value OneByteString(std::string_view bytes);
    Value Array(const Value* elements, size_t count);
    Value EmptyArray() { return Array(nullptr, 0); }
    // Members in order; a name given twice keeps its first place and its last value.
    Value Object(const Member* members, size_t count);
    Value EmptyObject() { return Object(nullptr, 0); }

    // Objects.
    const Value* Find(const Value& object, std::u16string_view name) const;
    Value* Find(Value& object, std::u16string_view name) {
        return const_cast<Value*>(static_cast<const Tree*>(this)->Find(object, name));
    }
    // Setting an existing member keeps its place, as the engine does.
    void Set(Value& object, std::u16string_view name, Value value);
    bool Erase(Value& object, std::u16string_view name);
    // Member positions in enumeration order.
    std::vector<size_t> Order(const Value& object) const;

    // Arrays.
    void Push(Value& array, Value element);
    // Holes read as null.
    void Resize(Value& array, size_t size);
    void EraseAt(Value& array, size_t index);

private:
    static constexpr size_t kLinearLimit = 12;
    // Room for `count` items of `itemSize` bytes in `container`'s block, moved when it has none.
    void Reserve(Value& container, size_t count, size_t itemSize);
    Value StoredString(const void* units, size_t size, bool oneByte);

    // Open-addressing indexes over large objects' members, built on the first lookup and
    // dropped when the object changes: slot values are member positions + 1, 0 a free slot.
    mutable std::unordered_map<const Member*, std::vector<uint32_t>> m_indexes;
    void Forget(const Value& object) {
        if (!m_indexes.empty()) {
            m_indexes.erase(object.members());
        }
    }

    mutable Arena m_arena;
};

// The merge of the helper script: arrays take source's elements at their end, objects take
// source's members, recursing where both hold containers.
void Extend(Tree& tree, Value& target, const Value& source);

// A name's hash, the same for either width of its units.
template <typename Name>
uint32_t HashName(const Name& name) {
    uint32_t h = 2166136261u;
    for (size_t i = 0; i < name.size(); ++i) {
        h = (h ^ static_cast<char16_t>(name[i])) * 16777619u;
    }
    return h;
}

}  // namespace velmora::json_detail
