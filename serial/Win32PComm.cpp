#include "Win32PComm.h"

#include <windows.h>

#include <cstring>

#include "Global.h"
#include "PortLayer.h"

namespace serial {

namespace {

HANDLE H(void* h) {
    return static_cast<HANDLE>(h);
}

std::wstring Wide(const std::string& s) {
    if (s.empty())
        return {};
    const int n = MultiByteToWideChar(CP_UTF8, 0, s.data(), static_cast<int>(s.size()), nullptr, 0);
    std::wstring w(static_cast<std::size_t>(n), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, s.data(), static_cast<int>(s.size()), w.data(), n);
    return w;
}

std::string Utf8(const wchar_t* w, int len) {
    if (len <= 0)
        return {};
    const int n = WideCharToMultiByte(CP_UTF8, 0, w, len, nullptr, 0, nullptr, nullptr);
    std::string s(static_cast<std::size_t>(n), '\0');
    WideCharToMultiByte(CP_UTF8, 0, w, len, s.data(), n, nullptr, nullptr);
    return s;
}

// "\\.\COM3" -> "COM3": the name SetupAPI keeps as a port's "PortName".
std::wstring ShortName(const std::string& device) {
    std::wstring w = Wide(device);
    if (w.rfind(L"\\\\.\\", 0) == 0)
        w.erase(0, 4);
    return w;
}

}  // namespace

Win32PComm::Win32PComm(PortPaths map) : map_(std::move(map)) {}

Win32PComm::~Win32PComm() {
    while (!open_.empty()) sio_close(open_.begin()->first);
}

Win32PComm::Port* Win32PComm::Find(int port) {
    auto it = open_.find(port);
    return it == open_.end() ? nullptr : &it->second;
}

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
        out = Utf8(text, len);
    }
    if (text)
        LocalFree(text);
    if (out.empty())
        out = "Windows error " + std::to_string(error);
    return out;
}

int Win32PComm::Fail(int port, PortError kind, std::string text, int result) {
    failures_[port] = PortFailure{kind, std::move(text)};
    return result;
}

int Win32PComm::FailLast(int port, Port& p, int otherwise) {
    const DWORD err = GetLastError();
    const PortError kind = Classify(err, false);
    if (kind == PortError::Gone) {
        p.gone = true;
        return Fail(port, kind, SystemText(err), SIO_GONE);
    }
    return Fail(port, kind, SystemText(err), otherwise);
}

bool Win32PComm::ApplyTimeouts(Port& p, unsigned long readInterval, unsigned long readMultiplier,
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

void* Win32PComm::Claim(const std::string& device) {
    // The object lives while a holder keeps its handle: finding it there means in use.
    const std::wstring name = L"Global\\velta-port-" + ShortName(device);
    SetLastError(ERROR_SUCCESS);
    HANDLE m = CreateMutexW(nullptr, FALSE, name.c_str());
    if (!m)
        return nullptr;
    if (GetLastError() == ERROR_ALREADY_EXISTS) {
        CloseHandle(m);
        return nullptr;
    }
    return m;
}

void Win32PComm::Release(void* claim) {
    if (claim)
        CloseHandle(H(claim));
}

int Win32PComm::sio_open(int port) {
    if (Find(port))
        return Fail(port, PortError::Busy, SystemText(ERROR_ACCESS_DENIED), SIO_OPENFAIL);
    auto it = map_.find(port);
    if (it == map_.end())
        return Fail(port, PortError::Gone, SystemText(ERROR_FILE_NOT_FOUND), SIO_BADPORT);

    // Windows opens a COM port for one program only; Wine does not, so the consoles also
    // claim the device by name: a second console is told the port is in use either way.
    void* claim = Claim(it->second);
    if (!claim)
        return Fail(port, PortError::Busy, SystemText(ERROR_ACCESS_DENIED), SIO_OPENFAIL);
    HANDLE h = CreateFileW(Wide(it->second).c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr,
                           OPEN_EXISTING, 0, nullptr);
    if (h == INVALID_HANDLE_VALUE) {
        const DWORD err = GetLastError();
        Release(claim);
        return Fail(port, Classify(err, true), SystemText(err), SIO_OPENFAIL);
    }
    Port p;
    p.handle = h;
    p.claim = claim;
    auto reject = [&]() {
        const DWORD err = GetLastError();
        CloseHandle(h);
        Release(claim);
        return Fail(port, Classify(err, true), SystemText(err), SIO_OPENFAIL);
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
    if (!ApplyTimeouts(p, MAXDWORD, 0, 0))
        return reject();
    PurgeComm(h, PURGE_RXCLEAR | PURGE_TXCLEAR | PURGE_RXABORT | PURGE_TXABORT);
    open_[port] = p;
    failures_.erase(port);
    return SIO_OK;
}

int Win32PComm::sio_close(int port) {
    Port* p = Find(port);
    if (!p)
        return SIO_BADPORT;
    if (!p->gone && p->saved.size() == sizeof(DCB) + sizeof(COMMTIMEOUTS)) {
        DCB dcb;
        COMMTIMEOUTS timeouts;
        std::memcpy(&dcb, p->saved.data(), sizeof dcb);
        std::memcpy(&timeouts, p->saved.data() + sizeof dcb, sizeof timeouts);
        SetCommState(H(p->handle), &dcb);
        SetCommTimeouts(H(p->handle), &timeouts);
    }
    CloseHandle(H(p->handle));
    Release(p->claim);
    open_.erase(port);
    return SIO_OK;
}

int Win32PComm::sio_ioctl(int port, int baud, int mode) {
    Port* p = Find(port);
    if (!p)
        return SIO_BADPORT;
    if (p->gone)
        return Fail(port, PortError::Gone, SystemText(ERROR_DEVICE_NOT_CONNECTED), SIO_GONE);
    const long rate = Global::GetBaudRate(baud);
    if (rate <= 0 || (mode & ~mode::kAll) != 0)
        return Fail(port, PortError::BadSetting, SystemText(ERROR_INVALID_PARAMETER), SIO_BADPARM);
    BYTE parity = NOPARITY;
    switch (mode & mode::kParityMask) {
        case mode::kParityNone:
            parity = NOPARITY;
            break;
        case mode::kParityOdd:
            parity = ODDPARITY;
            break;
        case mode::kParityEven:
            parity = EVENPARITY;
            break;
        case mode::kParityMark:
            parity = MARKPARITY;
            break;
        case mode::kParitySpace:
            parity = SPACEPARITY;
            break;
        default:
            return Fail(port, PortError::BadSetting, SystemText(ERROR_INVALID_PARAMETER),
                        SIO_BADPARM);
    }
    const BYTE stop = (mode & mode::kStopMask) ? TWOSTOPBITS : ONESTOPBIT;

    DCB before{};
    before.DCBlength = sizeof before;
    if (!GetCommState(H(p->handle), &before))
        return FailLast(port, *p, SIO_FAIL);
    DCB dcb = before;
    dcb.BaudRate = static_cast<DWORD>(rate);
    dcb.ByteSize = static_cast<BYTE>(5 + (mode & mode::kDataMask));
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
        return refuse(FailLast(port, *p, SIO_BADPARM));

    // Rate and stop bits must hold; a pseudo-terminal behind Wine drops parity and forces 8
    // data bits, which alone is no failure.
    DCB got{};
    got.DCBlength = sizeof got;
    if (!GetCommState(H(p->handle), &got))
        return FailLast(port, *p, SIO_FAIL);
    if (got.BaudRate != dcb.BaudRate || got.StopBits != stop)
        return refuse(
            Fail(port, PortError::BadSetting, SystemText(ERROR_INVALID_PARAMETER), SIO_BADPARM));
    return SIO_OK;
}

int Win32PComm::sio_flowctrl(int port, int mode) {
    Port* p = Find(port);
    if (!p)
        return SIO_BADPORT;
    if (p->gone)
        return Fail(port, PortError::Gone, SystemText(ERROR_DEVICE_NOT_CONNECTED), SIO_GONE);
    DCB dcb{};
    dcb.DCBlength = sizeof dcb;
    if (!GetCommState(H(p->handle), &dcb))
        return FailLast(port, *p, SIO_FAIL);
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
        return FailLast(port, *p, SIO_FAIL);
    return SIO_OK;
}

int Win32PComm::Escape(int port, unsigned long func) {
    Port* p = Find(port);
    if (!p)
        return SIO_BADPORT;
    if (p->gone)
        return Fail(port, PortError::Gone, SystemText(ERROR_DEVICE_NOT_CONNECTED), SIO_GONE);
    if (EscapeCommFunction(H(p->handle), func))
        return SIO_OK;
    // No modem lines (a pseudo-terminal behind Wine): nothing to set.
    if (GetLastError() == ERROR_NOT_SUPPORTED)
        return SIO_OK;
    return FailLast(port, *p, SIO_FAIL);
}

int Win32PComm::sio_DTR(int port, int mode) {
    return Escape(port, mode ? SETDTR : CLRDTR);
}

int Win32PComm::sio_RTS(int port, int mode) {
    return Escape(port, mode ? SETRTS : CLRRTS);
}

long Win32PComm::sio_getbaud(int port) {
    Port* p = Find(port);
    if (!p)
        return SIO_BADPORT;
    if (p->gone)
        return Fail(port, PortError::Gone, SystemText(ERROR_DEVICE_NOT_CONNECTED), SIO_GONE);
    DCB dcb{};
    dcb.DCBlength = sizeof dcb;
    if (!GetCommState(H(p->handle), &dcb))
        return FailLast(port, *p, SIO_FAIL);
    return static_cast<long>(dcb.BaudRate);
}

int Win32PComm::sio_GetWriteTimeouts(int port, std::uint32_t& TotalTimeouts) {
    Port* p = Find(port);
    if (!p)
        return SIO_BADPORT;
    TotalTimeouts = p->writeTimeout;
    return SIO_OK;
}

int Win32PComm::sio_SetWriteTimeouts(int port, std::uint32_t TotalTimeouts) {
    Port* p = Find(port);
    if (!p)
        return SIO_BADPORT;
    p->writeTimeout = TotalTimeouts;
    if (p->gone)
        return SIO_OK;
    if (!ApplyTimeouts(*p, MAXDWORD, 0, 0))
        return FailLast(port, *p, SIO_FAIL);
    return SIO_OK;
}

int Win32PComm::sio_write(int port, const std::uint8_t* buf, int len) {
    Port* p = Find(port);
    if (!p)
        return SIO_BADPORT;
    if (p->gone)
        return Fail(port, PortError::Gone, SystemText(ERROR_DEVICE_NOT_CONNECTED), SIO_GONE);
    if (len < 0 || (len > 0 && !buf))
        return Fail(port, PortError::BadSetting, SystemText(ERROR_INVALID_PARAMETER), SIO_BADPARM);
    if (len == 0)
        return 0;
    DWORD written = 0;
    if (!WriteFile(H(p->handle), buf, static_cast<DWORD>(len), &written, nullptr)) {
        const int r = FailLast(port, *p, SIO_WRITEFAIL);
        return written > 0 ? static_cast<int>(written) : r;
    }
    if (written < static_cast<DWORD>(len)) {
        // WriteTotalTimeoutConstant ran out with part of the frame still queued.
        Fail(port, PortError::Other, SystemText(ERROR_TIMEOUT), SIO_WRITEFAIL);
        return written > 0 ? static_cast<int>(written) : SIO_WRITEFAIL;
    }
    return static_cast<int>(written);
}

int Win32PComm::sio_read(int port, std::uint8_t* buf, int len) {
    Port* p = Find(port);
    if (!p)
        return SIO_BADPORT;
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
        const int r = FailLast(port, *p, SIO_FAIL);
        return got > 0 ? got : r;
    }
    got += static_cast<int>(n);
    if (got == 0) {
        // Nothing came: some drivers keep answering reads of a removed adapter with no
        // bytes and no error, but fail this call.
        DWORD errors = 0;
        COMSTAT stat{};
        if (!ClearCommError(H(p->handle), &errors, &stat))
            return FailLast(port, *p, SIO_FAIL);
    }
    return got;
}

int Win32PComm::sio_flush(int port, int func) {
    Port* p = Find(port);
    if (!p)
        return SIO_BADPORT;
    if (p->gone)
        return Fail(port, PortError::Gone, SystemText(ERROR_DEVICE_NOT_CONNECTED), SIO_GONE);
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
            return Fail(port, PortError::BadSetting, SystemText(ERROR_INVALID_PARAMETER),
                        SIO_BADPARM);
    }
    if (func != flush::kOutput)
        p->pending.reset();
    if (!PurgeComm(H(p->handle), flags))
        return FailLast(port, *p, SIO_FAIL);
    return SIO_OK;
}

int Win32PComm::sio_wait(int port, int timeoutMs) {
    Port* p = Find(port);
    if (!p)
        return SIO_BADPORT;
    if (p->gone)
        return SIO_GONE;
    if (p->pending)
        return 1;
    // One byte with a total time-out: ReadFile returns as soon as a byte is there, or when
    // the time is up. The byte waits in pending for the next read.
    const DWORD wait = timeoutMs > 0 ? static_cast<DWORD>(timeoutMs) : 0;
    if (wait > 0 && !ApplyTimeouts(*p, MAXDWORD, MAXDWORD, wait))
        return FailLast(port, *p, SIO_FAIL);
    std::uint8_t b = 0;
    DWORD n = 0;
    const BOOL ok = ReadFile(H(p->handle), &b, 1, &n, nullptr);
    const DWORD err = ok ? ERROR_SUCCESS : GetLastError();
    if (wait > 0)
        ApplyTimeouts(*p, MAXDWORD, 0, 0);
    if (!ok) {
        SetLastError(err);
        return FailLast(port, *p, SIO_FAIL);
    }
    if (n == 1) {
        p->pending = b;
        return 1;
    }
    return 0;
}

PortFailure Win32PComm::sio_failure(int port) {
    auto it = failures_.find(port);
    return it == failures_.end() ? PortFailure{} : it->second;
}

std::string Win32PComm::sio_portpath(int port) {
    auto it = map_.find(port);
    return it == map_.end() ? std::string() : it->second;
}

std::unique_ptr<PCommApi> MakeLocalBackend(const PortPaths& entries) {
    return std::make_unique<Win32PComm>(entries);
}

}  // namespace serial
