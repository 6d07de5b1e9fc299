#include "PortWords.h"

namespace {

using serial::PortError;
using serial::PortFault;

QString Str(const std::string& text) {
    return QString::fromStdString(text);
}

QString SettingName(serial::LineSetting setting) {
    switch (setting) {
        case serial::LineSetting::Rate:
            return QStringLiteral("波特率");
        case serial::LineSetting::DataBits:
            return QStringLiteral("数据位");
        case serial::LineSetting::Parity:
            return QStringLiteral("校验");
        case serial::LineSetting::StopBits:
            return QStringLiteral("停止位");
        case serial::LineSetting::None:
            break;
    }
    return QString();
}

QString ByKind(const serial::PortFailure& f) {
    switch (f.kind) {
        case PortError::None:
            return QString();
        case PortError::Permission:
            return QStringLiteral("没有访问串口的权限: 请把当前用户加入 dialout 组后重新登录。");
        case PortError::Busy:
            return QStringLiteral("串口正被其他程序使用。");
        case PortError::Gone:
            return QStringLiteral("串口设备已不存在 (已拔出?)。");
        case PortError::BadSetting:
        case PortError::Other:
            break;
    }
    return Str(f.text);
}

}  // namespace

QString PortWords(const serial::PortFailure& f) {
    const QString remote = QStringLiteral("远程串口 ") + Str(f.address);
    const QString ms = QStringLiteral(" (%1 ms)").arg(f.ms);
    const QString peer = f.peer.empty() ? QString() : QStringLiteral(" (") + Str(f.peer) + ")";
    switch (f.fault) {
        case PortFault::None:
            return ByKind(f);
        case PortFault::NoEntry:
            return QStringLiteral("没有与此端口对应的串口");
        case PortFault::NoBackend:
            return QStringLiteral("不支持此类端口: ") + Str(f.address);
        case PortFault::AlreadyOpen:
            return QStringLiteral("端口已经打开");
        case PortFault::BadEntry:
            return QStringLiteral("远程串口地址无效: ") + Str(f.address) +
                   QStringLiteral(
                       " (应为 tcp://主机:端口、rfc2217://主机:端口 或 mbtcp://主机[:端口])");
        case PortFault::BadArgument:
            return QStringLiteral("无效的参数");
        case PortFault::NoSuchHost:
            return QStringLiteral("无法解析远程串口 ") + Str(f.address) +
                   QStringLiteral(" 的主机名: ") + Str(f.text);
        case PortFault::ConnectTimeout:
            return QStringLiteral("连接") + remote + QStringLiteral(" 超时") + ms;
        case PortFault::ConnectFailed:
            return QStringLiteral("无法连接") + remote + ": " + Str(f.text);
        case PortFault::Closed:
            return remote + QStringLiteral(" 的连接已断开: 服务器关闭了连接") + peer;
        case PortFault::Broken:
            return remote + QStringLiteral(" 的连接已断开: ") + Str(f.text) + peer;
        case PortFault::NotReading:
            return remote + QStringLiteral(" 的连接已断开: 服务器不再收取数据 (待发送超过 %1 字节)")
                                .arg(f.asked);
        case PortFault::NotTelnet:
            return remote + QStringLiteral(" 在协商时关闭了连接 (不是 RFC 2217 服务器?)") +
                   (f.peer.empty() ? QString() : ": " + Str(f.peer));
        case PortFault::NoNegotiation:
            return remote + QStringLiteral(" 没有回应 RFC 2217 协商") + ms;
        case PortFault::OptionRefused:
            return remote +
                   QStringLiteral(" 拒绝了 RFC 2217 串口控制 (COM-PORT-OPTION) 或二进制传输");
        case PortFault::NoAnswer:
            return remote + QStringLiteral(" 没有回应") + SettingName(f.setting) +
                   (f.setting == serial::LineSetting::None ? QString() : QStringLiteral("设置")) +
                   ms;
        case PortFault::NotTaken:
            return remote + QStringLiteral(" 不接受") + SettingName(f.setting) +
                   QStringLiteral(" %1 (服务器回答 %2)").arg(f.asked).arg(f.answered);
        case PortFault::WriteTimeout:
            return remote + QStringLiteral(" 写入超时") + ms;
        case PortFault::NotModbusTcp:
            return remote + QStringLiteral(" 的连接已断开: 服务器发来的不是 Modbus TCP") + peer;
        case PortFault::NotAFrame:
            return QStringLiteral("Modbus TCP 网关只接受带 CRC 的完整 RTU 帧");
    }
    return Str(f.text);
}
