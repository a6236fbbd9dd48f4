// Runs every chrome test class in one QApplication.
#include <QApplication>
#include <QTest>

#include <memory>

#include "chrome_tests.h"

// Makes, runs and frees one test object after another, adding up failed tests for an exit code of
// 0 or 1.
int main(int argc, char** argv) {
    QApplication app(argc, argv);
    int failures = 0;
    for (auto make : {NewHitTestTests, NewFramelessTests, NewHoverTests, NewShadowTests}) {
        std::unique_ptr<QObject> tests(make());
        failures += QTest::qExec(tests.get(), argc, argv);
    }
    // The sum is not returned directly: where exit codes keep 8 bits, 256 failures would read as
    // success.
    return failures == 0 ? 0 : 1;
}
