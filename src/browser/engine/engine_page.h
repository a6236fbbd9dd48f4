// The engine's page: turns Qt WebEngine's signals and callbacks into queued handler-table calls.
#pragma once

#include <QPointer>
#include <QWebEnginePage>
#include <functional>

#include "browser/engine/engine_state.h"

class QDialog;
class QWebEngineFullScreenRequest;
class QWebEngineLoadingInfo;
class QWebEngineNewWindowRequest;

namespace velmora::engine {

class EnginePage : public QWebEnginePage {
public:
    EnginePage(QWebEngineProfile* profile, BrowserHost* host, QObject* parent);
    // A page that reports nothing until Connect() (the warm-up's spare page).
    struct Unconnected {};
    EnginePage(QWebEngineProfile* profile, BrowserHost* host, Unconnected);
    // Turns the page's signals into handler-table calls.
    void Connect();

    // Shows `behind` (what the window paints where the view lies) in place of the page until the
    // first page has painted, so the view never flashes white over a dark window.
    void HoldBackground(const QColor& behind);
    // Loads an address; "chrome://version/" is answered by the engine's own page.
    void LoadAddress(const QUrl& url);
    // Leaving the page closes a dialog it has open, as cancelled.
    void triggerAction(WebAction action, bool checked = false) override;
    // Closes the page's open dialog, if any, as cancelled.
    void CloseDialog();

    // Called with a frame's address each time a media element of that frame (any frame of the
    // page) plays to its end, as the engine's own script sees it, out of the page's reach.
    void SetMediaEndedHandler(std::function<void(const QUrl& frameUrl)> handler);

    // Object names of the page's dialog and of its check box that stops further dialogs.
    static constexpr const char* kDialogName = "pageDialog";
    static constexpr const char* kStopDialogsName = "pageDialogStop";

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
    // The page's signals, each told to the program through its handler-table slot.
    void OnUrlChanged(const QUrl& url);
    void OnTitleChanged(const QString& title);
    void OnLinkHovered(const QString& link);
    void OnNewWindowRequested(QWebEngineNewWindowRequest& request);
    void OnFullScreenRequested(QWebEngineFullScreenRequest request);
    void OnLoadProgress(int percent);
    void OnLoadingChanged(const QWebEngineLoadingInfo& info);
    void OnIconUrlChanged(const QUrl& url);
    void OnWindowCloseRequested();
    void OnRenderProcessTerminated(RenderProcessTerminationStatus status, int exitCode);

    enum class DialogKind { Alert, Confirm, Prompt };
    // Shows a page's dialog and waits for the answer without blocking the program's windows;
    // false when cancelled, closed by leaving the page, or refused because the user stopped the
    // page's dialogs.
    bool RunDialog(DialogKind kind, const QUrl& origin, const QString& message,
                   const QString& defaultValue, QString* result);
    void ShowVersionPage();
    void KeepBackgroundUntilPainted(const QWebEngineLoadingInfo& info);
    void PostJsDialog(const QUrl& origin, int32_t type, const QString& message,
                      const QString& defaultPrompt);

    void InstallMediaEndedScript();
    // True when `message` is the media-ended script's report (the handler then has it).
    bool TakeMediaEnded(const QString& message);

    BrowserHost* m_host;
    QString m_mediaEndedMark;  // made for this page; the page's own scripts never see it
    std::function<void(const QUrl&)> m_onMediaEnded;
    bool m_showingVersion = false;
    bool m_firstPageLoaded = false;
    enum class Background { White, Behind, Own };  // what the view shows where a page paints none
    Background m_background = Background::White;
    int m_dialogsShown = 0;         // by the document now loaded
    bool m_dialogsStopped = false;  // the user asked for no more from it
    QPointer<QDialog> m_dialog;
};

}  // namespace velmora::engine
