// The end of a media element's playback, watched from outside the page by media_ended.js.
#include <QRandomGenerator>
#include <QWebEngineScript>
#include <QWebEngineScriptCollection>

#include "browser/engine/engine_page.h"
#include "browser/engine/media_ended_script.h"

namespace velmora::engine {

void EnginePage::InstallMediaEndedScript() {
    // A mark no page can guess: 128 random bits.
    QString mark = QStringLiteral("velmora-media-ended:");
    for (int i = 0; i < 4; ++i) {
        mark += QString::number(QRandomGenerator::system()->generate(), 16)
                    .rightJustified(8, QLatin1Char('0'));
    }
    m_mediaEndedMark = mark;
    QWebEngineScript script;
    script.setName(QStringLiteral("velmora-media-ended"));
    script.setSourceCode(QString::fromUtf8(kMediaEndedScript)
                             .replace(QLatin1String("__VELMORA_MEDIA_ENDED_MARK__"), mark));
    // The engine's own world: the page's scripts share the DOM with it and nothing else.
    script.setWorldId(QWebEngineScript::ApplicationWorld);
    // Before the page's first script, so its listener is the first to hear the event.
    script.setInjectionPoint(QWebEngineScript::DocumentCreation);
    script.setRunsOnSubFrames(true);
    scripts().insert(script);
}

void EnginePage::SetMediaEndedHandler(std::function<void(const QUrl& frameUrl)> handler) {
    m_onMediaEnded = std::move(handler);
}

bool EnginePage::TakeMediaEnded(const QString& message) {
    if (m_mediaEndedMark.isEmpty() || !message.startsWith(m_mediaEndedMark) ||
        message.size() <= m_mediaEndedMark.size() ||
        message.at(m_mediaEndedMark.size()) != QLatin1Char(' ')) {
        return false;
    }
    if (m_onMediaEnded) {
        m_onMediaEnded(QUrl(message.mid(m_mediaEndedMark.size() + 1)));
    }
    return true;
}

}  // namespace velmora::engine
