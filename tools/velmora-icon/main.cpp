// velmora-icon: draws the program's icon, the window's own logo, into an icon theme's folders
// (OUTDIR/NxN/apps/io.velmora.Velmora.png), at build time.
#include <QDir>
#include <QGuiApplication>
#include <QImage>
#include <QString>
#include <cstdio>

#include "app/pictures.h"

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fputs("usage: velmora-icon OUTDIR\n", stderr);
        return 64;
    }
    // Drawing needs no screen.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
    }
    QGuiApplication application(argc, argv);
    const QDir out(QString::fromLocal8Bit(argv[1]));
    for (const int pixels : velmora::kProgramIconSizes) {
        const QString folder = QStringLiteral("%1x%1/apps").arg(pixels);
        const QString file = out.filePath(folder + QStringLiteral("/io.velmora.Velmora.png"));
        if (!out.mkpath(folder) || !velmora::DrawProgramIcon(pixels).save(file, "PNG")) {
            std::fprintf(stderr, "velmora-icon: cannot write %s\n", qPrintable(file));
            return 1;
        }
    }
    return 0;
}
