// The connecting window, in the main window's skin: a caption band with the logo and the close
// button, and one line of text below it.
#include "app/connecting_window.h"

#include <QCloseEvent>
#include <QGuiApplication>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QScreen>
#include <QWindow>

#include "app/pictures.h"
#include "chrome/picture_button.h"

namespace velmora {

// Builds a fixed-size frameless window whose children sit at set coordinates with no background of
// their own, so the skin drawn by paintEvent shows through. Closing by the button or from outside
// meets in closeEvent, which announces the first close only. Both flags go from false to true and
// are never reset here.
ConnectingWindow::ConnectingWindow() : QWidget(nullptr, Qt::Window | Qt::FramelessWindowHint) {
    setObjectName(QString::fromUtf8("连接窗口"));
    setWindowTitle(QString::fromUtf8("Velmora 正在连接"));
    // Closing only hides the window, so ClosedByUser can still be asked afterwards.
    setAttribute(Qt::WA_DeleteOnClose, false);
    resize(kWidth, kHeight);
    if (const QScreen* screen = QGuiApplication::primaryScreen()) {
        const QRect area = screen->availableGeometry();
        // For an available area of 1920x1080 at the origin the centre is (959, 539), which puts
        // the corner at (799, 479).
        move(area.center() - QPoint(kWidth / 2, kHeight / 2));
    }

    auto* logo = new QLabel(this);
    logo->setObjectName(QStringLiteral("Logo1"));
    logo->setGeometry(14, 8, 30, 20);
    logo->setPixmap(DrawLogo(QSize(30, 20)));
    auto* name = new QLabel(QStringLiteral("Velmora"), this);
    name->setObjectName(QStringLiteral("Logo2"));
    name->setGeometry(50, 8, 120, 20);
    name->setStyleSheet(
        QStringLiteral("color: #e8ecf2; font-size: 14px; font-weight: 600; background: none;"));

    auto* close = new PictureButton(this);
    close->setObjectName(QString::fromUtf8("图形按钮_关闭"));
    // 11 + 14 + 11 fills the band's height of 36, so the button is centred in it.
    close->setGeometry(kWidth - 32, 11, 14, 14);
    close->SetPictures(DrawCaptionIcon(CaptionIcon::Close, PictureState::Normal),
                       DrawCaptionIcon(CaptionIcon::Close, PictureState::Hot),
                       DrawCaptionIcon(CaptionIcon::Close, PictureState::Pressed));
    close->setToolTip(QString::fromUtf8("关闭"));
    connect(close, &QAbstractButton::clicked, this, &QWidget::close);

    auto* text = new QLabel(QString::fromUtf8("正在连接服务…"), this);
    text->setObjectName(QString::fromUtf8("标签_连接"));
    text->setGeometry(0, kBandHeight, kWidth, kHeight - kBandHeight);
    text->setAlignment(Qt::AlignCenter);
    text->setStyleSheet(QStringLiteral("color: #d5dae1; font-size: 15px; background: none;"));
}

void ConnectingWindow::paintEvent(QPaintEvent* /*event*/) {
    QPainter painter(this);
    PaintWindowSkin(painter, rect(), kBandHeight);
    m_painted = true;
}

void ConnectingWindow::closeEvent(QCloseEvent* event) {
    event->accept();
    // The flag is set before the signal: a slot already sees ClosedByUser as true, and closing
    // again from it does not emit twice.
    if (!m_closedByUser) {
        m_closedByUser = true;
        Q_EMIT Closed();
    }
}

void ConnectingWindow::mousePressEvent(QMouseEvent* event) {
    // Frameless: the band moves the window, as the main window's does.
    if (event->button() == Qt::LeftButton && event->position().y() < kBandHeight &&
        windowHandle() != nullptr) {
        // The window system does the moving; the handle tested above is null until the native
        // window exists.
        windowHandle()->startSystemMove();
    }
}

}  // namespace velmora
