// The window's words for each port failure: the texts it has always shown for each case.
#include <gtest/gtest.h>

#include <string>

#include "PortWords.h"

namespace {
using serial::LineSetting;
using serial::PortCall;
using serial::PortError;
using serial::PortFailure;
using serial::PortFault;

// Address comes before text here, the reverse of PortFailure's constructor. Both are strings, so
// swapped arguments would still compile.
PortFailure Failure(PortError kind, PortFault fault, std::string address = {},
                    std::string text = {}) {
    return PortFailure(kind, std::move(text), fault, std::move(address));
}
// Takes its own copy of the failure, so badArg and noAnswer can each serve several cases. All
// three fields are overwritten, with the defaults where an argument is left out.
PortFailure With(PortFailure f, PortCall call, LineSetting setting = LineSetting::None,
                 int ms = 0) {
    f.call = call;
    f.setting = setting;
    f.ms = ms;
    return f;
}
}  // namespace

TEST(PortWords, EachCaseHasItsText) {
    // The scheme matters: with the same Busy and AlreadyOpen, this address expects the "already
    // open" words, while /dev/ttyUSB0 expects those for a port held by another program.
    const std::string remote = "tcp://127.0.0.1:4001";
#ifdef _WIN32
    const char* permission = "没有访问串口的权限。";
#else
    const char* permission = "没有访问串口的权限: 请把当前用户加入 dialout 组后重新登录。";
#endif
    // The call picks the words for this fault, and the setting narrows them: Line alone blames
    // rate or data format, Line with Parity blames parity.
    const PortFailure badArg =
        Failure(PortError::BadSetting, PortFault::BadArgument, "127.0.0.1:4001");
    // Here the setting picks the words and ms is quoted: Rate with 300 names the baud rate and
    // ends in "(300 ms)".
    const PortFailure noAnswer = Failure(PortError::Other, PortFault::NoAnswer, "127.0.0.1:4001");
    struct Case {
        const char* name;
        PortFailure failure;
        // The whole expected text in UTF-8. For a failed lookup it has the host without its port,
        // plc.local from plc.local:4001, and a colon and reason only when the failure carries
        // text.
        const char* text;
    } cases[] = {
        {"permission", Failure(PortError::Permission, PortFault::None), permission},
        {"held by another program", Failure(PortError::Busy, PortFault::None),
         "串口正被其他程序使用。"},
        {"device gone", Failure(PortError::Gone, PortFault::None), "串口设备已不存在 (已拔出?)。"},
        {"device gone from the port map", Failure(PortError::Gone, PortFault::NoEntry),
         "串口设备已不存在 (已拔出?)。"},
        {"second open of a device in one process",
         Failure(PortError::Busy, PortFault::AlreadyOpen, "/dev/ttyUSB0"),
         "串口正被其他程序使用。"},
        {"second open of a remote port", Failure(PortError::Busy, PortFault::AlreadyOpen, remote),
         "端口已经打开"},
        {"name not found",
         Failure(PortError::Other, PortFault::NoSuchHost, "plc.local:4001",
                 "Name or service not known"),
         "无法解析远程串口的主机名 plc.local: Name or service not known"},
        {"name lookup could not start",
         Failure(PortError::Other, PortFault::NoSuchHost, "plc.local:4001"),
         "无法解析远程串口的主机名 plc.local"},
        {"rate or data format refused", With(badArg, PortCall::Line), "无效的波特率或数据格式"},
        {"parity refused", With(badArg, PortCall::Line, LineSetting::Parity), "无效的校验方式"},
        {"write refused", With(badArg, PortCall::Write), "无效的写入参数"},
        {"purge refused", With(badArg, PortCall::Purge), "无效的清除方式"},
        {"a setting unanswered", With(noAnswer, PortCall::None, LineSetting::Rate, 300),
         "远程串口 127.0.0.1:4001 没有回应波特率设置 (300 ms)"},
        {"the purge unanswered", With(noAnswer, PortCall::None, LineSetting::None, 300),
         "远程串口 127.0.0.1:4001 没有回应设置 (300 ms)"},
    };
    for (const Case& c : cases) {
        // EXPECT_EQ lets the loop go on after a mismatch, so the trace tells which case failed.
        SCOPED_TRACE(c.name);
        EXPECT_EQ(PortWords(c.failure).toStdString(), c.text);
    }
}
