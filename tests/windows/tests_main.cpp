// Runs every registered Qt Test class in one program; any failure fails the program.
#include <QApplication>
#include <QTest>
#include <memory>

#include "tests_main.h"

namespace velmora::testing {

std::vector<std::function<QObject*()>>& TestFactories() {
    static std::vector<std::function<QObject*()>> factories;
    return factories;
}

}  // namespace velmora::testing

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
    }
    QApplication app(argc, argv);
    int failed = 0;
    for (const auto& make : velmora::testing::TestFactories()) {
        std::unique_ptr<QObject> test(make());
        failed += QTest::qExec(test.get(), argc, argv) != 0 ? 1 : 0;
    }
    return failed == 0 ? 0 : 1;
}
