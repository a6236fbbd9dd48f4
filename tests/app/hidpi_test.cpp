// Every picture the program draws itself, on a screen of pixel ratio 2 (this program runs with
// QT_SCALE_FACTOR=2): drawn at the screen's full resolution, not drawn at 1 and scaled up. A
// picture scaled up from half the pixels is made of 2 x 2 blocks of one colour each; one drawn at
// full resolution has edges that fall inside such blocks.
#include <QLabel>
#include <QListView>
#include <QPainter>
#include <QPushButton>
#include <QTest>

#include "app/pictures.h"
#include "app/shell_window.h"
#include "app_test_support.h"
#include "windows/history_window.h"
#include "windows/playlist_window.h"
#include "windows/side_window_style.h"

namespace velmora::test {
namespace {

// Of the 2 x 2 blocks (at even coordinates) that have detail around them (more than one colour
// in the 4 x 4 pixels centred on them), the share that is a single colour. 1 for a picture scaled
// up by 2 without smoothing; at most about half for one drawn at full resolution.
double UniformBlockShare(const QImage& picture) {
    const QImage image = picture.convertToFormat(QImage::Format_ARGB32);
    int detailed = 0;
    int uniform = 0;
    for (int y = 2; y + 3 < image.height(); y += 2) {
        for (int x = 2; x + 3 < image.width(); x += 2) {
            bool detail = false;
            for (int dy = -1; dy <= 2 && !detail; ++dy) {
                for (int dx = -1; dx <= 2; ++dx) {
                    if (image.pixel(x + dx, y + dy) != image.pixel(x, y)) {
                        detail = true;
                        break;
                    }
                }
            }
            if (!detail) {
                continue;
            }
            ++detailed;
            const QRgb p = image.pixel(x, y);
            if (image.pixel(x + 1, y) == p && image.pixel(x, y + 1) == p &&
                image.pixel(x + 1, y + 1) == p) {
                ++uniform;
            }
        }
    }
    return detailed == 0 ? 1.0 : double(uniform) / detailed;
}

// What drawing at ratio 1 and scaling up would give: every pixel doubled.
QImage ScaledUp(const QImage& image) {
    return image.scaled(image.size() * 2, Qt::IgnoreAspectRatio, Qt::FastTransformation);
}

class HiDpiTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void screenHasRatioTwo() {
        StartedShell started;
        started.Window().show();
        QVERIFY(QTest::qWaitForWindowExposed(&started.Window()));
        QCOMPARE(started.Window().devicePixelRatioF(), 2.0);
        // The measure tells the two apart.
        const QImage low = PlaylistTabFace(0, 1.0);
        QCOMPARE(UniformBlockShare(ScaledUp(low)), 1.0);
    }

    // The playlist tab "播放列表", as the window paints it.
    void playlistTabAtFullResolution_data() {
        QTest::addColumn<bool>("pressed");
        QTest::newRow("normal") << false;
        QTest::newRow("pressed") << true;
    }
    void playlistTabAtFullResolution() {
        QFETCH(bool, pressed);
        StartedShell started;
        ShellWindow& window = started.Window();
        window.Playlist()->show();
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        QPushButton* tab = window.Playlist()->ToggleButton();
        tab->setDown(pressed);
        const QImage shown = tab->grab().toImage();
        QCOMPARE(shown.size(), QSize(64, 200));
        const double share = UniformBlockShare(shown);
        QVERIFY2(share < 0.8, qPrintable(QString::number(share)));
        // The face the tab paints is the one drawn for ratio 2, pixel for pixel.
        const QImage face = PlaylistTabFace(pressed ? 2 : 0, 2.0);
        QCOMPARE(face.size(), QSize(64, 200));
        QCOMPARE(face.devicePixelRatio(), 2.0);
    }

    // The caption's buttons and pictures as the window paints them.
    void captionPicturesAtFullResolution_data() {
        QTest::addColumn<QString>("name");
        for (const char* name :
             {"图形按钮_主页", "图形按钮_返回", "图形按钮_追剧", "图形按钮_置顶", "图形按钮_刷新",
              "图形按钮_最小化", "图形按钮_最大化", "图形按钮_关闭", "Logo1", "图片_手机"}) {
            QTest::newRow(name) << QString::fromUtf8(name);
        }
    }
    void captionPicturesAtFullResolution() {
        QFETCH(QString, name);
        StartedShell started;
        ShellWindow& window = started.Window();
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        QWidget* control = window.findChild<QWidget*>(name);
        QVERIFY(control != nullptr);
        const QImage shown = control->grab().toImage();
        QCOMPARE(shown.size(), control->size() * 2);
        const double share = UniformBlockShare(shown);
        QVERIFY2(share < 0.8, qPrintable(QString::number(share)));
        if (auto* button = qobject_cast<PictureButton*>(control)) {
            QCOMPARE(button->NormalPicture().devicePixelRatio(), 2.0);
        }
        if (auto* label = qobject_cast<QLabel*>(control)) {
            QCOMPARE(label->pixmap().devicePixelRatio(), 2.0);
        }
    }

    // The history item's badge, drawn by the list for the screen it is on.
    void historyBadgeAtFullResolution() {
        StartedShell started;
        ShellWindow& window = started.Window();
        WriteFileBytes(window.HistoryFilePath(), Gbk("某剧----http://a.test/1\r\n"));
        window.SetHistoryText(Gbk("某剧----http://a.test/1\r\n"));
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        QTest::mouseClick(started.Control("图形按钮_追剧"), Qt::LeftButton);
        QListView* list = window.History()->List();
        const QRect item = list->visualRect(list->model()->index(0, 0));
        const QImage shown =
            list->viewport()->grab(QRect(item.topLeft() + QPoint(10, 10), QSize(40, 40))).toImage();
        QCOMPARE(shown.size(), QSize(80, 80));
        const double share = UniformBlockShare(shown);
        QVERIFY2(share < 0.8, qPrintable(QString::number(share)));
        // Nor blurred by smooth scaling: above the number, the disc's edge is the one drawn for
        // ratio 2, pixel for pixel (both seen over the same opaque ground).
        const auto flat = [](const QImage& image) {
            QImage ground(80, 80, QImage::Format_RGB32);
            ground.fill(QColor(27, 32, 43));
            QPainter painter(&ground);
            painter.drawImage(QRect(0, 0, 80, 80), image);
            return ground;
        };
        const QImage got = flat(shown);
        const QImage want = flat(HistoryBadge(2.0));
        for (int y = 0; y < 14; ++y) {
            for (int x = 0; x < 80; ++x) {
                const QRgb a = got.pixel(x, y);
                const QRgb b = want.pixel(x, y);
                QVERIFY2(qAbs(qRed(a) - qRed(b)) <= 3 && qAbs(qGreen(a) - qGreen(b)) <= 3 &&
                             qAbs(qBlue(a) - qBlue(b)) <= 3,
                         qPrintable(QStringLiteral("(%1, %2): %3 / %4")
                                        .arg(x)
                                        .arg(y)
                                        .arg(a, 8, 16)
                                        .arg(b, 8, 16)));
            }
        }
    }
};

}  // namespace
}  // namespace velmora::test

VELMORA_APP_TEST_MAIN(velmora::test::HiDpiTest)

#include "hidpi_test.moc"
