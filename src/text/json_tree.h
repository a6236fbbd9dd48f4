// The native tree behind JsonObject: values as the script engine holds them. Internal to the
// text layer.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace velmora::json_detail {

// Stands in for a stored backslash in string values; printing turns it back.
constexpr char16_t kBackslashPlaceholder = 0x2400;
// Deeper documents are refused: parsing, printing and freeing recurse once per level.
constexpr int kMaxDepth = 1000;
// Writing far past an array's end would make the engine allocate a huge sparse array.
constexpr size_t kMaxArrayGrowth = 1u << 20;

enum class Kind : unsigned char { kNull, kBoolean, kNumber, kString, kArray, kObject };

struct ObjectData;
struct Value;
using ArrayData = std::vector<Value>;

struct Value {
    Kind kind = Kind::kNull;
    bool boolean = false;
    double number = 0;
    std::u16string string;
    std::unique_ptr<ArrayData> array;
    std::unique_ptr<ObjectData> object;

    static Value Null() { return {}; }
    static Value Number(double n) {
        Value v;
        v.kind = Kind::kNumber;
        v.number = n;
        return v;
    }
    static Value String(std::u16string s) {
        Value v;
        v.kind = Kind::kString;
        v.string = std::move(s);
        return v;
    }
    static Value Boolean(bool b) {
        Value v;
        v.kind = Kind::kBoolean;
        v.boolean = b;
        return v;
    }
    static Value Array();
    static Value Object();
};

// Array-index names ("0", "17"; not "01") are enumerated first, in ascending order.
inline std::optional<uint32_t> ArrayIndexOf(std::u16string_view name) {
    if (name.empty() || name.size() > 10 || (name.size() > 1 && name[0] == u'0')) {
        return std::nullopt;
    }
    uint64_t value = 0;
    for (char16_t c : name) {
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

// Lookup and insertion stay here, inline: the parser fills objects through them.
struct ObjectData {
    std::vector<std::pair<std::u16string, Value>> members;
    bool hasIndexNames = false;
    // Open-addressing index over `members`, built once an object outgrows a linear scan:
    // slot values are member positions + 1, 0 marks a free slot.
    std::vector<uint32_t> slots;
    std::vector<uint32_t> hashes;

    static constexpr size_t kLinearLimit = 12;

    static uint32_t Hash(std::u16string_view name) {
        uint32_t h = 2166136261u;
        for (char16_t c : name) {
            h = (h ^ c) * 16777619u;
        }
        return h;
    }

    void Rebuild() {
        hashes.resize(members.size());
        for (size_t i = 0; i < members.size(); ++i) {
            hashes[i] = Hash(members[i].first);
        }
        size_t size = 32;
        while (size < members.size() * 2) {
            size *= 2;
        }
        slots.assign(size, 0);
        for (size_t i = 0; i < members.size(); ++i) {
            Place(i);
        }
    }

    void Place(size_t member) {
        const size_t mask = slots.size() - 1;
        for (size_t at = hashes[member] & mask;; at = (at + 1) & mask) {
            if (slots[at] == 0) {
                slots[at] = static_cast<uint32_t>(member + 1);
                return;
            }
        }
    }

    Value* Find(std::u16string_view name) {
        if (members.size() <= kLinearLimit) {
            for (auto& member : members) {
                if (member.first == name) {
                    return &member.second;
                }
            }
            return nullptr;
        }
        if (slots.empty()) {
            Rebuild();
        }
        const uint32_t h = Hash(name);
        const size_t mask = slots.size() - 1;
        for (size_t at = h & mask;; at = (at + 1) & mask) {
            const uint32_t slot = slots[at];
            if (slot == 0) {
                return nullptr;
            }
            auto& member = members[slot - 1];
            if (hashes[slot - 1] == h && member.first == name) {
                return &member.second;
            }
        }
    }

    // Setting an existing member keeps its place, as the engine does.
    void Set(std::u16string name, Value value) {
        if (Value* existing = Find(name)) {
            *existing = std::move(value);
            return;
        }
        if (ArrayIndexOf(name)) {
            hasIndexNames = true;
        }
        members.emplace_back(std::move(name), std::move(value));
        if (slots.empty()) {
            return;  // built on the first lookup that needs it
        }
        hashes.push_back(Hash(members.back().first));
        if (members.size() * 2 > slots.size()) {
            Rebuild();
        } else {
            Place(members.size() - 1);
        }
    }

    bool Erase(std::u16string_view name);

    // Member positions in enumeration order.
    std::vector<size_t> Order() const;
};

inline Value Value::Array() {
    Value v;
    v.kind = Kind::kArray;
    v.array = std::make_unique<ArrayData>();
    return v;
}

inline Value Value::Object() {
    Value v;
    v.kind = Kind::kObject;
    v.object = std::make_unique<ObjectData>();
    return v;
}

// The merge of the helper script: arrays take source's elements at their end, objects take
// source's members, recursing where both hold containers.
void Extend(Value& target, Value source);

}  // namespace velmora::json_detail
