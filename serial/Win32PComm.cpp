#include "Win32PComm.h"

#include <windows.h>

#include <algorithm>
#include <chrono>
#include <cstring>

#include "Deadline.h"
#include "Paths.h"
#include "PortLayer.h"

namespace serial {

namespace {

HANDLE H(void* h) {
    return static_cast<HANDLE>(h);
}

using toolkit::Wide;

// "\\.\COM3" -> "COM3": the name SetupAPI keeps as a port's "PortName".
std::wstring ShortName(const std::string& device) {
    std::wstring w = Wide(device);
    if (w.rfind(L"\\\\.\\", 0) == 0)
        w.erase(0, 4);
    return w;
}

}  // namespace

Win32PComm::Win32PComm(PortPaths map)
    : PortLayer(std::move(map), std::make_unique<Win32Backend>()) {}

Win32Device::Win32Device(Port port) : p_(std::move(port)) {}

PortError Win32PComm::Classify(unsigned long error, bool opening) {
    switch (error) {
        case ERROR_SUCCESS:
            return PortError::None;
        case ERROR_ACCESS_DENIED:
            // Serial ports are exclusive: at open this is another holder. USB drivers answer
            // calls on the handle of an unplugged adapter with it.
            return opening ? PortError::Busy : PortError::Gone;
        case ERROR_SHARING_VIOLATION:
        case ERROR_BUSY:
            return PortError::Busy;
        case ERROR_FILE_NOT_FOUND:
        case ERROR_PATH_NOT_FOUND:
        case ERROR_BAD_UNIT:
        case ERROR_NOT_READY:
        case ERROR_BAD_COMMAND:
        case ERROR_GEN_FAILURE:
        case ERROR_INVALID_HANDLE:
        case ERROR_OPERATION_ABORTED:
        case ERROR_DEVICE_NOT_CONNECTED:
        case ERROR_DEVICE_REMOVED:
        case ERROR_IO_DEVICE:
        case ERROR_BROKEN_PIPE:
            return PortError::Gone;
        case ERROR_INVALID_PARAMETER:
        case ERROR_NOT_SUPPORTED:
            return PortError::BadSetting;
        case ERROR_PRIVILEGE_NOT_HELD:
            return PortError::Permission;
        default:
            return PortError::Other;
    }
}

std::string Win32PComm::SystemText(unsigned long error) {
    wchar_t* text = nullptr;
    const DWORD n = FormatMessageW(
        FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
        nullptr, error, 0, reinterpret_cast<wchar_t*>(&text), 0, nullptr);
    std::string out;
    if (n > 0 && text) {
        int len = static_cast<int>(n);
        while (len > 0 &&
               (text[len - 1] == L'\r' || text[len - 1] == L'\n' || text[len - 1] == L' '))
            --len;
        out = toolkit::Utf8(std::wstring_view(text, static_cast<std::size_t>(len)));
    }
    if (text)
        LocalFree(text);
    if (out.empty())
        out = "Windows error " + std::to_string(error);
    return out;
}

int Win32Device::Fail(PortError kind, unsigned long error, int result) {
    PortFailure f(kind, Win32PComm::SystemText(error));
    f.code = static_cast<int>(error);
    return PortDevice::Fail(std::move(f), result);
}

int Win32Device::FailLast(int otherwise) {
    const DWORD err = GetLastError();
    const PortError kind = Win32PComm::Classify(err, false);
    if (kind == PortError::Gone) {
        p_.gone = true;
        return Fail(kind, err, SIO_GONE);
    }
    return Fail(kind, err, otherwise);
}

bool Win32Device::ApplyTimeouts(Port& p, unsigned long readInterval, unsigned long readMultiplier,
                                unsigned long readConstant) {
    COMMTIMEOUTS t{};
    t.ReadIntervalTimeout = readInterval;
    t.ReadTotalTimeoutMultiplier = readMultiplier;
    t.ReadTotalTimeoutConstant = readConstant;
    t.WriteTotalTimeoutMultiplier = 0;
    // 0 would mean no time-out at all: a write must never hang the window.
    t.WriteTotalTimeoutConstant = p.writeTimeout > 0 ? p.writeTimeout : 1;
    return SetCommTimeouts(H(p.handle), &t) != 0;
}

std::wstring Win32Backend::ClaimName(const std::string& device) {
    return L"Global\\velta-port-" + ShortName(device);
}

Win32Backend::ClaimResult Win32Backend::Claim(const std::string& device, void** claim) {
    *claim = nullptr;
    // Windows opens a COM port for one handle only, which decides. Where a second open of the
    // device succeeds (Wine) nothing stops a second program, and the consoles also claim the
    // device by name.
    HANDLE second = CreateFileW(Wide(device).c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr,
                                OPEN_EXISTING, 0, nullptr);
    if (second == INVALID_HANDLE_VALUE)
        return ClaimResult::Free;
    CloseHandle(second);
    SetLastError(ERROR_SUCCESS);
    HANDLE m = CreateMutexW(nullptr, FALSE, ClaimName(device).c_str());
    if (m && GetLastError() == ERROR_ALREADY_EXISTS) {
        CloseHandle(m);
        return ClaimResult::Held;
    }
    // A name that cannot be had (no right to it, another kind of object under it) never
    // refuses a port that opened.
    *claim = m;
    return ClaimResult::Free;
}

void Win32Backend::Release(void* claim) {
    if (claim)
        CloseHandle(H(claim));
}

std::unique_ptr<PortDevice> Win32Backend::Open(int, const std::string& device, PortFailure* failure,
                                               int* result) {
    const auto Fail = [&](PortError kind, unsigned long error) -> std::unique_ptr<PortDevice> {
        *failure = PortFailure(kind, Win32PComm::SystemText(error));
        failure->code = static_cast<int>(error);
        *result = SIO_OPENFAIL;
        return nullptr;
    };

    HANDLE h = CreateFileW(Wide(device).c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr,
                           OPEN_EXISTING, 0, nullptr);
    if (h == INVALID_HANDLE_VALUE) {
        const DWORD err = GetLastError();
        return Fail(Win32PComm::Classify(err, true), err);
    }
    void* claim = nullptr;
    if (Claim(device, &claim) == ClaimResult::Held) {
        CloseHandle(h);
        return Fail(PortError::Busy, ERROR_ACCESS_DENIED);
    }
    Win32Device::Port p;
    p.handle = h;
    p.claim = claim;
    auto reject = [&]() -> std::unique_ptr<PortDevice> {
        const DWORD err = GetLastError();
        CloseHandle(h);
        Release(claim);
        return Fail(Win32PComm::Classify(err, true), err);
    };
    // A file or a pipe is no serial port: it has no line state.
    DCB dcb{};
    dcb.DCBlength = sizeof dcb;
    COMMTIMEOUTS timeouts{};
    if (!GetCommState(h, &dcb) || !GetCommTimeouts(h, &timeouts))
        return reject();
    // Opening leaves the port as it was: the next program finds the line it left.
    p.saved.resize(sizeof dcb + sizeof timeouts);
    std::memcpy(p.saved.data(), &dcb, sizeof dcb);
    std::memcpy(p.saved.data() + sizeof dcb, &timeouts, sizeof timeouts);
    // Binary, no error abort (a parity error must not stall every later read), no
    // character replacement: the bytes reach the frame check as they came.
    dcb.fBinary = TRUE;
    dcb.fAbortOnError = FALSE;
    dcb.fErrorChar = FALSE;
    dcb.fNull = FALSE;
    dcb.fDsrSensitivity = FALSE;
    dcb.fOutxDsrFlow = FALSE;
    if (!SetCommState(h, &dcb))
        return reject();
    // Reads return at once with what has arrived.
    if (!Win32Device::ApplyTimeouts(p, MAXDWORD, 0, 0))
        return reject();
    PurgeComm(h, PURGE_RXCLEAR | PURGE_TXCLEAR | PURGE_RXABORT | PURGE_TXABORT);
    return std::make_unique<Win32Device>(std::move(p));
}

Win32Device::~Win32Device() {
    Port* p = &p_;
    if (!p->gone && p->saved.size() == sizeof(DCB) + sizeof(COMMTIMEOUTS)) {
        DCB dcb;
        COMMTIMEOUTS timeouts;
        std::memcpy(&dcb, p->saved.data(), sizeof dcb);
        std::memcpy(&timeouts, p->saved.data() + sizeof dcb, sizeof timeouts);
        SetCommState(H(p->handle), &dcb);
        SetCommTimeouts(H(p->handle), &timeouts);
    }
    CloseHandle(H(p->handle));
    Win32Backend::Release(p->claim);
}

int Win32Device::SetLine(const Line& line) {
    Port* p = &p_;
    if (p->gone)
        return Fail(PortError::Gone, ERROR_DEVICE_NOT_CONNECTED, SIO_GONE);
    const long rate = line.rate;
    BYTE parity = NOPARITY;
    switch (line.parity) {
        case Parity::None:
            parity = NOPARITY;
            break;
        case Parity::Odd:
            parity = ODDPARITY;
            break;
        case Parity::Even:
            parity = EVENPARITY;
            break;
        case Parity::Mark:
            parity = MARKPARITY;
            break;
        case Parity::Space:
            parity = SPACEPARITY;
            break;
    }
    const BYTE stop = line.stopBits == 2 ? TWOSTOPBITS : ONESTOPBIT;

    DCB before{};
    before.DCBlength = sizeof before;
    if (!GetCommState(H(p->handle), &before))
        return FailLast(SIO_FAIL);
    DCB dcb = before;
    dcb.BaudRate = static_cast<DWORD>(rate);
    dcb.ByteSize = static_cast<BYTE>(line.dataBits);
    dcb.Parity = parity;
    dcb.fParity = parity != NOPARITY;
    dcb.StopBits = stop;
    // A refused setting may have been taken in part (Wine leaves a pseudo-terminal at 38400
    // after a rate it cannot set): the line goes back to what it was.
    auto refuse = [&](int result) {
        SetCommState(H(p->handle), &before);
        return result;
    };
    if (!SetCommState(H(p->handle), &dcb))
        return refuse(FailLast(SIO_BADPARM));

    // Rate and stop bits must hold; a pseudo-terminal behind Wine drops parity and forces 8
    // data bits, which alone is no failure.
    DCB got{};
    got.DCBlength = sizeof got;
    if (!GetCommState(H(p->handle), &got))
        return FailLast(SIO_FAIL);
    if (got.BaudRate != dcb.BaudRate || got.StopBits != stop)
        return refuse(Fail(PortError::BadSetting, ERROR_INVALID_PARAMETER, SIO_BADPARM));
    return SIO_OK;
}

int Win32Device::SetFlow(int mode) {
    Port* p = &p_;
    if (p->gone)
        return Fail(PortError::Gone, ERROR_DEVICE_NOT_CONNECTED, SIO_GONE);
    DCB dcb{};
    dcb.DCBlength = sizeof dcb;
    if (!GetCommState(H(p->handle), &dcb))
        return FailLast(SIO_FAIL);
    DCB want = dcb;
    want.fOutxCtsFlow = (mode & flow::kCts) != 0;
    if (mode & flow::kRts)
        want.fRtsControl = RTS_CONTROL_HANDSHAKE;
    else if (dcb.fRtsControl == RTS_CONTROL_HANDSHAKE)
        want.fRtsControl = RTS_CONTROL_ENABLE;
    want.fOutX = (mode & flow::kTxXon) != 0;
    want.fInX = (mode & flow::kRxXon) != 0;
    // Unchanged settings are not applied again: each SetCommState touches the modem lines.
    if (want.fOutxCtsFlow == dcb.fOutxCtsFlow && want.fRtsControl == dcb.fRtsControl &&
        want.fOutX == dcb.fOutX && want.fInX == dcb.fInX)
        return SIO_OK;
    if (!SetCommState(H(p->handle), &want))
        return FailLast(SIO_FAIL);
    return SIO_OK;
}

int Win32Device::Escape(unsigned long func) {
    Port* p = &p_;
    if (p->gone)
        return Fail(PortError::Gone, ERROR_DEVICE_NOT_CONNECTED, SIO_GONE);
    if (EscapeCommFunction(H(p->handle), func))
        return SIO_OK;
    // No modem lines (a pseudo-terminal behind Wine): nothing to set.
    if (GetLastError() == ERROR_NOT_SUPPORTED)
        return SIO_OK;
    return FailLast(SIO_FAIL);
}

int Win32Device::SetDtr(int mode) {
    return Escape(mode ? SETDTR : CLRDTR);
}

int Win32Device::SetRts(int mode) {
    return Escape(mode ? SETRTS : CLRRTS);
}

long Win32Device::Rate() {
    Port* p = &p_;
    if (p->gone)
        return Fail(PortError::Gone, ERROR_DEVICE_NOT_CONNECTED, SIO_GONE);
    DCB dcb{};
    dcb.DCBlength = sizeof dcb;
    if (!GetCommState(H(p->handle), &dcb))
        return FailLast(SIO_FAIL);
    return static_cast<long>(dcb.BaudRate);
}

int Win32Device::UseWriteTimeout(std::uint32_t ms) {
    Port* p = &p_;
    if (p->writeTimeout == ms)
        return SIO_OK;
    p->writeTimeout = ms;
    if (!ApplyTimeouts(*p, MAXDWORD, 0, 0))
        return FailLast(SIO_FAIL);
    return SIO_OK;
}

int Win32Device::Write(const std::uint8_t* buf, int len, std::uint32_t writeTimeout) {
    Port* p = &p_;
    if (p->gone)
        return Fail(PortError::Gone, ERROR_DEVICE_NOT_CONNECTED, SIO_GONE);
    if (len < 0 || (len > 0 && !buf))
        return Fail(PortError::BadSetting, ERROR_INVALID_PARAMETER, SIO_BADPARM);
    if (len == 0)
        return 0;
    if (const int r = UseWriteTimeout(writeTimeout); r != SIO_OK)
        return r;
    DWORD written = 0;
    if (!WriteFile(H(p->handle), buf, static_cast<DWORD>(len), &written, nullptr)) {
        const int r = FailLast(SIO_WRITEFAIL);
        return written > 0 ? static_cast<int>(written) : r;
    }
    if (written < static_cast<DWORD>(len)) {
        // WriteTotalTimeoutConstant ran out with part of the frame still queued.
        Fail(PortError::Other, ERROR_TIMEOUT, SIO_WRITEFAIL);
        return written > 0 ? static_cast<int>(written) : SIO_WRITEFAIL;
    }
    return static_cast<int>(written);
}

int Win32Device::Read(std::uint8_t* buf, int len) {
    Port* p = &p_;
    if (p->gone)
        return SIO_GONE;
    if (len <= 0 || !buf)
        return 0;
    int got = 0;
    if (p->pending) {
        buf[got++] = *p->pending;
        p->pending.reset();
        if (got == len)
            return got;
    }
    DWORD n = 0;
    if (!ReadFile(H(p->handle), buf + got, static_cast<DWORD>(len - got), &n, nullptr)) {
        const int r = FailLast(SIO_FAIL);
        return got > 0 ? got : r;
    }
    got += static_cast<int>(n);
    if (got == 0) {
        // Nothing came: some drivers keep answering reads of a removed adapter with no
        // bytes and no error, but fail this call.
        DWORD errors = 0;
        COMSTAT stat{};
        if (!ClearCommError(H(p->handle), &errors, &stat))
            return FailLast(SIO_FAIL);
    }
    return got;
}

int Win32Device::Flush(int func) {
    Port* p = &p_;
    if (p->gone)
        return Fail(PortError::Gone, ERROR_DEVICE_NOT_CONNECTED, SIO_GONE);
    DWORD flags = 0;
    switch (func) {
        case flush::kInput:
            flags = PURGE_RXCLEAR | PURGE_RXABORT;
            break;
        case flush::kOutput:
            flags = PURGE_TXCLEAR | PURGE_TXABORT;
            break;
        case flush::kBoth:
            flags = PURGE_RXCLEAR | PURGE_RXABORT | PURGE_TXCLEAR | PURGE_TXABORT;
            break;
        default:
            return Fail(PortError::BadSetting, ERROR_INVALID_PARAMETER, SIO_BADPARM);
    }
    if (func != flush::kOutput)
        p->pending.reset();
    if (!PurgeComm(H(p->handle), flags))
        return FailLast(SIO_FAIL);
    return SIO_OK;
}

int Win32Device::Wait(int timeoutMs) {
    Port* p = &p_;
    if (p->gone)
        return SIO_GONE;
    if (p->pending)
        return 1;
    // One byte with a total time-out: ReadFile returns as soon as a byte is there, or when
    // the time is up. The byte waits in pending for the next read. A driver's timer may come
    // back before the time is up: the rest is waited again, so that no frame ends early.
    const auto deadline = SteadyClock::now() + std::chrono::milliseconds(std::max(timeoutMs, 0));
    for (;;) {
        const auto wait = static_cast<DWORD>(MsUntil(deadline));
        if (wait > 0 && !ApplyTimeouts(*p, MAXDWORD, MAXDWORD, wait))
            return FailLast(SIO_FAIL);
        std::uint8_t b = 0;
        DWORD n = 0;
        const BOOL ok = ReadFile(H(p->handle), &b, 1, &n, nullptr);
        const DWORD err = ok ? ERROR_SUCCESS : GetLastError();
        if (wait > 0)
            ApplyTimeouts(*p, MAXDWORD, 0, 0);
        if (!ok) {
            SetLastError(err);
            return FailLast(SIO_FAIL);
        }
        if (n == 1) {
            p->pending = b;
            return 1;
        }
        if (wait == 0 || MsUntil(deadline) == 0)
            return 0;
    }
}

std::unique_ptr<PortBackend> MakeLocalBackend() {
    return std::make_unique<Win32Backend>();
}

}  // namespace serial
