// The K8062 report sequence, the native driver on a pseudo-terminal and the
// library driver against stand-in libraries.
#include <gtest/gtest.h>
#include <algorithm>
#include <filesystem>
#include <fstream>
#include <memory>
#include <random>
#include "interfaces/drivers/K8062Controller.h"
#include "interfaces/drivers/K8062DLLController.h"
#include "model/Kestcore.h"
#include "platform/vexacore/VXLoadableModule.h"
#include "platform/vexacore/VXLog.h"
#include "tests/interfaces/FakeDevices.h"
#include "tests/support/scratch_folder.h"

using k8062::Report;
using vexa::VXValue;

namespace {

using Frame = std::array<uint8_t, 513>;

// Rebuilds channels from reports as the interface reads them, independently
// of the encoder. Returns false on a report it cannot place.
bool decode(const std::vector<Report>& reports, std::vector<int>& channels, int& covered) {
    channels.assign(513, -1);
    covered = 0;
    auto put = [&](int value) {
        if (covered >= 512) return false;
        channels[size_t(++covered)] = value;
        return true;
    };
    for (size_t n = 0; n < reports.size(); ++n) {
        const Report& r = reports[n];
        if (r[0] != 0) return false;
        switch (r[1]) {
        case 4:
            if (n != 0 || r[2] < 1) return false;
            for (int z = 0; z < r[2] - 1; ++z) if (!put(0)) return false;
            for (int i = 3; i < 9; ++i) if (!put(r[i])) return false;
            break;
        case 5:
            if (n == 0 || r[2] < 1 || r[2] > 100) return false;
            for (int z = 0; z < r[2]; ++z) if (!put(0)) return false;
            for (int i = 3; i < 9; ++i) if (!put(r[i])) return false;
            break;
        case 2:
            if (n == 0) return false;
            for (int i = 2; i < 9; ++i) if (!put(r[i])) return false;
            break;
        case 3:
            if (n == 0 || !put(r[2])) return false;
            break;
        default:
            return false;
        }
    }
    return true;
}

std::vector<Report> pass(const Frame& f, int maxChannel) {
    std::vector<Report> out;
    k8062::buildReports(f.data(), maxChannel, out);
    return out;
}

Report report(std::initializer_list<int> bytes) {
    Report r{};
    size_t i = 0;
    for (int b : bytes) r[i++] = uint8_t(b);
    return r;
}

// The native driver on a device that holds the first report of each pass at
// a gate (a pass always starts with report 4).
class GatedHid : public vexa::VXHidDevice {
public:
    ~GatedHid() override { close(); }
    vexa::VXStatus writeReport(const uint8_t* report, size_t length, int timeoutMs) override {
        if (length > 1 && report[1] == 4)
            gate.pass();
        return VXHidDevice::writeReport(report, length, timeoutMs);
    }
    WriteGate gate;
};

class GatedK8062 : public K8062Controller {
public:
    GatedK8062() : K8062Controller(std::make_unique<GatedHid>()) {}
    WriteGate& gate() { return static_cast<GatedHid&>(device()).gate; }
};

} // namespace

TEST(K8062Reports, DarkFrameIsOneReport) {
    Frame f{};
    EXPECT_EQ(pass(f, 9), (std::vector<Report>{report({0, 4, 10, 0, 0, 0, 0, 0, 0})}));
}

TEST(K8062Reports, CasesOfTheSequence) {
    Frame f{};
    for (int c = 1; c <= 7; ++c) f[size_t(c)] = uint8_t(c);
    for (int c = 8; c <= 13; ++c) f[size_t(c)] = 0;
    std::vector<Report> r = pass(f, 512);
    ASSERT_GE(r.size(), 2u);
    EXPECT_EQ(r[0], report({0, 4, 1, 1, 2, 3, 4, 5, 6}));
    EXPECT_EQ(r[1], report({0, 2, 7, 0, 0, 0, 0, 0, 0}));

    Frame g{};
    g[2] = 50;
    EXPECT_EQ(pass(g, 512)[0], report({0, 4, 2, 50, 0, 0, 0, 0, 0}));
    EXPECT_EQ(k8062::passCount(513), 512);
    EXPECT_EQ(k8062::passCount(0), 8);
}

TEST(K8062Reports, ZeroRunsAndTheTail) {
    Frame f{};
    f[1] = 1;
    f[300] = 9;
    f[512] = 7;
    std::vector<Report> r = pass(f, 512);
    std::vector<int> ch;
    int covered = 0;
    ASSERT_TRUE(decode(r, ch, covered));
    EXPECT_EQ(covered, 512);
    EXPECT_EQ(ch[300], 9);
    EXPECT_EQ(ch[512], 7);
    EXPECT_EQ(r[1][1], 5) << "zeros after the first six values are one run";
    EXPECT_EQ(r[1][2], 100) << "of at most 100";
    EXPECT_EQ(r.back(), report({0, 5, 95, 0, 0, 0, 0, 0, 7})) << "a run may end the pass at 512";

    // A lit frame: sevens up to 510, then single channels.
    Frame lit;
    lit.fill(1);
    lit[511] = 11;
    lit[512] = 12;
    r = pass(lit, 512);
    ASSERT_EQ(r.size(), 1u + 72u + 2u);
    EXPECT_EQ(r[r.size() - 2], report({0, 3, 11, 0, 0, 0, 0, 0, 0}));
    EXPECT_EQ(r.back(), report({0, 3, 12, 0, 0, 0, 0, 0, 0}));
}

TEST(K8062Reports, RandomFramesDecodeBackAndStayInTheFrame) {
    std::mt19937 rng(8062);
    for (int trial = 0; trial < 3000; ++trial) {
        Frame f{};
        int density = int(rng() % 100);
        for (int c = 1; c <= 512; ++c)
            f[size_t(c)] = int(rng() % 100) < density ? uint8_t(1 + rng() % 255) : 0;
        // Long dark stretches, and a dark end, are where the runs go wrong.
        if (trial % 3 == 0)
            for (int c = 400 + int(rng() % 100); c <= 512; ++c) f[size_t(c)] = 0;
        int maxChannel = trial % 5 == 0 ? 513 : int(rng() % 540);
        int count = k8062::passCount(maxChannel);
        std::vector<Report> r = pass(f, maxChannel);
        std::vector<int> ch;
        int covered = 0;
        ASSERT_TRUE(decode(r, ch, covered)) << "trial " << trial;
        ASSERT_GE(covered, count) << "trial " << trial;
        ASSERT_LE(covered, 512) << "trial " << trial;
        for (int c = 1; c <= covered; ++c)
            ASSERT_EQ(ch[size_t(c)], f[size_t(c)]) << "trial " << trial << " channel " << c;
        ASSERT_LE(r.size(), size_t(count)) << "never more reports than channels";
    }
}

TEST(K8062Controller, StreamsReportsAndRefusesBadValues) {
    FakeRecordSink sink{9};
    K8062Controller c;
    c.setValue("device", VXValue(sink.path()));
    ASSERT_EQ(c.open(), vexa::VX_OK);
    EXPECT_TRUE(c.isSending());
    ASSERT_EQ(c.setMaxChannel(9), vexa::VX_OK);
    EXPECT_EQ(c.setChannelValue(3, VXValue(300)), vexa::VX_E_NOT_OPEN);
    EXPECT_EQ(c.setChannelValue(513, VXValue(1)), vexa::VX_E_NOT_OPEN);
    EXPECT_EQ(c.setChannelValue(3, VXValue(33)), vexa::VX_OK);
    // A pass is now report 4 with channels 3 to 8, then report 2 with 9 to 15
    // (passes of the old frame may still be on the way, any number of them).
    const std::vector<std::vector<uint8_t>> pass{{0, 4, 3, 33, 0, 0, 0, 0, 0}, {0, 2, 0, 0, 0, 0, 0, 0, 0}};
    ASSERT_TRUE(sink.waitFor([&] {
        auto rs = sink.recent();
        for (size_t i = 0; i + 2 < rs.size(); ++i)
            if (rs[i] == pass[0] && rs[i + 1] == pass[1] && rs[i + 2] == pass[0]) return true;
        return false;
    }));
    uint8_t frame[513];
    c.frame(frame);
    EXPECT_EQ(frame[3], 33);
    EXPECT_EQ(c.close(), vexa::VX_OK);
    EXPECT_FALSE(c.isSending());
    EXPECT_EQ(c.setChannelValue(3, VXValue(1)), vexa::VX_E_NOT_OPEN);
}

TEST(K8062Controller, FlushReturnsOnceThePassWithTheLastValuesWentOut) {
    FakeRecordSink sink{9};
    GatedK8062 c;
    WriteGate& gate = c.gate();
    const std::shared_ptr<void> reopen(nullptr, [&](void*) { gate.open(); });   // a failed check leaves it open
    c.setValue("device", VXValue(sink.path()));
    ASSERT_EQ(c.open(), vexa::VX_OK);
    ASSERT_EQ(c.setMaxChannel(9), vexa::VX_OK);
    ASSERT_EQ(c.setChannelValue(3, VXValue(33)), vexa::VX_OK);
    const std::vector<uint8_t> lit{0, 4, 3, 33, 0, 0, 0, 0, 0};
    ASSERT_TRUE(sink.waitFor([&] {
        auto rs = sink.recent();
        return std::find(rs.begin(), rs.end(), lit) != rs.end();
    }));
    // A universe's whole state, as a binding or the controller check sends
    // it, then the exit: the channel to 0 and the close right after the
    // flush; the last pass the device got is the dark one. Each change comes
    // while a pass copied before it waits at its first report.
    const uint8_t look[9] = {0, 0, 0, 66};
    expectFlushWaitsForTheFrameAfter(c, gate, [&] { c.refreshChannels(look, 9); });
    ASSERT_TRUE(sink.waitFor([&] {
        auto rs = sink.recent();
        return std::find(rs.begin(), rs.end(), std::vector<uint8_t>{0, 4, 3, 66, 0, 0, 0, 0, 0}) != rs.end();
    }));
    expectFlushWaitsForTheFrameAfter(c, gate, [&] { ASSERT_EQ(c.setChannelValue(3, VXValue(0)), vexa::VX_OK); });
    EXPECT_EQ(c.close(), vexa::VX_OK);
    EXPECT_TRUE(sink.waitFor([&] { return sink.last() == std::vector<uint8_t>{0, 4, 10, 0, 0, 0, 0, 0, 0}; }));
    EXPECT_EQ(c.flush(100), vexa::VX_E_NOT_OPEN);
}

TEST(K8062Controller, FailedWriteClosesAndEndsTheThread) {
    FakeRecordSink sink{9};
    K8062Controller c;
    c.setValue("device", VXValue(sink.path()));
    ASSERT_EQ(c.open(), vexa::VX_OK);
    ASSERT_TRUE(sink.waitFor([&] { return sink.total() > 0; }));
    sink.stop();
    sink.pty().closeMaster();
    ASSERT_TRUE(sink.waitFor([&] { return !c.isOpen() && !c.isSending(); }));
    EXPECT_EQ(c.close(), vexa::VX_OK);
}

TEST(K8062Controller, AHeldDeviceIsReportedHeldAndOpensOnceFreed) {
    expectHeldThenFreed<K8062Controller>(9, "K8062Controller: failed to open");
}

TEST(K8062DLLController, DrivesTheLibraryThroughItsEntryPoints) {
    K8062DLLController::setLibraryPath(K8062_FAKE_LIBRARY);
    {
        K8062DLLController c;
        EXPECT_EQ(c.type(), 0);
        EXPECT_EQ(c.setChannelValue(1, VXValue(1)), vexa::VX_E_NOT_OPEN);
        ASSERT_EQ(c.open(), vexa::VX_OK);
        EXPECT_TRUE(c.isOpen());
        EXPECT_EQ(c.setChannelValue(17, VXValue(99)), vexa::VX_OK);
        EXPECT_EQ(c.setMaxChannel(24), vexa::VX_OK);

        // The library stays loaded while the controller is open; look at it.
        vexa::VXLoadableModule probe;
        ASSERT_EQ(probe.open(K8062_FAKE_LIBRARY), vexa::VX_OK);
        struct State { const char* calls; int setDataCount, lastCount, lastChannel, lastValue; };
        auto calls = probe.function<State (*)()>("FakeK8062Calls");
        ASSERT_NE(calls, nullptr);
        State s = calls();
        EXPECT_EQ(std::string(s.calls), "start;count 0;count 24;");
        EXPECT_EQ(s.setDataCount, 512 + 1 + 25) << "every channel at open, one value, then 0 to 24 unchecked";
        EXPECT_EQ(s.lastCount, 24);
        EXPECT_EQ(c.close(), vexa::VX_OK);
        EXPECT_FALSE(c.isOpen());
        EXPECT_EQ(std::string(calls().calls), "start;count 0;count 24;stop;");
        EXPECT_EQ(c.setMaxChannel(3), vexa::VX_E_NOT_OPEN);
    }
    K8062DLLController::setLibraryPath("");
}

TEST(K8062DLLController, LibraryWithoutAnEntryPointIsAFailure) {
    K8062DLLController::setLibraryPath(K8062_PARTIAL_LIBRARY);
    K8062DLLController c;
    EXPECT_EQ(c.open(), vexa::VX_E_NOT_FOUND);
    EXPECT_FALSE(c.isOpen());
    EXPECT_EQ(c.setChannelValue(1, VXValue(1)), vexa::VX_E_NOT_OPEN);
    K8062DLLController::setLibraryPath("/nonexistent/libK8062D.so");
    EXPECT_EQ(c.open(), vexa::VX_E_NOT_FOUND) << "the loader's status";
    K8062DLLController::setLibraryPath("libK8062D.so");
    EXPECT_EQ(c.open(), vexa::VX_E_INVALID) << "never by bare name";
    K8062DLLController::setLibraryPath("");
}

TEST(K8062DLLController, OwnLibraryIsFoundBesideTheProgram) {
    vexa::VXString path = K8062DLLController::libraryPath();
    EXPECT_TRUE(path.startsWith("/"));
    EXPECT_TRUE(path.endsWith("/libK8062D.so"));
    K8062DLLController c;
    ASSERT_EQ(c.open(), vexa::VX_OK) << path;
    EXPECT_EQ(c.setChannelValue(1, VXValue(255)), vexa::VX_OK);
    EXPECT_EQ(c.setChannelValue(9999, VXValue(1)), vexa::VX_OK) << "the library checks the range itself";
    EXPECT_EQ(c.close(), vexa::VX_OK);
}

// The lookup in the three layouts a program runs from: the library beside
// it, an installed tree (bin/ and the private library folder under one
// prefix) and the build tree (bin/ and lib/).
TEST(K8062DLLController, LibraryIsFoundInEachLayout) {
    namespace fs = std::filesystem;
    const struct {
        const char* name;
        std::string program;   // the program folder, under the scratch root
        std::string library;   // where the library lies
    } cases[] = {
        {"beside", "bin", "bin"},
        {"installed", KEST_TEST_INSTALL_BINDIR, KEST_TEST_PRIVATE_LIBDIR},
        {"build tree", "bin", "lib"},
    };
    for (const auto& c : cases) {
        ScratchFolder root;
        fs::create_directories(root.path + "/" + c.program);
        fs::create_directories(root.path + "/" + c.library);
        const std::string library = root.path + "/" + c.library + "/libK8062D.so";
        std::ofstream(library) << "stand-in";
        const vexa::VXString found = K8062DLLController::libraryPathFrom((root.path + "/" + c.program).c_str());
        EXPECT_EQ(fs::weakly_canonical(found.c_str()), fs::weakly_canonical(library)) << c.name;
    }
}
