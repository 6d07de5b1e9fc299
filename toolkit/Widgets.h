#pragma once
// The few widget behaviours Qt does not give as the console needs them, and the twips helpers.

#include <QColor>
#include <QFont>
#include <QLabel>
#include <QRect>
#include <QWidget>
#include <cstdint>

namespace toolkit {

// 15 twips are one pixel at 96 dpi.
int Twips(int twips);
QRect TwipsRect(int left, int top, int width, int height);

// A font by point size; "宋体" is mapped to installed Song-style CJK fonts by InstallFonts().
QFont MakeFont(const QString& family, double pointSize, bool bold = false);
// The platform's UI face, which the English window uses where the Chinese one has "宋体".
QString EnglishFamily();
// Registers the substitutions for "宋体" (call once after QApplication exists).
void InstallFonts();

// A colour value whose lowest byte is red, the next green, the next blue.
QColor ColorFromValue(std::uint32_t value);
std::uint32_t ValueFromColor(const QColor& color);

// A label that reports pointer movement over it and clicks.
class Label : public QLabel {
    Q_OBJECT
public:
    explicit Label(QWidget* parent = nullptr);
signals:
    void MouseMove();
    void Click();

protected:
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
};

// A filled oval indicator; a new fill colour is shown at once.
class Shape : public QWidget {
    Q_OBJECT
public:
    explicit Shape(QWidget* parent = nullptr);
    QColor FillColor() const { return fill_; }
    void SetFillColor(const QColor& color);
    QColor BorderColor() const { return border_; }
    void SetBorderColor(const QColor& color);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QColor fill_;
    QColor border_;
};

// A window with the load, activate, click and unload events. Show() loads it first (once)
// and returns without waiting; Unload runs once when it closes.
class Form : public QWidget {
    Q_OBJECT
public:
    explicit Form(QWidget* parent = nullptr, Qt::WindowFlags flags = {});
    void Show();
    bool Loaded() const { return loaded_; }

    virtual void Form_Load() {}
    virtual void Form_Activate() {}
    virtual void Form_Click() {}
    virtual void Form_Unload() {}

signals:
    void MouseMove();  // pointer movement over the window's own surface

protected:
    bool event(QEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

private:
    bool loaded_ = false;
    bool unloaded_ = false;
};

}  // namespace toolkit
