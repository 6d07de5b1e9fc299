// Renders the program's icon (toolkit/ProgramIcon) to a PNG of one size, at build time; or,
// with a size WIDTHxHEIGHT, the installer's welcome picture: the icon on a plain ground, as
// a 24-bit BMP (the format the installer takes).
#include <QtCore/QFile>
#include <QtGui/QImage>
#include <QtGui/QLinearGradient>
#include <QtGui/QPainter>

#include <cstdio>
#include <cstdlib>

#include "ProgramIcon.h"

int main(int argc, char** argv) {
    if (argc != 4) {
        std::fprintf(stderr, "usage: render_icon ICON.svg OUT.png SIZE | OUT.bmp WIDTHxHEIGHT\n");
        return 2;
    }
    QFile file(QString::fromLocal8Bit(argv[1]));
    if (!file.open(QIODevice::ReadOnly)) {
        std::fprintf(stderr, "render_icon: cannot read %s\n", argv[1]);
        return 1;
    }
    QString error;
    const QString size = QString::fromLocal8Bit(argv[3]);
    const int width = size.section('x', 0, 0).toInt(), height = size.section('x', 1, 1).toInt();
    const QImage icon =
        toolkit::RenderIcon(file.readAll(), height > 0 ? width * 3 / 4 : size.toInt(), &error);
    if (icon.isNull()) {
        std::fprintf(stderr, "render_icon: %s: %s\n", argv[1], qPrintable(error));
        return 1;
    }
    QImage image = icon;
    if (height > 0) {
        image = QImage(width, height, QImage::Format_RGB32);
        QPainter p(&image);
        QLinearGradient ground(0, 0, 0, height);
        ground.setColorAt(0, QColor(0xff, 0xff, 0xff));
        ground.setColorAt(1, QColor(0xd8, 0xe4, 0xf4));
        p.fillRect(image.rect(), ground);
        p.drawImage((width - icon.width()) / 2, height / 4, icon);
    }
    if (!image.save(QString::fromLocal8Bit(argv[2]), height > 0 ? "BMP" : "PNG")) {
        std::fprintf(stderr, "render_icon: cannot write %s\n", argv[2]);
        return 1;
    }
    return 0;
}
