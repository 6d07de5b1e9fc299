// Renders the program's icon (toolkit/ProgramIcon) to a PNG of one size, at build time.
#include <QtCore/QFile>
#include <QtGui/QImage>

#include <cstdio>
#include <cstdlib>

#include "ProgramIcon.h"

int main(int argc, char** argv) {
    if (argc != 4) {
        std::fprintf(stderr, "usage: render_icon ICON.svg OUT.png SIZE\n");
        return 2;
    }
    QFile file(QString::fromLocal8Bit(argv[1]));
    if (!file.open(QIODevice::ReadOnly)) {
        std::fprintf(stderr, "render_icon: cannot read %s\n", argv[1]);
        return 1;
    }
    QString error;
    const QImage image = toolkit::RenderIcon(file.readAll(), std::atoi(argv[3]), &error);
    if (image.isNull()) {
        std::fprintf(stderr, "render_icon: %s: %s\n", argv[1], qPrintable(error));
        return 1;
    }
    if (!image.save(QString::fromLocal8Bit(argv[2]), "PNG")) {
        std::fprintf(stderr, "render_icon: cannot write %s\n", argv[2]);
        return 1;
    }
    return 0;
}
