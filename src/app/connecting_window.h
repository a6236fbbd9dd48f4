// The small window shown while the start-up waits for the service's configuration page: the user
// sees the program is alive and can quit it.
#pragma once

#include <QWidget>

namespace velmora {

class ConnectingWindow : public QWidget {
    Q_OBJECT
public:
    static constexpr int kWidth = 320;
    static constexpr int kHeight = 120;
    static constexpr int kBandHeight = 36;

    ConnectingWindow();
    // True once the user has closed the window (its button or the window manager).
    bool ClosedByUser() const { return m_closedByUser; }
    // True once the window has been painted on the screen.
    bool Painted() const { return m_painted; }

Q_SIGNALS:
    // The user closed the window; hide() alone does not count.
    void Closed();

protected:
    void paintEvent(QPaintEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;

private:
    bool m_closedByUser = false;
    bool m_painted = false;
};

}  // namespace velmora
