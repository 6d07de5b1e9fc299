/*
 * Builds the trend window and carries readings from the feed to the screen and the log. A sample
 * from TrendFeed enters OnSample, which adds it to series_, appends it to the CSV file while log_
 * is open, sets the large figure and ends in Refresh. Refresh also runs on the scroll timer's
 * ticks, so the time axis moves on when no reading comes. Button states are not stored but read
 * from feed_ and log_, so SetButtons has to follow a change of either.
 */
#include "frmTrend.h"
#include "Language.h"
#include "TextFit.h"

#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QFontMetrics>
#include <QPainter>
#include <QTime>
#include <array>

#include "FileDialog.h"
#include "MessageBox.h"
#include "NumberText.h"
#include "Parameters.h"
#include "Timer.h"
#include "Widgets.h"

namespace {

struct Span {
    const char* caption;
    std::int64_t ms;
};
constexpr std::int64_t kMinute = 60 * 1000;
// The order is that of the entries in cboSpan, whose index is used directly as the index here;
// kDefaultSpan (2) therefore means 10 minutes, 600000 ms. Captions stay untranslated here and go
// through tr() when the box is filled.
const std::array<Span, 9> kSpans = {{{QT_TRANSLATE_NOOP("frmTrend", "1分钟"), kMinute},
                                     {QT_TRANSLATE_NOOP("frmTrend", "5分钟"), 5 * kMinute},
                                     {QT_TRANSLATE_NOOP("frmTrend", "10分钟"), 10 * kMinute},
                                     {QT_TRANSLATE_NOOP("frmTrend", "30分钟"), 30 * kMinute},
                                     {QT_TRANSLATE_NOOP("frmTrend", "1小时"), 60 * kMinute},
                                     {QT_TRANSLATE_NOOP("frmTrend", "2小时"), 120 * kMinute},
                                     {QT_TRANSLATE_NOOP("frmTrend", "6小时"), 360 * kMinute},
                                     {QT_TRANSLATE_NOOP("frmTrend", "12小时"), 720 * kMinute},
                                     {QT_TRANSLATE_NOOP("frmTrend", "24小时"), 1440 * kMinute}}};

// How often the curve scrolls on when no reading comes.
constexpr int kScrollMs = 1000;

QString Tenths(std::int16_t v) {
    return QString::fromStdString(Parameters::TenthsText(v));
}

// Ok gives an empty text, which Refresh leaves out of the status line, so the first good reading
// removes the last problem from view.
QString ProblemText(TrendSample::Status status) {
    using S = TrendSample::Status;
    switch (status) {
        case S::Ok:
            return {};
        case S::SensorError:
            return frmTrend::tr("传感器错误");
        case S::NoAnswer:
            return frmTrend::tr("模块无应答");
        case S::NotOpen:
            return frmTrend::tr("串口未打开");
        case S::BadStation:
            return frmTrend::tr("站地址无效");
        case S::WriteFailed:
            return frmTrend::tr("发送失败");
    }
    // Reached only by a value outside the enumerators above. Without a default label, a compiler
    // that checks enum switches can point out a status added later.
    return {};
}

// Takes its measures in twips and returns the widget with its own type, so creating, placing and
// assigning fit in one expression.
template <class W>
W* Place(W* w, int l, int t, int width, int height) {
    w->setGeometry(toolkit::TwipsRect(l, t, width, height));
    return w;
}

}  // namespace

// The order matters: starting values are set before the signals are connected, so no handler runs
// while feed_ or picTrend is still unset, and SetButtons and Refresh come last because they use
// both.
frmTrend::frmTrend(RequestCycle* cycle, Host host, QWidget* parent)
    : QWidget(parent, Qt::Window), host_(std::move(host)) {
    setWindowTitle(tr("温度曲线"));
    setFont(toolkit::MakeFont(QStringLiteral("宋体"), 10.5));
    setFixedSize(toolkit::Twips(9900), toolkit::Twips(7080));

    lblInterval = Place(new QLabel(tr("间隔(秒)"), this), 120, 165, 960, 300);
    txtInterval = Place(new QSpinBox(this), 1080, 120, 855, 375);
    txtInterval->setRange(TrendFeed::kMinIntervalMs / 1000, TrendFeed::kMaxIntervalMs / 1000);
    txtInterval->setValue(TrendFeed::kDefaultIntervalMs / 1000);
    txtInterval->setToolTip(tr("读取温度的间隔，1 秒到 1 小时"));
    cmdStart = Place(new QPushButton(tr("开始"), this), 2040, 120, 855, 375);
    cmdStop = Place(new QPushButton(tr("停止"), this), 3000, 120, 855, 375);
    lblSpan = Place(new QLabel(tr("时间范围"), this), 4080, 165, 960, 300);
    cboSpan = Place(new QComboBox(this), 5040, 120, 1215, 375);
    for (const Span& s : kSpans) cboSpan->addItem(tr(s.caption));
    cboSpan->setCurrentIndex(kDefaultSpan);
    cmdLog = Place(new QPushButton(tr("记录"), this), 6480, 120, 1215, 375);
    cmdLog->setToolTip(tr("把每个读数写入 CSV 文件"));
    cmdSavePicture = Place(new QPushButton(tr("保存图片"), this), 7800, 120, 1215, 375);

    chkFixed = Place(new QCheckBox(tr("固定范围(℃)"), this), 120, 600, 1695, 375);
    txtYMin = Place(new QLineEdit(QStringLiteral("0"), this), 1860, 600, 855, 375);
    lblTo = Place(new QLabel(QStringLiteral("~"), this), 2760, 600, 240, 375);
    lblTo->setAlignment(Qt::AlignCenter);
    txtYMax = Place(new QLineEdit(QStringLiteral("50"), this), 3000, 600, 855, 375);
    for (QLineEdit* e : {txtYMin, txtYMax}) e->setAlignment(Qt::AlignCenter);

    lblCurrent = Place(new QLabel(QStringLiteral("--"), this), 6480, 540, 2535, 855);
    lblCurrent->setFont(toolkit::MakeFont(QStringLiteral("宋体"), 26, true));
    lblCurrent->setAlignment(Qt::AlignCenter);
    lblCurrent->setStyleSheet(QStringLiteral("color: rgb(0, 0, 255);"));
    lblStats = Place(new QLabel(this), 120, 1080, 6240, 300);
    lblStatus = Place(new QLabel(this), 120, 1440, 9660, 300);

    picTrend = Place(new TrendPlot(series_, this), 120, 1800, 9660, 5160);

    feed_ = new TrendFeed(cycle, host_.station, host_.reopen, this);
    // Passed by hand, since valueChanged is not connected yet. The box counts seconds and the feed
    // milliseconds: 5 becomes 5000.
    feed_->SetInterval(txtInterval->value() * 1000);
    scroll_ = new toolkit::Timer(this);
    scroll_->setInterval(kScrollMs);
    scroll_->setEnabled(true);

    connect(feed_, &TrendFeed::sample, this, &frmTrend::OnSample);
    connect(feed_, &TrendFeed::reopening, this, [this](int ms) {
        // Two significant digits without trailing zeros: 1500 ms reads 1.5 and 2000 ms reads 2.
        portNote_ = tr("串口已断开，%1 秒后重新打开").arg(QString::number(ms / 1000.0, 'g', 2));
        Refresh();
    });
    connect(feed_, &TrendFeed::reopened, this, [this] {
        // This note stays in the status line until the port is next reopened or cmdStart_Click
        // clears it.
        portNote_ = tr("串口已重新打开 (%1)")
                        .arg(QTime::currentTime().toString(QStringLiteral("HH:mm:ss")));
        Refresh();
    });
    connect(scroll_, &toolkit::Timer::Tick, this, &frmTrend::Refresh);
    connect(cmdStart, &QPushButton::clicked, this, &frmTrend::cmdStart_Click);
    connect(cmdStop, &QPushButton::clicked, this, &frmTrend::cmdStop_Click);
    connect(cmdLog, &QPushButton::clicked, this, &frmTrend::cmdLog_Click);
    connect(cmdSavePicture, &QPushButton::clicked, this, &frmTrend::cmdSavePicture_Click);
    connect(txtInterval, &QSpinBox::valueChanged, this,
            [this](int s) { feed_->SetInterval(s * 1000); });
    connect(cboSpan, &QComboBox::currentIndexChanged, this, &frmTrend::Refresh);
    connect(chkFixed, &QCheckBox::toggled, this, &frmTrend::ApplyRange);
    connect(txtYMin, &QLineEdit::editingFinished, this, &frmTrend::ApplyRange);
    connect(txtYMax, &QLineEdit::editingFinished, this, &frmTrend::ApplyRange);

    SetButtons();
    Refresh();
    if (toolkit::UiLanguage() == toolkit::Language::English)
        toolkit::FitTexts(this);
}

// QWidget's destructor deletes the children, feed_ among them, only after series_ and log_ are
// gone. The reads are stopped here, while everything OnSample uses still exists.
frmTrend::~frmTrend() {
    feed_->Stop();
    log_.Close();
}

// The log is left open here; the destructor closes it.
void frmTrend::closeEvent(QCloseEvent* event) {
    feed_->Stop();
    SetButtons();
    QWidget::closeEvent(event);
}

// currentIndex() is -1 when nothing is selected; that or any other index outside the table falls
// back to the default span.
std::int64_t frmTrend::SpanMs() const {
    const int i = cboSpan->currentIndex();
    return kSpans[static_cast<std::size_t>(
                      i >= 0 && i < static_cast<int>(kSpans.size()) ? i : kDefaultSpan)]
        .ms;
}

void frmTrend::SetButtons() {
    cmdStart->setEnabled(!feed_->Running());
    cmdStop->setEnabled(feed_->Running());
    cmdLog->setText(log_.IsOpen() ? tr("停止记录") : tr("记录"));
}

void frmTrend::cmdStart_Click() {
    // Both notes are cleared before Start, so that one set while Start runs is not wiped.
    lastProblem_.clear();
    portNote_.clear();
    feed_->Start();
    SetButtons();
    Refresh();
    if (toolkit::UiLanguage() == toolkit::Language::English)
        toolkit::FitTexts(this);
}

void frmTrend::cmdStop_Click() {
    feed_->Stop();
    SetButtons();
    Refresh();
    if (toolkit::UiLanguage() == toolkit::Language::English)
        toolkit::FitTexts(this);
}

// Failed readings are added and logged as well, not only those with a value.
void frmTrend::OnSample(const TrendSample& s) {
    series_.Add(s);
    if (log_.IsOpen()) {
        QString why;
        if (!log_.Append(QDateTime::currentDateTime(), s, &why)) {
            SetButtons();
            toolkit::MsgBox(tr("记录已停止，文件无法写入: ") +
                                QDir::toNativeSeparators(log_.Path()) + QStringLiteral("\n") + why,
                            toolkit::MsgIcon::Information);
        }
    }
    // Only a sensor error is named in the large figure. The other failures brought no value and
    // show "--"; their reason goes to the status line.
    if (s.status == TrendSample::Status::Ok)
        lblCurrent->setText(Tenths(s.Tenths()) + QStringLiteral(" ℃"));
    else
        lblCurrent->setText(s.status == TrendSample::Status::SensorError ? tr("错误")
                                                                         : QStringLiteral("--"));
    lastProblem_ = ProblemText(s.status);
    Refresh();
}

void frmTrend::Refresh() {
    // The window must be moved first: FromMs and ToMs then give the new bounds, so the figures
    // cover just the visible span.
    picTrend->SetWindow(feed_->Now(), SpanMs(), QDateTime::currentDateTime());
    const TrendSeries::Stats st = series_.StatsWithin(picTrend->FromMs(), picTrend->ToMs());
    if (st.values == 0) {
        lblStats->setText(tr("最低 --   最高 --   平均 --"));
    } else {
        // The mean is in tenths of a degree like the extremes, but with a fraction: 234.6 is shown
        // as 23.5.
        lblStats->setText(
            tr("最低 %1   最高 %2   平均 %3")
                .arg(Tenths(st.min), Tenths(st.max), QString::number(st.mean / 10.0, 'f', 1)));
    }
    QString status = feed_->Running() ? tr("正在读取") : tr("已停止");
    if (!lastProblem_.isEmpty())
        status += QStringLiteral("   ") + lastProblem_;
    if (!portNote_.isEmpty())
        status += QStringLiteral("   ") + portNote_;
    if (log_.IsOpen())
        status += tr("   记录到 ") + QDir::toNativeSeparators(log_.Path());
    lblStatus->setText(status);
}

void frmTrend::ApplyRange() {
    if (!chkFixed->isChecked()) {
        picTrend->SetFixedRange(std::nullopt);
        return;
    }
    const auto lo = toolkit::ParseNumber(txtYMin->text());
    const auto hi = toolkit::ParseNumber(txtYMax->text());
    // The limits are those of a 16-bit value in tenths: -32768 gives -3276.8 and 32767 gives
    // 3276.7. Writing the comparison as !(lo < hi) refuses equal bounds and NaN too.
    if (!lo || !hi || !(*lo < *hi) || *lo < -3276.8 || *hi > 3276.7) {
        picTrend->SetFixedRange(std::nullopt);
        // Unticking raises toggled and so enters ApplyRange again, which takes the unchecked
        // branch and returns. Done before the message, it also keeps an editingFinished caused by
        // the lost focus from raising a second one.
        chkFixed->setChecked(false);
        toolkit::MsgBox(tr("请输入有效的数值! (曲线范围)"), toolkit::MsgIcon::Information);
        return;
    }
    picTrend->SetFixedRange(std::make_pair(*lo, *hi));
}

void frmTrend::cmdLog_Click() {
    if (log_.IsOpen()) {
        log_.Close();
        SetButtons();
        Refresh();
        return;
    }
    const QString path =
        toolkit::SaveFileName(this, tr("记录到文件"), QStringLiteral("CSV (*.csv)"), false);
    if (path.isEmpty())
        return;
    QString why;
    switch (log_.Open(path, &why)) {
        case TrendLog::OpenResult::Ok:
            break;
        case TrendLog::OpenResult::OtherColumns:
            toolkit::MsgBox(
                tr("此文件的列与记录不同，请另选文件: ") + QDir::toNativeSeparators(path),
                toolkit::MsgIcon::Information);
            break;
        case TrendLog::OpenResult::Failed:
            toolkit::MsgBox(
                tr("文件无法写入: ") + QDir::toNativeSeparators(path) + QStringLiteral("\n") + why,
                toolkit::MsgIcon::Information);
            break;
    }
    // Runs after failures too: the caption follows log_.IsOpen(), not the result of Open.
    SetButtons();
    Refresh();
    if (toolkit::UiLanguage() == toolkit::Language::English)
        toolkit::FitTexts(this);
}

void frmTrend::cmdSavePicture_Click() {
    QString path = toolkit::SaveFileName(this, tr("保存图片"), QStringLiteral("PNG (*.png)"));
    if (path.isEmpty())
        return;
    // "curve" becomes "curve.png", while a name with a suffix is kept. The format is given
    // explicitly below, so the suffix does not choose it.
    if (QFileInfo(path).suffix().isEmpty())
        path += QStringLiteral(".png");
    if (!Picture().save(path, "PNG"))
        toolkit::MsgBox(tr("图片无法保存: ") + QDir::toNativeSeparators(path),
                        toolkit::MsgIcon::Information);
}

// Names the stations whose samples lie in the visible span, once each in order of first
// appearance, such as "1, 3". With no sample there, the station currently set in the host is used.
QString frmTrend::PictureCaption() const {
    QStringList stations;
    for (const TrendSample& s : series_.Samples())
        if (s.ms >= picTrend->FromMs() && s.ms <= picTrend->ToMs() &&
            !stations.contains(QString::number(s.station)))
            stations << QString::number(s.station);
    if (stations.isEmpty() && host_.station)
        stations << QString::number(host_.station().station);
    const QDateTime to = picTrend->ToWall();
    // The start is counted back from the curve's right edge: 10 minutes ending at 12:30:00 start
    // at 12:20:00.
    const QDateTime from = to.addMSecs(-SpanMs());
    const QString format = QStringLiteral("yyyy-MM-dd HH:mm:ss");
    // One arg() call with all the texts replaces the markers in a single pass, so a "%1" inside a
    // port name stays as it is.
    return tr("%1   站号 %2   %3 至 %4 (%5)   温度 (℃)")
        .arg(host_.port ? host_.port() : QString(), stations.join(QStringLiteral(", ")),
             from.toString(format), to.toString(format), cboSpan->currentText());
}

QImage frmTrend::Picture() {
    // Brings the curve and the bounds the caption reads to the same moment before either is drawn.
    Refresh();
    const QImage curve = picTrend->grab().toImage();
    const QFontMetrics metrics(font());
    // The caption band is the font height plus 8 pixels: a height of 16 puts the curve at y = 24.
    const int band = metrics.height() + 8;
    QImage picture(curve.width(), curve.height() + band, QImage::Format_RGB32);
    // A new QImage holds undefined pixels, and the caption text does not cover its whole band.
    picture.fill(Qt::white);
    QPainter p(&picture);
    p.setFont(font());
    p.setPen(Qt::black);
    p.drawText(QRect(8, 0, curve.width() - 16, band), Qt::AlignLeft | Qt::AlignVCenter,
               PictureCaption());
    p.drawImage(0, band, curve);
    return picture;
}
