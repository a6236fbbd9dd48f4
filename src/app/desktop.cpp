// The real desktop effects.
#include "app/desktop.h"

#include <QCoreApplication>
#include <QDesktopServices>
#include <QMessageBox>
#include <QUrl>

#include "qtext/gbk_qstring.h"

namespace velmora {
namespace {

class RealDesktop : public Desktop {
public:
    void RunMessageBox(QMessageBox& box) override {
        // The texts come from the remote service; as rich text an <img> would read local files.
        box.setTextFormat(Qt::PlainText);
        box.exec();
    }
    void OpenAddress(const std::string& address) override {
        QDesktopServices::openUrl(QUrl(FromGbk(address)));
    }
    void EndProgram(int status) override { QCoreApplication::exit(status); }
};

}  // namespace

Desktop& SystemDesktop() {
    static RealDesktop desktop;
    return desktop;
}

}  // namespace velmora
