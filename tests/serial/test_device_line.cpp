// test_device_line.cpp: the kit's own driver (method 2) on a serial device, here a pty named
// through GH_COM<N>: which device a port is, the rate rule, raw 8N1, the values it writes
// back, and the critical errors.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <termios.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>

#include "gatehouse.h"
#include "platform/event_loop.h"
#include "serial/com.h"
#include "serial/device_line.h"
#include "serial/line.h"
#include "support/test_session.h"

namespace {

using gh::serial::device_path_for_port;
using gh::serial::device_speed_for_rate;

// Sets an environment variable for the test's lifetime.
struct ScopedEnv {
    // An owned copy, because the destructor needs the name later: open_port passes the text of a
    // local string that is gone once it returns.
    std::string name;
    ScopedEnv(const char *n, const char *value) : name(n) { ::setenv(n, value, 1); }
    // The variable is removed, not put back to an earlier value, so each test starts from the
    // names it sets itself.
    ~ScopedEnv() { ::unsetenv(name.c_str()); }
};

TEST(DevicePath, EnvironmentNamesTheDeviceOfAPort) {
    // Ports count from 0 and the variables from 1, so port 2 looks up GH_COM3.
    ScopedEnv env("GH_COM3", "/dev/my-usb-adapter");
    EXPECT_EQ(device_path_for_port(2), "/dev/my-usb-adapter");
    EXPECT_EQ(device_path_for_port(-1), std::nullopt);
    EXPECT_EQ(device_path_for_port(250), std::nullopt);  // no /dev/ttyS250
}

TEST(DevicePath, EmptyVariableFallsBackToTheStandardDevice) {
    ScopedEnv env("GH_COM251", "");
    EXPECT_EQ(device_path_for_port(250), std::nullopt);
}

// B0 can mark "no rate" because termios gives it no speed: as an output rate it means hang up.
struct RateCase {
    uint32_t baud;
    speed_t speed;  // B0: the rate is not set
};

class DeviceRate : public ::testing::TestWithParam<RateCase> {};

TEST_P(DeviceRate, SetOnlyWhenTheDivisorRuleAndAPosixSpeedAllowIt) {
    auto speed = device_speed_for_rate(GetParam().baud);
    // B0 in the table stands for an empty optional, not for an optional holding B0, so the two
    // cases are compared apart.
    if (GetParam().speed == B0)
        EXPECT_EQ(speed, std::nullopt);
    else
        EXPECT_EQ(speed, GetParam().speed);
}

// The expected values fit a whole divisor of 115200: 2400 gives 48 and 1800 gives 64. 56000 gives
// about 2.06, 110 about 1047.3 and 230400 one half, so none of these is set. 23040 divides evenly
// into 5 but has no termios constant.
INSTANTIATE_TEST_SUITE_P(Rates, DeviceRate,
                         ::testing::Values(RateCase{2400, B2400}, RateCase{57600, B57600},
                                           RateCase{115200, B115200}, RateCase{300, B300},
                                           RateCase{38400, B38400}, RateCase{1800, B1800},
                                           RateCase{56000, B0}, RateCase{110, B0},
                                           RateCase{230400, B0}, RateCase{23040, B0},
                                           RateCase{0, B0}));

// A pty standing in for the serial device, named as COM<port+1>.
class DeviceOnPty : public ::testing::Test {
protected:
    // openpty also fills in the slave's path, which open_port puts in the environment. The test's
    // own slave descriptor stays open, so the settings can still be read after the driver has
    // closed the device.
    void SetUp() override {
        ASSERT_EQ(::openpty(&master, &slave, name, nullptr, nullptr), 0);
    }
    void TearDown() override {
        ::close(master);
        ::close(slave);
    }
    // Opens the port the way session start does, with the kit's own driver.
    void open_port(int port, uint32_t baud) {
        std::string var = "GH_COM" + std::to_string(port + 1);
        // Held in the fixture, not in this function, so that a later _com_ini in the same test
        // still finds the device.
        env = std::make_unique<ScopedEnv>(var.c_str(), name);
        gh_control.baud = baud;
        gh_control.port = static_cast<char>(port);
        gh_control.gh_no_fossil = TRUE;
        _com_ini();
    }
    int master = -1, slave = -1;
    // openpty is not told the size of this buffer, so it must have room for the longest slave
    // path.
    char name[256] = {};
    std::unique_ptr<ScopedEnv> env;
};

TEST_F(DeviceOnPty, OpensRaw8N1AtTheRateAndRestoresAtClose) {
    gh::test::TestSession s({.baud = 0});
    // Taken before open_port, since the driver changes the settings of the same terminal that
    // slave refers to.
    termios before{};
    ::tcgetattr(slave, &before);
    open_port(0, 2400);
    ASSERT_NE(gh::serial::line(), nullptr);
    // The unary plus makes a promoted temporary: gtest binds no reference to the field itself and
    // prints a number, not a character.
    EXPECT_EQ(+gh_control.gh_com_method, 2);
    termios during{};
    ::tcgetattr(slave, &during);
    EXPECT_EQ(::cfgetospeed(&during), static_cast<speed_t>(B2400));
    // CSIZE covers several bits, so the masked value is compared as a whole: CS8 and nothing else
    // means eight data bits, no parity, one stop bit and no RTS/CTS.
    EXPECT_EQ(during.c_cflag & (CSIZE | PARENB | CSTOPB | CRTSCTS), static_cast<tcflag_t>(CS8));
    EXPECT_EQ(during.c_lflag & (ECHO | ICANON | ISIG), 0u);
    EXPECT_EQ(during.c_iflag & (IXON | IXOFF), 0u);

    // Nine bytes with a lone LF at the end. With output processing left on, the LF could arrive as
    // CR LF and make ten.
    const std::string out = "ANSI\x1b[0m\n";
    _com_send_buf(reinterpret_cast<const uint8_t *>(out.data()), static_cast<uint16_t>(out.size()));
    _waitdrain(192);
    char buf[64];
    // The wait is bounded so that a driver that sends nothing fails the test and does not leave it
    // stuck in read.
    pollfd p{master, POLLIN, 0};
    ASSERT_EQ(::poll(&p, 1, 1000), 1);
    ssize_t n = ::read(master, buf, sizeof buf);
    EXPECT_EQ(std::string(buf, n > 0 ? static_cast<size_t>(n) : 0), out);

    ASSERT_EQ(::write(master, "k", 1), 1);
    // The byte needs time to cross the pty. An empty poll serves as a 10 ms sleep, so the loop
    // gives up after about half a second.
    for (int i = 0; i < 50 && !_com_inbound(); ++i) ::poll(nullptr, 0, 10);
    EXPECT_EQ(_com_getchar(), 'k');
    EXPECT_EQ(_com_carrier(), 0x80);  // a pty has no modem lines: carrier until hang-up

    _com_close();
    EXPECT_EQ(gh::serial::line(), nullptr);
    termios after{};
    ::tcgetattr(slave, &after);
    EXPECT_EQ(after.c_lflag, before.c_lflag);
    EXPECT_EQ(::cfgetospeed(&after), ::cfgetospeed(&before));
}

TEST_F(DeviceOnPty, RateOutsideTheRuleLeavesTheDevicesRate) {
    gh::test::TestSession s({.baud = 0});
    // A known speed is set first, so that a rate left alone can be told from one the driver
    // picked. Starting from tcgetattr keeps the other settings.
    termios tio{};
    ::tcgetattr(slave, &tio);
    ::cfsetospeed(&tio, B9600);
    ::cfsetispeed(&tio, B9600);
    ::tcsetattr(slave, TCSANOW, &tio);
    open_port(0, 56000);
    ::tcgetattr(slave, &tio);
    EXPECT_EQ(::cfgetospeed(&tio), static_cast<speed_t>(B9600));
    _com_close();
}

TEST_F(DeviceOnPty, HostClosingItsSideIsCarrierLoss) {
    gh::test::TestSession s({.baud = 0});
    open_port(1, 9600);
    // Carrier must be up first, or the 0 further down would not show a change.
    EXPECT_EQ(_com_carrier(), 0x80);
    ::close(master);
    master = ::open("/dev/null", O_RDONLY);  // keep TearDown's close harmless
    gh::platform::poll_events();  // what the kernel's run does now and then: the hang-up shows
    EXPECT_EQ(_com_carrier(), 0);
    _com_close();
}

struct IrqCase {
    int port;
    uint8_t irq_in;
    uint8_t irq_out;
};

class DeviceIrq : public DeviceOnPty, public ::testing::WithParamInterface<IrqCase> {};

TEST_P(DeviceIrq, DefaultIrqByPortIsWrittenBack) {
    gh::test::TestSession s({.baud = 0});
    // Set before open_port, because _com_ini reads this field and then overwrites it with the IRQ
    // in use.
    gh_control.gh_com_irq = GetParam().irq_in;
    open_port(GetParam().port, 9600);
    EXPECT_EQ(+gh_control.gh_com_irq, GetParam().irq_out);
    _com_close();
}

// An IRQ of 0 takes the port's default: 4 for ports 0 and 2, 3 for ports 1 and 3. 16 is out of
// range and gets the default too, while 9 and 15 are kept.
INSTANTIATE_TEST_SUITE_P(Ports, DeviceIrq,
                         ::testing::Values(IrqCase{0, 0, 4}, IrqCase{1, 0, 3}, IrqCase{2, 0, 4},
                                           IrqCase{3, 0, 3}, IrqCase{0, 16, 4},
                                           IrqCase{1, 9, 9}, IrqCase{2, 15, 15}));

TEST_F(DeviceOnPty, FifoTriggerOutsideTheFourLevelsBecomesFour) {
    gh::test::TestSession s({.baud = 0});
    gh_control.gh_com_fifo_trigger = 2;
    open_port(0, 9600);
    EXPECT_EQ(+gh_control.gh_com_fifo_trigger, 4);
    _com_close();
    gh_control.gh_com_fifo_trigger = 14;
    // Opened again without open_port: baud, port and the environment variable are still in place
    // from the first opening.
    _com_ini();
    EXPECT_EQ(+gh_control.gh_com_fifo_trigger, 14);
    _com_close();
}

// ---- critical errors ----

// Each case: the device the environment names for the port (none: not set), the port and
// the errorlevel the door chose; the process ends with that code and the message.
struct SerialFailure {
    const char *name;
    const char *env;     // GH_COM<port+1>'s value, or nullptr
    char port;
    uint8_t errorlevel;
    const char *message; // regular expression for standard error
};

// The DeathTest ending makes gtest run these cases ahead of the other suites, before those can
// start threads that a fork would not carry over.
class DeviceFailureDeathTest : public DeviceOnPty, public ::testing::WithParamInterface<SerialFailure> {};

TEST_P(DeviceFailureDeathTest, EndsWithTheCriticalError) {
    const SerialFailure &c = GetParam();
    const std::string var = "GH_COM" + std::to_string(c.port + 1);
    // Optional, so that a case can leave the variable unset. The child process inherits whatever
    // is set here.
    std::optional<ScopedEnv> env;
    if (c.env) env.emplace(var.c_str(), c.env);
    // The block runs in a child process, so the parent's gh_control stays as it was. Reaching
    // _Exit(0) means no critical error came, and fails the case because each expected code is
    // nonzero.
    EXPECT_EXIT(
        {
            std::memset(&gh_control, 0, sizeof gh_control);
            gh_control.gh_errorlevel[1] = c.errorlevel;
            gh_control.baud = 9600;
            gh_control.port = c.port;
            gh_control.gh_no_fossil = TRUE;
            _com_ini();
            std::_Exit(0);
        },
        ::testing::ExitedWithCode(c.errorlevel), c.message);
}

INSTANTIATE_TEST_SUITE_P(
    Device, DeviceFailureDeathTest,
    ::testing::Values(
        // No /dev/ttyS120 and no GH_COM121.
        SerialFailure{"PortWithoutADeviceIsAnUnknownAddress", nullptr, 120, 7,
                      "^Critical Error \\[Gatehouse\\]: Serial port address unknown\\.\n"},
        SerialFailure{"DeviceThatIsNotATerminalIsNoUart", "/dev/null", 0, 9,
                      "^Critical Error \\[Gatehouse\\]: No UART at specified port address\\.\n"},
        SerialFailure{"MissingDeviceIsNoUart", "/nonexistent/ttyUSB9", 1, 3,
                      "No UART at specified port address\\."}),
    [](const auto &info) { return std::string(info.param.name); });

}  // namespace
