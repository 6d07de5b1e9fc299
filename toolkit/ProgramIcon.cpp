/*
 * Draws a small subset of SVG into square images and gathers several sizes into an icon.
 * RenderIcon pulls the XML token by token and paints each shape as its start tag arrives, so later
 * shapes cover earlier ones. The helpers convert and check attributes and throw a Fault for what
 * they refuse; RenderIcon catches it, drops the half-painted image and returns a null one.
 * ProgramIcon feeds it the built-in drawing and leaves out a size that fails.
 */
#include "ProgramIcon.h"

#include <QColor>
#include <QFile>
#include <QPainter>
#include <QPixmap>
#include <QPolygonF>
#include <QStringList>
#include <QXmlStreamReader>
#include <optional>
#include <set>

// Resources of a static library are registered by name, outside any namespace.
static void InitIconResource() {
    Q_INIT_RESOURCE(icon);
}

namespace toolkit {

namespace {

// The first fault ends the drawing.
struct Fault {
    QString text;
};

// The fallback covers only an absent attribute; one that is present but malformed still throws.
// The whole value must parse, so "12" passes while "12px" and "50%" are refused.
double Number(const QXmlStreamAttributes& attrs, const char* name,
              std::optional<double> fallback = {}) {
    if (!attrs.hasAttribute(QLatin1String(name))) {
        if (fallback)
            return *fallback;
        throw Fault{QStringLiteral("missing attribute %1").arg(QLatin1String(name))};
    }
    bool ok = false;
    const double v = attrs.value(QLatin1String(name)).toDouble(&ok);
    if (!ok)
        throw Fault{QStringLiteral("attribute %1 is not a plain number").arg(QLatin1String(name))};
    return v;
}

// A shape without a fill gives an invalid colour and is refused here, although SVG itself would
// paint it black.
QColor Fill(const QXmlStreamAttributes& attrs) {
    const QColor c = QColor::fromString(attrs.value(QLatin1String("fill")));
    if (!c.isValid())
        throw Fault{QStringLiteral("fill must be a #rrggbb colour")};
    return c;
}

// The drawing code reads just the attributes it knows, so without this check a stroke or a
// transform would be dropped in silence.
void CheckAttributes(const QXmlStreamReader& xml, const std::set<QString>& allowed) {
    for (const auto& a : xml.attributes()) {
        if (!allowed.count(a.qualifiedName().toString()))
            throw Fault{QStringLiteral("line %1: unsupported attribute %2 on <%3>")
                            .arg(xml.lineNumber())
                            .arg(a.qualifiedName())
                            .arg(xml.name())};
    }
}

}  // namespace

QImage RenderIcon(const QByteArray& svg, int size, QString* error) {
    try {
        if (size < 1 || size > 1024)
            throw Fault{QStringLiteral("bad size %1").arg(size)};
        QImage image(size, size, QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::transparent);
        QPainter p(&image);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);

        QXmlStreamReader xml(svg);
        // Counts the open elements: the root is 1, its shapes are 2, and an element nested in a
        // shape would be 3 and is refused.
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
                    throw Fault{QStringLiteral("root element must be <svg>")};
                CheckAttributes(xml, {"xmlns", "width", "height", "viewBox"});
                const QStringList box =
                    attrs.value(QLatin1String("viewBox")).toString().split(QLatin1Char(' '));
                // A doubled space gives an extra part and a missing viewBox just one, so both fail
                // the count. The sides are compared as text: "64" and "64.0" do not match.
                if (box.size() != 4 || box[0] != QLatin1String("0") ||
                    box[1] != QLatin1String("0") || box[2] != box[3])
                    throw Fault{QStringLiteral("viewBox must be a square from 0 0")};
                // Shapes are then painted in drawing units: a viewBox of 0 0 64 64 at size 32
                // scales them by 0.5.
                p.scale(size / box[2].toDouble(), size / box[3].toDouble());
                sawRoot = true;
            } else if (depth > 2) {
                throw Fault{
                    QStringLiteral("line %1: groups are not supported").arg(xml.lineNumber())};
            } else if (name == QLatin1String("title") || name == QLatin1String("desc")) {
                xml.skipCurrentElement();
                // The skip stops on the element's own end tag and the next readNext moves past it,
                // so the loop never counts that end itself.
                --depth;
            } else if (name == QLatin1String("rect")) {
                CheckAttributes(xml, {"x", "y", "width", "height", "rx", "ry", "fill"});
                // ry falls back to rx, so rx="8" alone rounds the corners by 8 both ways.
                const double rx = Number(attrs, "rx", 0.0);
                p.setBrush(Fill(attrs));
                p.drawRoundedRect(QRectF(Number(attrs, "x"), Number(attrs, "y"),
                                         Number(attrs, "width"), Number(attrs, "height")),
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
                    // A part that is not two values leaves both flags false and meets the same
                    // fault as a bad number; "0,0 10,0 10,10" gives three points.
                    if (xy.size() == 2)
                        polygon << QPointF(xy[0].toDouble(&okX), xy[1].toDouble(&okY));
                    if (!okX || !okY)
                        throw Fault{QStringLiteral("polygon points must be x,y pairs")};
                }
                p.setBrush(Fill(attrs));
                p.drawPolygon(polygon);
            } else {
                throw Fault{QStringLiteral("line %1: unsupported element <%2>")
                                .arg(xml.lineNumber())
                                .arg(name)};
            }
        }
        if (xml.hasError())
            throw Fault{QStringLiteral("line %1: %2").arg(xml.lineNumber()).arg(xml.errorString())};
        if (!sawRoot)
            throw Fault{QStringLiteral("no <svg> element")};
        p.end();
        return image;
    } catch (const Fault& f) {
        // On success *error keeps what it held, so a caller tests the image for null, not the
        // text.
        if (error)
            *error = f.text;
        return QImage();
    }
}

QIcon ProgramIcon() {
    // Has to come before the open below, which finds the drawing only once its resource is
    // registered.
    InitIconResource();
    QFile file(QStringLiteral(":/toolkit/velta-console.svg"));
    QIcon icon;
    if (!file.open(QIODevice::ReadOnly))
        return icon;
    const QByteArray svg = file.readAll();
    for (int size : {16, 24, 32, 48}) {
        const QImage image = RenderIcon(svg, size, nullptr);
        if (!image.isNull())
            icon.addPixmap(QPixmap::fromImage(image));
    }
    return icon;
}

}  // namespace toolkit
