#include <gtest/gtest.h>

#include <filesystem>
#include <regex>
#include <thread>
#include <vector>

#include "TempFolder.h"
#include "platform/vexacore/VXLog.h"

using namespace vexa;

class LogTest : public TempFolder {};

TEST_F(LogTest, HandlerSpecifications) {
    struct Case { const char* spec; VXStatus status; };
    const VXString good = "file:" + path("k.log") + ";32768;2";
    const Case cases[] = {
        {good.c_str(), VX_OK},
        {"stderr:", VX_OK},
        {"", VX_OK},
        {"file:", VX_E_INVALID},
        {"file:/nonexistent-folder/x/k.log;100;1", VX_E_NOT_FOUND},
        {"syslog:", VX_E_NOT_SUPPORTED},
    };
    for (const auto& c : cases) {
        VXLog log("t");
        EXPECT_EQ(c.status, log.setHandler(c.spec)) << c.spec;
    }
}

TEST_F(LogTest, LineCarriesTimeLevelThreadAndName) {
    VXLog log("Kestrom");
    ASSERT_EQ(VX_OK, log.setHandler("file:" + path("k.log") + ";32768;2"));
    log.info("SceneManager: %s", "started");
    log.warning("value %d", 7);
    const std::string text = slurp(path("k.log"));
    const std::regex line(R"(\d{4}-\d\d-\d\d \d\d:\d\d:\d\d\.\d{3} (INFO |WARN ) \[\d+\] Kestrom: .*)");
    std::istringstream in(text);
    std::string l;
    int lines = 0;
    while (std::getline(in, l)) {
        EXPECT_TRUE(std::regex_match(l, line)) << l;
        ++lines;
    }
    EXPECT_EQ(2, lines);
    EXPECT_NE(std::string::npos, text.find("SceneManager: started"));
    EXPECT_EQ(1u, log.problemCount());
}

TEST_F(LogTest, LevelFiltersBeforeFormatting) {
    VXLog log("");
    ASSERT_EQ(VX_OK, log.setHandler("file:" + path("k.log") + ";0;0"));
    log.setLevel(VXLog::Info);
    EXPECT_FALSE(log.isEnabled(VXLog::Debug));
    EXPECT_TRUE(log.isEnabled(VXLog::Info));
    log.debug("hidden");
    log.trace("hidden");
    log.error("shown");
    const std::string text = slurp(path("k.log"));
    EXPECT_EQ(std::string::npos, text.find("hidden"));
    EXPECT_NE(std::string::npos, text.find("shown"));
}

TEST_F(LogTest, RotationKeepsTheConfiguredNumberOfFiles) {
    VXLog log("");
    const VXString file = path("k.log");
    ASSERT_EQ(VX_OK, log.setHandler("file:" + file + ";1000;2"));
    const std::string filler(100, 'x');
    for (int i = 0; i < 100; ++i) log.info("%03d %s", i, filler.c_str());
    namespace fs = std::filesystem;
    EXPECT_TRUE(fs::exists(std::string(file)));
    EXPECT_TRUE(fs::exists(std::string(file) + ".1"));
    EXPECT_TRUE(fs::exists(std::string(file) + ".2"));
    EXPECT_FALSE(fs::exists(std::string(file) + ".3"));
    EXPECT_LE(fs::file_size(std::string(file)), 1000u);
    // The newest line is in the live file.
    EXPECT_NE(std::string::npos, slurp(file).find("099 "));
}

TEST_F(LogTest, ConcurrentWritersNeverInterleaveLines) {
    VXLog log("");
    ASSERT_EQ(VX_OK, log.setHandler("file:" + path("k.log") + ";0;0"));
    std::vector<std::thread> threads;
    for (int t = 0; t < 8; ++t)
        threads.emplace_back([&log, t] {
            for (int i = 0; i < 200; ++i) log.info("writer %d line %d end", t, i);
        });
    for (auto& th : threads) th.join();
    std::istringstream in(slurp(path("k.log")));
    std::string l;
    int lines = 0;
    const std::regex tail(R"(.*writer \d line \d+ end)");
    while (std::getline(in, l)) {
        EXPECT_TRUE(std::regex_match(l, tail)) << l;
        ++lines;
    }
    EXPECT_EQ(8 * 200, lines);
}

TEST_F(LogTest, CaptureSeesLinesOfItsLogOnly) {
    VXLog a("a"), b("b");
    VXLogCapture cap(a);
    a.warning("bad file %s", "x.hsq");
    b.warning("other");
    EXPECT_TRUE(cap.contains("bad file x.hsq"));
    EXPECT_FALSE(cap.contains("other"));
}
