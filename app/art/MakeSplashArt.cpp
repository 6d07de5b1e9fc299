// Draws the splash picture (800 x 641) and saves it as the JPEG that app/res holds.
// Run by hand when the picture should change:  velta-splash-art app/res/splash.jpg
#include <QApplication>
#include <QFont>
#include <QImage>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QRadialGradient>
#include <cstdio>

#include "Widgets.h"

namespace {

// Works in absolute picture pixels, back to front, so later shapes cover the joints of earlier
// ones. The antialiasing hint, pen, brush and font stay changed on return; a caller must set its
// own before drawing more.
void DrawTransmitter(QPainter& p) {
    p.setRenderHint(QPainter::Antialiasing);
    const QColor line(235, 242, 250);
    const QColor dim(150, 180, 210);

    // Probe sheath, then its tip.
    QLinearGradient steel(0, 0, 34, 0);
    steel.setColorAt(0, QColor(120, 135, 150));
    steel.setColorAt(0.5, QColor(215, 225, 235));
    steel.setColorAt(1, QColor(110, 125, 140));
    // The steel gradient spans x 0 to 34, so the origin moves to the sheath's left edge; drawn
    // untranslated at x 563, the probe would lie past the last stop and come out in one flat
    // colour.
    p.save();
    p.translate(563, 392);
    p.setPen(QPen(line, 2));
    p.setBrush(steel);
    p.drawRect(0, 0, 34, 170);
    p.drawRoundedRect(QRectF(0, 160, 34, 26), 14, 14);
    p.restore();

    // Hex fitting and the head housing.
    p.setPen(QPen(line, 2.5));
    // Probe, fitting and housing share the axis x = 580: 563 + 34/2, 548 + 64/2 and 470 + 220/2.
    // Move them together. The fitting ends at y 394 and so hides the sheath's top edge at 392.
    p.setBrush(QColor(60, 86, 120));
    p.drawRect(548, 362, 64, 32);
    for (int x : {569, 591}) p.drawLine(x, 362, x, 394);

    QLinearGradient body(470, 0, 690, 0);
    body.setColorAt(0, QColor(40, 66, 100));
    body.setColorAt(0.45, QColor(78, 112, 152));
    body.setColorAt(1, QColor(32, 54, 86));
    p.setBrush(body);
    p.drawRoundedRect(QRectF(470, 150, 220, 212), 26, 26);

    // Cable glands on both sides.
    p.setBrush(QColor(50, 74, 104));
    p.drawRoundedRect(QRectF(440, 228, 30, 46), 6, 6);
    p.drawRoundedRect(QRectF(690, 228, 30, 46), 6, 6);
    p.setPen(QPen(dim, 2));
    // The cables meet the glands at mid-height: 228 + 46/2 = 251.
    p.drawLine(400, 251, 440, 251);
    p.drawLine(720, 251, 770, 251);

    // Display window with a reading, a status LED and the terminal screws.
    p.setPen(QPen(line, 2));
    p.setBrush(QColor(12, 28, 36));
    p.drawRoundedRect(QRectF(500, 182, 160, 70), 8, 8);
    QFont digits(QStringLiteral("DejaVu Sans Mono"));
    digits.setPixelSize(42);
    digits.setBold(true);
    p.setFont(digits);
    p.setPen(QColor(90, 240, 170));
    p.drawText(QRectF(500, 182, 160, 70), Qt::AlignCenter, QStringLiteral("23.5"));

    // The gradient's radius is 10 but the lamp's is 8, so the rim stops at four fifths of the way
    // to the dark green.
    QRadialGradient led(520, 292, 10);
    led.setColorAt(0, QColor(200, 255, 200));
    led.setColorAt(1, QColor(30, 170, 80));
    p.setPen(QPen(line, 1.5));
    p.setBrush(led);
    p.drawEllipse(QPointF(520, 292), 8, 8);
    p.setBrush(QColor(190, 200, 210));
    // Screw centres fall at x 570, 598, 626 and 654. The label boxes below start 14 to the left
    // and are 28 wide, so each label centres under its screw; change the spacing in both loops.
    for (int i = 0; i < 4; ++i) {
        const QPointF c(570 + i * 28, 318);
        p.drawEllipse(c, 9, 9);
        p.drawLine(c + QPointF(-5, 0), c + QPointF(5, 0));
    }
    QFont small(QStringLiteral("DejaVu Sans"));
    small.setPixelSize(11);
    p.setFont(small);
    p.setPen(dim);
    int i = 0;
    for (const char* t : {"A", "B", "V+", "V-"})
        p.drawText(QRectF(556 + i++ * 28, 330, 28, 16), Qt::AlignCenter, QString::fromLatin1(t));
}

}  // namespace

int main(int argc, char** argv) {
    // Must precede the QApplication, which picks its platform plugin when constructed; this way no
    // display is needed.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    toolkit::InstallFonts();
    const QString out = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QStringLiteral("splash.jpg");

    // A new QImage holds uninitialised pixels; the background fill below has to cover the whole of
    // it before anything is blended on top.
    QImage img(800, 641, QImage::Format_RGB32);
    QPainter p(&img);
    QLinearGradient bg(0, 0, 800, 641);
    bg.setColorAt(0, QColor(10, 30, 62));
    bg.setColorAt(0.6, QColor(18, 70, 110));
    bg.setColorAt(1, QColor(20, 110, 130));
    p.fillRect(img.rect(), bg);

    // A faint measurement grid behind the device.
    p.setPen(QPen(QColor(255, 255, 255, 18), 1));
    // Drawn before DrawTransmitter turns antialiasing on. The last horizontal line is at y 640,
    // the bottom row of the picture.
    for (int x = 0; x < 800; x += 40) p.drawLine(x, 0, x, 641);
    for (int y = 0; y < 641; y += 40) p.drawLine(0, y, 800, y);

    DrawTransmitter(p);

    QFont title(QStringLiteral("DejaVu Sans"));
    title.setPixelSize(104);
    title.setBold(true);
    title.setLetterSpacing(QFont::AbsoluteSpacing, 6);
    p.setFont(title);
    // The shadow goes first, 3 pixels right and down, so that the light letters cover all but its
    // edge.
    p.setPen(QColor(0, 0, 0, 90));
    p.drawText(QPointF(63, 243), QStringLiteral("VELTA"));
    p.setPen(QColor(245, 250, 255));
    p.drawText(QPointF(60, 240), QStringLiteral("VELTA"));

    p.setPen(QPen(QColor(90, 200, 230), 4));
    p.drawLine(64, 268, 400, 268);

    QFont sub = toolkit::MakeFont(QStringLiteral("宋体"), 1);
    sub.setPixelSize(34);
    p.setFont(sub);
    p.setPen(QColor(225, 236, 248));
    p.drawText(QPointF(64, 322), QStringLiteral("温度变送模块调试软件"));

    QFont latin(QStringLiteral("DejaVu Sans"));
    latin.setPixelSize(20);
    p.setFont(latin);
    p.setPen(QColor(160, 200, 230));
    p.drawText(QPointF(64, 362), QStringLiteral("Temperature transmitter console"));
    p.drawText(QPointF(64, 390), QStringLiteral("Modbus RTU  \u00b7  RS-485"));

    // The painter keeps its own copy of a font, so the new size takes effect only through another
    // setFont.
    latin.setPixelSize(16);
    p.setFont(latin);
    p.setPen(QColor(140, 175, 205));
    p.drawText(QPointF(64, 600), QStringLiteral("HALVERN  V1.0"));
    p.end();

    // Any name that does not end in .png gets JPEG data. The 88 is JPEG quality; PNG stays
    // lossless.
    if (!img.save(out, out.endsWith(QStringLiteral(".png")) ? "PNG" : "JPEG", 88)) {
        std::fprintf(stderr, "cannot write %s\n", qPrintable(out));
        return 1;
    }
    return 0;
}
