// The main window's answers to the engine's events: a page's address, a status text, a new-window
// request and full screen.
#include "app/shell_events.h"

#include <QRect>

#include "app/shell_window.h"

namespace velmora {

void OnAddressChange(ShellWindow& window, const std::string& address) {
    // The show owner first: work for a page the frame has left is dropped, and a resolver page
    // names and records its own show.
    if (!window.OnMainFrameAddress(address)) {
        window.SetTitleShown(false);
        window.SetPlaylistShown(false);
        return;
    }
    window.SetTitleShown(true);
    window.SetPlaylistShown(true);
}

void OnStatusMessage(ShellWindow& window, const std::string& text) {
    window.State().pendingAddress = text;
}

void OnNewWindowRequest(ShellWindow& window, const std::string& target) {
    ShellState& state = window.State();
    if (state.pendingAddress.empty()) {
        state.pendingAddress = target;
    }
    if (!window.Session().Open(state.pendingAddress)) {
        window.LoadInMainFrame(target);
    }
}

void OnFullScreenChange(ShellWindow& window, ClientHandler& handler, int flag) {
    const bool wasFullScreen = (window.State().fullScreenState & 1) != 0;
    window.State().fullScreenState = flag;
    if ((flag & 1) == 0) {
        // What was shown before full screen comes back, and nothing else: the title and the
        // playlist only where the page had them.
        const bool maximised = window.LeaveFullScreenState();
        // A leave without a saved rectangle (none entered yet) keeps the window where it is
        // rather than shrinking it to nothing; a window maximised before goes back to that state,
        // not to a window the size of the screen.
        const QSize before = window.Surface()->size();
        if (!maximised && handler.saved[2] > 0 && handler.saved[3] > 0) {
            window.SetSurfaceGeometry(
                QRect(handler.saved[0], handler.saved[1], handler.saved[2], handler.saved[3]));
        }
        if (window.Surface()->size() == before) {
            window.ApplyLayout();  // no size change, so no layout pass of its own
        }
        window.DockSideWindows();
        return;
    }
    // A second entry while already in full screen would save the full-screen rectangle over the
    // one to come back to.
    if (!wasFullScreen) {
        // The window as the user sees it, without its shadow margin.
        const QRect current = window.SurfaceGeometry();
        handler.saved[0] = current.x();
        handler.saved[1] = current.y();
        handler.saved[2] = current.width();
        handler.saved[3] = current.height();
    }
    const QSize before = window.Surface()->size();
    window.ShowFullScreenState();
    if (window.Surface()->size() == before) {
        window.ApplyLayout();  // no size change (yet), so no layout pass of its own
    }
}

void ShellWindow::AddressChanged(const std::string& address) {
    OnAddressChange(*this, address);
    // The main frame has left the episode that ended: nothing follows it now.
    if (m_playOn != nullptr && m_session.CurrentPage() != m_playOnPage) {
        CancelPlayOn();
    }
}

void ShellWindow::StatusMessage(const std::string& text) {
    OnStatusMessage(*this, text);
}

void ShellWindow::NewWindowRequested(const std::string& target) {
    CancelPlayOn();
    OnNewWindowRequest(*this, target);
}

void ShellWindow::MediaEnded(const std::string& /*frameAddress*/) {
    // Any frame of the page: a resolver page may play its video in a frame of its own.
    OfferNextEpisode();
}

void ShellWindow::FullScreenChanged(ClientHandler& handler, int flag) {
    OnFullScreenChange(*this, handler, flag);
}

}  // namespace velmora
