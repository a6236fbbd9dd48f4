#include "text/json_tree.h"

#include <algorithm>

#include "text/json_number.h"

namespace velmora::json_detail {

bool ObjectData::Erase(std::u16string_view name) {
    for (auto it = members.begin(); it != members.end(); ++it) {
        if (it->first == name) {
            members.erase(it);
            slots.clear();
            hashes.clear();
            return true;
        }
    }
    return false;
}

std::vector<size_t> ObjectData::Order() const {
    std::vector<size_t> order(members.size());
    for (size_t i = 0; i < order.size(); ++i) {
        order[i] = i;
    }
    if (hasIndexNames) {
        std::stable_partition(order.begin(), order.end(), [this](size_t i) {
            return ArrayIndexOf(members[i].first).has_value();
        });
        const auto firstNamed = std::find_if(order.begin(), order.end(), [this](size_t i) {
            return !ArrayIndexOf(members[i].first).has_value();
        });
        std::sort(order.begin(), firstNamed, [this](size_t a, size_t b) {
            return *ArrayIndexOf(members[a].first) < *ArrayIndexOf(members[b].first);
        });
    }
    return order;
}

void Extend(Value& target, Value source) {
    if (target.kind == Kind::kArray) {
        if (source.kind == Kind::kArray) {
            for (Value& element : *source.array) {
                target.array->push_back(std::move(element));
            }
        } else if (source.kind == Kind::kString) {
            for (char16_t c : source.string) {
                target.array->push_back(Value::String(std::u16string(1, c)));
            }
        }
        return;
    }
    if (target.kind != Kind::kObject) {
        return;  // members set on a string or number are lost
    }
    auto mergeMember = [&target](std::u16string name, Value member) {
        Value* present = target.object->Find(name);
        if (present && (present->kind == Kind::kObject || present->kind == Kind::kArray)) {
            Extend(*present, std::move(member));
        } else {
            // Strings, booleans and missing members are replaced; so are numbers, and so is
            // null, which the script could not merge into at all.
            target.object->Set(std::move(name), std::move(member));
        }
    };
    if (source.kind == Kind::kObject) {
        for (size_t i : source.object->Order()) {
            auto& member = source.object->members[i];
            mergeMember(std::move(member.first), std::move(member.second));
        }
    } else if (source.kind == Kind::kArray) {
        for (size_t i = 0; i < source.array->size(); ++i) {
            std::u16string name;
            AppendNumber(static_cast<double>(i), name);
            mergeMember(std::move(name), std::move((*source.array)[i]));
        }
    }
}

}  // namespace velmora::json_detail
