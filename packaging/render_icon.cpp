// Renders the hand-written application icon to a PNG of one size, at build time.
// It reads only the few SVG shapes the icon is drawn with and refuses anything else,
// so a new shape in the SVG cannot go missing from the PNGs unnoticed; this keeps the
// build free of a full SVG renderer.
#include <QtCore/QFile>
#include <QtCore/QStringList>
#include <QtCore/QXmlStreamReader>
#include <QtGui/QColor>
#include <QtGui/QImage>
#include <QtGui/QPainter>
#include <QtGui/QPolygonF>

#include <cstdio>
#include <cstdlib>
#include <optional>
#include <set>

namespace {

[[noreturn]] void Fail(const QString& message) {
    std::fprintf(stderr, "render_icon: %s\n", qPrintable(message));
    std::exit(1);
}

double Number(const QXmlStreamAttributes& attrs, const char* name,
              std::optional<double> fallback = {}) {
    if (!attrs.hasAttribute(QLatin1String(name))) {
        if (fallback)
            return *fallback;
        Fail(QStringLiteral("missing attribute %1").arg(QLatin1String(name)));
    }
    bool ok = false;
    const double v = attrs.value(QLatin1String(name)).toDouble(&ok);
    if (!ok)
        Fail(QStringLiteral("attribute %1 is not a plain number").arg(QLatin1String(name)));
    return v;
}

QColor Fill(const QXmlStreamAttributes& attrs) {
    const QColor c = QColor::fromString(attrs.value(QLatin1String("fill")));
    if (!c.isValid())
        Fail(QStringLiteral("fill must be a #rrggbb colour"));
    return c;
}

void CheckAttributes(const QXmlStreamReader& xml, const std::set<QString>& allowed) {
    for (const auto& a : xml.attributes()) {
        if (!allowed.count(a.qualifiedName().toString()))
            Fail(QStringLiteral("line %1: unsupported attribute %2 on <%3>")
                     .arg(xml.lineNumber())
                     .arg(a.qualifiedName())
                     .arg(xml.name()));
    }
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 4) {
        std::fprintf(stderr, "usage: render_icon ICON.svg OUT.png SIZE\n");
        return 2;
    }
    const int size = std::atoi(argv[3]);
    if (size < 1 || size > 1024)
        Fail(QStringLiteral("bad size %1").arg(QLatin1String(argv[3])));

    QFile file(QString::fromLocal8Bit(argv[1]));
    if (!file.open(QIODevice::ReadOnly))
        Fail(QStringLiteral("cannot read %1").arg(file.fileName()));

    QImage image(size, size, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);

    QXmlStreamReader xml(&file);
    int depth = 0;
    bool sawRoot = false;
    while (!xml.atEnd()) {
        if (xml.readNext() != QXmlStreamReader::StartElement) {
            if (xml.isEndElement())
                --depth;
            continue;
        }
        ++depth;
        const QString name = xml.name().toString();
        const auto attrs = xml.attributes();
        if (depth == 1) {
            if (name != QLatin1String("svg"))
                Fail(QStringLiteral("root element must be <svg>"));
            CheckAttributes(xml, {"xmlns", "width", "height", "viewBox"});
            const QStringList box =
                attrs.value(QLatin1String("viewBox")).toString().split(QLatin1Char(' '));
            if (box.size() != 4 || box[0] != QLatin1String("0") || box[1] != QLatin1String("0") ||
                box[2] != box[3])
                Fail(QStringLiteral("viewBox must be a square from 0 0"));
            p.scale(size / box[2].toDouble(), size / box[3].toDouble());
            sawRoot = true;
        } else if (depth > 2) {
            Fail(QStringLiteral("line %1: groups are not supported").arg(xml.lineNumber()));
        } else if (name == QLatin1String("title") || name == QLatin1String("desc")) {
            xml.skipCurrentElement();
            --depth;
        } else if (name == QLatin1String("rect")) {
            CheckAttributes(xml, {"x", "y", "width", "height", "rx", "ry", "fill"});
            const double rx = Number(attrs, "rx", 0.0);
            p.setBrush(Fill(attrs));
            p.drawRoundedRect(QRectF(Number(attrs, "x"), Number(attrs, "y"), Number(attrs, "width"),
                                     Number(attrs, "height")),
                              rx, Number(attrs, "ry", rx));
        } else if (name == QLatin1String("circle")) {
            CheckAttributes(xml, {"cx", "cy", "r", "fill"});
            p.setBrush(Fill(attrs));
            const double r = Number(attrs, "r");
            p.drawEllipse(QPointF(Number(attrs, "cx"), Number(attrs, "cy")), r, r);
        } else if (name == QLatin1String("polygon")) {
            CheckAttributes(xml, {"points", "fill"});
            QPolygonF polygon;
            for (const auto& pair : attrs.value(QLatin1String("points"))
                                        .toString()
                                        .split(QLatin1Char(' '), Qt::SkipEmptyParts)) {
                const QStringList xy = pair.split(QLatin1Char(','));
                bool okX = false, okY = false;
                if (xy.size() == 2)
                    polygon << QPointF(xy[0].toDouble(&okX), xy[1].toDouble(&okY));
                if (!okX || !okY)
                    Fail(QStringLiteral("polygon points must be x,y pairs"));
            }
            p.setBrush(Fill(attrs));
            p.drawPolygon(polygon);
        } else {
            Fail(QStringLiteral("line %1: unsupported element <%2>")
                     .arg(xml.lineNumber())
                     .arg(name));
        }
    }
    if (xml.hasError())
        Fail(QStringLiteral("%1 line %2: %3")
                 .arg(file.fileName())
                 .arg(xml.lineNumber())
                 .arg(xml.errorString()));
    if (!sawRoot)
        Fail(QStringLiteral("no <svg> element"));
    p.end();

    if (!image.save(QString::fromLocal8Bit(argv[2]), "PNG"))
        Fail(QStringLiteral("cannot write %1").arg(QLatin1String(argv[2])));
    return 0;
}
