// Every bad option and value is said with exit code 1 before anything reaches the port; a
// port this machine does not have with exit code 4.
#include <gtest/gtest.h>

#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>

#include "Cli.h"
#include "FakePComm.h"
#include "Transaction.h"
#include "Words.h"

namespace {

// What one run leaves behind: the exit code and both output streams as plain strings, so a test
// can search or compare them after the streams themselves are gone.
struct Result {
    int code;
    std::string out, err;
};

// Runs one command line inside the test process. The caller keeps its own share of the port, so it
// can queue replies before the run and look at the recorded calls and writes after it. With the
// default input, standard input is at its end from the first read.
Result RunWith(std::shared_ptr<FakePComm> port, const std::vector<std::string>& args,
               const std::string& input = "") {
    std::ostringstream out, err;
    std::istringstream in(input);
    cli::Environment env;
    env.api = port;
    // A pause asked for through this hook takes no time, so commands that wait or repeat do not
    // slow the tests down.
    env.sleep = [](int) {};
    const int code = cli::Run(args, cli::Io{out, err, in}, env);
    return {code, out.str(), err.str()};
}

// The plan files are written first, then each row of the table runs against a port of its own. A
// row holds one command line and a piece of the message it must give; the exit code and the
// silence of the port are checked alike for all rows.
TEST(BadInput, IsRefusedBeforeAnythingIsSent) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const std::string d = dir.path().toStdString();
    // Writes a file and hands back its path. The stream is a temporary that ends with its
    // statement, so the text is flushed and the file closed before a run can open it.
    const auto write = [&](const std::string& name, const std::string& text) {
        std::ofstream(d + "/" + name) << text;
        return d + "/" + name;
    };
    const std::string unknownKey = write("unknown.ini", "[plan]\nbaud = 19200\nbud = 9600\n");
    const std::string badValue = write("bad.ini", "# plan\n\nupdate_time = 70000\n");
    const std::string badRate = write("rate.ini", "baud = 56000\n");
    // Each key is acceptable alone; the two together are what must be refused.
    const std::string both = write("both.ini", "station = 5\nstation_from = 10\n");
    const std::string section = write("section.ini", "[values]\nled = on\n");
    const std::string regular = write("file", "not a device");
    // The length is given because a plain literal would end at its first NUL. Eight characters of
    // text, three NULs and the newline make 12 bytes.
    const std::string nul = write("nul.ini", std::string("led = on\0\0\0\n", 12));
    // 6 characters and 1500 more make a line of 1506 bytes, over the limit of 1000 that the
    // message names.
    const std::string longLine = write("long.ini", "led = " + std::string(1500, 'x') + "\n");
    // 70,001 bytes with the newline, over 64 KiB, which is 65,536. Its one line is too long as
    // well, but the row expects the message about the file's size.
    const std::string big = write("big.ini", std::string(70'000, '#') + "\n");
    // Notepad's byte-order mark is no part of line 1: the plan fails on line 2.
    const std::string bom = write("bom.ini", "\xEF\xBB\xBFled = on\nbud = 1\n");
    // The literal is split after \xDF because a hex escape takes in all hex digits that follow,
    // and the e would become part of it. \xC3 begins a two-byte character, but a blank follows it,
    // so it is not valid UTF-8 either.
    const std::string latin1 = write("latin1.ini",
                                     "gr\xFC\xDF"
                                     "e\xC3 = 1\n");
    // A surrogate's three bytes are no UTF-8; the degree sign after them is.
    const std::string notUtf8Value = write("value.ini", "led = \xED\xA0\x80\xC2\xB0\n");
    // 255 bytes written as 510 hex digits. The two CRC bytes bring the frame to 257, one more than
    // the 256 allowed.
    std::string bytes255;
    for (int i = 0; i < 255; ++i) bytes255 += "01";

    // The expected text is a fragment of standard error, not the whole of it. Being a C string it
    // ends at a NUL, so escaped bytes are spelt out here with a doubled backslash.
    struct Case {
        std::vector<std::string> args;
        const char* says;
    };
    // Limits are tried just past their edge where there is one: 248 for a station that may go to
    // 247, 65536 for an interval that may go to 65535. The key with the escape sequence is built
    // with a length of 9 to keep its NUL, and 100,000 more characters test the shortening. The row
    // with -station shows that one dash and two name the same option, so giving both is a repeat.
    const Case cases[] = {
        {{}, "no command given"},
        {{"frobnicate"}, "unknown command 'frobnicate'"},
        {{"read", "--bogus"}, "Unknown option 'bogus'"},
        {{"read", "tempreature"}, "unknown key 'tempreature'"},
        {{"watch", "colour"}, "unknown key 'colour'"},
        {{"read", std::string("temp\0\x1B[2J", 9) + std::string(100000, 'x')},
         "unknown key 'temp\\x00\\x1B[2Jxxx"},
        {{"read", "--count", "3"}, "--count is not an option of read"},
        {{"set", "temperature_offset=20"}, "outside -12.8 .. 12.7"},
        {{"set", "interval=65536"}, "outside 0 .. 65535"},
        {{"set", "station=248"}, "outside 1 .. 247"},
        {{"set", "parity=sometimes"}, "is not one of none|odd|even|mark|space"},
        {{"set", "baud=43000"}, "cannot open a port at that rate"},
        {{"set", "baud=56000"}, "cannot open a port at that rate"},
        {{"set", "temperature=20"}, "temperature: cannot be written"},
        {{"set", "led"}, "give KEY=VALUE"},
        {{"set", "led=on", "led=off"}, "led is given twice"},
        {{"set"}, "set needs KEY=VALUE"},
        {{"read", "--station", "248"}, "--station 248: 0 to 247"},
        {{"read", "--station", "-1"}, "--station -1: 0 to 247"},
        {{"read", "--stations", "0-3"}, "--stations: '0-3' is not a station or range"},
        {{"watch", "--stations", "1,9-5"}, "--stations: '9-5' is not a station or range"},
        {{"read", "--station", "1", "--stations", "2"}, "give --station or --stations"},
        {{"read", "--station="}, "--station: the value is empty"},
        {{"read", "--timeout="}, "--timeout: the value is empty"},
        {{"scan", "--ports="}, "--ports: the value is empty"},
        {{"watch", "--stations", "1,1"}, "--stations 1,1: station 1 is given twice"},
        {{"read", "--stations", "1-5,3"}, "--stations 1-5,3: station 3 is given twice"},
        {{"watch", "--give-up", "0"}, "--give-up 0: seconds, more than 0"},
        {{"watch", "--publish", "mqtt://127.0.0.1/p", "--mqtt-version", "3"},
         "--mqtt-version 3: 3.1.1 or 5"},
        {{"watch", "--mqtt-version", "5"}, "--mqtt-version goes with --publish"},
        {{"read", "--give-up", "5"}, "--give-up is not an option of read"},
        {{"read", "--baud", "43000"}, "--baud 43000: not a rate this console opens"},
        {{"read", "--baud", "fast"}, "--baud fast"},
        {{"read", "--parity", "sometimes"}, "--parity sometimes"},
        {{"read", "--stop-bits", "1.5"}, "--stop-bits 1.5: 1 or 2"},
        {{"read", "--timeout", "0"}, "--timeout 0: 1 to 60000 ms"},
        {{"read", "--retries", "-1"}, "--retries -1"},
        {{"read", "--port", regular}, "not a character device"},
        {{"read", "--port", d}, "not a character device"},
        {{"read", "--port", "ftp://host:1"}, "unknown kind of port"},
        {{"raw", "01 0G"}, "is not hex pairs"},
        {{"raw", "01  03"}, "is not hex pairs, with single blanks between them or none"},
        {{"raw"}, "raw needs the frame"},
        {{"raw", bytes255}, "at most 256 bytes with its CRC, not 257"},
        {{"read", "--port", "tcp://"}, "--port tcp://: give HOST:PORT"},
        {{"read", "--port", "tcp://127.0.0.1:0"}, "give HOST:PORT, PORT 1 to 65535"},
        {{"read", "--port", "rfc2217://127.0.0.1:70000"}, "give HOST:PORT"},
        {{"read", "--port", "tcp://[::1]"}, "give HOST:PORT"},
        {{"read", "--port", "socket://localhost"}, "--port socket://localhost: give HOST:PORT"},
        {{"reset", "--wait", " 3"}, "--wait  3: 0 to 86400 seconds"},
        {{"watch", "--interval", "1 "}, "--interval 1 : 0 to 86400 seconds"},
        {{"provision", nul, "--report", d + "/r.csv"}, "nul.ini:1: holds control bytes"},
        {{"provision", longLine, "--report", d + "/r.csv"}, "long.ini:1: longer than 1000 bytes"},
        {{"provision", big, "--report", d + "/r.csv"}, "big.ini is larger than 64 KiB"},
        {{"provision", bom, "--report", d + "/r.csv"}, "bom.ini:2: unknown key 'bud'"},
        // Bytes that are not UTF-8 are quoted escaped; the characters that are stay.
        {{"provision", latin1, "--report", d + "/r.csv"},
         "latin1.ini:1: unknown key 'gr\\xFC\\xDFe\\xC3'"},
        {{"provision", notUtf8Value, "--report", d + "/r.csv"},
         "value.ini:1: led: '\\xED\\xA0\\x80°' is not one of on|off"},
        {{"provision", d, "--report", d + "/r.csv"}, "is not a regular file"},
        {{"restart", "now"}, "restart takes no arguments"},
        {{"reset", "--wait", "soon"}, "--wait soon"},
        {{"watch", "--interval", "-1"}, "--interval -1"},
        {{"watch", "--count", "0"}, "--count 0"},
        {{"scan", "--ports", "0"}, "--ports: '0'"},
        {{"scan", "--ports", "5-2"}, "--ports: '5-2'"},
        {{"scan", "--bauds", "9600,56000"}, "--bauds: '56000'"},
        {{"scan", "--parity", "none,maybe"}, "--parity: 'maybe'"},
        {{"scan", "--port", "COM1", "--ports", "1"}, "give --port or --ports, not both"},
        {{"scan", "--stations", "0,1"}, "--stations: '0' is not a station"},
        {{"scan", "--baud", "9600"}, "--baud is not an option of scan (did you mean --bauds?)"},
        {{"read", "--prot", "COM1"}, "Unknown option 'prot' (did you mean --port?)"},
        {{"read", "--timeuot=5"}, "Unknown option 'timeuot' (did you mean --timeout?)"},
        {{"read", "--json=yes"}, "--json takes no value"},
        {{"read", "--port"}, "--port needs a value"},
        {{"read", "--port", "COM1", "--port", "COM2"}, "--port is given twice"},
        {{"read", "--station=3", "-station", "4"}, "--station is given twice"},
        {{"read", "--baud", "9600", "--baud=19200"}, "--baud is given twice"},
        {{"read", "--timeout", "100", "--timeout", "100"}, "--timeout is given twice"},
        {{"read", "--", "--json"}, "unknown key '--json'"},
        {{"provision", unknownKey, "--report", d + "/r.csv"}, "unknown.ini:3: unknown key 'bud'"},
        {{"provision", badValue, "--report", d + "/r.csv"},
         "bad.ini:3: update_time: '70000' is outside"},
        {{"provision", badRate, "--report", d + "/r.csv"}, "rate.ini:1: baud:"},
        {{"provision", both, "--report", d + "/r.csv"}, "not both"},
        {{"provision", section, "--report", d + "/r.csv"}, "section.ini:1: unknown section"},
        {{"provision", d + "/missing.ini", "--report", d + "/r.csv"}, "cannot read the plan"},
        {{"provision", badValue}, "provision needs --report FILE"},
        {{"help", "nothing"}, "no help on 'nothing'"},
    };
    for (const Case& c : cases) {
        std::string line;
        // The arguments are joined into the trace, so a failed check names the row it came from.
        for (const auto& a : c.args) line += a + " ";
        SCOPED_TRACE(line);
        // A new port for each row keeps the calls and writes recorded by one run out of the checks
        // on the next.
        auto port = std::make_shared<FakePComm>();
        const Result r = RunWith(port, c.args);
        EXPECT_EQ(r.code, cli::kUsage);
        // At most 300 characters are printed on failure, so that a quote which was not shortened
        // does not flood the log.
        EXPECT_NE(r.err.find(c.says), std::string::npos) << r.err.substr(0, 300);
        // Bad input is quoted short and without its control bytes.
        EXPECT_LT(r.err.size(), 400u);
        // The search is for a character on purpose. As a string, "\0" would be empty and would be
        // found at position 0 in any text.
        EXPECT_EQ(r.err.find('\0'), std::string::npos);
        // Not even an open is allowed, since the arguments and the plan have to be checked before
        // the port is touched.
        EXPECT_TRUE(port->CallsOf("sio_open").empty());
        EXPECT_TRUE(port->writes.empty());
    }
    // No report was started for a plan that was refused.
    EXPECT_FALSE(std::ifstream(d + "/r.csv").good());
}

// A port this machine does not have (an unplugged adapter) is a port error, so a script tells
// it from a typo; nothing is opened or sent, in the document too.
TEST(BadInput, APortThisMachineDoesNotHaveIsAPortError) {
    // The last row writes com7 in lower case and must fare as COM7 does. It also asks for JSON, so
    // the failure is looked for in the document too.
    struct Case {
        std::vector<std::string> args;
        const char* says;
    } cases[] = {
        {{"read", "--port", "/dev/no-such-tty"}, "--port /dev/no-such-tty: no such device"},
        {{"read", "--port", "COM7"}, "--port COM7: no such port on this machine"},
        {{"watch", "--port", "COM7", "--count", "1"}, "no such port on this machine"},
        {{"set", "led=on", "--port", "com7", "--json"}, "no such port on this machine"},
    };
    for (const Case& c : cases) {
        // Needs at least three arguments in each row; a shorter row would be indexed past its end.
        SCOPED_TRACE(c.args[0] + " " + c.args[2]);
        auto port = std::make_shared<FakePComm>();
        const Result r = RunWith(port, c.args);
        EXPECT_EQ(r.code, cli::kPortError);
        EXPECT_NE(r.err.find(c.says), std::string::npos) << r.err;
        // The command line itself is well formed, so the message must not send the user to the
        // help as a usage error may.
        EXPECT_EQ(r.err.find("Try 'velta help'"), std::string::npos) << r.err;
        EXPECT_TRUE(port->CallsOf("sio_open").empty());
        // The document is checked when --json is the last argument, so a new JSON row has to put
        // it there.
        if (c.args.back() == "--json") {
            EXPECT_NE(r.out.find("\"kind\": \"port_error\""), std::string::npos) << r.out;
        }
    }
}

TEST(Help, NamesEveryCommandAndKey) {
    auto port = std::make_shared<FakePComm>();
    const Result general = RunWith(port, {"help"});
    EXPECT_EQ(general.code, cli::kDone);
    // The last entry is a heading of the general help, not a command.
    for (const char* c : {"ports", "read", "set", "restart", "reset", "raw", "scan", "watch",
                          "provision", "Exit codes"})
        EXPECT_NE(general.out.find(c), std::string::npos) << c;
    const Result keys = RunWith(port, {"help", "keys"});
    // Cuts one key's line out of the help. The newline before the key and the blank after it keep
    // led from matching led_mode, and temperature from matching temperature_offset. The result is
    // empty when the key has no line; if the text ends without a newline, the line runs to the end
    // of the text.
    const auto line = [&](const std::string& key) {
        const auto at = keys.out.find("\n" + key + " ");
        return at == std::string::npos
                   ? std::string()
                   : keys.out.substr(at + 1, keys.out.find('\n', at + 1) - at - 1);
    };
    for (const char* key : {"temperature", "humidity", "station", "baud", "stop_bits", "parity",
                            "update_time", "interval", "temperature_offset", "humidity_offset",
                            "led", "led_mode", "auto_send", "protocol", "random_id"})
        EXPECT_FALSE(line(key).empty()) << key;
    const std::string offset = line("temperature_offset");
    EXPECT_NE(offset.find("0x0004"), std::string::npos) << offset;
    EXPECT_NE(offset.find("-12.8 .. 12.7 °C"), std::string::npos) << offset;
    EXPECT_NE(offset.find("温度偏移值设置"), std::string::npos) << offset;
    // The blank after 115200 belongs to the check: it shows that the list of rates ends there.
    EXPECT_NE(line("baud").find("1200|2400|4800|9600|19200|38400|57600|115200 "),
              std::string::npos);
    EXPECT_NE(line("temperature").find("read-only"), std::string::npos);
    // Every line fits 100 columns, a Chinese character taking two.
    std::istringstream lines(keys.out);
    for (std::string l; std::getline(lines, l);) {
        std::size_t columns = 0;
        for (std::size_t i = 0; i < l.size(); ++i) {
            // Plain char may be signed, and then a byte such as 0xE6 would be negative and fail
            // the range test below.
            const auto c = static_cast<unsigned char>(l[i]);
            // A byte of the form 10xxxxxx continues a UTF-8 character whose first byte has already
            // been counted. 温 is E6 B8 A9: E6 adds two columns, the other two bytes add none. ° is
            // C2 B0 and adds one.
            if ((c & 0xC0) == 0x80)
                continue;
            columns += c >= 0xE3 && c <= 0xEF ? 2 : 1;  // U+3000 and up: CJK and full width
        }
        EXPECT_LE(columns, 100u) << l;
    }
    // The newlines on both sides pin the whole line, with its indent of four blanks.
    EXPECT_NE(keys.out.find("\n    live temperature\n"), std::string::npos) << keys.out;
    // A backward search from position 0 can match at the very start and nowhere else, so this
    // tests what the text begins with.
    EXPECT_EQ(RunWith(port, {"set", "--help"}).out.rfind("Usage: velta set", 0), 0u);
    const Result helpHelp = RunWith(port, {"help", "help"});
    EXPECT_EQ(helpHelp.code, cli::kDone);
    EXPECT_EQ(helpHelp.out, general.out);
    // A command's help lists the options it takes, and only those.
    const Result scan = RunWith(port, {"help", "scan"});
    EXPECT_NE(scan.out.find("--ports LIST"), std::string::npos);
    EXPECT_NE(scan.out.find("scan this one port"), std::string::npos);
    // The blank after --baud matters: scan does take --bauds, and without the blank that option
    // would match here.
    EXPECT_EQ(scan.out.find("--baud "), std::string::npos);
    EXPECT_EQ(scan.out.find("--csv"), std::string::npos);
    const Result version = RunWith(port, {"--version"});
    EXPECT_EQ(version.code, cli::kDone);
    EXPECT_EQ(version.out.rfind("velta 1.", 0), 0u) << version.out;
}

}  // namespace

namespace {

using Module1::WithCRC;

// What the module said is the exit code: read back different, and the port's own failures.
TEST(ExitCodes, MismatchAndPortFailuresAreTheirOwn) {
    // Two replies are queued because set writes a register and then reads it back. The echo
    // confirms 0x001E, which is 30, but the read gives 0x001D, which is 29, so the run ends as a
    // mismatch although both frames are well formed.
    auto port = std::make_shared<FakePComm>();
    port->QueueRead(1, WithCRC({0x01, 0x06, 0x00, 0x02, 0x00, 0x1E}));  // the write's echo
    port->QueueRead(1, WithCRC({0x01, 0x03, 0x02, 0x00, 0x1D}));        // but it holds 29
    Result r = RunWith(port, {"set", "update_time=30", "--port", "COM1"});
    EXPECT_EQ(r.code, cli::kMismatch);
    EXPECT_EQ(r.out, "update_time  read back different: wrote 30 s, reads 29 s\n");
    // One frame for the write and one for reading back; a mismatch does not lead to another
    // attempt.
    EXPECT_EQ(port->writes.size(), 2u);

    // Here the open itself is made to fail. The message takes its reason from the kind, Busy, and
    // leaves out the system's own text.
    port = std::make_shared<FakePComm>();
    port->fail["sio_open"] = serial::SIO_OPENFAIL;
    port->failure = {serial::PortError::Busy, "Device or resource busy"};
    r = RunWith(port, {"read", "--port", "COM1"});
    EXPECT_EQ(r.code, cli::kPortError);
    EXPECT_EQ(r.err, "velta: cannot open COM1 (/dev/fake1): held by another program\n");

    port = std::make_shared<FakePComm>();
    // The open succeeds this time and the failure comes while waiting, after a request has gone
    // out. That is why one write is counted below, where a refused open would leave none.
    port->fail["sio_wait"] = serial::SIO_GONE;
    port->failure = {serial::PortError::Gone, "No such device"};
    r = RunWith(port, {"read", "--port", "COM1"});
    EXPECT_EQ(r.code, cli::kPortError);
    // The first key says why; nothing more is asked of a port that has gone.
    EXPECT_EQ(r.out, "temperature  port error: no such device\n");
    EXPECT_EQ(port->writes.size(), 1u);
}

TEST(Raw, SendsAFrameWithItsCrcAsItIsAndDecodesEachRegister) {
    // The one request all three spellings must produce: read two registers from address 0, with
    // the CRC at the end. The first row already carries its CRC, C4 0B, and must not be given a
    // second one.
    const ByteArray read2 = WithCRC({0x01, 0x03, 0x00, 0x00, 0x00, 0x02});
    struct Case {
        std::vector<std::string> args;
        ByteArray reply;
        int code;
        const char* says;
    };
    // The temperature register counts tenths and is signed: 0x00FA is 250, shown as 25, and 0xFFFB
    // is -5, shown as -0.5. The last reply has a good CRC but announces 2 data bytes where two
    // registers need 4, so it counts as no answer.
    const Case cases[] = {
        // As copied from a trace, CRC and all; and the same without blanks.
        {{"raw", "01 03 00 00 00 02 C4 0B"},
         WithCRC({0x01, 0x03, 0x04, 0x00, 0xFA, 0x00, 0x01}),
         cli::kDone,
         "(CRC ok, temperature = 25 °C, station = 1)"},
        {{"raw", "010300000002"},
         WithCRC({0x01, 0x03, 0x04, 0xFF, 0xFB, 0x00, 0x01}),
         cli::kDone,
         "temperature = -0.5 °C, station = 1"},
        {{"raw", "01", "03", "00", "00", "00", "02"},
         WithCRC({0x01, 0x03, 0x02, 0x00, 0xFA}),
         cli::kNoAnswer,
         "(CRC ok, wrong byte count)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args[1]);
        auto port = std::make_shared<FakePComm>();
        port->QueueRead(1, c.reply);
        const Result r = RunWith(port, c.args);
        EXPECT_EQ(r.code, c.code);
        EXPECT_NE(r.out.find(c.says), std::string::npos) << r.out;
        // An assertion that stops the test, because the next line indexes the first write.
        ASSERT_EQ(port->writes.size(), 1u);
        EXPECT_EQ(port->writes[0].bytes, read2);
    }
    auto port = std::make_shared<FakePComm>();
    port->QueueRead(1, WithCRC({0x01, 0x03, 0x04, 0xFF, 0xFB, 0x00, 0x01}));
    const Result json = RunWith(port, {"raw", "010300000002", "--json"});
    // The document gives the reading twice, as the text a person would see and as a JSON number;
    // both must keep the zero before the point.
    EXPECT_NE(json.out.find("\"text\": \"-0.5\""), std::string::npos) << json.out;
    EXPECT_NE(json.out.find("\"value\": -0.5"), std::string::npos) << json.out;
}

TEST(Ports, ABareNumberIsTheComNumber) {
    auto port = std::make_shared<FakePComm>();
    port->present = {5};
    // No reply is queued, so the restart goes unanswered, and its result is ignored because the
    // test is about which port was opened. The timeout of 1 ms keeps that wait short.
    RunWith(port, {"restart", "--port", "5", "--timeout", "1"});
    EXPECT_EQ(port->CallsOf("sio_open"), std::vector<std::string>{"sio_open(5)"});
}

// A file name is the bytes the system gave, whether or not they are UTF-8.
TEST(FileNames, KeepTheirBytes) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const std::string d = dir.path().toStdString();
    // QTemporaryDir cannot remove names that are not UTF-8; the native bytes can.
    const struct RemoveAll {
        std::string path;
        // Locals are destroyed in reverse order. This object is declared after dir, so the tree is
        // already gone when the destructor of QTemporaryDir runs.
        ~RemoveAll() {
            // With an error code the removal reports a failure instead of throwing
            // filesystem_error, which would end the program if it left a destructor.
            std::error_code ignored;
            std::filesystem::remove_all(path, ignored);
        }
    } removeAll{d};
    auto port = std::make_shared<FakePComm>();
    port->QueueRead(1, WithCRC({0x01, 0x03, 0x02, 0xFF, 0xFB}));
    // A lone E9 byte followed by a full stop is not valid UTF-8, so a detour through Unicode text
    // would change the name, and the file read back below would not be found.
    const std::string csv = d + "/log\xE9.csv";
    const Result r = RunWith(port, {"watch", "--count", "1", "--csv", csv});
    EXPECT_EQ(r.code, cli::kDone) << r.err;
    std::stringstream rows;
    // Copies the whole file at once. If the file could not be opened, the text stays empty and the
    // check below fails.
    rows << std::ifstream(csv).rdbuf();
    EXPECT_NE(rows.str().find(",-0.5,"), std::string::npos) << rows.str();  // not "-.5"

    // The same lone byte in a port name. An ordinary file is put at that path so that the refusal
    // has to quote it. The name must come back byte for byte, unlike keys and values from a plan,
    // which are quoted with escapes.
    const std::string link = d + "/port\xE9";
    std::ofstream(link) << "";
    const Result bad = RunWith(port, {"read", "--port", link});
    EXPECT_NE(bad.err.find(link + ": not a character device"), std::string::npos) << bad.err;
}

// With --json every failure is one document on standard output as well as the message.
TEST(Json, EveryFailureIsOneDocumentWithItsKindMessageAndCode) {
    // The function prepares the fake port before the run, so each row can bring about its own
    // failure: an open that is refused, a reply that is an error, or no reply at all.
    struct Case {
        std::vector<std::string> args;
        std::function<void(FakePComm&)> setUp;
        int code;
        const char* kind;
        const char* message;
    };
    const auto refusedOpen = [](FakePComm& p) {
        p.fail["sio_open"] = serial::SIO_OPENFAIL;
        p.failure = {serial::PortError::Busy, "Device or resource busy"};
    };
    const Case cases[] = {
        {{"read", "temperature", "--json"},
         refusedOpen,
         cli::kPortError,
         "port_error",
         "cannot open COM1 (/dev/fake1): held by another program"},
        {{"read", "temperature", "--json", "--timeout", "1"},
         [](FakePComm&) {},
         cli::kNoAnswer,
         "no_answer",
         "no answer"},
        {{"restart", "--json"},
         [](FakePComm& p) {
             // 0x86 is function 0x06 with its top bit set, which in Modbus marks an exception
             // reply. The module did answer, so the kind is refused and not no_answer.
             p.QueueRead(1, WithCRC({0x01, 0x86, 0x02}));
         },
         cli::kRefused,
         "refused",
         "refused"},
        {{"read", "--json", "--station", "400"},
         [](FakePComm&) {},
         cli::kUsage,
         "usage",
         "--station 400: 0 to 247"},
        {{"-json", "read", "--prot", "1"},
         [](FakePComm&) {},
         cli::kUsage,
         "usage",
         "Unknown option 'prot'"},
        {{"raw", "01 03", "--json"}, refusedOpen, cli::kPortError, "port_error", "cannot open"},
        {{"watch", "--count", "1", "--json"}, refusedOpen, cli::kPortError, "port_error", "COM1"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args[0] + " " + c.args[1]);
        auto port = std::make_shared<FakePComm>();
        c.setUp(*port);
        const Result r = RunWith(port, c.args);
        EXPECT_EQ(r.code, c.code);
        QJsonParseError parsed;
        // All of standard output is parsed, so a stray line before or after the document makes the
        // parse fail.
        const QJsonDocument doc =
            QJsonDocument::fromJson(QByteArray::fromStdString(r.out), &parsed);
        // Stops the test on bad JSON; the checks that follow would otherwise read an empty object
        // and hide the real cause.
        ASSERT_EQ(parsed.error, QJsonParseError::NoError) << r.out;
        const QJsonObject error = doc.object()["error"].toObject();
        // The comparison serves as the index: false is 0 and true is 1. The command is the first
        // argument, except in the row that begins with -json, where it is the second.
        EXPECT_EQ(doc.object()["command"].toString().toStdString(), c.args[c.args[0] == "-json"]);
        EXPECT_EQ(error["kind"].toString().toStdString(), c.kind) << r.out;
        EXPECT_EQ(error["exit_code"].toInt(), c.code) << r.out;
        EXPECT_NE(error["message"].toString().toStdString().find(c.message), std::string::npos)
            << r.out;
        // The message is looked for on standard error for these two kinds of failure; the
        // no_answer and refused rows are checked through the document alone.
        if (c.code == cli::kUsage || c.code == cli::kPortError) {
            EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
        }
    }
    // The values that were read stay in the document beside the failure.
    auto port = std::make_shared<FakePComm>();
    // Nothing is queued on this port, so the read fails after 1 ms, yet the document must still
    // have its values member.
    const Result r = RunWith(port, {"read", "temperature", "--json", "--timeout", "1"});
    EXPECT_NE(r.out.find("\"values\""), std::string::npos) << r.out;
    // Without a command there is no document to speak of.
    EXPECT_EQ(RunWith(port, {"--json"}).out, "");
    // A word that is not a known command counts as no command here, so standard output stays empty
    // even with --json.
    EXPECT_EQ(RunWith(port, {"frobnicate", "--json"}).out, "");
}

// The port layer gives the facts; velta words them in English, each fact once.
TEST(PortWords, FailuresAreWordedFromTheirFacts) {
    using serial::PortError;
    using serial::PortFailure;
    using serial::PortFault;
    // Takes the failure by value, lets the caller change the copy and returns it. That way a row
    // can set fields beyond the first four, such as peer or ms, and still be written as one
    // expression.
    auto with = [](PortFailure f, auto change) {
        change(f);
        return f;
    };
    // The rows show how the words are chosen. Gone and Busy replace the system's text, BadSetting
    // puts its own words before it, and Other passes it on as it is. Where a fault and an address
    // are given, the sentence also says what failed at which server.
    const struct {
        PortFailure failure;
        const char* text;
    } cases[] = {
        {{PortError::Gone, "No such device"}, "no such device"},
        // One reason: the kind's words alone, never the system's beside them.
        {{PortError::Gone, "No such file or directory"}, "no such device"},
        {{PortError::Busy, "Resource temporarily unavailable"}, "held by another program"},
        {{PortError::BadSetting, "rate refused"},
         "the device does not take the line settings: rate refused"},
        {{PortError::Other, "Input/output error"}, "Input/output error"},
        {{PortError::Other, "Connection refused", PortFault::ConnectFailed, "127.0.0.1:9"},
         "cannot connect to 127.0.0.1:9: Connection refused"},
        {with(PortFailure(PortError::Gone, "", PortFault::Closed, "127.0.0.1:9"),
              [](PortFailure& f) { f.peer = "Port already in use"; }),
         "the server at 127.0.0.1:9 closed the connection: Port already in use"},
        {with(PortFailure(PortError::BadSetting, "", PortFault::NotTaken, "[::1]:2217"),
              [](PortFailure& f) {
                  f.setting = serial::LineSetting::Rate;
                  f.asked = 19200;
                  f.answered = 9600;
              }),
         "the server at [::1]:2217 does not take rate 19200 (it answered 9600)"},
        {with(PortFailure(PortError::Other, "", PortFault::NoNegotiation, "127.0.0.1:9"),
              [](PortFailure& f) { f.ms = 300; }),
         "the server at 127.0.0.1:9 did not answer the RFC 2217 negotiation within 300 ms"},
    };
    // The texts are compared whole, so a reason said twice or a word added by the system fails the
    // test.
    for (const auto& c : cases) EXPECT_EQ(cli::FailureText(c.failure), c.text);
}

TEST(Scan, SaysWhichPortsCouldNotBeTried) {
    auto port = std::make_shared<FakePComm>();
    // Ports 1 and 2 exist and 3 does not, while the scan asks for 1 to 3. Both existing ports then
    // refuse to open.
    port->present = {1, 2};
    port->fail["sio_open"] = serial::SIO_OPENFAIL;
    port->failure = {serial::PortError::Permission, "Permission denied"};
    const Result r = RunWith(port, {"scan", "--ports", "1-3", "--bauds", "9600"});
    // No port could be scanned: a port error, not "no module".
    EXPECT_EQ(r.code, cli::kPortError);
    // The exact text fixes the order of the ports, and it has no line for COM3, which is not
    // present.
    EXPECT_EQ(r.err,
              "COM1 (/dev/fake1) not scanned: permission denied (add the user to the dialout "
              "group)\n"
              "COM2 (/dev/fake2) not scanned: permission denied (add the user to the dialout "
              "group)\n");
    // No port was opened, so no line setting was tried, but the 3 counts the ports asked for, the
    // absent one included.
    EXPECT_EQ(r.out, "No module answered (0 line settings on 3 ports).\n");
}

}  // namespace
