// Qt WebEngine's page signals, each answered at once and reported later through the handler table.
#include "browser/engine/engine_page.h"

#include <QCheckBox>
#include <QDialog>
#include <QDialogButtonBox>
#include <QEventLoop>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>
#include <QWebEngineFullScreenRequest>
#include <QWebEngineHistory>
#include <QWebEngineLoadingInfo>
#include <QWebEngineNewWindowRequest>
#include <QWebEngineScript>
#include <QWebEngineSettings>
#include <QWebEngineView>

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
    : EnginePage(profile, host, Unconnected{}) {
    setParent(parent);
    Connect();
}

EnginePage::EnginePage(QWebEngineProfile* profile, BrowserHost* host, Unconnected)
    : QWebEnginePage(profile, nullptr), m_host(host) {
    InstallMediaEndedScript();
    // Off by default in Qt WebEngine: without it a page's full-screen request never arrives.
    settings()->setAttribute(QWebEngineSettings::FullScreenSupportEnabled, true);
    // A new document starts with no dialogs shown and none refused.
    connect(this, &QWebEnginePage::loadStarted, this, [this] {
        m_dialogsShown = 0;
        m_dialogsStopped = false;
    });
    connect(this, &QWebEnginePage::loadingChanged, this, &EnginePage::KeepBackgroundUntilPainted);
}

void EnginePage::HoldBackground(const QColor& behind) {
    m_background = Background::Behind;
    setBackgroundColor(behind);
}

namespace {

// The colour a document paints behind everything (its root's or its body's), as #rrggbb, or ""
// when that is transparent. Run in the engine's own script world, out of the page's reach.
constexpr char kOwnBackgroundScript[] = R"((() => {
  for (const element of [document.documentElement, document.body]) {
    const colour = element ? /^rgb\((\d+), (\d+), (\d+)\)$/.exec(
        getComputedStyle(element).backgroundColor) : null;
    if (colour) {
      return '#' + colour.slice(1).map(c => Number(c).toString(16).padStart(2, '0')).join('');
    }
  }
  return '';
})())";

}  // namespace

// The first page's end of loading can come before its first frame reaches the screen: the view
// then takes the page's own background colour, the same as what it is about to paint, or white
// for a page that paints none. Later pages start from white, as browsers show them.
void EnginePage::KeepBackgroundUntilPainted(const QWebEngineLoadingInfo& info) {
    if (m_background == Background::White || info.url().scheme() == QLatin1String("about")) {
        return;  // nothing held, or the warm-up's empty document
    }
    if (info.status() == QWebEngineLoadingInfo::LoadStartedStatus) {
        if (m_firstPageLoaded) {
            m_background = Background::White;
            setBackgroundColor(Qt::white);
        }
        return;
    }
    m_firstPageLoaded = true;
    runJavaScript(QLatin1String(kOwnBackgroundScript), QWebEngineScript::ApplicationWorld,
                  [self = QPointer<EnginePage>(this)](const QVariant& result) {
                      if (!self || self->m_background != Background::Behind) {
                          return;
                      }
                      const QColor own(result.toString());
                      self->m_background = own.isValid() ? Background::Own : Background::White;
                      self->setBackgroundColor(own.isValid() ? own : QColor(Qt::white));
                  });
}

void EnginePage::LoadAddress(const QUrl& url) {
    CloseDialog();
    if (IsVersionAddress(url)) {
        ShowVersionPage();
    } else {
        load(url);
    }
}

void EnginePage::triggerAction(WebAction action, bool checked) {
    switch (action) {
        case Back:
        case Forward:
        case Stop:
        case Reload:
        case ReloadAndBypassCache:
            CloseDialog();
            break;
        default:
            break;
    }
    QWebEnginePage::triggerAction(action, checked);
}

void EnginePage::ShowVersionPage() {
    CloseDialog();
    m_showingVersion = true;
    setHtml(VersionPageHtml(), QUrl(QStringLiteral("chrome://version/")));
}

void EnginePage::Connect() {
    // Each signal of the page becomes its handler-table call.
    connect(this, &QWebEnginePage::urlChanged, this, &EnginePage::OnUrlChanged);
    connect(this, &QWebEnginePage::titleChanged, this, &EnginePage::OnTitleChanged);
    connect(this, &QWebEnginePage::linkHovered, this, &EnginePage::OnLinkHovered);
    connect(this, &QWebEnginePage::newWindowRequested, this, &EnginePage::OnNewWindowRequested);
    connect(this, &QWebEnginePage::fullScreenRequested, this, &EnginePage::OnFullScreenRequested);
    connect(this, &QWebEnginePage::loadProgress, this, &EnginePage::OnLoadProgress);
    connect(this, &QWebEnginePage::loadingChanged, this, &EnginePage::OnLoadingChanged);
    connect(this, &QWebEnginePage::iconUrlChanged, this, &EnginePage::OnIconUrlChanged);
    connect(this, &QWebEnginePage::windowCloseRequested, this, &EnginePage::OnWindowCloseRequested);
    connect(this, &QWebEnginePage::renderProcessTerminated, this,
            &EnginePage::OnRenderProcessTerminated);
    SetMediaEndedHandler([this](const QUrl& frameUrl) {
        Notify(m_host, 26,
               [address = EncodedAddress(frameUrl)](const HandlerTable& t, ClientHandler* self,
                                                    ElibWrapper* browser, ElibWrapper* frame) {
                   if (t.onMediaEnded != nullptr) {
                       t.onMediaEnded(self, browser, frame, address.c_str());
                   }
               });
    });
}

void EnginePage::OnUrlChanged(const QUrl& url) {
    Notify(m_host, 6,
           [address = EncodedAddress(url)](const HandlerTable& t, ClientHandler* self,
                                           ElibWrapper* browser, ElibWrapper* frame) {
               if (t.onAddressChange != nullptr) {
                   t.onAddressChange(self, browser, frame, address.c_str());
               }
           });
}

void EnginePage::OnTitleChanged(const QString& title) {
    Notify(m_host, 7,
           [text = ToGbk(title)](const HandlerTable& t, ClientHandler* self, ElibWrapper* browser,
                                 ElibWrapper*) {
               if (t.onTitleChange != nullptr) {
                   t.onTitleChange(self, browser, text.c_str());
               }
           });
}

void EnginePage::OnLinkHovered(const QString& link) {
    // Leaving a link reports the empty text.
    std::string text = link.isEmpty() ? std::string() : EncodedAddress(QUrl(link));
    Notify(m_host, 8,
           [text = std::move(text)](const HandlerTable& t, ClientHandler* self,
                                    ElibWrapper* browser, ElibWrapper*) {
               if (t.onStatusMessage != nullptr) {
                   t.onStatusMessage(self, browser, text.c_str());
               }
           });
}

void EnginePage::OnNewWindowRequested(QWebEngineNewWindowRequest& request) {
    // Never openIn(): the request dies unanswered and no window is made; the program
    // decides what to do with the address.
    Notify(
        m_host, 10,
        [address = EncodedAddress(request.requestedUrl()),
         disposition = static_cast<int32_t>(request.destination())](
            const HandlerTable& t, ClientHandler* self, ElibWrapper* browser, ElibWrapper* frame) {
            if (t.onBeforePopup != nullptr) {
                t.onBeforePopup(self, browser, frame, address.c_str(), "", disposition);
            }
        });
}

void EnginePage::OnFullScreenRequested(QWebEngineFullScreenRequest request) {
    request.accept();
    m_host->htmlFullScreen = request.toggleOn();
    if (m_host->fullScreen == request.toggleOn()) {
        return;  // already there (the program's own key got there first)
    }
    m_host->fullScreen = request.toggleOn();
    Notify(m_host, 25,
           [on = static_cast<int32_t>(request.toggleOn() ? 1 : 0)](
               const HandlerTable& t, ClientHandler* self, ElibWrapper* browser, ElibWrapper*) {
               if (t.onFullscreenModeChange != nullptr) {
                   t.onFullscreenModeChange(self, browser, on);
               }
           });
}

void EnginePage::OnLoadProgress(int percent) {
    Notify(
        m_host, 15,
        [percent](const HandlerTable& t, ClientHandler* self, ElibWrapper* browser, ElibWrapper*) {
            if (t.onLoadProgress != nullptr) {
                t.onLoadProgress(self, browser, percent);
            }
        });
}

void EnginePage::OnLoadingChanged(const QWebEngineLoadingInfo& info) {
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
        Notify(m_host, 16,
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
}

void EnginePage::OnIconUrlChanged(const QUrl& url) {
    Notify(m_host, 22,
           [address = EncodedAddress(url)](const HandlerTable& t, ClientHandler* self,
                                           ElibWrapper* browser, ElibWrapper*) {
               if (t.onFaviconUrlChange != nullptr) {
                   t.onFaviconUrlChange(self, browser, address.c_str());
               }
           });
}

void EnginePage::OnWindowCloseRequested() {
    // The page asks to close its window (window.close()); the one view stays, the program is
    // told.
    Notify(m_host, 12,
           [](const HandlerTable& t, ClientHandler* self, ElibWrapper* browser, ElibWrapper*) {
               if (t.doClose != nullptr) {
                   t.doClose(self, browser);
               }
           });
}

void EnginePage::OnRenderProcessTerminated(RenderProcessTerminationStatus status, int exitCode) {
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
        qCWarning(lcEngine, "a page's process ended: %s, exit code %d", reason, exitCode);
    }
    Notify(m_host, 24,
           [code = static_cast<int32_t>(status), exitCode, reason](
               const HandlerTable& t, ClientHandler* self, ElibWrapper* browser, ElibWrapper*) {
               if (t.onRenderProcessTerminated != nullptr) {
                   t.onRenderProcessTerminated(self, browser, code, exitCode, reason);
               }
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
    if (TakeMediaEnded(message)) {
        return;  // the engine's own report, not the page's
    }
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

void EnginePage::CloseDialog() {
    if (m_dialog) {
        m_dialog->reject();
    }
}

// The dialog is not modal: the program's own buttons (close, back, home) keep working while a
// page waits for an answer, so a page cannot hold the user. From the second dialog of a document
// on, the user may stop the rest, as browsers offer.
bool EnginePage::RunDialog(DialogKind kind, const QUrl& origin, const QString& message,
                           const QString& defaultValue, QString* result) {
    if (m_dialogsStopped) {
        return false;
    }
    QWidget* owner = nullptr;
    if (QWebEngineView* view = QWebEngineView::forPage(this)) {
        owner = view->window();
    }
    CloseDialog();
    QPointer<QDialog> dialog = new QDialog(owner, Qt::Dialog);
    m_dialog = dialog;
    dialog->setObjectName(QLatin1String(kDialogName));
    dialog->setWindowModality(Qt::NonModal);
    const QString host = origin.host();
    dialog->setWindowTitle(host.isEmpty() ? QString::fromUtf8("网页消息")
                                          : host + QString::fromUtf8(" 显示"));
    auto* layout = new QVBoxLayout(dialog);
    // Every text here is the page's: plain text, so markup in it loads nothing.
    auto* text = new QLabel(message, dialog);
    text->setTextFormat(Qt::PlainText);
    text->setWordWrap(true);
    text->setTextInteractionFlags(Qt::TextSelectableByMouse);
    layout->addWidget(text);
    QLineEdit* input = nullptr;
    if (kind == DialogKind::Prompt) {
        input = new QLineEdit(defaultValue, dialog);
        layout->addWidget(input);
    }
    QCheckBox* stop = nullptr;
    if (m_dialogsShown > 0) {
        stop = new QCheckBox(QString::fromUtf8("禁止此页再显示对话框"), dialog);
        stop->setObjectName(QLatin1String(kStopDialogsName));
        layout->addWidget(stop);
    }
    auto* buttons = new QDialogButtonBox(dialog);
    buttons->addButton(QString::fromUtf8("确定"), QDialogButtonBox::AcceptRole);
    if (kind != DialogKind::Alert) {
        buttons->addButton(QString::fromUtf8("取消"), QDialogButtonBox::RejectRole);
    }
    connect(buttons, &QDialogButtonBox::accepted, dialog, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, dialog, &QDialog::reject);
    layout->addWidget(buttons);
    ++m_dialogsShown;

    QEventLoop loop;
    connect(dialog, &QDialog::finished, &loop, &QEventLoop::quit);
    connect(dialog, &QObject::destroyed, &loop, &QEventLoop::quit);
    const QPointer<EnginePage> self(this);
    dialog->show();
    dialog->raise();
    dialog->activateWindow();
    // Ends too when the program quits (QCoreApplication::exit ends every running loop).
    loop.exec();
    if (!dialog) {
        return false;  // its window went away with the page's view
    }
    const bool accepted = dialog->result() == QDialog::Accepted;
    const bool stopMore = stop != nullptr && stop->isChecked();
    if (accepted && result != nullptr && input != nullptr) {
        *result = input->text();
    }
    dialog->hide();
    dialog->deleteLater();
    if (!self) {
        return false;
    }
    if (stopMore) {
        m_dialogsStopped = true;
    }
    return accepted;
}

// The dialogs run a nested event loop inside Chromium's callback: nothing is delivered meanwhile.
void EnginePage::javaScriptAlert(const QUrl& securityOrigin, const QString& msg) {
    PostJsDialog(securityOrigin, 0, msg, QString());
    Engine::Get().Hold();
    RunDialog(DialogKind::Alert, securityOrigin, msg, QString(), nullptr);
    Engine::Get().Unhold();
}

bool EnginePage::javaScriptConfirm(const QUrl& securityOrigin, const QString& msg) {
    PostJsDialog(securityOrigin, 1, msg, QString());
    Engine::Get().Hold();
    const bool result = RunDialog(DialogKind::Confirm, securityOrigin, msg, QString(), nullptr);
    Engine::Get().Unhold();
    return result;
}

bool EnginePage::javaScriptPrompt(const QUrl& securityOrigin, const QString& msg,
                                  const QString& defaultValue, QString* result) {
    PostJsDialog(securityOrigin, 2, msg, defaultValue);
    Engine::Get().Hold();
    const bool accepted = RunDialog(DialogKind::Prompt, securityOrigin, msg, defaultValue, result);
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
