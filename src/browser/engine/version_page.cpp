// The engine's own "chrome://version/" page: what runs, where, and with which switches.
#include <QtWebEngineCore/qtwebenginecoreglobal.h>
#include <QCoreApplication>
#include <QWebEngineProfile>

#include "browser/engine/engine_state.h"

namespace velmora::engine {
namespace {

// Builds one HTML page from the running engine's state: the library versions, the paths, the
// language settings and the command line. VersionPageHtml opens the table, adds one Row per fact
// and closes it, so a new row belongs between those two steps. Row escapes both cells, so a path
// or switch that holds "<" or "&" shows as text and can't break the table.
QString Row(const QString& label, const QString& value) {
    return QStringLiteral("<tr><td class=\"label\">") + label.toHtmlEscaped() +
           QStringLiteral("</td><td class=\"value\">") + value.toHtmlEscaped() +
           QStringLiteral("</td></tr>\n");
}

}  // namespace

QString VersionPageHtml() {
    Engine& engine = Engine::Get();
    QWebEngineProfile* profile = engine.Profile();
    const Settings& settings = engine.CopiedSettings();
    // The path copied from the settings wins; Qt's environment variable is read only when that one
    // is empty. With neither set, the row stays with a blank value.
    QString subprocess = settings.subprocessPath;
    if (subprocess.isEmpty()) {
        subprocess = QString::fromLocal8Bit(qgetenv("QTWEBENGINEPROCESS_PATH"));
    }
    // The program's own arguments come first, then the switches the engine holds for Chromium.
    QStringList commandLine = QCoreApplication::arguments();
    commandLine << engine.ChromiumSwitches();

    QString html = QStringLiteral(
        "<!DOCTYPE html><html><head><meta charset=\"utf-8\"><title>About Version</title>"
        "<style>body{font-family:sans-serif;background:#fff;color:#202124;margin:24px}"
        "h1{font-size:20px;font-weight:normal}table{border-collapse:collapse}"
        "td{padding:4px 12px 4px 0;vertical-align:top;font-size:13px}"
        "td.label{font-weight:bold;white-space:nowrap;color:#5f6368}"
        "td.value{word-break:break-all;font-family:monospace}</style></head><body>"
        "<h1 id=\"product\">libtransfer</h1><table id=\"inner\">\n");
    html += Row(QStringLiteral("Engine"), QStringLiteral("libtransfer 1.0.0 (Qt WebEngine %1)")
                                              .arg(QString::fromLatin1(qWebEngineVersion())));
    html += Row(QStringLiteral("Chromium"), QString::fromLatin1(qWebEngineChromiumVersion()));
    html += Row(QStringLiteral("User Agent"), profile->httpUserAgent());
    html += Row(QStringLiteral("Executable Path"), QCoreApplication::applicationFilePath());
    html += Row(QStringLiteral("Sub-process Path"), subprocess);
    // A profile kept in memory has no storage directory to show.
    html += Row(QStringLiteral("Profile Path"), profile->isOffTheRecord()
                                                    ? QStringLiteral("(in memory)")
                                                    : profile->persistentStoragePath());
    html += Row(QStringLiteral("Cache Path"), profile->cachePath());
    html += Row(QStringLiteral("Locale"), settings.locale);
    html += Row(QStringLiteral("Accept-Language"), profile->httpAcceptLanguage());
    // Joined with single spaces and no quoting: an argument that holds a space looks like two
    // here.
    html += Row(QStringLiteral("Command Line"), commandLine.join(QLatin1Char(' ')));
    html += QStringLiteral("</table></body></html>\n");
    return html;
}

}  // namespace velmora::engine
