// The built-in settings files: both parse cleanly, and the loopback one sends nothing beyond
// 127.0.0.1.
#include <QTest>
#include <set>

#include "app/settings.h"
#include "app_test_support.h"
#include "text/settings_text.h"

namespace velmora::test {
namespace {

// Reads the settings files from the source tree and checks both their raw pairs and the Settings
// parsed from them. Pairs() shows which names a text really sets, which the parsed struct cannot
// show, since a name left out keeps its default there. The tests cover complete parsing, the
// default hosts, the loopback addresses and the reporting of bad lines.
std::string SettingsFile(const char* name) {
    return ReadFileBytes(std::string(VELMORA_SOURCE_DIR) + "/settings/" + name);
}

// The "name = value" pairs of a settings text, in order.
std::vector<std::pair<std::string, std::string>> Pairs(const std::string& text) {
    std::vector<std::pair<std::string, std::string>> pairs;
    ReadSettingsText(
        text,
        [&pairs](const std::string& name, const std::string& value) {
            // Pairs go into a vector, so a name given twice appears twice.
            pairs.emplace_back(name, value);
            return true;
        },
        nullptr);
    return pairs;
}

class SettingsTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void filesParseCompletely_data() {
        QTest::addColumn<QString>("file");
        QTest::newRow("default") << QStringLiteral("default.ini");
        QTest::newRow("loopback") << QStringLiteral("loopback.ini");
    }

    void filesParseCompletely() {
        QFETCH(QString, file);
        const std::string text = SettingsFile(file.toUtf8().constData());
        QVERIFY(!text.empty());
        // Errors are collected rather than only counted, so a failed comparison concerns the exact
        // list and any entry in it fails the test.
        std::vector<std::string> errors;
        const Settings settings = ParseSettings(text, &errors);
        QCOMPARE(errors, std::vector<std::string>());
        QVERIFY(!settings.configHost.empty());
        QVERIFY(!settings.officialSite.empty());
        QVERIFY(!settings.resolverHost.empty());
        // Every site host is given, none left to the struct's defaults by omission.
        std::set<std::string> names;
        for (const auto& pair : Pairs(text)) {
            // The set drops repeats, so the count below is 1 for a name that is given and 0 for
            // one that is not.
            names.insert(pair.first);
        }
        for (const std::string& name : SiteHostNames()) {
            QVERIFY2(names.count(name) == 1, name.c_str());
        }
    }

    void defaultServiceHostsArePlaceholders() {
        const Settings settings = ParseSettings(SettingsFile("default.ini"));
        QCOMPARE(settings.ConfigPageAddress(),
                 std::string("http://config.velmora.example/web.html"));
        QCOMPARE(settings.officialSite, std::string("http://www.velmora.example/"));
        QCOMPARE(settings.ResolverPrefix(), std::string("http://resolver.velmora.example/?url="));
        QCOMPARE(settings.caFile, std::string());
    }

    void loopbackStaysOnLoopback() {
        const std::string text = SettingsFile("loopback.ini");
        for (const auto& [name, value] : Pairs(text)) {
            if (name == "transport.caFile") {
                continue;
            }
            const std::string host = name == "service.officialSite"
                                         ? value.substr(std::string("http://").size())
                                         : value;
            // rfind with position 0 can match only at the start, so this is a prefix test. The
            // colon in the prefix makes a port necessary.
            QVERIFY2(host.rfind("127.0.0.1:", 0) == 0, name.c_str());
        }
        const Settings settings = ParseSettings(text);
        QVERIFY(settings.officialSite.rfind("http://127.0.0.1:", 0) == 0);
        // The configuration page and the resolver are told apart by their ports.
        QVERIFY(settings.configHost != settings.resolverHost);
    }

    void unknownNamesAndMalformedLinesAreReported() {
        std::vector<std::string> errors;
        // Of the three lines one is good, one has an unknown name and one has no equals sign. The
        // good one must still take effect, and the other two give one error each.
        const Settings settings =
            ParseSettings("service.config = c.test\nservice.nothing = x\njust words\n", &errors);
        QCOMPARE(settings.configHost, std::string("c.test"));
        QCOMPARE(errors.size(), size_t(2));
    }
};

}  // namespace
}  // namespace velmora::test

VELMORA_APP_TEST_MAIN(velmora::test::SettingsTest)

#include "settings_test.moc"
