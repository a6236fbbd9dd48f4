// The engine's page: turns Qt WebEngine's signals and callbacks into queued handler-table calls.
#pragma once

#include <QWebEnginePage>

#include "browser/engine/engine_state.h"

namespace velmora::engine {

class EnginePage : public QWebEnginePage {
public:
    EnginePage(QWebEngineProfile* profile, BrowserHost* host, QObject* parent);
    // A page that reports nothing until Connect() (the warm-up's spare page).
    struct Unconnected {};
    EnginePage(QWebEngineProfile* profile, BrowserHost* host, Unconnected);
    // Turns the page's signals into handler-table calls.
    void Connect();

    // Loads an address; "chrome://version/" is answered by the engine's own page.
    void LoadAddress(const QUrl& url);

protected:
    bool acceptNavigationRequest(const QUrl& url, NavigationType type, bool isMainFrame) override;
    void javaScriptConsoleMessage(JavaScriptConsoleMessageLevel level, const QString& message,
                                  int lineNumber, const QString& sourceId) override;
    void javaScriptAlert(const QUrl& securityOrigin, const QString& msg) override;
    bool javaScriptConfirm(const QUrl& securityOrigin, const QString& msg) override;
    bool javaScriptPrompt(const QUrl& securityOrigin, const QString& msg,
                          const QString& defaultValue, QString* result) override;
    QStringList chooseFiles(FileSelectionMode mode, const QStringList& oldFiles,
                            const QStringList& acceptedMimeTypes) override;

private:
    void ShowVersionPage();
    void PostJsDialog(const QUrl& origin, int32_t type, const QString& message,
                      const QString& defaultPrompt);

    BrowserHost* m_host;
    bool m_showingVersion = false;
};

}  // namespace velmora::engine
