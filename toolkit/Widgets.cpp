#include "Widgets.h"

#include <QCloseEvent>
#include <QEvent>
#include <QFontDatabase>
#include <QMouseEvent>
#include <QPainter>
#include <algorithm>
#include <cmath>

#include "Language.h"

namespace toolkit {

int Twips(int twips) {
    return static_cast<int>(std::lround(twips / 15.0));
}

QRect TwipsRect(int left, int top, int width, int height) {
    return QRect(Twips(left), Twips(top), Twips(width), Twips(height));
}

QString EnglishFamily() {
    // Qt names Windows' UI face "MS Shell Dlg", which only GDI resolves, and which Wine may
    // resolve to a Chinese face. Windows' real UI faces come first (Segoe UI, before it Tahoma and
    // Microsoft Sans Serif), then the sans faces Wine takes from the system.
    const QString general = QFontDatabase::systemFont(QFontDatabase::GeneralFont).family();
    if (general.startsWith(QStringLiteral("MS Shell Dlg"))) {
        for (const char* face :
             {"Segoe UI", "Tahoma", "Microsoft Sans Serif", "Liberation Sans", "DejaVu Sans"}) {
            if (QFontDatabase::hasFamily(QString::fromLatin1(face)))
                return QString::fromLatin1(face);
        }
    }
    return general;
}

QFont MakeFont(const QString& family, double pointSize, bool bold) {
    // The Song face is the Chinese window's; English reads best in the platform's own face.
    QFont font = family == QStringLiteral("宋体") && UiLanguage() == Language::English
                     ? QFont(EnglishFamily())
                     : QFont(family);
    font.setPointSizeF(pointSize);
    font.setBold(bold);
    return font;
}

void InstallFonts() {
    // "宋体" is SimSun on Windows (Chinese editions name it so, others by its English name);
    // elsewhere the Song-style CJK fonts Debian ships, then a sans fallback, so captions keep
    // their look and never show empty boxes.
    const QStringList songStyle = {
        QStringLiteral("AR PL UMing CN"),     QStringLiteral("AR PL SungtiL GB"),
        QStringLiteral("Noto Serif CJK SC"),  QStringLiteral("Source Han Serif SC"),
        QStringLiteral("WenQuanYi Zen Hei"),  QStringLiteral("Noto Sans CJK SC"),
        QStringLiteral("Droid Sans Fallback")};
    const QStringList simSun = {QStringLiteral("SimSun"), QStringLiteral("NSimSun")};
    QFont::insertSubstitutions(QStringLiteral("宋体"), simSun + songStyle);
    QFont::insertSubstitutions(QStringLiteral("SimSun"), simSun.mid(1) + songStyle);
}

QColor ColorFromValue(std::uint32_t value) {
    return QColor(value & 0xFF, (value >> 8) & 0xFF, (value >> 16) & 0xFF);
}

std::uint32_t ValueFromColor(const QColor& color) {
    return static_cast<std::uint32_t>(color.red()) |
           (static_cast<std::uint32_t>(color.green()) << 8) |
           (static_cast<std::uint32_t>(color.blue()) << 16);
}

Label::Label(QWidget* parent) : QLabel(parent) {
    setMouseTracking(true);
}

void Label::mouseMoveEvent(QMouseEvent* event) {
    emit MouseMove();
    QLabel::mouseMoveEvent(event);
}

void Label::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint())) {
        emit Click();
    }
    QLabel::mouseReleaseEvent(event);
}

Shape::Shape(QWidget* parent) : QWidget(parent) {}

void Shape::SetFillColor(const QColor& color) {
    fill_ = color;
    update();
}

void Shape::SetBorderColor(const QColor& color) {
    border_ = color;
    update();
}

void Shape::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(border_, 1));
    p.setBrush(fill_);
    const int side = std::min(width(), height()) - 1;
    p.drawEllipse(QRect((width() - side) / 2, (height() - side) / 2, side, side));
}

Form::Form(QWidget* parent, Qt::WindowFlags flags) : QWidget(parent, flags) {
    setMouseTracking(true);
}

void Form::Show() {
    if (!loaded_) {
        loaded_ = true;
        Form_Load();
    }
    show();
}

bool Form::event(QEvent* e) {
    if (e->type() == QEvent::WindowActivate)
        Form_Activate();
    return QWidget::event(e);
}

void Form::mouseReleaseEvent(QMouseEvent* event) {
    // Only clicks on the window's own surface reach here; child widgets take their own.
    if (event->button() == Qt::LeftButton)
        Form_Click();
    QWidget::mouseReleaseEvent(event);
}

void Form::mouseMoveEvent(QMouseEvent* event) {
    emit MouseMove();
    QWidget::mouseMoveEvent(event);
}

void Form::closeEvent(QCloseEvent* event) {
    if (!unloaded_) {
        unloaded_ = true;
        Form_Unload();
    }
    QWidget::closeEvent(event);
}

}  // namespace toolkit
