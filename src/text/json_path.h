// Paths: a root name, then ".name", "[index]" or ["name"] steps, and their evaluation on a tree.
// Internal to the text layer.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "text/json_tree.h"

namespace velmora::json_detail {

struct Path {
    std::u16string root;
    std::vector<std::u16string> steps;
};

// Nothing when the text is no such path: brackets hold only quoted names and number literals,
// since nothing is ever evaluated.
std::optional<Path> ParsePath(std::u16string_view text);

// Holds a value found by path: a place in the tree, or a computed one (a length, a character).
struct Lookup {
    Value* place = nullptr;
    std::optional<Value> computed;
    bool failed = false;  // the script would have thrown (a step into null or undefined)

    const Value* get() const { return place ? place : (computed ? &*computed : nullptr); }
};

// What `path` names in `tree`, held by the global `rootName`. No tree is a global that was never
// created.
Lookup Evaluate(Tree* tree, std::u16string_view rootName, const Path& path);

// Stores `value` (made in `tree`) at `path`, as "path = value" would. False when the script would
// throw or the store would have no effect (a member of a string or number).
bool Assign(Tree* tree, std::u16string_view rootName, const Path& path, Value value);

}  // namespace velmora::json_detail
