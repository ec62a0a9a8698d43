/*
 * Tests the log class, its file output and the capture object that records lines in memory. A log
 * gets its destination from a specification string given to setHandler, and lines below its level
 * are dropped. Several tests read the file while the log is still open, so a line must have
 * reached the file by the time the logging call returns. The tests of the threshold also set an
 * environment variable, which has to be in place before a log is constructed.
 */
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
    // The table below keeps only a pointer into this string, so it has to live as long as the
    // table.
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
    // The level takes five characters, so "INFO" and "WARN" are each padded with one space before
    // the space that separates the fields.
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
    // Two lines were logged, but only the warning counts as a problem.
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
    // Each message has 104 characters, three digits, a space and the filler, so 100 lines make
    // over 10,000 bytes. With 1000 bytes per file the log rotates many times, enough to show that
    // no third old file appears.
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
            // The thread number is captured by value because the loop goes on changing it. The log
            // is captured by reference and must outlive the threads, which the joins below ensure.
            for (int i = 0; i < 200; ++i) log.info("writer %d line %d end", t, i);
        });
    for (auto& th : threads) th.join();
    std::istringstream in(slurp(path("k.log")));
    std::string l;
    int lines = 0;
    // The leading ".*" would also accept two lines run together, so the count of 1600 at the end
    // is needed to notice a lost line break.
    const std::regex tail(R"(.*writer \d line \d+ end)");
    while (std::getline(in, l)) {
        EXPECT_TRUE(std::regex_match(l, tail)) << l;
        ++lines;
    }
    EXPECT_EQ(8 * 200, lines);
}

TEST_F(LogTest, CaptureSeesLinesOfItsLogOnly) {
    VXLog a("a"), b("b");
    // No handler is set on either log: the capture gets its lines from the log object it was
    // given.
    VXLogCapture cap(a);
    a.warning("bad file %s", "x.hsq");
    b.warning("other");
    EXPECT_TRUE(cap.contains("bad file x.hsq"));
    EXPECT_FALSE(cap.contains("other"));
}

// The threshold: info unless KEST_LOG_LEVEL or setLevel asks for more or
// less; a capture sees every level for the tests that read debug lines.
TEST_F(LogTest, ThresholdIsInfoUnlessTheEnvironmentAsksOtherwise) {
    struct Case { const char* env; bool debugWritten; bool traceWritten; bool infoWritten; };
    const Case cases[] = {
        {nullptr, false, false, true},
        {"", false, false, true},
        {"nonsense", false, false, true},
        {"debug", true, false, true},
        {"TRACE", true, true, true},
        {"warning", false, false, false},
        {"info", false, false, true},
    };
    const char* saved = std::getenv("KEST_LOG_LEVEL");
    // The pointer from getenv may not stay valid once setenv runs, so the value is copied. Later
    // the pointer is only compared with null, to tell an unset variable from an empty one.
    const std::string keep = saved ? saved : "";
    int n = 0;
    for (const Case& c : cases) {
        if (c.env) setenv("KEST_LOG_LEVEL", c.env, 1);
        else unsetenv("KEST_LOG_LEVEL");
        // Every case gets its own file, or lines written by an earlier case would be found again.
        const VXString file = path(("t" + std::to_string(n++) + ".log").c_str());
        {
            // The log is constructed after the variable is set, and the block ends its life before
            // the file is read.
            VXLog log("");
            ASSERT_EQ(VX_OK, log.setHandler("file:" + file + ";0;0"));
            log.debug("a debug line");
            log.trace("a trace line");
            log.info("an info line");
            log.error("an error line");
        }
        const std::string text = slurp(file);
        const char* what = c.env ? c.env : "(unset)";
        EXPECT_EQ(text.find("a debug line") != std::string::npos, c.debugWritten) << what;
        EXPECT_EQ(text.find("a trace line") != std::string::npos, c.traceWritten) << what;
        EXPECT_EQ(text.find("an info line") != std::string::npos, c.infoWritten) << what;
        EXPECT_NE(text.find("an error line"), std::string::npos) << what;
    }
    if (saved) setenv("KEST_LOG_LEVEL", keep.c_str(), 1);
    else unsetenv("KEST_LOG_LEVEL");
}

TEST_F(LogTest, LevelNamesAndCaptures) {
    struct Case { const char* text; bool ok; VXLog::Level level; };
    const Case cases[] = {{"error", true, VXLog::Error}, {"Warn", true, VXLog::Warning},
                          {"warning", true, VXLog::Warning}, {"INFO", true, VXLog::Info},
                          {"debug", true, VXLog::Debug}, {"trace", true, VXLog::Trace},
                          {"", false, VXLog::Info}, {"verbose", false, VXLog::Info}, {"3", false, VXLog::Info}};
    for (const Case& c : cases) {
        // The level starts as Info, which is also what the failing rows expect, so a failed parse
        // must not leave another level behind.
        VXLog::Level level = VXLog::Info;
        EXPECT_EQ(VXLog::parseLevel(c.text, level), c.ok) << c.text;
        EXPECT_EQ(level, c.level) << c.text;
    }
    VXLog log("");
    ASSERT_EQ(VX_OK, log.setHandler("file:" + path("c.log") + ";0;0"));
    log.setLevel(VXLog::Info);
    VXLogCapture cap(log);
    // The level is still Info, yet the capture makes Trace count as enabled. The file must not
    // gain from that: the trace line reaches the capture and stays out of c.log.
    EXPECT_TRUE(log.isEnabled(VXLog::Trace));
    log.trace("seen by the capture");
    EXPECT_TRUE(cap.contains("seen by the capture"));
    EXPECT_EQ(slurp(path("c.log")).find("seen by the capture"), std::string::npos);
}
