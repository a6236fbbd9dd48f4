/*
 * Path text becomes a root name and a list of step names, and those steps are then walked through
 * a value tree to read or write one place. ParsePath checks syntax alone and needs no tree;
 * Evaluate and Assign take its result and first compare the root name. A Lookup has four outcomes:
 * a place inside the tree, a computed value with no storage there, a failure, or none of these,
 * which means the member is missing. Assign evaluates all steps but the last to find the
 * container, then writes the last one itself.
 */
#include "text/json_path.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstddef>
#include <utility>

#include "text/json_number.h"

namespace velmora::json_detail {

namespace {

// Parses the literal and prints it again, so that 3, 3.0 and 3e0 all give one name and reach the
// same member.
std::u16string CanonicalNumberName(std::u16string_view literal) {
    std::string ascii(literal.begin(), literal.end());
    double value = 0;
    const auto result = std::from_chars(ascii.data(), ascii.data() + ascii.size(), value);
    // The whole literal must be consumed: "3x" yields the empty name, which ParsePath takes as a
    // rejection, and so does 1e999, which is out of range.
    if (result.ec != std::errc() || result.ptr != ascii.data() + ascii.size()) {
        return {};
    }
    std::u16string name;
    if (!std::isfinite(value)) {
        name = value > 0 ? u"Infinity" : u"-Infinity";
    } else {
        AppendNumber(value, name);
    }
    return name;
}

bool IsSpace(char16_t c) {
    return c == u' ' || c == u'\t';
}

// A name that may follow ".": letters, digits, "_" and "$", not starting with a digit; any
// character beyond ASCII counts as a letter.
bool IsIdentifier(std::u16string_view name) {
    if (name.empty() || (name[0] >= u'0' && name[0] <= u'9')) {
        return false;
    }
    return std::all_of(name.begin(), name.end(), [](char16_t c) {
        return c >= 0x80 || (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z') ||
               (c >= u'0' && c <= u'9') || c == u'_' || c == u'$';
    });
}

// One step from `base`. Missing members give nothing; stepping into null fails.
Lookup Step(Tree& tree, Value* base, std::u16string_view name) {
    Lookup result;
    // A null base means the previous step found nothing. With an empty object as root, "da.a" is
    // merely missing, but "da.a.b" fails here.
    if (!base || base->kind() == Kind::kNull) {
        result.failed = true;
        return result;
    }
    switch (base->kind()) {
        case Kind::kObject:
            result.place = tree.Find(*base, name);
            break;
        case Kind::kArray:
            if (const auto index = ArrayIndexOf(name)) {
                // An index past the end leaves the result empty rather than failed, the same as a
                // missing object member.
                if (*index < base->size()) {
                    result.place = &base->elements()[*index];
                }
            } else if (name == u"length") {
                // The length is not stored as a member, so it is handed out as a value and has no
                // place that could be written.
                result.computed = Value::Number(static_cast<double>(base->size()));
            }
            break;
        case Kind::kString: {
            const StringRef string = base->string();
            if (const auto index = ArrayIndexOf(name)) {
                if (*index < string.size()) {
                    result.computed = Value::Character(string[*index]);
                }
            } else if (name == u"length") {
                result.computed = Value::Number(static_cast<double>(string.size()));
            }
            break;
        }
        // Other kinds, such as numbers, have no members: the step finds nothing but does not fail.
        default:
            break;
    }
    return result;
}

}  // namespace

// Splits "videos[3].pageUrl" into the root "videos" and the steps "3" and "pageUrl". Text that is
// empty or begins with "." or "[" has no root and is rejected.
std::optional<Path> ParsePath(std::u16string_view text) {
    Path path;
    size_t pos = 0;
    while (pos < text.size() && text[pos] != u'.' && text[pos] != u'[') {
        ++pos;
    }
    path.root = std::u16string(text.substr(0, pos));
    if (path.root.empty()) {
        return std::nullopt;
    }
    while (pos < text.size()) {
        if (text[pos] == u'.') {
            const size_t from = ++pos;
            while (pos < text.size() && text[pos] != u'.' && text[pos] != u'[') {
                ++pos;
            }
            // An empty name is refused here too, which rules out "a." and "a..b".
            if (!IsIdentifier(text.substr(from, pos - from))) {
                return std::nullopt;  // "a.1" or "a.b-c" is no member access
            }
            path.steps.emplace_back(text.substr(from, pos - from));
            continue;
        }
        // "[" ... "]"
        ++pos;
        while (pos < text.size() && IsSpace(text[pos])) {
            ++pos;
        }
        if (pos >= text.size()) {
            return std::nullopt;
        }
        std::u16string name;
        // A quoted name may hold dots, brackets or nothing at all; the check for an empty name
        // applies to the unquoted form only.
        if (text[pos] == u'"' || text[pos] == u'\'') {
            const char16_t quote = text[pos++];
            for (;;) {
                if (pos >= text.size()) {
                    return std::nullopt;
                }
                const char16_t c = text[pos++];
                // Only the quote that opened the name closes it; the other kind is an ordinary
                // character.
                if (c == quote) {
                    break;
                }
                if (c != u'\\') {
                    name += c;
                    continue;
                }
                if (pos >= text.size()) {
                    return std::nullopt;
                }
                const char16_t e = text[pos++];
                switch (e) {
                    case u'n':
                        name += u'\n';
                        break;
                    case u'r':
                        name += u'\r';
                        break;
                    case u't':
                        name += u'\t';
                        break;
                    case u'b':
                        name += u'\b';
                        break;
                    case u'f':
                        name += u'\f';
                        break;
                    case u'v':
                        name += u'\v';
                        break;
                    case u'0':
                        name += u'\0';
                        break;
                    case u'u': {
                        if (pos + 4 > text.size()) {
                            return std::nullopt;
                        }
                        std::string hex(text.begin() + static_cast<std::ptrdiff_t>(pos),
                                        text.begin() + static_cast<std::ptrdiff_t>(pos + 4));
                        unsigned unit = 0;
                        const auto r = std::from_chars(hex.data(), hex.data() + 4, unit, 16);
                        // Parsing must reach the end of the four characters: "12g4" stops after
                        // two and is rejected.
                        if (r.ec != std::errc() || r.ptr != hex.data() + 4) {
                            return std::nullopt;
                        }
                        name += static_cast<char16_t>(unit);
                        pos += 4;
                        break;
                    }
                    // Any other escaped character stands for itself, which covers both quotes and
                    // the backslash.
                    default:
                        name += e;
                }
            }
        } else {
            const size_t from = pos;
            while (pos < text.size() && text[pos] != u']' && !IsSpace(text[pos])) {
                ++pos;
            }
            name = CanonicalNumberName(text.substr(from, pos - from));
            if (name.empty()) {
                return std::nullopt;  // only numbers and quoted names: nothing is evaluated
            }
        }
        while (pos < text.size() && IsSpace(text[pos])) {
            ++pos;
        }
        if (pos >= text.size() || text[pos] != u']') {
            return std::nullopt;
        }
        ++pos;
        path.steps.push_back(std::move(name));
    }
    return path;
}

// With no steps the result is the root itself. A member missing at the last step is returned as
// empty, while one missing earlier makes the next Step fail.
Lookup Evaluate(Tree* tree, std::u16string_view rootName, const Path& path) {
    Lookup result;
    if (!tree || path.root != rootName) {
        result.failed = true;  // an unknown global is a reference error
        return result;
    }
    result.place = &tree->root;
    for (const auto& step : path.steps) {
        if (result.computed) {
            // Lengths and characters have no members that live in the tree.
            Value value = *result.computed;
            result = Step(*tree, &value, step);
            // Step worked on a local copy, so no pointer to it may leave this iteration.
            result.place = nullptr;
            continue;
        }
        result = Step(*tree, result.place, step);
        if (result.failed) {
            return result;
        }
    }
    return result;
}

// Creates at most the last member; the containers before it must already exist. Each refusal
// returns before anything is written.
bool Assign(Tree* tree, std::u16string_view rootName, const Path& path, Value value) {
    if (!tree || path.root != rootName) {
        return false;
    }
    if (path.steps.empty()) {
        tree->root = value;
        return true;
    }
    // Dropping the last step is valid because the empty list was handled above.
    Path parentPath{path.root, {path.steps.begin(), path.steps.end() - 1}};
    Lookup parent = Evaluate(tree, rootName, parentPath);
    Value* base = parent.place;
    // A missing or computed parent has no place, so nothing can be assigned below a length or a
    // string's character.
    if (parent.failed || !base) {
        return false;
    }
    const std::u16string& name = path.steps.back();
    if (base->kind() == Kind::kObject) {
        tree->Set(*base, name, value);
        return true;
    }
    if (base->kind() != Kind::kArray) {
        return false;
    }
    if (const auto index = ArrayIndexOf(name)) {
        if (*index >= base->size()) {
            // The subtraction cannot wrap, since the index is at least the size here. Writing
            // index 5 into an array of 2 leaves a gap of 3 and, if the limit allows it, resizes to
            // 6.
            if (*index - base->size() > kMaxArrayGrowth) {
                return false;
            }
            tree->Resize(*base, static_cast<size_t>(*index) + 1);  // holes read as null
        }
        // The elements are fetched after Resize, so the write goes to the grown array.
        base->elements()[*index] = value;
        return true;
    }
    // Setting the length cuts or extends the array: 2 on five elements keeps the first two.
    // Fractions, negatives, NaN and infinity fail these tests, so the cast to size_t below gets a
    // whole number within range.
    if (name == u"length" && value.kind() == Kind::kNumber && value.number() >= 0 &&
        value.number() == std::floor(value.number()) &&
        value.number() <= static_cast<double>(base->size() + kMaxArrayGrowth)) {
        tree->Resize(*base, static_cast<size_t>(value.number()));
        return true;
    }
    // Arrays accept no other names, whereas an object takes any name.
    return false;
}

}  // namespace velmora::json_detail
