#include "PortWords.h"

#include <QCoreApplication>

namespace {

using serial::PortError;
using serial::PortFault;

QString Str(const std::string& text) {
    return QString::fromStdString(text);
}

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

QString ByKind(const serial::PortFailure& f) {
    switch (f.kind) {
        case PortError::None:
            return QString();
        case PortError::Permission:
            return QCoreApplication::translate(
                "PortWords", "没有访问串口的权限: 请把当前用户加入 dialout 组后重新登录。");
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
    const QString remote = QCoreApplication::translate("PortWords", "远程串口 ") + Str(f.address);
    const QString ms = QStringLiteral(" (%1 ms)").arg(f.ms);
    const QString peer = f.peer.empty() ? QString() : QStringLiteral(" (") + Str(f.peer) + ")";
    switch (f.fault) {
        case PortFault::None:
            return ByKind(f);
        case PortFault::NoEntry:
            return QCoreApplication::translate("PortWords", "没有与此端口对应的串口");
        case PortFault::NoBackend:
            return QCoreApplication::translate("PortWords", "不支持此类端口: ") + Str(f.address);
        case PortFault::AlreadyOpen:
            return QCoreApplication::translate("PortWords", "端口已经打开");
        case PortFault::BadEntry:
            return QCoreApplication::translate(
                       "PortWords",
                       "远程串口地址无效: %1 (应为 tcp://主机:端口、rfc2217://主机:端口 或 "
                       "mbtcp://主机[:端口])")
                .arg(Str(f.address));
        case PortFault::BadArgument:
            return QCoreApplication::translate("PortWords", "无效的参数");
        case PortFault::NoSuchHost:
            return QCoreApplication::translate("PortWords", "无法解析远程串口 %1 的主机名: %2")
                .arg(Str(f.address), Str(f.text));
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
        case PortFault::NoAnswer:
            if (f.setting == serial::LineSetting::None)
                return QCoreApplication::translate("PortWords", "%1 没有回应%2").arg(remote, ms);
            return QCoreApplication::translate("PortWords", "%1 没有回应%2设置%3")
                .arg(remote, SettingName(f.setting), ms);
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
    }
    return Str(f.text);
}
