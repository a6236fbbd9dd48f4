// A minimal Qt WebEngine program: one window at 50,50 of 640 x 480 showing one local page.
#include <QApplication>
#include <QUrl>
#include <QWebEngineView>

int main(int argc, char** argv) {
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    QApplication app(argc, argv);
    if (argc < 2) {
        return 2;
    }
    QWebEngineView view;
    view.setWindowTitle(QStringLiteral("minimal"));
    view.move(50, 50);
    view.resize(640, 480);
    view.load(QUrl::fromLocalFile(QString::fromLocal8Bit(argv[1])));
    view.show();
    return app.exec();
}
