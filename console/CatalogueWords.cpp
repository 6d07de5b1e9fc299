#include "CatalogueWords.h"

#include <QByteArray>
#include <QCoreApplication>

namespace {
// For lupdate only: the catalogue's Chinese words, as protocol/Parameters.cpp writes them.
// A word added there without its line here stays Chinese in the English window, which the
// English window's test reports.
[[maybe_unused]] const char* const kWords[] = {
    QT_TRANSLATE_NOOP("Parameters", "实时温度"),
    QT_TRANSLATE_NOOP("Parameters", "实时湿度"),
    QT_TRANSLATE_NOOP("Parameters", "站地址"),
    QT_TRANSLATE_NOOP("Parameters", "波特率"),
    QT_TRANSLATE_NOOP("Parameters", "停止位"),
    QT_TRANSLATE_NOOP("Parameters", "校验"),
    QT_TRANSLATE_NOOP("Parameters", "温度更新时间"),
    QT_TRANSLATE_NOOP("Parameters", "自动发送时间间隔"),
    QT_TRANSLATE_NOOP("Parameters", "温度偏移值"),
    QT_TRANSLATE_NOOP("Parameters", "湿度偏移值"),
    QT_TRANSLATE_NOOP("Parameters", "LED灯"),
    QT_TRANSLATE_NOOP("Parameters", "通信LED闪模式"),
    QT_TRANSLATE_NOOP("Parameters", "自动发送功能"),
    QT_TRANSLATE_NOOP("Parameters", "自动发送协议"),
    QT_TRANSLATE_NOOP("Parameters", "重启模块"),
    QT_TRANSLATE_NOOP("Parameters", "复位通信参数"),
    QT_TRANSLATE_NOOP("Parameters", "不支持"),
    QT_TRANSLATE_NOOP("Parameters", "关闭"),
    QT_TRANSLATE_NOOP("Parameters", "模式1"),
    QT_TRANSLATE_NOOP("Parameters", "模式2"),
    QT_TRANSLATE_NOOP("Parameters", "协议1"),
    QT_TRANSLATE_NOOP("Parameters", "协议2"),
};
}  // namespace

QString CatalogueWord(std::string_view text) {
    const QByteArray utf8(text.data(), static_cast<qsizetype>(text.size()));
    return QCoreApplication::translate("Parameters", utf8.constData());
}
