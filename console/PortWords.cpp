/*
 * Builds the window's sentence for a port failure, in the window's language. PortWords chooses by
 * fault and fills the address, times, values and the peer's words into a translated pattern;
 * faults that say no more than the kind does are passed to ByKind. The Chinese literals are both
 * the source text and the lookup keys in the "PortWords" context, so changing one detaches its
 * existing translation, and without a translation the Chinese itself is shown.
 */
#include "PortWords.h"

#include <QCoreApplication>

namespace {

using serial::PortError;
using serial::PortFault;

// fromStdString decodes the bytes as UTF-8, so addresses and system messages have to arrive in
// that encoding to show correctly.
QString Str(const std::string& text) {
    return QString::fromStdString(text);
}

// The name is translated by itself and then set into a translated sentence, so a translation has
// to read well inside the NoAnswer and NotTaken patterns.
QString SettingName(serial::LineSetting setting) {
    switch (setting) {
        case serial::LineSetting::Rate:
            return QCoreApplication::translate("PortWords", "波特率");
        case serial::LineSetting::DataBits:
            return QCoreApplication::translate("PortWords", "数据位");
        case serial::LineSetting::Parity:
            return QCoreApplication::translate("PortWords", "校验");
        case serial::LineSetting::StopBits:
            return QCoreApplication::translate("PortWords", "停止位");
        case serial::LineSetting::None:
            break;
    }
    return QString();
}

// Permission, Busy and Gone have a full sentence of their own, and the system's text is dropped
// for them. BadSetting and Other show only that text, which may be empty; None gives an empty
// string.
QString ByKind(const serial::PortFailure& f) {
    switch (f.kind) {
        case PortError::None:
            return QString();
        case PortError::Permission:
#ifdef _WIN32
            // The two platforms use different source strings, so each needs its own translation
            // entry; the advice about the dialout group appears only outside Windows.
            return QCoreApplication::translate("PortWords", "没有访问串口的权限。");
#else
            return QCoreApplication::translate(
                "PortWords", "没有访问串口的权限: 请把当前用户加入 dialout 组后重新登录。");
#endif
        case PortError::Busy:
            return QCoreApplication::translate("PortWords", "串口正被其他程序使用。");
        case PortError::Gone:
            return QCoreApplication::translate("PortWords", "串口设备已不存在 (已拔出?)。");
        case PortError::BadSetting:
        case PortError::Other:
            break;
    }
    return Str(f.text);
}

}  // namespace

QString PortWords(const serial::PortFailure& f) {
    // These three pieces carry their own spacing: remote holds a space between its label and the
    // address, while ms and peer begin with one, as in " (3000 ms)". That is why the patterns
    // below put their placeholder directly after the preceding word, and why an empty peer leaves
    // no trace.
    const QString remote = QCoreApplication::translate("PortWords", "远程串口 ") + Str(f.address);
    const QString ms = QStringLiteral(" (%1 ms)").arg(f.ms);
    const QString peer = f.peer.empty() ? QString() : QStringLiteral(" (") + Str(f.peer) + ")";
    switch (f.fault) {
        case PortFault::None:
            return ByKind(f);
        case PortFault::NoEntry:
            // The device of a number found at start-up has gone (a pulled adapter is no
            // longer found): the window's layer numbers every entry it has.
            return ByKind(f);
        case PortFault::NoBackend:
            return QCoreApplication::translate("PortWords", "不支持此类端口: ") + Str(f.address);
        case PortFault::AlreadyOpen:
            // An address with "://" is a remote port and gets the plain "already open" sentence;
            // for a local device the wording depends on the kind, so Busy reads as in use by
            // another program.
            if (f.address.find("://") != std::string::npos)
                return QCoreApplication::translate("PortWords", "端口已经打开");
            return ByKind(f);
        case PortFault::BadEntry:
            return QCoreApplication::translate(
                       "PortWords",
                       "远程串口地址无效: %1 (应为 tcp://主机:端口、rfc2217://主机:端口 或 "
                       "mbtcp://主机[:端口])")
                .arg(Str(f.address));
        case PortFault::BadArgument:
            // The call that was given the bad argument selects the sentence. For Line only parity
            // is told apart; rate, data bits and stop bits share one message. The break under None
            // leaves just this inner switch and so reaches the general sentence after it.
            switch (f.call) {
                case serial::PortCall::Line:
                    return f.setting == serial::LineSetting::Parity
                               ? QCoreApplication::translate("PortWords", "无效的校验方式")
                               : QCoreApplication::translate("PortWords", "无效的波特率或数据格式");
                case serial::PortCall::Write:
                    return QCoreApplication::translate("PortWords", "无效的写入参数");
                case serial::PortCall::Purge:
                    return QCoreApplication::translate("PortWords", "无效的清除方式");
                case serial::PortCall::None:
                    break;
            }
            return QCoreApplication::translate("PortWords", "无效的参数");
        case PortFault::NoSuchHost: {
            // The host as it was given: the address without its port.
            const std::size_t colon = f.address.rfind(':');
            // The search runs from the end so that only the last colon cuts: "[::1]:502" becomes
            // "[::1]", with the colons inside the brackets kept. An address without a colon is
            // used whole.
            const QString host =
                Str(colon == std::string::npos ? f.address : f.address.substr(0, colon));
            if (f.text.empty())
                return QCoreApplication::translate("PortWords", "无法解析远程串口的主机名 %1")
                    .arg(host);
            // Both values go into one arg call, which replaces the placeholders in a single pass.
            // With chained calls, a "%2" inside the host or the system's text would be taken for a
            // placeholder. The other patterns with several strings rely on the same thing.
            return QCoreApplication::translate("PortWords", "无法解析远程串口的主机名 %1: %2")
                .arg(host, Str(f.text));
        }
        case PortFault::ConnectTimeout:
            return QCoreApplication::translate("PortWords", "连接%1 超时%2").arg(remote, ms);
        case PortFault::ConnectFailed:
            return QCoreApplication::translate("PortWords", "无法连接%1: %2")
                .arg(remote, Str(f.text));
        case PortFault::Closed:
            return QCoreApplication::translate("PortWords", "%1 的连接已断开: 服务器关闭了连接%2")
                .arg(remote, peer);
        case PortFault::Broken:
            return QCoreApplication::translate("PortWords", "%1 的连接已断开: %2%3")
                .arg(remote, Str(f.text), peer);
        case PortFault::NotReading:
            return QCoreApplication::translate(
                       "PortWords", "%1 的连接已断开: 服务器不再收取数据 (待发送超过 %2 字节)")
                .arg(remote, QString::number(f.asked));
        // The peer's words follow a colon here instead of using the bracketed peer from above,
        // since the sentence already ends in a bracket.
        case PortFault::NotTelnet:
            return QCoreApplication::translate("PortWords",
                                               "%1 在协商时关闭了连接 (不是 RFC 2217 服务器?)%2")
                .arg(remote, f.peer.empty() ? QString() : ": " + Str(f.peer));
        case PortFault::NoNegotiation:
            return QCoreApplication::translate("PortWords", "%1 没有回应 RFC 2217 协商%2")
                .arg(remote, ms);
        case PortFault::OptionRefused:
            return QCoreApplication::translate(
                       "PortWords", "%1 拒绝了 RFC 2217 串口控制 (COM-PORT-OPTION) 或二进制传输")
                .arg(remote);
        // Without a setting the second pattern would have an empty slot; the separate sentence
        // lets a translation read naturally without one.
        case PortFault::NoAnswer:
            if (f.setting == serial::LineSetting::None)  // the purge
                return QCoreApplication::translate("PortWords", "%1 没有回应设置%2")
                    .arg(remote, ms);
            return QCoreApplication::translate("PortWords", "%1 没有回应%2设置%3")
                .arg(remote, SettingName(f.setting), ms);
        // The multi-string arg overload takes only strings, so the numbers are converted first. A
        // rate of 115200 answered with 9600 shows the requested value after the setting's name and
        // the answer in the brackets.
        case PortFault::NotTaken:
            return QCoreApplication::translate("PortWords", "%1 不接受%2 %3 (服务器回答 %4)")
                .arg(remote, SettingName(f.setting), QString::number(f.asked),
                     QString::number(f.answered));
        case PortFault::WriteTimeout:
            return QCoreApplication::translate("PortWords", "%1 写入超时%2").arg(remote, ms);
        case PortFault::NotModbusTcp:
            return QCoreApplication::translate("PortWords",
                                               "%1 的连接已断开: 服务器发来的不是 Modbus TCP%2")
                .arg(remote, peer);
        case PortFault::NotAFrame:
            return QCoreApplication::translate("PortWords",
                                               "Modbus TCP 网关只接受带 CRC 的完整 RTU 帧");
        case PortFault::ExclusiveCleared:
            return QCoreApplication::translate(
                "PortWords", "串口被一个已退出的程序留为独占, 且无程序持有其锁: 已解除独占。");
    }
    // Reached only by a fault value without a case above; the system's text is then all there is
    // to show, and it may be empty.
    return Str(f.text);
}
