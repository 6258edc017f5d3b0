// The relay channel on Windows: a named pipe per port, \\.\pipe\rizconfig-relay-COM5, in message
// mode, for local clients only, whose access list admits the holder's own user, SYSTEM and the
// Administrators (the system refuses everyone else: status 4 for them). A requester trusts only
// a pipe owned by its own user, SYSTEM or the Administrators. Every handle travels as an int
// (HandleToLong), so that the holder's loop waits for the listener's event like any other.
#include <windows.h>
// After windows.h, which they need.
#include <aclapi.h>
#include <sddl.h>

#include <map>
#include <memory>
#include <tuple>
#include <utility>

#include "link/hold_mark_win32.h"
#include "link/relay_channel.h"
#include "link/relay_messages.h"
#include "link/wide_text.h"

namespace {

using Clock = std::chrono::steady_clock;

// A requester sends its request right after connecting; one that does not is dropped.
constexpr DWORD kRequestWaitMs = 1000;
// A holder never waits long for a requester that does not read.
constexpr DWORD kHolderWriteMs = 100;
// How long a requester tries again while every instance of the pipe is busy.
constexpr auto kBusyRetryFor = std::chrono::milliseconds(1000);

HANDLE Handle(int value) {
    return LongToHandle(value);
}

int Value(HANDLE handle) {
    return HandleToLong(handle);
}

std::wstring PipeName(const std::string& devicePath) {
    const std::string name = "\\\\.\\pipe\\rizconfig-relay-" + PortObjectName(devicePath);
    return std::wstring(name.begin(), name.end());
}

// This process's user, as a string SID ("S-1-5-21-...").
std::wstring OwnUserSid() {
    HANDLE token = nullptr;
    if (!::OpenProcessToken(::GetCurrentProcess(), TOKEN_QUERY, &token)) return {};
    std::wstring text;
    DWORD size = 0;
    ::GetTokenInformation(token, TokenUser, nullptr, 0, &size);
    std::unique_ptr<BYTE[]> buffer(new BYTE[size]);
    wchar_t* sid = nullptr;
    if (::GetTokenInformation(token, TokenUser, buffer.get(), size, &size) &&
        ::ConvertSidToStringSidW(reinterpret_cast<TOKEN_USER*>(buffer.get())->User.Sid, &sid)) {
        text = sid;
        ::LocalFree(sid);
    }
    ::CloseHandle(token);
    return text;
}

// Overlapped I/O of one message, waited for within `ms`; `wake`, when signalled first, ends the
// wait. The operation is cancelled when it did not end.
enum class IoEnd { Done, Failed, TimedOut, Woken };

IoEnd Finish(HANDLE pipe, OVERLAPPED& io, BOOL started, DWORD ms, HANDLE wake, DWORD& bytes) {
    if (!started && ::GetLastError() != ERROR_IO_PENDING) {
        // A message longer than the buffer is no message of ours.
        return IoEnd::Failed;
    }
    HANDLE events[2] = {io.hEvent, wake};
    const DWORD ready = ::WaitForMultipleObjects(wake ? 2 : 1, events, FALSE, ms);
    if (ready != WAIT_OBJECT_0) {
        ::CancelIoEx(pipe, &io);
        ::GetOverlappedResult(pipe, &io, &bytes, TRUE);
        return ready == WAIT_OBJECT_0 + 1 ? IoEnd::Woken : IoEnd::TimedOut;
    }
    return ::GetOverlappedResult(pipe, &io, &bytes, FALSE) ? IoEnd::Done : IoEnd::Failed;
}

IoEnd WriteMessage(HANDLE pipe, std::string_view text, DWORD ms) {
    OVERLAPPED io{};
    io.hEvent = ::CreateEventW(nullptr, TRUE, FALSE, nullptr);
    DWORD bytes = 0;
    const BOOL started =
        ::WriteFile(pipe, text.data(), static_cast<DWORD>(text.size()), nullptr, &io);
    const IoEnd end = Finish(pipe, io, started, ms, nullptr, bytes);
    ::CloseHandle(io.hEvent);
    return end == IoEnd::Done && bytes == text.size() ? IoEnd::Done : IoEnd::Failed;
}

IoEnd ReadMessage(HANDLE pipe, std::string& text, std::size_t longest, DWORD ms, HANDLE wake) {
    OVERLAPPED io{};
    io.hEvent = ::CreateEventW(nullptr, TRUE, FALSE, nullptr);
    std::string buffer(longest, '\0');
    DWORD bytes = 0;
    const BOOL started =
        ::ReadFile(pipe, buffer.data(), static_cast<DWORD>(buffer.size()), nullptr, &io);
    const IoEnd end = Finish(pipe, io, started, ms, wake, bytes);
    ::CloseHandle(io.hEvent);
    if (end == IoEnd::Done) text = buffer.substr(0, bytes);
    return end;
}

// The pending connection of each listener's open instance, and its event.
std::map<int, std::unique_ptr<OVERLAPPED>> pendingConnects;

HANDLE NewInstance(const std::wstring& name, bool first) {
    // Local clients only; the holder's user, SYSTEM and the Administrators, nobody from the
    // network. Each instance has the same list.
    const std::wstring sddl =
        L"D:P(D;;GA;;;NU)(A;;GA;;;SY)(A;;GA;;;BA)(A;;GA;;;" + OwnUserSid() + L")";
    SECURITY_ATTRIBUTES attributes{sizeof attributes, nullptr, FALSE};
    if (!::ConvertStringSecurityDescriptorToSecurityDescriptorW(
            sddl.c_str(), SDDL_REVISION_1, &attributes.lpSecurityDescriptor, nullptr))
        return INVALID_HANDLE_VALUE;
    HANDLE pipe = ::CreateNamedPipeW(
        name.c_str(),
        PIPE_ACCESS_DUPLEX | FILE_FLAG_OVERLAPPED | (first ? FILE_FLAG_FIRST_PIPE_INSTANCE : 0),
        PIPE_TYPE_MESSAGE | PIPE_READMODE_MESSAGE | PIPE_WAIT | PIPE_REJECT_REMOTE_CLIENTS,
        PIPE_UNLIMITED_INSTANCES, kLongestRelayMessage, kLongestRelayMessage, 0, &attributes);
    ::LocalFree(attributes.lpSecurityDescriptor);
    return pipe;
}

// Waits for the next requester on `pipe`; `event` is signalled once one has connected.
void AwaitConnection(HANDLE pipe, HANDLE event) {
    auto io = std::make_unique<OVERLAPPED>();
    io->hEvent = event;
    ::ResetEvent(event);
    if (!::ConnectNamedPipe(pipe, io.get()) && ::GetLastError() == ERROR_PIPE_CONNECTED)
        ::SetEvent(event);
    pendingConnects[Value(pipe)] = std::move(io);
}

void ClosePipe(int& fd) {
    if (fd == -1) return;
    pendingConnects.erase(fd);
    ::CloseHandle(Handle(std::exchange(fd, -1)));
}

// Whether `sid` is this process's user, SYSTEM or the Administrators.
bool TrustedSid(PSID sid) {
    if (::IsWellKnownSid(sid, WinLocalSystemSid) ||
        ::IsWellKnownSid(sid, WinBuiltinAdministratorsSid))
        return true;
    PSID own = nullptr;
    const std::wstring ownText = OwnUserSid();
    if (!::ConvertStringSidToSidW(ownText.c_str(), &own)) return false;
    const bool same = ::EqualSid(sid, own);
    ::LocalFree(own);
    return same;
}

// The user the holder's process runs as: its name, and whether it is trusted.
std::pair<std::string, bool> ProcessUser(DWORD pid) {
    HANDLE process = ::OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, pid);
    if (!process) return {{}, false};
    HANDLE token = nullptr;
    std::pair<std::string, bool> user{{}, false};
    if (::OpenProcessToken(process, TOKEN_QUERY, &token)) {
        DWORD size = 0;
        ::GetTokenInformation(token, TokenUser, nullptr, 0, &size);
        std::unique_ptr<BYTE[]> buffer(new BYTE[size]);
        if (::GetTokenInformation(token, TokenUser, buffer.get(), size, &size)) {
            PSID sid = reinterpret_cast<TOKEN_USER*>(buffer.get())->User.Sid;
            user.second = TrustedSid(sid);
            wchar_t name[256], domain[256];
            DWORD nameLength = 256, domainLength = 256;
            SID_NAME_USE use;
            if (::LookupAccountSidW(nullptr, sid, name, &nameLength, domain, &domainLength, &use))
                user.first = Narrow(name);
        }
        ::CloseHandle(token);
    }
    ::CloseHandle(process);
    return user;
}

std::string ProcessName(DWORD pid) {
    HANDLE process = ::OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, pid);
    if (!process) return {};
    wchar_t path[MAX_PATH];
    DWORD length = MAX_PATH;
    std::string name;
    if (::QueryFullProcessImageNameW(process, 0, path, &length)) {
        std::wstring wide(path, length);
        wide = wide.substr(wide.find_last_of(L"\\/") + 1);
        if (wide.size() > 4 && _wcsicmp(wide.c_str() + wide.size() - 4, L".exe") == 0)
            wide.resize(wide.size() - 4);
        name = Narrow(wide);
    }
    ::CloseHandle(process);
    return name;
}

// The pipe's owner is this user, SYSTEM or the Administrators: only then is it a holder that
// could open the port itself, not a program that took the name first.
bool OwnedByTrustedUser(HANDLE pipe) {
    PSID owner = nullptr;
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    if (::GetSecurityInfo(pipe, SE_KERNEL_OBJECT, OWNER_SECURITY_INFORMATION, &owner, nullptr,
                          nullptr, nullptr, &descriptor) != ERROR_SUCCESS)
        return false;
    const bool trusted = owner && TrustedSid(owner);
    ::LocalFree(descriptor);
    return trusted;
}

}  // namespace

RelayTicket::RelayTicket(RelayTicket&& other) noexcept
    : fd_(std::exchange(other.fd_, -1)), call_(other.call_) {}

RelayTicket& RelayTicket::operator=(RelayTicket&& other) noexcept {
    if (this != &other) {
        ClosePipe(fd_);
        fd_ = std::exchange(other.fd_, -1);
        call_ = other.call_;
    }
    return *this;
}

RelayTicket::~RelayTicket() {
    ClosePipe(fd_);
}

void RelayTicket::Answer(RelayAnswer answer, std::string_view payload) {
    if (fd_ == -1) return;
    const std::string text = AnswerMessage(answer, payload);
    // The requester reads it after the close: a pipe keeps what was written into it.
    if (!text.empty()) WriteMessage(Handle(fd_), text, kHolderWriteMs);
    ClosePipe(fd_);
}

bool RelayTicket::Send(std::string_view payload) {
    if (fd_ == -1) return false;
    if (WriteMessage(Handle(fd_), AnswerMessage(RelayAnswer::Reply, payload), kHolderWriteMs) ==
        IoEnd::Done)
        return true;
    ClosePipe(fd_);
    return false;
}

std::unique_ptr<RelayListener> RelayListener::Listen(const std::string& devicePath) {
    HANDLE pipe = NewInstance(PipeName(devicePath), true);
    if (pipe == INVALID_HANDLE_VALUE) return nullptr;
    HANDLE event = ::CreateEventW(nullptr, TRUE, FALSE, nullptr);
    AwaitConnection(pipe, event);
    return std::unique_ptr<RelayListener>(
        new RelayListener(Value(pipe), Value(event), -1, devicePath));
}

RelayListener::RelayListener(int socket, int epoll, int timer, std::string devicePath)
    : socket_(socket), epoll_(epoll), timer_(timer), devicePath_(std::move(devicePath)) {}

RelayListener::~RelayListener() {
    if (socket_ != -1) ::CancelIoEx(Handle(socket_), nullptr);
    ClosePipe(socket_);
    ::CloseHandle(Handle(epoll_));
}

bool RelayListener::RequestWaiting() const {
    return ::WaitForSingleObject(Handle(epoll_), 0) == WAIT_OBJECT_0;
}

std::vector<RelayTicket> RelayListener::TakeRequests() {
    std::vector<RelayTicket> tickets;
    if (::WaitForSingleObject(Handle(epoll_), 0) != WAIT_OBJECT_0) return tickets;
    // The connected instance becomes the requester's; a new one waits for the next.
    int connected = socket_;
    pendingConnects.erase(connected);
    HANDLE next = NewInstance(PipeName(devicePath_), false);
    socket_ = next == INVALID_HANDLE_VALUE ? -1 : Value(next);
    ::ResetEvent(Handle(epoll_));
    if (socket_ != -1) AwaitConnection(next, Handle(epoll_));
    std::string text;
    if (ReadMessage(Handle(connected), text, kLongestRelayRequest + 1, kRequestWaitMs, nullptr) !=
        IoEnd::Done) {
        ClosePipe(connected);
        return tickets;
    }
    const std::optional<RelayCall> call = DecodeCall(text);
    if (!call || WriteMessage(Handle(connected), kRelayTaken, kHolderWriteMs) != IoEnd::Done) {
        ClosePipe(connected);
        return tickets;
    }
    tickets.emplace_back(connected, *call);
    return tickets;
}

// A named pipe's name is held by its creator: the channel needs no name of its own here.
RelayRequest::RelayRequest(int fd, bool connected, std::string devicePath, std::string)
    : fd_(fd), connected_(connected), devicePath_(std::move(devicePath)) {
    if (fd_ != -1) LearnHolder();
}

RelayRequest::RelayRequest(RelayRequest&& other) noexcept
    : fd_(std::exchange(other.fd_, -1)),
      connected_(other.connected_),
      devicePath_(std::move(other.devicePath_)),
      holder_(std::move(other.holder_)),
      resetSeen_(other.resetSeen_) {}

RelayRequest& RelayRequest::operator=(RelayRequest&& other) noexcept {
    if (this != &other) {
        if (fd_ != -1) ::CloseHandle(Handle(fd_));
        fd_ = std::exchange(other.fd_, -1);
        connected_ = other.connected_;
        devicePath_ = std::move(other.devicePath_);
        holder_ = std::move(other.holder_);
        resetSeen_ = other.resetSeen_;
    }
    return *this;
}

RelayRequest::~RelayRequest() {
    if (fd_ != -1) ::CloseHandle(Handle(fd_));
}

void RelayRequest::LearnHolder() {
    ULONG pid = 0;
    bool runsAsTrusted = false;
    if (::GetNamedPipeServerProcessId(Handle(fd_), &pid)) {
        holder_.pid = pid;
        holder_.name = ProcessName(pid);
        std::tie(holder_.user, runsAsTrusted) = ProcessUser(pid);
    }
    // A holder whose process this user may not look into (a service) is known by the pipe's
    // owner instead.
    holder_.trusted = runsAsTrusted || OwnedByTrustedUser(Handle(fd_));
}

RelayResult RelayRequest::Receive(Clock::time_point deadline, int wakeDescriptor) {
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now());
    if (left.count() <= 0) return {RelayAnswer::NoAnswer, {}};
    std::string text;
    switch (ReadMessage(Handle(fd_), text, kLongestRelayMessage, static_cast<DWORD>(left.count()),
                        wakeDescriptor == -1 ? nullptr : Handle(wakeDescriptor))) {
        case IoEnd::Done:
            return ResultOfMessage(text);
        case IoEnd::TimedOut:
            return {RelayAnswer::NoAnswer, {}};
        case IoEnd::Woken:
            return {RelayAnswer::Interrupted, {}};
        case IoEnd::Failed:
            break;
    }
    return {RelayAnswer::Released, {}};  // the holder closed the pipe unanswered
}

RelayResult RelayRequest::Ask(const RelayCall& call, std::chrono::milliseconds takenLimit,
                              std::chrono::milliseconds answerLimit, int wakeDescriptor) {
    // Refused by the pipe's access list; or every instance stayed busy.
    if (fd_ == -1) return {connected_ ? RelayAnswer::Refused : RelayAnswer::NoAnswer, {}};
    if (!holder_.trusted) return {RelayAnswer::Untrusted, {}};
    const auto takenBy = Clock::now() + takenLimit;
    if (WriteMessage(Handle(fd_), EncodeCall(call), static_cast<DWORD>(takenLimit.count())) !=
        IoEnd::Done)
        return {RelayAnswer::Released, {}};
    RelayResult first = Receive(takenBy, wakeDescriptor);
    if (first.answer != RelayAnswer::NoAnswer || first.payload != kRelayTaken) return first;
    return Receive(Clock::now() + answerLimit, wakeDescriptor);
}

RelayResult RelayRequest::Next(std::chrono::milliseconds limit, int wakeDescriptor) {
    return Receive(Clock::now() + limit, wakeDescriptor);
}

std::optional<RelayRequest> ReachRelay(const std::string& devicePath) {
    const std::wstring name = PipeName(devicePath);
    const auto until = Clock::now() + kBusyRetryFor;
    for (;;) {
        HANDLE pipe = ::CreateFileW(name.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr,
                                    OPEN_EXISTING, FILE_FLAG_OVERLAPPED, nullptr);
        if (pipe != INVALID_HANDLE_VALUE) {
            DWORD mode = PIPE_READMODE_MESSAGE;
            ::SetNamedPipeHandleState(pipe, &mode, nullptr, nullptr);
            return RelayRequest(Value(pipe), true, devicePath);
        }
        const DWORD error = ::GetLastError();
        // A holder listens, but its list does not admit this user.
        if (error == ERROR_ACCESS_DENIED) return RelayRequest(-1, true, devicePath);
        if (error != ERROR_PIPE_BUSY) return std::nullopt;
        if (Clock::now() >= until) return RelayRequest(-1, false, devicePath);
        ::WaitNamedPipeW(name.c_str(), 20);
    }
}
