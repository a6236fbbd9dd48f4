// The INI-file registry.
#include <QTemporaryDir>
#include <QTest>

#include "app/registry.h"
#include "app_test_support.h"

namespace velmora::test {
namespace {

// Checks the registry kept as INI text, through its parser and its file loader. Each row of
// parse_data() gives parse() a text, a key and a name, which are parsed afresh and looked up, and
// the result is compared as text. A lookup that finds nothing must give an empty string, whether
// the name, the key or the whole file is absent.
class RegistryTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void parse_data() {
        QTest::addColumn<QByteArray>("ini");
        QTest::addColumn<QString>("key");
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("value");
        const QByteArray flash =
            "; Flash plug-in\n"
            "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Macromedia\\FlashPlayerPepper]\n"
            "Version = 32.0.0.465\n"
            "PlayerPath=\"/opt/flash/库/libpepflashplayer.so\"\r\n"
            "\n[Other]\nVersion=1\n";
        const QString key = QString::fromUtf8(kFlash);
        QTest::newRow("value under its key")
            << flash << key << QStringLiteral("Version") << QStringLiteral("32.0.0.465");
        QTest::newRow("quoted value, CR LF line, GBK text")
            << flash << key << QStringLiteral("PlayerPath")
            << QString::fromUtf8("/opt/flash/库/libpepflashplayer.so");
        QTest::newRow("names ignore ASCII case")
            << flash
            << QString::fromUtf8("hkey_local_machine\\software\\macromedia\\flashplayerpepper")
            << QStringLiteral("VERSION") << QStringLiteral("32.0.0.465");
        QTest::newRow("same name under another key")
            << flash << QStringLiteral("Other") << QStringLiteral("Version") << QStringLiteral("1");
        QTest::newRow("missing value") << flash << key << QStringLiteral("Nothing") << QString();
        QTest::newRow("missing key")
            << flash << QStringLiteral("Nowhere") << QStringLiteral("Version") << QString();
        // Version=9 comes before [K], so reading it under K must give nothing, not 9.
        QTest::newRow("values before any key are ignored")
            << QByteArray("Version=9\n[K]\n") << QStringLiteral("K") << QStringLiteral("Version")
            << QString();
        // Were the three mark bytes kept, the first line would not begin with a bracket and
        // Version=2 would belong to no key.
        QTest::newRow("byte-order mark and comments")
            << QByteArray("\xEF\xBB\xBF[K]\n# Version=1\nVersion=2\n") << QStringLiteral("K")
            << QStringLiteral("Version") << QStringLiteral("2");
        QTest::newRow("empty text")
            << QByteArray() << key << QStringLiteral("Version") << QString();
    }

    void parse() {
        QFETCH(QByteArray, ini);
        QFETCH(QString, key);
        QFETCH(QString, name);
        QFETCH(QString, value);
        const MapRegistry registry = ParseRegistryIni(ini.toStdString());
        const std::string read = registry.ReadText(key.toStdString(), name.toStdString());
        // A null QString equals an empty one, so rows that expect QString() accept the empty
        // string that ReadText gives.
        QCOMPARE(QString::fromStdString(Utf8(read)), value);
    }

    void missingFileIsEmpty() {
        QTemporaryDir dir;
        const MapRegistry registry =
            LoadRegistryIni(dir.path().toStdString() + "/no/such/registry.ini");
        QCOMPARE(registry.ReadText("K", "V"), std::string());
        // The same loader on a file that does exist, so the empty result above comes from the
        // absence of the file.
        WriteFileBytes(dir.path().toStdString() + "/registry.ini", "[K]\nV=x\n");
        QCOMPARE(LoadRegistryIni(dir.path().toStdString() + "/registry.ini").ReadText("K", "V"),
                 std::string("x"));
    }

private:
    static constexpr const char* kFlash =
        "HKEY_LOCAL_MACHINE\\SOFTWARE\\Macromedia\\FlashPlayerPepper";
};

}  // namespace
}  // namespace velmora::test

VELMORA_APP_TEST_MAIN(velmora::test::RegistryTest)

#include "registry_test.moc"
