// Qt WebEngine's page signals, each answered at once and reported later through the handler table.
#include "browser/engine/engine_page.h"

#include <QTimer>
#include <QWebEngineFullScreenRequest>
#include <QWebEngineHistory>
#include <QWebEngineLoadingInfo>
#include <QWebEngineNewWindowRequest>
#include <QWebEngineSettings>

namespace velmora::engine {
namespace {

using SlotCall =
    std::function<void(const HandlerTable&, ClientHandler*, ElibWrapper*, ElibWrapper*)>;

// Queues a call of slot `slot` with the browser's and its main frame's wrappers; it is dropped if
// the browser is gone by the time the event loop comes round to it.
void Notify(const BrowserHost* host, size_t slot, SlotCall call) {
    const ElibHandle browser = host->browserHandle;
    const ElibHandle frame = host->frameHandle;
    Engine::Get().Post([browser, frame, slot, call = std::move(call)] {
        Engine& engine = Engine::Get();
        if (!engine.HasSlot(slot) || engine.Find(browser) == nullptr) {
            return;
        }
        ElibWrapper browserWrapper = engine.Wrapper(ELIB_CLASS_BROWSER, browser);
        ElibWrapper frameWrapper = engine.Wrapper(ELIB_CLASS_FRAME, frame);
        call(*engine.Table(), engine.Handler(), &browserWrapper, &frameWrapper);
    });
}

// Addresses cross the boundary percent-encoded, so every character survives the GBK text.
std::string EncodedAddress(const QUrl& url) {
    return url.toEncoded().toStdString();
}

bool IsVersionAddress(const QUrl& url) {
    return url.scheme() == QLatin1String("chrome") && url.host() == QLatin1String("version");
}

}  // namespace

EnginePage::EnginePage(QWebEngineProfile* profile, BrowserHost* host, QObject* parent)
    : QWebEnginePage(profile, parent), m_host(host) {
    // Off by default in Qt WebEngine: without it a page's full-screen request never arrives.
    settings()->setAttribute(QWebEngineSettings::FullScreenSupportEnabled, true);
    Connect();
}

EnginePage::EnginePage(QWebEngineProfile* profile, BrowserHost* host, Unconnected)
    : QWebEnginePage(profile, nullptr), m_host(host) {
    settings()->setAttribute(QWebEngineSettings::FullScreenSupportEnabled, true);
}

void EnginePage::LoadAddress(const QUrl& url) {
    if (IsVersionAddress(url)) {
        ShowVersionPage();
    } else {
        load(url);
    }
}

void EnginePage::ShowVersionPage() {
    m_showingVersion = true;
    setHtml(VersionPageHtml(), QUrl(QStringLiteral("chrome://version/")));
}

void EnginePage::Connect() {
    connect(this, &QWebEnginePage::urlChanged, this, [this](const QUrl& url) {
        Notify(m_host, 6,
               [address = EncodedAddress(url)](const HandlerTable& t, ClientHandler* self,
                                               ElibWrapper* browser, ElibWrapper* frame) {
                   if (t.onAddressChange != nullptr) {
                       t.onAddressChange(self, browser, frame, address.c_str());
                   }
               });
    });
    connect(this, &QWebEnginePage::titleChanged, this, [this](const QString& title) {
        Notify(m_host, 7,
               [text = ToGbk(title)](const HandlerTable& t, ClientHandler* self,
                                     ElibWrapper* browser, ElibWrapper*) {
                   if (t.onTitleChange != nullptr) {
                       t.onTitleChange(self, browser, text.c_str());
                   }
               });
    });
    connect(this, &QWebEnginePage::linkHovered, this, [this](const QString& link) {
        // Leaving a link reports the empty text.
        std::string text = link.isEmpty() ? std::string() : EncodedAddress(QUrl(link));
        Notify(m_host, 8,
               [text = std::move(text)](const HandlerTable& t, ClientHandler* self,
                                        ElibWrapper* browser, ElibWrapper*) {
                   if (t.onStatusMessage != nullptr) {
                       t.onStatusMessage(self, browser, text.c_str());
                   }
               });
    });
    connect(this, &QWebEnginePage::newWindowRequested, this,
            [this](QWebEngineNewWindowRequest& request) {
                // Never openIn(): the request dies unanswered and no window is made; the program
                // decides what to do with the address.
                Notify(m_host, 10,
                       [address = EncodedAddress(request.requestedUrl()),
                        disposition = static_cast<int32_t>(request.destination())](
                           const HandlerTable& t, ClientHandler* self, ElibWrapper* browser,
                           ElibWrapper* frame) {
                           if (t.onBeforePopup != nullptr) {
                               t.onBeforePopup(self, browser, frame, address.c_str(), "",
                                               disposition);
                           }
                       });
            });
    connect(this, &QWebEnginePage::fullScreenRequested, this,
            [this](QWebEngineFullScreenRequest request) {
                request.accept();
                m_host->htmlFullScreen = request.toggleOn();
                if (m_host->fullScreen == request.toggleOn()) {
                    return;  // already there (the program's own key got there first)
                }
                m_host->fullScreen = request.toggleOn();
                Notify(m_host, 25,
                       [on = static_cast<int32_t>(request.toggleOn() ? 1 : 0)](
                           const HandlerTable& t, ClientHandler* self, ElibWrapper* browser,
                           ElibWrapper*) {
                           if (t.onFullscreenModeChange != nullptr) {
                               t.onFullscreenModeChange(self, browser, on);
                           }
                       });
            });
    connect(this, &QWebEnginePage::loadProgress, this, [this](int percent) {
        Notify(m_host, 15,
               [percent](const HandlerTable& t, ClientHandler* self, ElibWrapper* browser,
                         ElibWrapper*) {
                   if (t.onLoadProgress != nullptr) {
                       t.onLoadProgress(self, browser, percent);
                   }
               });
    });
    connect(this, &QWebEnginePage::loadingChanged, this, [this](const QWebEngineLoadingInfo& info) {
        const auto status = info.status();
        const int32_t canBack = history()->canGoBack() ? 1 : 0;
        const int32_t canForward = history()->canGoForward() ? 1 : 0;
        const int32_t loading = status == QWebEngineLoadingInfo::LoadStartedStatus ? 1 : 0;
        if (loading != 0) {
            Notify(m_host, 5,
                   [](const HandlerTable& t, ClientHandler* self, ElibWrapper* browser,
                      ElibWrapper* frame) {
                       if (t.onLoadStart != nullptr) {
                           t.onLoadStart(self, browser, frame, 0);
                       }
                   });
        }
        Notify(m_host, 14,
               [loading, canBack, canForward](const HandlerTable& t, ClientHandler* self,
                                              ElibWrapper* browser, ElibWrapper*) {
                   if (t.onLoadingStateChange != nullptr) {
                       t.onLoadingStateChange(self, browser, loading, canBack, canForward);
                   }
               });
        if (loading != 0) {
            return;
        }
        const bool ok = status == QWebEngineLoadingInfo::LoadSucceededStatus;
        const QString scheme = info.url().scheme();
        int32_t httpStatus = 0;
        if (ok && (scheme == QLatin1String("http") || scheme == QLatin1String("https"))) {
            httpStatus = 200;
        } else if (info.errorDomain() == QWebEngineLoadingInfo::HttpStatusCodeDomain) {
            httpStatus = info.errorCode();
        }
        if (status == QWebEngineLoadingInfo::LoadFailedStatus) {
            Notify(
                m_host, 16,
                [code = static_cast<int32_t>(info.errorCode()),
                 address = EncodedAddress(info.url())](const HandlerTable& t, ClientHandler* self,
                                                       ElibWrapper* browser, ElibWrapper* frame) {
                    if (t.onLoadError != nullptr) {
                        t.onLoadError(self, browser, frame, code, address.c_str());
                    }
                });
        }
        Notify(m_host, 9,
               [httpStatus, ok](const HandlerTable& t, ClientHandler* self, ElibWrapper* browser,
                                ElibWrapper* frame) {
                   if (t.onLoadEnd != nullptr) {
                       t.onLoadEnd(self, browser, frame, httpStatus, ok ? 1 : 0);
                   }
               });
    });
    connect(this, &QWebEnginePage::iconUrlChanged, this, [this](const QUrl& url) {
        Notify(m_host, 22,
               [address = EncodedAddress(url)](const HandlerTable& t, ClientHandler* self,
                                               ElibWrapper* browser, ElibWrapper*) {
                   if (t.onFaviconUrlChange != nullptr) {
                       t.onFaviconUrlChange(self, browser, address.c_str());
                   }
               });
    });
    connect(this, &QWebEnginePage::windowCloseRequested, this, [this] {
        // The page asks to close its window (window.close()); the one view stays, the program is
        // told.
        Notify(m_host, 12,
               [](const HandlerTable& t, ClientHandler* self, ElibWrapper* browser, ElibWrapper*) {
                   if (t.doClose != nullptr) {
                       t.doClose(self, browser);
                   }
               });
    });
    connect(this, &QWebEnginePage::renderProcessTerminated, this,
            [this](RenderProcessTerminationStatus status, int exitCode) {
                const char* reason = "normal";
                switch (status) {
                    case NormalTerminationStatus:
                        reason = "normal";
                        break;
                    case AbnormalTerminationStatus:
                        reason = "abnormal";
                        break;
                    case CrashedTerminationStatus:
                        reason = "crashed";
                        break;
                    case KilledTerminationStatus:
                        reason = "killed";
                        break;
                }
                if (status != NormalTerminationStatus) {
                    qCWarning(lcEngine, "a page's process ended: %s, exit code %d", reason,
                              exitCode);
                }
                Notify(m_host, 24,
                       [code = static_cast<int32_t>(status), exitCode, reason](
                           const HandlerTable& t, ClientHandler* self, ElibWrapper* browser,
                           ElibWrapper*) {
                           if (t.onRenderProcessTerminated != nullptr) {
                               t.onRenderProcessTerminated(self, browser, code, exitCode, reason);
                           }
                       });
            });
}

bool EnginePage::acceptNavigationRequest(const QUrl& url, NavigationType type, bool isMainFrame) {
    const bool showingVersion = m_showingVersion;
    m_showingVersion = false;
    if (isMainFrame && IsVersionAddress(url) && !showingVersion) {
        // Chromium has no page for this address here; the engine shows its own, after this
        // callback has returned.
        QTimer::singleShot(0, this, [this] { ShowVersionPage(); });
        return false;
    }
    Notify(
        m_host, 4,
        [address = EncodedAddress(url), isMainFrame,
         redirect = static_cast<int32_t>(type == NavigationTypeRedirect ? 1 : 0)](
            const HandlerTable& t, ClientHandler* self, ElibWrapper* browser, ElibWrapper* frame) {
            if (t.onBeforeBrowse != nullptr) {
                ElibWrapper subFrame{frame->table, 0};
                t.onBeforeBrowse(self, browser, isMainFrame ? frame : &subFrame, address.c_str(),
                                 redirect);
            }
        });
    return true;
}

void EnginePage::javaScriptConsoleMessage(JavaScriptConsoleMessageLevel level,
                                          const QString& message, int lineNumber,
                                          const QString& /*sourceId*/) {
    Notify(m_host, 17,
           [level = static_cast<int32_t>(level), text = ToGbk(message),
            line = static_cast<int32_t>(lineNumber)](const HandlerTable& t, ClientHandler* self,
                                                     ElibWrapper* browser, ElibWrapper*) {
               if (t.onConsoleMessage != nullptr) {
                   t.onConsoleMessage(self, browser, level, text.c_str(), line);
               }
           });
}

void EnginePage::PostJsDialog(const QUrl& origin, int32_t type, const QString& message,
                              const QString& defaultPrompt) {
    Notify(m_host, 20,
           [origin = EncodedAddress(origin), type, text = ToGbk(message),
            prompt = ToGbk(defaultPrompt)](const HandlerTable& t, ClientHandler* self,
                                           ElibWrapper* browser, ElibWrapper*) {
               if (t.onJsDialog != nullptr) {
                   t.onJsDialog(self, browser, origin.c_str(), type, text.c_str(), prompt.c_str());
               }
           });
}

// The dialogs run a nested event loop inside Chromium's callback: nothing is delivered meanwhile.
void EnginePage::javaScriptAlert(const QUrl& securityOrigin, const QString& msg) {
    PostJsDialog(securityOrigin, 0, msg, QString());
    Engine::Get().Hold();
    QWebEnginePage::javaScriptAlert(securityOrigin, msg);
    Engine::Get().Unhold();
}

bool EnginePage::javaScriptConfirm(const QUrl& securityOrigin, const QString& msg) {
    PostJsDialog(securityOrigin, 1, msg, QString());
    Engine::Get().Hold();
    const bool result = QWebEnginePage::javaScriptConfirm(securityOrigin, msg);
    Engine::Get().Unhold();
    return result;
}

bool EnginePage::javaScriptPrompt(const QUrl& securityOrigin, const QString& msg,
                                  const QString& defaultValue, QString* result) {
    PostJsDialog(securityOrigin, 2, msg, defaultValue);
    Engine::Get().Hold();
    const bool accepted =
        QWebEnginePage::javaScriptPrompt(securityOrigin, msg, defaultValue, result);
    Engine::Get().Unhold();
    return accepted;
}

QStringList EnginePage::chooseFiles(FileSelectionMode mode, const QStringList& oldFiles,
                                    const QStringList& acceptedMimeTypes) {
    Notify(m_host, 23,
           [mode = static_cast<int32_t>(mode), defaultPath = ToGbk(oldFiles.value(0)),
            filters = ToGbk(acceptedMimeTypes.join(QLatin1Char(',')))](
               const HandlerTable& t, ClientHandler* self, ElibWrapper* browser, ElibWrapper*) {
               if (t.onFileDialog != nullptr) {
                   ElibWrapper noCallback{nullptr, 0};
                   t.onFileDialog(self, browser, mode, "", defaultPath.c_str(), filters.c_str(), 0,
                                  &noCallback);
               }
           });
    Engine::Get().Hold();
    QStringList chosen = QWebEnginePage::chooseFiles(mode, oldFiles, acceptedMimeTypes);
    Engine::Get().Unhold();
    return chosen;
}

}  // namespace velmora::engine
