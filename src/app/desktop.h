// The desktop effects the shell causes outside its own windows: blocking message boxes, opening an
// address in the default web browser and ending the program. One seam, so tests can record them.
#pragma once

#include <string>

class QMessageBox;

namespace velmora {

class Desktop {
public:
    virtual ~Desktop() = default;
    // Shows the prepared box and returns once the user has closed it.
    virtual void RunMessageBox(QMessageBox& box) = 0;
    // Opens `address` (GBK) in the default web browser.
    virtual void OpenAddress(const std::string& address) = 0;
    // Ends the program's event loop with `status`; the program then leaves main.
    virtual void EndProgram(int status) = 0;
};

// The real desktop: QMessageBox::exec, QDesktopServices::openUrl, QCoreApplication::exit.
Desktop& SystemDesktop();

}  // namespace velmora
