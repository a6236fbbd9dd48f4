// JsonObject over a native tree, read and written by path. The results are
// those of a script engine holding the data in a global "da": JSON text as JSON.stringify writes
// it (members in the engine's enumeration order, its number format), U+2400 standing in for a
// stored backslash, and false, "" or 0 wherever the script would have failed.
#include "text/json_object.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "text/encoding.h"
#include "text/gbk_text.h"
#include "text/json_number.h"
#include "text/json_parser.h"
#include "text/json_path.h"
#include "text/json_tree.h"
#include "text/json_writer.h"

namespace velmora {

using namespace json_detail;

// The state that copies of a JsonObject share through m_engine. A change made in this tree through
// one copy shows in the others, until one of them takes a new Engine by Create or Parse.
struct JsonObject::Engine {
    Engine() { tree.root = tree.EmptyObject(); }
    // A failed parse leaves the root null; "undefined" is never stored.
    Tree tree;
};

namespace {

using Engine = JsonObject::Engine;

// The tree a path's root name stands for; none once the object is destroyed.
Tree* TreeOf(const std::shared_ptr<Engine>& engine) {
    return engine ? &engine->tree : nullptr;
}

// Paths, names and values arrive as GBK bytes, while the path parser and the tree work in UTF-16,
// so everything passes through here first.
std::u16string Wide(std::string_view gbk) {
    return AnsiToU16(gbk);
}

}  // namespace

JsonObject::JsonObject() : m_rootName("da") {
    Create();
}
JsonObject::~JsonObject() = default;
JsonObject::JsonObject(const JsonObject&) = default;
JsonObject& JsonObject::operator=(const JsonObject&) = default;

// Gives up only this object's share; copies keep the tree alive. Afterwards Parse, Clear and the
// setters return false until Create is called.
void JsonObject::Destroy() {
    m_engine.reset();
}

void JsonObject::Create() {
    m_engine = std::make_shared<Engine>();
}

bool JsonObject::Parse(std::string_view text) {
    if (!m_engine) {
        return false;
    }
    // A fresh tree: copies made before keep the old one.
    Create();
    Tree& tree = m_engine->tree;
    // Set before parsing, so that a text that fails leaves a null root instead of the empty object
    // Create put there.
    tree.root = Value::Null();
    if (const std::optional<Value> parsed = ParseAnsiJson(text, tree)) {
        tree.root = *parsed;
    }
    // The text "null" parses but still returns false: the result says whether the root now holds
    // something other than null.
    return tree.root.kind() != Kind::kNull;
}

bool JsonObject::Clear() {
    if (!m_engine) {
        return false;
    }
    // Replaces the root inside the shared tree, so copies are emptied too, whereas Parse leaves
    // them their old data.
    m_engine->tree.root = m_engine->tree.EmptyObject();
    return true;
}

// Rewrites the path in place to its full form from the root name and returns whether it names a
// non-null value. On false the path is still rewritten, and the setters rely on that to create a
// member that is not there yet.
bool JsonObject::ResolvePath(std::string& path) const {
    auto holds = [this](std::string_view candidate) {
        const std::optional<Path> parsed = ParsePath(Wide(candidate));
        if (!parsed) {
            return false;
        }
        const Lookup found = Evaluate(TreeOf(m_engine), Wide(m_rootName), *parsed);
        const Value* value = found.get();
        // A stored null counts as not held, just like a missing member, so SetValue assigns over
        // it instead of extending it.
        return !found.failed && value && value->kind() != Kind::kNull;
    };
    // Starting with the root name proves little: with root "da", a member "data" starts the same
    // way. The path is taken as written only if it holds a value so; otherwise it becomes
    // "da.data".
    if (path.compare(0, m_rootName.size(), m_rootName) == 0 && holds(path)) {
        return true;
    }
    if (path.empty()) {
        path = m_rootName;
    } else if (path[0] == '[') {
        // An index joins the root without a dot: "[0]" becomes "da[0]", while "a.b" below becomes
        // "da.a.b".
        path = m_rootName + path;
    } else {
        path = m_rootName + "." + path;
    }
    return holds(path);
}

namespace {

// The value a resolved path names, or null when it names nothing.
const Value* Find(const std::shared_ptr<JsonObject::Engine>& engine, const std::string& rootName,
                  const std::string& resolved, Lookup& holder) {
    const std::optional<Path> parsed = ParsePath(Wide(resolved));
    if (!parsed) {
        return nullptr;
    }
    // The returned pointer comes from the holder's get(), so the caller must keep the holder alive
    // and unchanged for as long as it uses the value.
    holder = Evaluate(TreeOf(engine), Wide(rootName), *parsed);
    return holder.failed ? nullptr : holder.get();
}

std::string JsonTextOf(const std::shared_ptr<Engine>& engine, const Value* value) {
    if (!value || !engine) {
        return {};  // JSON.stringify(undefined) has no text
    }
    std::u16string out;
    AppendJson(engine->tree, *value, out);
    // Has to come before the GBK conversion, so that the caller gets real backslashes and not the
    // character that stands in for them.
    RestoreBackslashes(out);
    return U16ToAnsi(out);
}

std::string PlainTextOf(const Value* value) {
    if (!value || value->kind() != Kind::kString) {
        return {};  // only strings have a plain form
    }
    const StringRef string = value->string();
    if (string.oneByte) {
        // ASCII reads the same in GBK, and no placeholder is below U+0100.
        const auto* bytes = static_cast<const char*>(string.data);
        // A single byte of 0x80 or above would be taken for GBK in the result, so it sends the
        // whole string through the conversion below.
        if (std::all_of(bytes, bytes + string.size(),
                        [](char c) { return static_cast<unsigned char>(c) < 0x80; })) {
            return std::string(bytes, string.size());
        }
    }
    std::u16string out = string.ToU16();
    RestoreBackslashes(out);
    return U16ToAnsi(out);
}

// The index goes in as it is, with no range check: "da.list" and 2 give "da.list[2]". Callers
// resolve the list's path first and then add the index.
std::string IndexPath(const std::string& resolved, int index) {
    return resolved + "[" + std::to_string(index) + "]";
}

}  // namespace

// The root itself, not resolved: a null root still prints as "null".
std::string JsonObject::ToText() const {
    return m_engine ? JsonTextOf(m_engine, &m_engine->tree.root) : std::string();
}

// Plain text replaces whatever the path held with a string. JSON text is merged into a value
// already there and assigned only where the path held nothing or null.
bool JsonObject::SetValue(std::string_view path, std::string_view value, bool jsonForm) {
    std::string resolved(path);
    const bool held = ResolvePath(resolved);
    const std::optional<Path> parsed = ParsePath(Wide(resolved));
    if (!m_engine || !parsed) {
        return false;
    }
    Tree& tree = m_engine->tree;
    if (!jsonForm) {
        std::u16string text = Wide(value);
        // Each backslash is stored as its placeholder; JsonTextOf and PlainTextOf turn it back
        // when the text is read.
        std::replace(text.begin(), text.end(), u'\\', kBackslashPlaceholder);
        return Assign(&tree, Wide(m_rootName), *parsed, tree.String(text));
    }
    // An empty value counts as {}: it creates an empty object at a new path and adds no members to
    // a held one.
    const std::optional<Value> data = ParseJson(value.empty() ? u"{}" : Wide(value), tree);
    if (!data) {
        return false;
    }
    if (held) {
        Lookup found = Evaluate(&tree, Wide(m_rootName), *parsed);
        if (found.place) {
            Extend(tree, *found.place, *data);
            return true;
        }
        return false;  // a computed value such as a length cannot take members
    }
    return Assign(&tree, Wide(m_rootName), *parsed, *data);
}

// The expression is not run, only parsed as JSON. Unlike SetValue, this replaces a held value
// instead of merging into it, and an empty text does not stand for {}.
bool JsonObject::SetExpression(std::string_view path, std::string_view expression) {
    std::string resolved(path);
    ResolvePath(resolved);
    const std::optional<Path> parsed = ParsePath(Wide(resolved));
    if (!m_engine || !parsed) {
        return false;
    }
    const std::optional<Value> data = ParseJson(Wide(expression), m_engine->tree);
    if (!data) {
        return false;
    }
    return Assign(&m_engine->tree, Wide(m_rootName), *parsed, *data);
}

int JsonObject::TypeOf(std::string_view path) const {
    std::string resolved(path);
    ResolvePath(resolved);
    Lookup holder;
    const Value* value = Find(m_engine, m_rootName, resolved, holder);
    if (!value) {
        // A path that names nothing gives the same answer as a stored null, so callers cannot tell
        // the two apart.
        return kJsonNull;
    }
    switch (value->kind()) {
        case Kind::kNull:
            return kJsonNull;
        case Kind::kString:
            return kJsonString;
        case Kind::kArray:
            return kJsonArray;
        case Kind::kObject:
            return kJsonObjectType;
        case Kind::kNumber:
            return kJsonNumber;
        case Kind::kBoolean:
            return kJsonBoolean;
    }
    return kJsonOther;
}

std::string JsonObject::GetText(std::string_view path, bool jsonForm) const {
    std::string resolved(path);
    ResolvePath(resolved);
    Lookup holder;
    const Value* value = Find(m_engine, m_rootName, resolved, holder);
    // A string ab comes out with its quotes in JSON form and bare in plain form; the number 5
    // gives "5" in JSON form and an empty text in plain form.
    return jsonForm ? JsonTextOf(m_engine, value) : PlainTextOf(value);
}

int JsonObject::MemberNames(std::vector<std::string>& names, std::string_view path) const {
    std::string resolved(path);
    ResolvePath(resolved);
    Lookup holder;
    const Value* value = Find(m_engine, m_rootName, resolved, holder);
    // Cleared only after the path has been copied and looked up, so the path may be a view of one
    // of the old names.
    names.clear();
    if (!value || value->kind() != Kind::kObject) {
        return 0;
    }
    // The names travel as one CR LF joined text, so a name holding CR LF splits and an empty
    // last name is lost, as the engine's callers always saw.
    std::u16string joined;
    bool first = true;
    // Order yields indexes into members(), which need not run in storage order.
    for (size_t i : m_engine->tree.Order(*value)) {
        if (!first) {
            joined += u"\r\n";
        }
        first = false;
        joined += value->members()[i].name.string().ToU16();
    }
    // The count is taken after the split, so it can differ from the number of members: the names
    // "a" and "" join to "a" plus CR LF and come back as one name.
    names = SplitLines(U16ToAnsi(joined));
    return static_cast<int>(names.size());
}

int JsonObject::Count(std::string_view path) const {
    std::string resolved(path);
    ResolvePath(resolved);
    Lookup holder;
    const Value* value = Find(m_engine, m_rootName, resolved, holder);
    // An object counts as 0 however many members it has; MemberNames returns their number.
    return value && value->kind() == Kind::kArray ? static_cast<int>(value->size()) : 0;
}

namespace {

// Builds an independent object by writing the value out and parsing it into a tree of its own, so
// later changes on either side do not reach the other.
JsonObject ObjectFromValue(const std::shared_ptr<Engine>& engine, const Value* value) {
    JsonObject result;
    if (!value || !engine) {
        result.Parse("");  // no text: the new root stays null
        return result;
    }
    std::u16string text;
    AppendJson(engine->tree, *value, text);
    RestoreBackslashes(text);
    // The round trip goes through JSON text; keeping it in UTF-16 spares characters GBK lacks.
    result.Parse("null");
    Tree& tree = result.GetEngine()->tree;
    const std::optional<Value> parsed = ParseJson(text, tree);
    if (parsed && parsed->kind() != Kind::kNull) {
        tree.root = *parsed;
    }
    return result;
}

}  // namespace

JsonObject JsonObject::GetObject(std::string_view path) const {
    std::string resolved(path);
    ResolvePath(resolved);
    Lookup holder;
    return ObjectFromValue(m_engine, Find(m_engine, m_rootName, resolved, holder));
}

bool JsonObject::Append(std::string_view value, std::string_view path, bool jsonForm) {
    std::string resolved(path);
    ResolvePath(resolved);
    const std::optional<Path> parsed = ParsePath(Wide(resolved));
    if (!m_engine || !parsed) {
        return false;
    }
    Tree& tree = m_engine->tree;
    // The element is built before the target is touched, so JSON that does not parse cannot cost
    // the path its old value.
    const std::optional<Value> element =
        jsonForm ? ParseJson(Wide(value), tree) : std::optional<Value>(tree.String(Wide(value)));
    if (!element) {
        return false;
    }
    Lookup found = Evaluate(&tree, Wide(m_rootName), *parsed);
    // A failed lookup ends the call, while one that merely finds no array goes on to create it.
    if (found.failed) {
        return false;
    }
    if (!found.place || found.place->kind() != Kind::kArray) {
        // Whatever was there is replaced: appending 7 in JSON form to a member holding 5 leaves
        // [7], not [5,7].
        if (!Assign(&tree, Wide(m_rootName), *parsed, tree.EmptyArray())) {
            return false;
        }
        // The earlier lookup knows nothing of the array just assigned, so the place to push to
        // must be fetched again.
        found = Evaluate(&tree, Wide(m_rootName), *parsed);
        if (!found.place || found.place->kind() != Kind::kArray) {
            return false;
        }
    }
    tree.Push(*found.place, *element);
    return true;
}

JsonObject JsonObject::GetElementObject(int index, std::string_view path) const {
    std::string resolved(path);
    ResolvePath(resolved);
    Lookup holder;
    // A missing element still gives a usable object, one whose root is null.
    return ObjectFromValue(m_engine,
                           Find(m_engine, m_rootName, IndexPath(resolved, index), holder));
}

std::string JsonObject::GetElementText(int index, std::string_view path, bool jsonForm) const {
    std::string resolved(path);
    ResolvePath(resolved);
    Lookup holder;
    const Value* value = Find(m_engine, m_rootName, IndexPath(resolved, index), holder);
    return jsonForm ? JsonTextOf(m_engine, value) : PlainTextOf(value);
}

bool JsonObject::SetElement(int index, std::string_view path, std::string_view value,
                            bool jsonForm) {
    std::string resolved(path);
    ResolvePath(resolved);
    const std::optional<Path> parsed = ParsePath(Wide(IndexPath(resolved, index)));
    if (!m_engine || !parsed) {
        return false;
    }
    Tree& tree = m_engine->tree;
    const std::optional<Value> element =
        jsonForm ? ParseJson(Wide(value), tree) : std::optional<Value>(tree.String(Wide(value)));
    if (!element) {
        return false;
    }
    // Replaces the element outright, even when both old and new values are objects; only SetValue
    // merges.
    return Assign(&tree, Wide(m_rootName), *parsed, *element);
}

bool JsonObject::RemoveElement(int index, std::string_view path) {
    std::string resolved(path);
    ResolvePath(resolved);
    Lookup holder;
    const Value* found = Find(m_engine, m_rootName, resolved, holder);
    if (!found || !holder.place || holder.place->kind() != Kind::kArray) {
        return false;
    }
    Value& array = *holder.place;
    // splice counts a negative start from the end.
    const long long size = static_cast<long long>(array.size());
    // With five elements, -2 gives 3, -9 is held at 0 and removes the first element, and 9 is held
    // at 5, where nothing is erased but the call still returns true.
    long long start = index < 0 ? std::max(size + index, 0LL) : std::min<long long>(index, size);
    if (start < size) {
        m_engine->tree.EraseAt(array, static_cast<size_t>(start));
    }
    return true;
}

bool JsonObject::DeleteMember(std::string_view path) {
    std::string resolved(path);
    ResolvePath(resolved);
    std::optional<Path> parsed = ParsePath(Wide(resolved));
    if (!m_engine || !parsed || parsed->steps.empty()) {
        return false;  // the root variable itself cannot be deleted
    }
    // The last step is the name to delete and the steps left over lead to its parent: "da.a.b"
    // deletes b from da.a.
    const std::u16string name = parsed->steps.back();
    parsed->steps.pop_back();
    Lookup parent = Evaluate(TreeOf(m_engine), Wide(m_rootName), *parsed);
    if (parent.failed || !parent.get() || parent.get()->kind() == Kind::kNull) {
        return false;
    }
    if (parent.place && parent.place->kind() == Kind::kObject) {
        // Whether the member existed is not reported; the call returns true either way.
        m_engine->tree.Erase(*parent.place, name);
    } else if (parent.place && parent.place->kind() == Kind::kArray) {
        if (name == u"length") {
            return false;
        }
        if (const auto index = ArrayIndexOf(name); index && *index < parent.place->size()) {
            // The array keeps its length: deleting index 1 of [1,2,3] leaves [1,null,3], whereas
            // RemoveElement would close the gap.
            parent.place->elements()[*index] = Value::Null();  // leaves a hole
        }
    }
    return true;
}

bool JsonObject::SetNumber(std::string_view path, double number) {
    std::string resolved(path);
    ResolvePath(resolved);
    const std::optional<Path> parsed = ParsePath(Wide(resolved));
    if (!m_engine || !parsed) {
        return false;
    }
    // Overwrites a held value of any kind, with no merging.
    return Assign(TreeOf(m_engine), Wide(m_rootName), *parsed, Value::Number(number));
}

double JsonObject::GetNumber(std::string_view path) const {
    std::string resolved(path);
    ResolvePath(resolved);
    Lookup holder;
    const Value* value = Find(m_engine, m_rootName, resolved, holder);
    if (!value) {
        return 0;
    }
    switch (value->kind()) {
        case Kind::kNumber:
            // Only NaN is turned into 0; an infinity is returned as it is.
            return std::isnan(value->number()) ? 0 : value->number();
        case Kind::kBoolean:
            return value->boolean() ? 1 : 0;
        case Kind::kString:
            // A string counts only if all of it is a number: " 12 " gives 12, "12px" gives 0.
            return NumberOfString(value->string().ToU16());
        default:
            return 0;
    }
}

std::string JsonObject::GetJsonText(std::string_view path) const {
    return GetText(path, true);
}

}  // namespace velmora
