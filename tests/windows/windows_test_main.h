// Each side-window test class is a program of its own. Run by hand without a platform chosen, it
// uses the offscreen one, as under CTest.
#pragma once

#include <QApplication>
#include <QTest>

namespace velmora::testing {

template <typename Test>
struct OffscreenUnlessChosen : Test {
    static void initMain() {
        if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {
            qputenv("QT_QPA_PLATFORM", "offscreen");
        }
    }
};

}  // namespace velmora::testing

#define VELMORA_WINDOWS_TEST_MAIN(TestClass) \
    QTEST_MAIN(velmora::testing::OffscreenUnlessChosen<TestClass>)
