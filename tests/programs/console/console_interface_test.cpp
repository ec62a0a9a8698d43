// The standard console as built, on a display server of its own, driving a
// simulated interface on a pseudo-terminal that its controllers file names:
// what the interface receives, and what the title says while another program
// holds the interface and after it lets go, or while the interface stalls
// and after it comes back.
#include <gtest/gtest.h>
#include <set>
#include <algorithm>
#include <atomic>
#include <cctype>
#include <chrono>
#include <fcntl.h>
#include <functional>
#include <memory>
#include <mutex>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#include "interfaces/drivers/K8062Reports.h"
#include "tests/interfaces/FakeDevices.h"
#include "tests/support/child_program.h"
#include "tests/support/deadline.h"
#include "tests/support/program_files.h"
#include "tests/support/scratch_folder.h"
#include "tests/support/x_session.h"

namespace {

using testsupport::onPath;
using testsupport::writeFile;

// One kind of interface as the console's controllers file names it, and how
// what it received is judged.
class Simulated {
public:
    virtual ~Simulated() = default;
    virtual int type() const = 0;
    virtual FakeDevice& device() = 0;
    virtual bool receivedAnything() = 0;
    // The fresh show's universe (16 dimmers, all dark) came in.
    virtual bool receivedTheUniverse() = 0;
    // Once the console has ended: what came in is what this kind should get.
    virtual void expectTheWholeIntake() = 0;
};

// The Enttec DMX USB Pro widget repeats its last frame by itself: no frame
// comes twice in a row, and the first is the universe's (the fresh show's
// dark one, in the shortest packet, unless a test lights it).
class SimulatedEnttec : public Simulated {
public:
    int type() const override { return 5; }
    FakeDevice& device() override { return fake; }
    bool receivedAnything() override { return fake.queries() > 0 || !fake.dmxPackets().empty(); }
    bool receivedTheUniverse() override
    {
        const auto packets = fake.dmxPackets();
        return !packets.empty() && packets.front() == universe;
    }
    void expectTheWholeIntake() override
    {
        EXPECT_TRUE(receivedTheUniverse());
        const auto packets = fake.dmxPackets();
        size_t repeats = 0;
        for (size_t i = 1; i < packets.size(); ++i) repeats += packets[i] == packets[i - 1];
        EXPECT_EQ(repeats, 0u) << packets.size() << " packets";
        EXPECT_EQ(fake.framingErrors(), 0);
    }
    FakeEnttecPro fake;
    std::vector<uint8_t> universe = std::vector<uint8_t>(25, 0);
};

// The USB DMX interface keeps what it was told: each channel of the universe
// came in, and a last channel is told once, not again for each device that
// leaves the universe at the exit.
class SimulatedUsbDmx : public Simulated {
public:
    int type() const override { return 1; }
    FakeDevice& device() override { return fake; }
    bool receivedAnything() override { return !fake.commands().empty(); }
    bool receivedTheUniverse() override
    {
        std::set<int> channels;
        for (const auto& c : fake.channelCommands()) channels.insert((c[0] == 'H' ? 0 : 256) + c[1] + 1);
        for (int ch = 1; ch <= 16; ++ch)
            if (!channels.count(ch)) return false;
        return true;
    }
    void expectTheWholeIntake() override
    {
        EXPECT_TRUE(receivedTheUniverse());
        const auto last = fake.lastChannelCommands();
        EXPECT_FALSE(last.empty());
        size_t repeats = 0;
        for (size_t i = 1; i < last.size(); ++i) repeats += last[i] == last[i - 1];
        EXPECT_EQ(repeats, 0u) << last.size() << " last-channel commands";
    }
    FakeUsbDmx fake;
};

// The K8062 is sent its frame without pause, one pass of reports after
// another. A dark pass is one report whose count covers the channels in use
// (the universe's 16, one past them 17): one over the driver's own 8 means
// the universe has not reached it.
class SimulatedK8062 : public Simulated {
public:
    int type() const override { return 2; }
    FakeDevice& device() override { return fake; }
    bool receivedAnything() override { return fake.total() > 0; }
    bool receivedTheUniverse() override
    {
        const std::vector<uint8_t> universe{0, 4, 18, 0, 0, 0, 0, 0, 0};
        const auto recent = fake.recent();
        return std::find(recent.begin(), recent.end(), universe) != recent.end();
    }
    void expectTheWholeIntake() override
    {
        const std::vector<uint8_t> last = fake.last();
        ASSERT_EQ(last.size(), 9u);
        EXPECT_EQ(last[1], 4) << "the exit leaves it dark: one report";
        EXPECT_EQ(std::vector<uint8_t>(last.begin() + 3, last.end()), std::vector<uint8_t>(6, 0));
    }
    FakeRecordSink fake{9};
};

// The Open DMX is sent the whole 513-slot frame again and again; the fresh
// show's universe is a dark frame, and the exit leaves one.
class SimulatedOpenDmx : public Simulated {
public:
    int type() const override { return 6; }
    FakeDevice& device() override { return fake; }
    bool receivedAnything() override { return fake.total() > 0; }
    bool receivedTheUniverse() override { return fake.last() == std::vector<uint8_t>(513, 0); }
    void expectTheWholeIntake() override { EXPECT_TRUE(receivedTheUniverse()) << "the exit leaves it dark"; }
    FakeRecordSink fake{513};
};

const struct Kind {
    const char* name;
    std::function<std::unique_ptr<Simulated>()> make;
} kKinds[] = {
    {"EnttecPro", [] { return std::make_unique<SimulatedEnttec>(); }},
    {"K8062", [] { return std::make_unique<SimulatedK8062>(); }},
    {"UsbDmx", [] { return std::make_unique<SimulatedUsbDmx>(); }},
    {"OpenDmx", [] { return std::make_unique<SimulatedOpenDmx>(); }},
};
// Those whose drivers skip what the interface holds already.
const Kind kSkippingKinds[] = {kKinds[0], kKinds[2]};

void PrintTo(const Kind& kind, std::ostream* out) { *out << kind.name; }

class ConsoleInterface : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (!onPath("Xvfb") || !onPath("xdotool")) GTEST_SKIP() << "Xvfb and xdotool are not installed";
        ASSERT_FALSE(x.display().empty()) << "Xvfb did not start";
    }
    // The controllers file names the interface as controller 1, "Desk".
    void use(Simulated& interface)
    {
        ASSERT_TRUE(interface.device().pty().ok());
        writeFile(d + "/data/controllers.xml", "<controllers><controller id=\"1\" type=\"" +
                                                   std::to_string(interface.type()) + "\"><device>" +
                                                   interface.device().path() +
                                                   "</device><name>Desk</name></controller></controllers>");
    }
    // The console's show: its first dimmer a Fixed channel at 200, so the
    // universe is lit from the start, no fader moved.
    std::vector<std::string> env() const
    {
        return {"KEST_ALLOW_SECOND_COPY=", x.display(), "QT_QPA_PLATFORM=xcb", "HOME=" + d,
                "XDG_CONFIG_HOME=" + d + "/config", "XDG_DATA_HOME=" + d + "/data", "KEST_DATA_ROOT=" + d + "/data",
                "KEST_SETTINGS_ROOT=" + d + "/config", testsupport::displayLeakSuppressions(d)};
    }
    // The console's show: its first dimmer a Fixed channel at 200, so the
    // universe is lit from the start, no fader moved.
    void useLitShow()
    {
        writeFile(d + "/data/DMX Glimmerhall/" + program + ".xml",
                  "<?xml version=\"1.0\" encoding=\"UTF-8\"?><config><universes><universe "
                  "id=\"0c5f6a1e-2d3b-4c4d-8e5f-6a7b8c9d0e1f\" class=\"dmx\"><controller>1</controller>"
                  "<name>DMX Universe</name><device class=\"dmx\" type=\"Generic\" id=\"1\" base=\"1\" "
                  "name=\"Dimmer 1\" channels=\"1\"><channel offset=\"0\" type=\"Fixed\" fixedValue=\"200\"/>"
                  "</device></universe></universes></config>");
    }
    // The console's main window once its title ends in `state`.
    std::string waitTitle(const std::string& state, int ms)
    {
        return x.waitWindow("^" + program + ".* - " + state + "$", ms);
    }
    // The console program run: "Kestdesk" or "Kesthue".
    const char* binary() const { return program == "Kesthue" ? KESTHUE_BINARY : KESTDESK_BINARY; }
    // Ends the console and waits until the interface has handled all it was sent.
    void end(testsupport::Program& console, Simulated& interface)
    {
        console.signal(SIGTERM);
        EXPECT_NE(console.waitExit(), -1);
        EXPECT_TRUE(interface.device().drain());
    }

    testsupport::XSession x;
    ScratchFolder scratch;
    const std::string d = scratch.path;
    std::string program = "Kestdesk";
};

class ConsoleHeldInterface : public ConsoleInterface, public ::testing::WithParamInterface<Kind> {};
class ConsoleStartAndExit : public ConsoleInterface, public ::testing::WithParamInterface<Kind> {};

TEST_P(ConsoleStartAndExit, SendEachCommandOnce)
{
    const std::unique_ptr<Simulated> interface = GetParam().make();
    use(*interface);
    testsupport::Program console(KESTDESK_BINARY, {}, env());
    EXPECT_FALSE(waitTitle("Output: Desk", 20000).empty());
    end(console, *interface);
    interface->expectTheWholeIntake();
}

TEST_P(ConsoleHeldInterface, IsNamedInTheTitleAndTakenWhenItComesFree)
{
    const std::unique_ptr<Simulated> interface = GetParam().make();
    use(*interface);
    // Another program holds the interface's device, as the drivers hold theirs.
    const int holder = ::open(interface->device().path().c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
    ASSERT_GE(holder, 0);
    ASSERT_EQ(::flock(holder, LOCK_EX | LOCK_NB), 0);

    testsupport::Program console(KESTDESK_BINARY, {}, env());
    EXPECT_FALSE(waitTitle("No output: Desk held by another program", 20000).empty());
    EXPECT_FALSE(interface->receivedAnything());

    ::close(holder);
    EXPECT_FALSE(waitTitle("Output: Desk", 10000).empty());
    // Taken, it gets the universe without a change of the user's.
    EXPECT_TRUE(interface->device().waitFor([&] { return interface->receivedTheUniverse(); }, 10000));
    end(console, *interface);
    interface->expectTheWholeIntake();
}

// The user may not open the interface's node (no udev rule yet): the title
// says access was refused and where to read how to allow it, and once it is
// allowed the console takes the interface by itself.
TEST_P(ConsoleHeldInterface, RefusedAccessIsNamedAndTakenOnceAllowed)
{
    const std::unique_ptr<Simulated> interface = GetParam().make();
    use(*interface);
    const std::string node = interface->device().path();
    ASSERT_EQ(::chmod(node.c_str(), 0), 0);
    // Root opens any node: its console runs without the capabilities that let it.
    const testsupport::Launch launch = testsupport::withFilePermissions(KESTDESK_BINARY);
    if (launch.binary.empty()) GTEST_SKIP() << "setpriv is needed to refuse access to root";
    testsupport::Program console(launch.binary, launch.args, env());
    EXPECT_FALSE(waitTitle("No output: Desk access refused [(]see \"Interface access\" in the README[)]", 20000).empty());
    EXPECT_FALSE(interface->receivedAnything());

    ASSERT_EQ(::chmod(node.c_str(), 0666), 0);
    EXPECT_FALSE(waitTitle("Output: Desk", 10000).empty());
    EXPECT_TRUE(interface->device().waitFor([&] { return interface->receivedTheUniverse(); }, 10000));
    end(console, *interface);
    interface->expectTheWholeIntake();
}

// The console's first dimmer is a Fixed channel at 200 in its show: the
// universe is lit from the start, no fader moved. Held at the start, the
// widget's first frame once it comes free is that look, never a dark one
// before it.
TEST_F(ConsoleInterface, AWidgetThatComesFreeGetsTheLitUniverseAsItsFirstFrame)
{
    SimulatedEnttec widget;
    widget.universe[1] = 200;
    use(widget);
    useLitShow();
    const int holder = ::open(widget.fake.path().c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
    ASSERT_GE(holder, 0);
    ASSERT_EQ(::flock(holder, LOCK_EX | LOCK_NB), 0);

    testsupport::Program console(KESTDESK_BINARY, {}, env());
    EXPECT_FALSE(waitTitle("No output: Desk held by another program", 20000).empty());
    ::close(holder);
    EXPECT_FALSE(waitTitle("Output: Desk", 10000).empty());
    EXPECT_TRUE(widget.fake.waitFor([&] { return !widget.fake.dmxPackets().empty(); }, 10000));
    end(console, widget);
    widget.expectTheWholeIntake();
}

// An Open DMX whose reader stops taking data: the writes give up, the title
// says the output is not reached; once the reader takes data again the
// console opens the port again by itself, sends the lit look (no fader
// moved since) and, at the exit, the dark frame.
TEST_F(ConsoleInterface, AStalledOpenDmxIsTakenBackWithItsLookAndDarkAtTheExit)
{
    SimulatedOpenDmx dmx;
    use(dmx);
    useLitShow();
    std::vector<uint8_t> lit(513, 0);
    lit[1] = 200;
    // The line as bytes: a port closed in a stall drops what waits on it, so
    // records of 513 no longer start at frames.
    std::mutex mutex;
    std::vector<uint8_t> line;
    const auto holdsLitFrameAfter = [&](size_t from) {
        std::lock_guard l(mutex);
        return line.size() > from && std::search(line.begin() + long(from), line.end(), lit.begin(), lit.end()) != line.end();
    };
    dmx.fake.watch([&](const std::vector<uint8_t>& r) {
        std::lock_guard l(mutex);
        line.insert(line.end(), r.begin(), r.end());
    });

    testsupport::Program console(KESTDESK_BINARY, {}, env());
    EXPECT_FALSE(waitTitle("Output: Desk", 20000).empty());
    ASSERT_TRUE(dmx.fake.waitFor([&] { return holdsLitFrameAfter(0); }, testsupport::patientMs(10000)));

    dmx.fake.stall(testsupport::patientMs(600000));
    EXPECT_FALSE(waitTitle("No output: Desk not reached", 20000).empty()) << "the stalled writes never gave up";
    size_t resumed = 0;
    {
        std::lock_guard l(mutex);
        resumed = line.size();
    }
    dmx.fake.stall(0);
    EXPECT_FALSE(waitTitle("Output: Desk", 20000).empty());
    // Past what the line held from before the stall (a few KiB), the look
    // comes again.
    EXPECT_TRUE(dmx.fake.waitFor([&] { return holdsLitFrameAfter(resumed + 8192); }, testsupport::patientMs(20000)));
    end(console, dmx);
    dmx.fake.watch(nullptr);
    // A dark frame came last: past the look's last lit slot the line holds
    // more zeros than the rest of that frame (511), the part of the dark
    // frame not yet taken as a record (at most 512) aside.
    const auto lastLit = std::find_if(line.rbegin(), line.rend(), [](uint8_t b) { return b != 0; });
    EXPECT_GE(lastLit - line.rbegin(), 512) << "no dark frame reached the interface at the exit";
}

// A start with a saved lit look (the first dimmer a Fixed channel at 200),
// 16 channels, or 64 where the console adds 63 dimmers to the saved one: the
// interface gets that look once, whole, as the first thing it is sent, and
// then only changes. The exit darkens the first channel: what came before
// that is what the start sent.
struct StartCase {
    const char* name;
    Kind kind;
    int channels;
    const char* program = "Kestdesk";
};

void PrintTo(const StartCase& c, std::ostream* out) { *out << c.name; }

class ConsoleStart : public ConsoleInterface, public ::testing::WithParamInterface<StartCase> {};

// Everything before the first command that darkens channel 1, as commands:
// "N 15" (a last channel, its index), "1=200" (a channel's value).
std::vector<std::string> usbDmxStart(FakeUsbDmx& fake)
{
    const auto cmds = fake.commands();
    const auto channels = fake.channelCommands();
    const auto last = fake.lastChannelCommands();
    std::vector<std::string> out;
    size_t ci = 0, li = 0;
    for (uint8_t c : cmds) {
        if ((c == 'H' || c == 'I') && ci < channels.size()) {
            const auto& ch = channels[ci++];
            const int channel = (ch[0] == 'H' ? 0 : 256) + ch[1] + 1;
            if (channel == 1 && ch[2] == 0) break;
            out.push_back(std::to_string(channel) + "=" + std::to_string(ch[2]));
        } else if ((c == 'N' || c == 'O') && li < last.size()) {
            const auto& l = last[li++];
            out.push_back(std::string(1, char(l[0])) + " " + std::to_string(l[1]));
        }
    }
    return out;
}

std::string joined(const std::vector<std::string>& lines)
{
    std::string out;
    for (const std::string& l : lines) out += l + " ";
    return out;
}

TEST_P(ConsoleStart, SendsTheSavedLookOnceThenOnlyChanges)
{
    const StartCase& c = GetParam();
    program = c.program;
    const std::unique_ptr<Simulated> interface = c.kind.make();
    use(*interface);
    useLitShow();
    testsupport::Program console(binary(), {"--channels", std::to_string(c.channels)}, env());
    EXPECT_FALSE(waitTitle("Output: Desk", 20000).empty());
    end(console, *interface);
    // One past the dimmers: the universe's highest channel.
    const int slots = c.channels + 1;
    uint8_t lit[513] = {0, 200};
    // The frame drivers send the whole frame again and again: the first
    // one, or the K8062's first pass of reports, is the look.
    if (auto* dmx = dynamic_cast<SimulatedOpenDmx*>(interface.get())) {
        const auto records = dmx->fake.records();
        ASSERT_FALSE(records.empty());
        EXPECT_EQ(records.front(), std::vector<uint8_t>(lit, lit + 513)) << "the first frame";
    } else if (auto* k8062 = dynamic_cast<SimulatedK8062*>(interface.get())) {
        std::vector<k8062::Report> pass;
        k8062::buildReports(lit, slots, pass);
        const auto records = k8062->fake.records();
        ASSERT_GE(records.size(), pass.size());
        for (size_t i = 0; i < pass.size(); ++i)
            EXPECT_EQ(records[i], std::vector<uint8_t>(pass[i].begin(), pass[i].end())) << "report " << i;
    } else if (auto* widget = dynamic_cast<SimulatedEnttec*>(interface.get())) {
        std::vector<uint8_t> look(size_t(std::max(slots, 25)), 0);
        look[1] = 200;
        const auto packets = widget->fake.dmxPackets();
        size_t start = 0;
        while (start < packets.size() && packets[start].size() > 1 && packets[start][1] == 200) ++start;
        ASSERT_GE(start, 1u) << "no lit frame";
        EXPECT_EQ(packets.front(), look) << "the first frame";
        EXPECT_EQ(start, 1u) << "frames with the lit look before the exit";
    } else {
        auto& usb = static_cast<SimulatedUsbDmx*>(interface.get())->fake;
        std::vector<std::string> look{"N " + std::to_string(slots - 2), "1=200"};
        for (int ch = 2; ch < slots; ++ch) look.push_back(std::to_string(ch) + "=0");
        EXPECT_EQ(usbDmxStart(usb), look) << joined(usbDmxStart(usb));
    }
}

// A console on an Open DMX or K8062 whose interface stops taking data
// (the line takes nothing more), ended (SIGTERM, or Exit and Yes) once the
// output has given up: the exit opens it again with the dark look until it
// takes it, within the exit's bound. An interface that takes data again in
// that time goes dark; one that does not is named on standard error and the
// console still ends in its bound, the last look it took left on the rig.
struct StallCase {
    const char* name;
    const char* program;
    Kind kind;
    bool takesAgain;    // within the exit's bound
    bool exitButton;    // else SIGTERM
};

void PrintTo(const StallCase& c, std::ostream* out) { *out << c.name; }

class ConsoleStalledAtExit : public ConsoleInterface, public ::testing::WithParamInterface<StallCase> {
protected:
    // Reads the console's standard error until a line holds `part`; the
    // lines read go to `seen`.
    bool readUntil(testsupport::Program& console, const std::string& part, int ms = 20000)
    {
        const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(testsupport::patientMs(ms));
        while (std::chrono::steady_clock::now() < end) {
            const std::string l = console.line(1, 200);
            if (l.empty()) continue;
            seen += l + "\n";
            if (l.find(part) != std::string::npos) return true;
        }
        return false;
    }
    std::string seen;
};

TEST_P(ConsoleStalledAtExit, WaitsForTheDarkLookWithinItsBound)
{
    const StallCase& c = GetParam();
    program = c.program;
    const std::unique_ptr<Simulated> interface = c.kind.make();
    use(*interface);
    useLitShow();
    // The look and the dark one as each driver writes them: the frame, or
    // the report that starts a pass (channel 1 lit: a run of no zero
    // channels; the dark pass is that one report).
    const bool openDmx = interface->type() == 6;
    FakeRecordSink& sink = openDmx ? static_cast<SimulatedOpenDmx&>(*interface).fake
                                   : static_cast<SimulatedK8062&>(*interface).fake;
    const auto isLit = [&](const std::vector<uint8_t>& r) {
        return openDmx ? r[1] == 200 && std::count(r.begin(), r.end(), 0) == 512
                       : r == std::vector<uint8_t>{0, 4, 1, 200, 0, 0, 0, 0, 0};
    };
    const auto isDark = [&](const std::vector<uint8_t>& r) {
        if (openDmx) return std::count(r.begin(), r.end(), 0) == 513;
        return r[1] == 4 && r[2] > 1 && std::count(r.begin() + 3, r.end(), 0) == 6;
    };
    // Which of the two came last.
    const auto lastLook = [&] {
        const auto recent = sink.recent();
        for (auto r = recent.rbegin(); r != recent.rend(); ++r)
            if (isLit(*r) || isDark(*r)) return isLit(*r) ? std::string("lit") : std::string("dark");
        return std::string("none");
    };
    const std::string stopped = openDmx ? "OpenDMXControllerThread: stopped" : "K8062ControllerThread: stopped";
    // The program's name as its questions' titles and its standard error give it.
    std::string exe = program;
    for (char& ch : exe) ch = char(std::tolower(static_cast<unsigned char>(ch)));
    std::vector<std::string> withLog = env();
    withLog.push_back("KEST_LOG_STDERR=1");
    testsupport::Program console(binary(), {}, withLog);
    const std::string main = waitTitle("Output: Desk", 20000);
    ASSERT_FALSE(main.empty());
    ASSERT_TRUE(sink.waitFor([&] { return lastLook() == "lit"; }, testsupport::patientMs(10000)));

    std::atomic<int> darkSince{0};
    sink.watch([&](const std::vector<uint8_t>& r) { darkSince += isDark(r); });
    sink.shutLine(testsupport::patientMs(600000));
    ASSERT_TRUE(readUntil(console, stopped)) << "the output never gave up\n" << seen;
    if (c.exitButton) {
        const testsupport::WindowBox w = x.geometry(main);
        x.click(w.x + 762, w.y + 26);
        const std::string box = x.waitWindowOf(console.pid(), "^" + exe + "$", 10000, {main});
        ASSERT_FALSE(box.empty()) << "no question at Exit";
        ASSERT_TRUE(x.keysTo(box, {"alt+y"}));
    } else {
        console.signal(SIGTERM);
    }
    ASSERT_TRUE(readUntil(console, "Shutting down controller manager")) << seen;
    // The exit's first try has given up: from here on the exit waits for
    // the interface, or the console leaves it lit.
    ASSERT_TRUE(readUntil(console, stopped)) << seen;
    if (c.takesAgain) sink.shutLine(0);
    // The exit's bound (3 s) and the last write's time-out.
    EXPECT_EQ(console.waitExit(3000 + 5000), 0) << "the exit outlasted its bound";
    for (std::string l = console.line(1, 1000); !l.empty(); l = console.line(1, 1000)) seen += l + "\n";
    sink.shutLine(0);
    EXPECT_TRUE(sink.drain());
    sink.watch(nullptr);
    const std::string named = "Desk (" + std::string(openDmx ? "Open DMX" : "K8062 (Native)") +
                              ") did not take the dark look within 3 s of the exit";
    if (c.takesAgain) {
        EXPECT_EQ(lastLook(), "dark") << "the interface did not go dark";
        EXPECT_EQ(seen.find(named), std::string::npos) << seen;
    } else {
        EXPECT_EQ(darkSince, 0) << "a dark look went out";
        EXPECT_EQ(lastLook(), "lit");
        // Once: the log's copy there is the line.
        const size_t at = seen.find(named);
        EXPECT_NE(at, std::string::npos) << "not named on standard error\n" << seen;
        EXPECT_EQ(seen.find(named, at + 1), std::string::npos) << "named twice\n" << seen;
    }
}

INSTANTIATE_TEST_SUITE_P(Stalls, ConsoleStalledAtExit,
                         ::testing::Values(StallCase{"OpenDmxTakesDataAgain", "Kestdesk", kKinds[3], true, false},
                                           StallCase{"K8062TakesDataAgain", "Kesthue", kKinds[1], true, true},
                                           StallCase{"OpenDmxStaysStalled", "Kesthue", kKinds[3], false, true},
                                           StallCase{"K8062StaysStalled", "Kestdesk", kKinds[1], false, false}),
                         [](const ::testing::TestParamInfo<StallCase>& info) { return std::string(info.param.name); });
INSTANTIATE_TEST_SUITE_P(Starts, ConsoleStart,
                         ::testing::Values(StartCase{"EnttecPro16", kKinds[0], 16},
                                           StartCase{"EnttecPro64", kKinds[0], 64},
                                           StartCase{"UsbDmx16", kKinds[2], 16},
                                           StartCase{"UsbDmx64", kKinds[2], 64},
                                           StartCase{"OpenDmx16", kKinds[3], 16, "Kesthue"},
                                           StartCase{"OpenDmx64", kKinds[3], 64},
                                           StartCase{"K8062_16", kKinds[1], 16},
                                           StartCase{"K8062_64", kKinds[1], 64, "Kesthue"}),
                         [](const ::testing::TestParamInfo<StartCase>& info) { return std::string(info.param.name); });
INSTANTIATE_TEST_SUITE_P(Kinds, ConsoleHeldInterface, ::testing::ValuesIn(kKinds),
                         [](const ::testing::TestParamInfo<Kind>& info) { return std::string(info.param.name); });
INSTANTIATE_TEST_SUITE_P(Kinds, ConsoleStartAndExit, ::testing::ValuesIn(kSkippingKinds),
                         [](const ::testing::TestParamInfo<Kind>& info) { return std::string(info.param.name); });

} // namespace
