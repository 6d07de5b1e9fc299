#include "frmSplash.h"
#include "Language.h"
#include "TextFit.h"

#include <QEvent>
#include <QGuiApplication>
#include <QMouseEvent>
#include <QPainter>
#include <QScreen>

#include "Main.h"
#include "ModOpenFile.h"
#include "frmMain.h"

using toolkit::Twips;
using toolkit::TwipsRect;

// The resources of a static library are linked only when something refers to them.
// (At file scope: the macro declares the resource's init function where it stands.)
static void InitResources() {
    Q_INIT_RESOURCE(splash);
}

namespace {
constexpr int kShowMainTick = 15;
constexpr int kCloseTick = 20;
// Show mode "in its recent size and place, not activated".
constexpr int kShowNoActivate = 4;

void SetTextColor(QLabel* label, const QColor& color) {
    QPalette pal = label->palette();
    pal.setColor(QPalette::WindowText, color);
    label->setPalette(pal);
}
}  // namespace

frmSplash::frmSplash(QWidget* parent, std::shared_ptr<serial::PCommApi> ports)
    : toolkit::Form(parent, Qt::Tool | Qt::FramelessWindowHint), ports_(std::move(ports)) {
    InitResources();
    // A tool window has no taskbar entry, but Qt would not count it as a window that keeps the
    // program running; the program must end when the splash is its last window.
    setAttribute(Qt::WA_QuitOnClose, true);
    setFixedSize(Twips(12015), Twips(10680));
    setFont(toolkit::MakeFont(QStringLiteral("宋体"), 9));
    picture_.load(QStringLiteral(":/app/splash.jpg"));

    Timer1 = new toolkit::Timer(this);
    Timer1->setInterval(100);
    connect(Timer1, &toolkit::Timer::Tick, this, &frmSplash::Timer1_Timer);

    Frame1 = new QGroupBox(tr("版权信息"), this);
    Frame1->setGeometry(TwipsRect(0, 9630, 12030, 1005));
    Frame1->setMouseTracking(true);
    // Clicks on the strip are not clicks on the picture.
    Frame1->setAttribute(Qt::WA_NoMousePropagation);
    Frame1->installEventFilter(this);

    Label1 = new QLabel(Frame1);
    Label1->setGeometry(TwipsRect(135, 270, 7260, 285));
    Label1->setFont(toolkit::MakeFont(QStringLiteral("宋体"), 9));

    labURL = new toolkit::Label(Frame1);
    labURL->setGeometry(TwipsRect(5190, 540, 2160, 180));
    labURL->setFont(toolkit::MakeFont(QStringLiteral("宋体"), 9));
    labURL->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    labURL->setCursor(Qt::ArrowCursor);
    labURL->setText(QStringLiteral(VELTA_MAKER_URL));
    labURL->adjustSize();
    connect(labURL, &toolkit::Label::MouseMove, this, &frmSplash::labURL_MouseMove);
    connect(labURL, &toolkit::Label::Click, this, &frmSplash::labURL_Click);

    if (const QScreen* screen = QGuiApplication::primaryScreen()) {
        QRect r = rect();
        r.moveCenter(screen->availableGeometry().center());
        move(r.topLeft());
    }
}

frmMain* frmSplash::MainWindow() const {
    return qobject_cast<frmMain*>(main_.data());
}

void frmSplash::Form_Load() {
    Label1->setText(tr("VELTA 温度变送模块调试软件 HALVERN") + QStringLiteral(" ") +
                    QStringLiteral("V1.0"));
    if (toolkit::UiLanguage() == toolkit::Language::English)
        toolkit::FitTexts(this);
}

void frmSplash::Form_Activate() {
    // Closing a message box of the main window's load gives the focus back to the splash.
    // That is not the user coming back to it, and must not stop the count before the main
    // window has been active once; otherwise the splash would stay up.
    if (handedOver_ && !mainHadFocus_)
        return;
    Timer1->setEnabled(Module1::SplashActive);
}

void frmSplash::Form_Click() {
    // A click during the count hands over at once, so that the program never ends without
    // having shown its main window.
    Timer1->setEnabled(false);
    ShowMainWindow();
    close();
}

void frmSplash::Form_Unload() {
    // Closed from a tick that is still inside the main window's load: free the window only
    // after that tick has returned.
    if (tickDepth_ > 0 && testAttribute(Qt::WA_DeleteOnClose)) {
        setAttribute(Qt::WA_DeleteOnClose, false);
        deleteAfterTick_ = true;
    }
}

void frmSplash::Timer1_Timer() {
    ++tickDepth_;
    SplashTicks += 1;
    if (SplashTicks == kShowMainTick)
        ShowMainWindow();
    if (SplashTicks == kCloseTick) {
        Timer1->setEnabled(false);
        SplashTicks = 0;
        close();
    }
    if (--tickDepth_ == 0 && deleteAfterTick_)
        deleteLater();
}

void frmSplash::ShowMainWindow() {
    if (handedOver_)
        return;
    handedOver_ = true;
    Module1::SplashActive = false;
    auto* w = new frmMain(nullptr, ports_);
    w->setAttribute(Qt::WA_DeleteOnClose);
    w->installEventFilter(this);
    main_ = w;
    w->Show();
}

void frmSplash::Frame1_MouseMove() {
    SetTextColor(labURL, QColor(0, 0, 0));
}

void frmSplash::labURL_MouseMove() {
    SetTextColor(labURL, QColor(0, 0, 255));
}

void frmSplash::labURL_Click() {
    ModOpenFile::ShellOpen(labURL->text(), QString(), kShowNoActivate);
}

void frmSplash::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.drawPixmap(0, 0, picture_);
}

bool frmSplash::eventFilter(QObject* watched, QEvent* event) {
    if (watched == Frame1 && event->type() == QEvent::MouseMove) {
        // Movement over the labels belongs to them, not to the frame.
        const auto* me = static_cast<QMouseEvent*>(event);
        if (!Frame1->childAt(me->position().toPoint()))
            Frame1_MouseMove();
    } else if (watched == main_ && event->type() == QEvent::WindowActivate) {
        mainHadFocus_ = true;
    }
    return toolkit::Form::eventFilter(watched, event);
}
