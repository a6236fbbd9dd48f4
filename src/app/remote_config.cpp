// The remote configuration page and the gate it guards.
#include "app/remote_config.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QGuiApplication>
#include <QMessageBox>
#include <QString>
#include <atomic>
#include <thread>

#include "app/busy_pointer.h"
#include "app/desktop.h"
#include "app/settings.h"
#include "http/web_request.h"
#include "text/encoding.h"
#include "text/gbk_text.h"

namespace velmora {

BusyPointer::BusyPointer() {
    if (qobject_cast<QGuiApplication*>(QCoreApplication::instance()) != nullptr) {
        QGuiApplication::setOverrideCursor(Qt::BusyCursor);
        m_set = true;
    }
}

BusyPointer::~BusyPointer() {
    if (m_set) {
        QGuiApplication::restoreOverrideCursor();
    }
}

ConfigPageValues ReadConfigPage(std::string_view pageText) {
    // The page is decoded to GBK, so the markers are compared as GBK bytes too.
    static const std::string home = Utf8TextToAnsi("主页地址[");
    static const std::string stop = Utf8TextToAnsi("版本停止[");
    static const std::string message = Utf8TextToAnsi("停止信息[");
    ConfigPageValues values;
    values.homePageAddress = TextBetween(pageText, home, "]");
    values.stopFlag = TextBetween(pageText, stop, "]");
    values.stopMessage = TextBetween(pageText, message, "]");
    return values;
}

std::string FetchConfigPageText(const std::string& address) {
    std::string body;
    if (QCoreApplication::instance() == nullptr) {
        body = WebRequest(address);
    } else {
        // The request may take the whole time-out: run it on its own thread and keep the
        // event loop turning so nothing on screen freezes meanwhile.
        BusyPointer busy;
        QEventLoop loop;
        std::atomic<bool> finished = false;
        std::thread worker([&] {
            body = WebRequest(address);
            finished = true;
            QMetaObject::invokeMethod(&loop, &QEventLoop::quit, Qt::QueuedConnection);
        });
        if (!finished) {
            loop.exec();
        }
        worker.join();
    }
    return Utf8TextToAnsi(body);
}

namespace {

void StopWithMessage(const Settings& settings, Desktop& desktop, const std::string& gbkText) {
    // No owner: the main window is not on screen yet.
    QMessageBox box(QMessageBox::Critical, QString::fromUtf8(kGateCaption),
                    QString::fromUtf8(AnsiToUtf8(gbkText)), QMessageBox::Ok, nullptr);
    desktop.RunMessageBox(box);
    desktop.OpenAddress(settings.officialSite);
}

}  // namespace

bool FetchRemoteConfiguration(const Settings& settings, std::string& homePageAddress,
                              Desktop& desktop) {
    const std::string page = FetchConfigPageText(settings.ConfigPageAddress());
    const ConfigPageValues values = ReadConfigPage(page);
    homePageAddress = values.homePageAddress;
    if (page.empty()) {
        StopWithMessage(settings, desktop, Utf8TextToAnsi(kConnectionFailedMessage));
        return false;
    }
    if (values.stopFlag != "2") {
        StopWithMessage(settings, desktop, values.stopMessage);
        return false;
    }
    return true;
}

}  // namespace velmora
