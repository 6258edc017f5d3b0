// The serial link on real pseudo-terminals: which port the scan takes, the line it sets, the
// drain's chunks and its pump, the release, and a device that misbehaves or goes away. Plain
// pseudo-terminals stand in as ports where only their presence matters; the simulated device
// plays the watchdog where bytes have to flow.
#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <fstream>
#include <map>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "link/frames.h"
#include "link/link.h"
#include "link/serial_port.h"
#include "tests/support/process_usage.h"
#include "tests/support/pty_port.h"
#include "tests/support/sim_port.h"
#include "tests/support/uucp_lock_file.h"

namespace {

using rizsim::Fault;

bool SameDevice(int fd, const std::string& path) {
    struct stat opened {};
    struct stat named {};
    return ::fstat(fd, &opened) == 0 && ::stat(path.c_str(), &named) == 0 &&
           opened.st_rdev == named.st_rdev;
}

std::vector<int> AttemptedNumbers() {
    std::vector<int> numbers;
    for (const auto& attempt : LastScanAttempts())
        numbers.push_back(attempt.number);
    return numbers;
}

std::vector<int> Countdown(int from, int to) {
    std::vector<int> numbers;
    for (int n = from; n >= to; --n)
        numbers.push_back(n);
    return numbers;
}

// ---- The scan ----------------------------------------------------------------------------

struct ScanCase {
    const char* name;
    std::vector<int> ports;  // the COM numbers that exist
    int start;
    int taken;  // 0: nothing opens
};

void PrintTo(const ScanCase& c, std::ostream* out) {
    *out << c.name;
}

class ScanTest : public ::testing::TestWithParam<ScanCase> {
protected:
    void TearDown() override { ResetProcessState(); }
    PortsDirectory ports_;
};

TEST_P(ScanTest, TakesTheHighestPortFromTheStartNumberDownToTwo) {
    const ScanCase& c = GetParam();
    std::map<int, std::unique_ptr<PtyPort>> present;
    for (int n : c.ports)
        present[n] = std::make_unique<PtyPort>(ports_, n);

    Scan(c.start);

    const int lowestTried = c.taken != 0 ? c.taken : kLowestPortNumber;
    EXPECT_EQ(AttemptedNumbers(), Countdown(c.start, lowestTried));
    if (c.taken != 0) {
        EXPECT_TRUE(PortOpen);
        EXPECT_EQ(PortNumber, c.taken);
        EXPECT_TRUE(SameDevice(PortHandle, present.at(c.taken)->link()));
    } else {
        EXPECT_FALSE(PortOpen);
        EXPECT_EQ(PortNumber, c.start);
        EXPECT_EQ(PortHandle, kInvalidHandle);
    }
}

INSTANTIATE_TEST_SUITE_P(Link, ScanTest,
                         ::testing::Values(ScanCase{"Ports3And12", {3, 12}, 50, 12},
                                           ScanCase{"PortAboveStartNotTried", {9, 3}, 7, 3},
                                           ScanCase{"OnlyPortAboveStart", {51}, 50, 0},
                                           ScanCase{"NoPortAtAll", {}, 50, 0},
                                           ScanCase{"OnlyCom1", {1}, 50, 0},
                                           ScanCase{"StartOneTriesNothing", {1, 2, 3}, 1, 0},
                                           ScanCase{"StartBelowOneTriesNothing", {2, 3}, -3, 0}),
                         [](const auto& info) { return std::string(info.param.name); });

// A port that exists but will not open for us moves the scan to the next lower number.
class UnusablePortTest : public ::testing::Test {
protected:
    void TearDown() override { ResetProcessState(); }

    void ExpectScanSkips12For3(OpenOutcome why) {
        Scan(kScanStartNumber);
        EXPECT_TRUE(PortOpen);
        EXPECT_EQ(PortNumber, 3);
        EXPECT_TRUE(SameDevice(PortHandle, com3_.link()));
        const ScanAttempt* at12 = AttemptOn(12);
        ASSERT_NE(at12, nullptr);
        EXPECT_EQ(at12->result.outcome, why);
    }

    PortsDirectory ports_;
    PtyPort com3_{ports_, 3};
};

TEST_F(UnusablePortTest, PortHeldByAnotherHolderIsSkipped) {
    PtyPort com12(ports_, 12);
    const OpenAttempt holder = OpenSerialDevice(com12.link());
    ASSERT_EQ(holder.outcome, OpenOutcome::Opened);

    ExpectScanSkips12For3(OpenOutcome::Busy);

    // The holder keeps its port: the failed attempt closed only its own descriptor.
    EXPECT_TRUE(IsOpenDescriptor(holder.fd));
    const int another = ::open(com12.link().c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY);
    EXPECT_NE(::flock(another, LOCK_EX | LOCK_NB), 0);
    ::close(another);
    CloseSerialDevice(holder.fd);
}

TEST_F(UnusablePortTest, FileThatIsNoTerminalIsSkipped) {
    std::ofstream(ports_.comPath(12)) << "not a serial port";
    ExpectScanSkips12For3(OpenOutcome::NotATerminal);
}

// Programs that take no flock still hold their port: by the exclusive flag, which root's open
// passes through, or by a UUCP lock file that names them. The scan passes such a port over as
// busy, for root too, and leaves the line as that program set it.
enum class UucpLock { None, LiveAscii, LiveBinary, Stale, OurOwn };

struct OtherHolderCase {
    const char* name;
    bool exclusiveFlag;
    UucpLock lock;
    bool passedOver;
};

void PrintTo(const OtherHolderCase& c, std::ostream* out) {
    *out << c.name;
}

class OtherHolderTest : public UnusablePortTest,
                        public ::testing::WithParamInterface<OtherHolderCase> {};

TEST_P(OtherHolderTest, APortAnotherProgramHoldsIsBusyAndKeepsItsLine) {
    const OtherHolderCase& c = GetParam();
    PtyPort com12(ports_, 12);
    // The other program's session: 19200 baud, its descriptor the pseudo-terminal's own.
    termios session{};
    ASSERT_EQ(::tcgetattr(com12.slave(), &session), 0);
    ::cfsetispeed(&session, B19200);
    ::cfsetospeed(&session, B19200);
    ASSERT_EQ(::tcsetattr(com12.slave(), TCSANOW, &session), 0);
    if (c.exclusiveFlag) {
        ASSERT_EQ(::ioctl(com12.slave(), TIOCEXCL), 0);
    }
    std::optional<UucpLockFile> lock;
    if (c.lock != UucpLock::None) {
        const pid_t pid = c.lock == UucpLock::Stale    ? EndedProcess()
                          : c.lock == UucpLock::OurOwn ? ::getpid()
                                                       : ::getppid();
        lock.emplace(com12.link(), pid,
                     c.lock == UucpLock::LiveBinary ? UucpLockFile::Form::Binary
                                                    : UucpLockFile::Form::Ascii);
        if (!lock->Written()) GTEST_SKIP() << "cannot write lock files in /var/lock";
    }

    if (c.passedOver) {
        ExpectScanSkips12For3(OpenOutcome::Busy);
    } else {
        Scan(kScanStartNumber);
        EXPECT_EQ(PortNumber, 12);
    }
    termios after{};
    ASSERT_EQ(::tcgetattr(com12.slave(), &after), 0);
    if (c.passedOver) {
        EXPECT_EQ(::cfgetospeed(&after), static_cast<speed_t>(B19200));
    }
    ::ioctl(com12.slave(), TIOCNXCL);
}

INSTANTIATE_TEST_SUITE_P(
    Link, OtherHolderTest,
    ::testing::Values(OtherHolderCase{"ExclusiveFlag", true, UucpLock::None, true},
                      OtherHolderCase{"UucpLockAscii", false, UucpLock::LiveAscii, true},
                      OtherHolderCase{"UucpLockBinary", false, UucpLock::LiveBinary, true},
                      OtherHolderCase{"StaleUucpLock", false, UucpLock::Stale, false},
                      OtherHolderCase{"UucpLockOfThisProcess", false, UucpLock::OurOwn, false}),
    [](const auto& info) { return std::string(info.param.name); });

// ---- The line ----------------------------------------------------------------------------

TEST(LineTest, OpenSets9600EightNoParityOneStopRaw) {
    PortsDirectory ports;
    PtyPort com5(ports, 5);
    // Start from a cooked 19200 line with two stop bits and hardware flow control, so the
    // settings below have to be made by the open.
    termios before{};
    ASSERT_EQ(::tcgetattr(com5.slave(), &before), 0);
    before.c_lflag |= ICANON | ECHO | ECHONL | ISIG | IEXTEN;
    before.c_iflag |= ICRNL | INLCR | IXON | IXOFF | ISTRIP;
    before.c_oflag |= OPOST;
    before.c_cflag = (before.c_cflag & ~CSIZE) | CS7 | PARENB | CSTOPB | CRTSCTS;
    before.c_cc[VMIN] = 1;
    before.c_cc[VTIME] = 5;
    ::cfsetispeed(&before, B19200);
    ::cfsetospeed(&before, B19200);
    ASSERT_EQ(::tcsetattr(com5.slave(), TCSANOW, &before), 0);
    ASSERT_EQ(::tcgetattr(com5.slave(), &before), 0);

    Scan(kScanStartNumber);
    ASSERT_TRUE(PortOpen);
    termios line{};
    ASSERT_EQ(::tcgetattr(PortHandle, &line), 0);

    EXPECT_EQ(::cfgetispeed(&line), static_cast<speed_t>(B9600));
    EXPECT_EQ(::cfgetospeed(&line), static_cast<speed_t>(B9600));
    // A pseudo-terminal always reports CS8 and no parity, whatever it is given; a serial
    // driver keeps what the open sets.
    EXPECT_EQ(line.c_cflag & CSIZE, static_cast<tcflag_t>(CS8));
    EXPECT_EQ(line.c_cflag & (PARENB | CSTOPB), 0u);
    EXPECT_EQ(line.c_cflag & (CLOCAL | CREAD), static_cast<tcflag_t>(CLOCAL | CREAD));
    EXPECT_EQ(line.c_lflag & (ICANON | ECHO | ECHONL | ISIG | IEXTEN), 0u);
    EXPECT_EQ(line.c_iflag & (ICRNL | INLCR | IXON | IXOFF | ISTRIP), 0u);
    EXPECT_EQ(line.c_oflag & OPOST, 0u);
    EXPECT_EQ(line.c_cc[VMIN], 0);
    EXPECT_EQ(line.c_cc[VTIME], 0);
    // Hardware flow control stays as the driver has it.
    EXPECT_EQ(line.c_cflag & CRTSCTS, before.c_cflag & CRTSCTS);
    ResetProcessState();
}

// ---- A closed link -----------------------------------------------------------------------

// Every operation tests PortOpen first. A pipe stands in as the handle so that any operation
// that forgot the test would leave a trace on it.
class ClosedLinkTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_EQ(::pipe2(pipe_.data(), O_NONBLOCK | O_CLOEXEC), 0);
        SetEventPump([this] { ++pumps_; });
        PortOpen = false;
    }
    void TearDown() override {
        SetEventPump(nullptr);
        PortHandle = kInvalidHandle;
        for (int fd : pipe_)
            ::close(fd);
    }
    int Unread() const {
        int unread = -1;
        ::ioctl(pipe_[0], FIONREAD, &unread);
        return unread;
    }

    std::array<int, 2> pipe_{-1, -1};
    int pumps_ = 0;
};

TEST_F(ClosedLinkTest, EveryOperationDoesNothingAndNothingPumps) {
    ASSERT_EQ(::write(pipe_[1], "abc", 3), 3);
    PortHandle = pipe_[0];
    EXPECT_EQ(BytesWaiting(), 0);
    std::array<char, 3> read{'-', '-', '-'};
    ReadPort(read.data(), 3);
    EXPECT_EQ(std::string(read.data(), 3), "---");
    DrainInput();
    ReleasePort();
    EXPECT_EQ(pumps_, 0);
    EXPECT_TRUE(IsOpenDescriptor(pipe_[0]));
    EXPECT_EQ(Unread(), 3);

    ASSERT_EQ(::read(pipe_[0], read.data(), 3), 3);
    PortHandle = pipe_[1];
    WritePort("xyz", 3);
    EXPECT_EQ(Unread(), 0);
}

// ---- With the simulated device -----------------------------------------------------------

class DeviceLinkTest : public ::testing::Test {
protected:
    void SetUp() override {
        Scan(kScanStartNumber);
        ASSERT_TRUE(PortOpen);
        ASSERT_EQ(PortNumber, sim_.comNumber());
        SetEventPump([this] { pumped_.push_back(BytesWaiting()); });
    }
    // The port is released when sim_ goes, after pumped_ is gone: nothing may record then.
    void TearDown() override { SetEventPump(nullptr); }

    // Bytes from the device, all of them waiting before the test goes on.
    void Arrive(std::size_t count) {
        sim_.device().send(std::string(count, 'x'));
        ASSERT_TRUE(WaitFor([&] { return BytesWaiting() == static_cast<int>(count); }))
            << BytesWaiting() << " of " << count << " waiting";
    }

    SimPort sim_{5};
    std::vector<int> pumped_;  // what was waiting at each pump
};

struct DrainCase {
    std::size_t waiting;
    std::vector<int> atPumps;
};

void PrintTo(const DrainCase& c, std::ostream* out) {
    *out << c.waiting << " waiting";
}

class DrainTest : public DeviceLinkTest, public ::testing::WithParamInterface<DrainCase> {};

// Chunks of at most 251 bytes, 250 at a time from 252 up; the pump after each chunk and once
// more after the pass that finds nothing.
TEST_P(DrainTest, ReadsInChunksAndPumpsAfterEach) {
    if (GetParam().waiting > 0) Arrive(GetParam().waiting);
    DrainInput();
    EXPECT_EQ(pumped_, GetParam().atPumps);
    EXPECT_TRUE(PortOpen);
}

INSTANTIATE_TEST_SUITE_P(Link, DrainTest,
                         ::testing::Values(DrainCase{600, {350, 100, 0, 0}},
                                           DrainCase{252, {2, 0, 0}}, DrainCase{251, {0, 0}},
                                           DrainCase{0, {0}}),
                         [](const auto& info) {
                             return "Waiting" + std::to_string(info.param.waiting);
                         });

// The drain's pump may run a handler that releases the port too; the outer release closes
// the descriptor, once, and a later release leaves whatever reuses its number alone.
TEST_F(DeviceLinkTest, ReleaseInsideReleaseAndReleaseTwiceCloseOnce) {
    const int handle = PortHandle;
    int pumps = 0;
    bool openAfterInnerRelease = false;
    SetEventPump([&] {
        ++pumps;
        ReleasePort();
        openAfterInnerRelease = IsOpenDescriptor(handle);
    });
    Arrive(10);

    ReleasePort();
    EXPECT_GE(pumps, 1);
    EXPECT_TRUE(openAfterInnerRelease);
    EXPECT_FALSE(PortOpen);
    EXPECT_FALSE(IsOpenDescriptor(handle));

    // Another file takes the freed number; a second release must not close it.
    const int other = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
    ASSERT_GE(other, 0);
    if (other != handle) {
        ASSERT_EQ(::dup2(other, handle), handle);
        ::close(other);
    }
    pumps = 0;
    ReleasePort();
    EXPECT_EQ(pumps, 0);
    EXPECT_TRUE(IsOpenDescriptor(handle));
    ::close(handle);
}

TEST_F(DeviceLinkTest, UnpluggedDeviceHasNothingWaitingAndDrainAndWritesEnd) {
    Arrive(100);
    sim_.device().unplug();

    EXPECT_TRUE(WaitFor([] { return BytesWaiting() == 0; }));
    DrainInput();
    EXPECT_FALSE(pumped_.empty());
    WritePort(frames::kHeartbeat.data(), frames::kHeartbeat.size());
    WritePort(frames::kCycleQuery.data(), frames::kCycleQuery.size());
    ReleasePort();
    EXPECT_FALSE(PortOpen);
}

TEST_F(DeviceLinkTest, WriteToDeviceThatHoldsWritesGivesUp) {
    sim_.device().setFault(Fault::HoldWrites);
    // Fill whatever room the line still has, so the write below finds it full.
    const std::string block(4096, 'w');
    for (int i = 0; i < 256 && ::write(PortHandle, block.data(), block.size()) > 0; ++i) {
    }

    // It gives up after its second instead of holding the window; the bound only catches a
    // write that never gives up.
    const std::string frame(255, 'w');
    const auto start = std::chrono::steady_clock::now();
    EXPECT_FALSE(WritePort(frame.data(), static_cast<std::uint8_t>(frame.size())));
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
    ReleasePort();
    EXPECT_FALSE(PortOpen);
}

// A device that never stops sending: the line is refilled faster than a drain takes it, so
// only the drain's own bound can end it. A plain pseudo-terminal plays the device, because
// the simulated one pauses between its bursts long enough for a drain to see an empty line.
TEST(FloodTest, DrainEndsWhileTheDeviceNeverStopsSending) {
    PortsDirectory ports;
    PtyPort com5(ports, 5);
    Scan(kScanStartNumber);
    ASSERT_TRUE(PortOpen);
    std::atomic<bool> flooding{true};
    std::thread device([&] {
        const std::string bytes(4096, 'f');
        while (flooding) {
            pollfd room{com5.master(), POLLOUT, 0};
            if (::poll(&room, 1, 10) > 0) {
                [[maybe_unused]] const ssize_t put =
                    ::write(com5.master(), bytes.data(), bytes.size());
            }
        }
    });
    int pumps = 0;
    SetEventPump([&] { ++pumps; });
    const bool arrived = WaitFor([] { return BytesWaiting() > 0; });

    if (arrived) {
        DrainInput();
        ReleasePort();
    }
    flooding = false;
    device.join();
    SetEventPump(nullptr);
    ResetProcessState();
    ASSERT_TRUE(arrived);
    EXPECT_GT(pumps, 1);  // it did take the flood, chunk by chunk
    EXPECT_FALSE(PortOpen);
}

}  // namespace
