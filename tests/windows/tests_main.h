// Lets each test file register its Qt Test class with the one test program.
#pragma once

#include <QObject>
#include <functional>
#include <vector>

namespace velmora::testing {

std::vector<std::function<QObject*()>>& TestFactories();

struct TestRegistration {
    explicit TestRegistration(std::function<QObject*()> make) {
        TestFactories().push_back(std::move(make));
    }
};

}  // namespace velmora::testing

#define VELMORA_REGISTER_TEST(Class)                                   \
    static const velmora::testing::TestRegistration g_register##Class( \
        []() -> QObject* { return new Class; });
