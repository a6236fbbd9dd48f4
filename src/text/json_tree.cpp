/*
 * Builds, searches and changes JSON values whose longer strings, elements and members sit in one
 * tree's arena. A Value is a small handle with a size, flags and a pointer, so growing a container
 * copies its items to a larger block and repoints only the handle passed in. Lookup scans small
 * objects and probes a cached hash index for large ones. That cache is keyed by the block's
 * address, so a change that moves a block or shifts its members has to carry the index along or
 * drop it.
 */
#include "text/json_tree.h"

#include <algorithm>
#include <bit>

#include "text/json_number.h"

namespace velmora::json_detail {

bool StringRef::operator==(const StringRef& other) const {
    if (other.count != count) {
        return false;
    }
    if (oneByte == other.oneByte) {
        return std::memcmp(data, other.data, count * (oneByte ? 1 : 2)) == 0;
    }
    for (size_t i = 0; i < count; ++i) {
        if ((*this)[i] != other[i]) {
            return false;
        }
    }
    return true;
}

// Packs the units into the value when they fit its eight bytes, else copies them to the arena;
// either way the caller's buffer may go away afterwards. Four two-byte units fit, five (10 bytes)
// do not.
Value Tree::StoredString(const void* units, size_t size, bool oneByte) {
    Value v;
    v.m_kind = Kind::kString;
    v.m_size = static_cast<uint32_t>(size);
    v.m_flags = oneByte ? Value::kOneByte : 0;
    const size_t bytes = size * (oneByte ? 1 : 2);
    if (bytes <= sizeof v.m_inline) {
        v.m_flags |= Value::kInline;
        if (bytes > 0) {
            std::memcpy(v.m_inline, units, bytes);
        }
        return v;
    }
    void* stored = m_arena.Allocate(bytes);
    std::memcpy(stored, units, bytes);
    v.m_data = stored;
    return v;
}

// Picks the narrow form when every unit is below U+0100; a single wider unit makes the whole
// string two bytes a unit.
Value Tree::String(std::u16string_view text) {
    if (std::all_of(text.begin(), text.end(), [](char16_t c) { return c < 0x100; })) {
        char buffer[64];
        std::string longer;
        char* bytes = buffer;
        if (text.size() > sizeof buffer) {
            longer.resize(text.size());
            bytes = longer.data();
        }
        for (size_t i = 0; i < text.size(); ++i) {
            bytes[i] = static_cast<char>(text[i]);
        }
        return StoredString(bytes, text.size(), true);
    }
    return StoredString(text.data(), text.size(), false);
}

Value Tree::OneByteString(std::string_view bytes) {
    return StoredString(bytes.data(), bytes.size(), true);
}

Value Tree::Array(const Value* elements, size_t count) {
    Value v;
    v.m_kind = Kind::kArray;
    v.m_size = static_cast<uint32_t>(count);
    v.m_data = nullptr;
    if (count > 0) {
        Value* stored = m_arena.AllocateArray<Value>(count);
        std::memcpy(static_cast<void*>(stored), elements, count * sizeof(Value));
        v.m_data = stored;
    }
    return v;
}

namespace {

// Whether two names (both strings) are the same, the common case of a short name held in the
// value itself first.
bool SameName(const Value& a, const Value& b) {
    return a.string() == b.string();
}

}  // namespace

// Copies the members into a block sized for all of them and drops repeats as it goes: for a:1,
// b:2, a:3 the second a overwrites the value at position 0, giving a:3, b:2 with size 2.
Value Tree::Object(const Member* members, size_t count) {
    Value v;
    v.m_kind = Kind::kObject;
    v.m_data = nullptr;
    if (count == 0) {
        return v;
    }
    Member* stored = m_arena.AllocateArray<Member>(count);
    size_t kept = 0;
    bool indexNames = false;
    auto note = [&](const Value& name) {
        if (!indexNames && ArrayIndexOf(name.string())) {
            indexNames = true;
        }
    };
    if (count <= kLinearLimit) {
        for (size_t i = 0; i < count; ++i) {
            size_t k = 0;
            while (k < kept && !SameName(stored[k].name, members[i].name)) {
                ++k;
            }
            if (k < kept) {
                stored[k].value = members[i].value;
                continue;
            }
            stored[kept++] = members[i];
            note(members[i].name);
        }
    } else {
        // Names repeat rarely; an index over the kept names finds the ones that do.
        const size_t slots = std::bit_ceil(count * 2);
        // Slots hold the kept position + 1, so 0 can mean free. With at least twice as many slots
        // as members (13 members get 32) a probe always meets a free slot and ends; the power of
        // two lets a mask wrap the position.
        std::vector<uint32_t> index(slots, 0);
        for (size_t i = 0; i < count; ++i) {
            const StringRef name = members[i].name.string();
            size_t at = HashName(name) & (slots - 1);
            for (; index[at] != 0; at = (at + 1) & (slots - 1)) {
                if (stored[index[at] - 1].name.string() == name) {
                    break;
                }
            }
            if (index[at] != 0) {
                stored[index[at] - 1].value = members[i].value;
                continue;
            }
            stored[kept] = members[i];
            index[at] = static_cast<uint32_t>(++kept);
            note(members[i].name);
        }
    }
    v.m_size = static_cast<uint32_t>(kept);
    v.m_data = stored;
    if (indexNames) {
        v.m_flags |= Value::kIndexNames;
    }
    return v;
}

// The index is built on demand, so even this const lookup may change the tree's cache. The pointer
// returned leads into the member block and goes stale once the object grows into a new block or
// its members shift.
const Value* Tree::Find(const Value& object, std::u16string_view name) const {
    Member* members = object.members();
    const size_t size = object.size();
    if (size <= kLinearLimit) {
        for (size_t i = 0; i < size; ++i) {
            if (members[i].name.string() == name) {
                return &members[i].value;
            }
        }
        return nullptr;
    }
    std::vector<uint32_t>& index = m_indexes[members];
    if (index.empty()) {
        index.assign(std::bit_ceil(size * 2), 0);
        const size_t mask = index.size() - 1;
        for (size_t i = 0; i < size; ++i) {
            size_t at = HashName(members[i].name.string()) & mask;
            while (index[at] != 0) {
                at = (at + 1) & mask;
            }
            index[at] = static_cast<uint32_t>(i + 1);
        }
    }
    const size_t mask = index.size() - 1;
    for (size_t at = HashName(name) & mask; index[at] != 0; at = (at + 1) & mask) {
        Member& member = members[index[at] - 1];
        if (member.name.string() == name) {
            return &member.value;
        }
    }
    return nullptr;
}

void Tree::Reserve(Value& container, size_t count, size_t itemSize) {
    // Zero room means the block is exactly full. Five parsed elements asked to hold six move to a
    // block of 8 with m_room 3, and the next two pushes copy nothing.
    const size_t room = container.m_room == 0 ? container.m_size : size_t{1} << container.m_room;
    if (count <= room) {
        return;
    }
    // The minimum of four keeps m_room at 2 or more, so a grown block is never mistaken for an
    // exactly full one.
    const size_t grown = std::bit_ceil(std::max<size_t>(count, 4));
    void* block = m_arena.Allocate(grown * itemSize);
    if (container.m_size > 0) {
        std::memcpy(block, container.m_data, container.m_size * itemSize);
    }
    container.m_data = block;
    container.m_room = static_cast<uint8_t>(std::countr_zero(grown));
}

// Overwrites in place when the name exists, otherwise appends. The value arrives as a copy, so it
// may come from this very object even though the block can move.
void Tree::Set(Value& object, std::u16string_view name, Value value) {
    if (Value* existing = Find(object, name)) {
        *existing = value;
        return;
    }
    // A large object's index follows it to a new block and takes the new member, unless it
    // has grown too full, when the next lookup builds it afresh.
    std::vector<uint32_t> index;
    // Taken out before Reserve, because the key is the old block's address.
    if (const auto found = m_indexes.find(object.members()); found != m_indexes.end()) {
        index = std::move(found->second);
        m_indexes.erase(found);
    }
    Reserve(object, object.m_size + 1, sizeof(Member));
    Member& member = object.members()[object.m_size++];
    member.name = String(name);
    member.value = value;
    if (ArrayIndexOf(name)) {
        object.m_flags |= Value::kIndexNames;
    }
    // Half full is the limit: an index of 32 slots still takes a 16th member, but the 17th lets it
    // drop and the next Find builds one of 64.
    if (!index.empty() && object.m_size * 2 <= index.size()) {
        const size_t mask = index.size() - 1;
        size_t at = HashName(name) & mask;
        while (index[at] != 0) {
            at = (at + 1) & mask;
        }
        index[at] = object.m_size;
        m_indexes.emplace(object.members(), std::move(index));
    }
}

// Scans linearly whatever the size, then closes the gap so the rest keep their order. The
// index-name flag stays set even when the last such name goes, which costs Order some work but
// does not change its result.
bool Tree::Erase(Value& object, std::u16string_view name) {
    Member* members = object.members();
    for (size_t i = 0; i < object.m_size; ++i) {
        if (members[i].name.string() == name) {
            // Positions after the gap move down by one, which would make the cached ones wrong.
            Forget(object);
            std::memmove(static_cast<void*>(members + i), members + i + 1,
                         (object.m_size - i - 1) * sizeof(Member));
            --object.m_size;
            return true;
        }
    }
    return false;
}

// Names b, 10, a, 2 start as positions 0 1 2 3 and are partitioned to 1 3 0 2, stably, so b stays
// before a. Sorting the first two by number gives 3 1 0 2, that is 2, 10, b, a.
std::vector<size_t> Tree::Order(const Value& object) const {
    std::vector<size_t> order(object.size());
    for (size_t i = 0; i < order.size(); ++i) {
        order[i] = i;
    }
    if (object.hasIndexNames()) {
        const Member* members = object.members();
        auto index = [members](size_t i) { return ArrayIndexOf(members[i].name.string()); };
        std::stable_partition(order.begin(), order.end(),
                              [&](size_t i) { return index(i).has_value(); });
        const auto firstNamed =
            std::find_if(order.begin(), order.end(), [&](size_t i) { return !index(i); });
        std::sort(order.begin(), firstNamed,
                  [&](size_t a, size_t b) { return *index(a) < *index(b); });
    }
    return order;
}

void Tree::Push(Value& array, Value element) {
    Reserve(array, array.m_size + 1, sizeof(Value));
    array.elements()[array.m_size++] = element;
}

// Growth writes null from the old size on, which also covers items an earlier shrink left in the
// block; shrinking only lowers the size.
void Tree::Resize(Value& array, size_t size) {
    if (size > array.m_size) {
        Reserve(array, size, sizeof(Value));
        for (size_t i = array.m_size; i < size; ++i) {
            array.elements()[i] = Value::Null();
        }
    }
    array.m_size = static_cast<uint32_t>(size);
}

// The index must be below the size: the count of items to move is unsigned and would wrap.
void Tree::EraseAt(Value& array, size_t index) {
    Value* elements = array.elements();
    std::memmove(static_cast<void*>(elements + index), elements + index + 1,
                 (array.m_size - index - 1) * sizeof(Value));
    --array.m_size;
}

// Merges into target in place. An array target takes a string one character at a time, so [1] with
// "ab" gives [1,"a","b"], and ignores a source that is neither array nor string.
void Extend(Tree& tree, Value& target, const Value& source) {
    if (target.kind() == Kind::kArray) {
        if (source.kind() == Kind::kArray) {
            for (size_t i = 0; i < source.size(); ++i) {
                tree.Push(target, source.elements()[i]);
            }
        } else if (source.kind() == Kind::kString) {
            const StringRef s = source.string();
            for (size_t i = 0; i < s.size(); ++i) {
                tree.Push(target, Value::Character(s[i]));
            }
        }
        return;
    }
    if (target.kind() != Kind::kObject) {
        return;  // members set on a string or number are lost
    }
    auto mergeMember = [&](const std::u16string& name, const Value& member) {
        // Only a container already present is merged into: {x:{a:1}} with {x:{b:2}} gives
        // {x:{a:1,b:2}}. A number, boolean or null meeting a container changes nothing in the
        // recursion, so {x:[1]} with {x:5} stays {x:[1]}.
        Value* present = tree.Find(target, name);
        if (present && (present->kind() == Kind::kObject || present->kind() == Kind::kArray)) {
            Extend(tree, *present, member);
        } else {
            // Strings, booleans and missing members are replaced; so are numbers, and so is
            // null, which the script could not merge into at all.
            tree.Set(target, name, member);
        }
    };
    if (source.kind() == Kind::kObject) {
        for (size_t i : tree.Order(source)) {
            const Member& member = source.members()[i];
            mergeMember(member.name.string().ToU16(), member.value);
        }
    } else if (source.kind() == Kind::kArray) {
        for (size_t i = 0; i < source.size(); ++i) {
            std::u16string name;
            AppendNumber(static_cast<double>(i), name);
            mergeMember(name, source.elements()[i]);
        }
    }
}

}  // namespace velmora::json_detail
