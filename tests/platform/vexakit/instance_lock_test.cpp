// The instance lock: one holder per file, what a second copy reads of the
// first, a dead holder's lock gone with its process, a bounded record, and
// the question with every name escaped.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>
#include <cstdlib>
#include <fstream>
#include "platform/vexakit/VXInstanceLock.h"
#include "tests/support/scratch_folder.h"

using util::VXInstanceLock;

namespace {

class InstanceLock : public ::testing::Test {
protected:
    void SetUp() override
    {
        const char* v = std::getenv(VXInstanceLock::kAllowVariable);
        m_saved = v ? v : "";
        m_had = v != nullptr;
        unsetenv(VXInstanceLock::kAllowVariable);
    }
    void TearDown() override
    {
        if (m_had) setenv(VXInstanceLock::kAllowVariable, m_saved.c_str(), 1);
        else unsetenv(VXInstanceLock::kAllowVariable);
    }
    std::string file() const { return scratch.path + "/settings/Kestrom.lock"; }
    ScratchFolder scratch;

private:
    std::string m_saved;
    bool m_had = false;
};

TEST_F(InstanceLock, ASecondCopyReadsWhatTheFirstHolds)
{
    VXInstanceLock first(file());
    ASSERT_EQ(first.acquire("Kestrom"), VXInstanceLock::Taken);
    VXInstanceLock::Record r;
    r.pid = long(getpid());
    r.program = "Kestrom";
    r.port = 10405;
    r.show = "/home/op/club.hsq";
    r.interfaces = {"USBDMX #1 (USB DMX)", "DMX Server #2 (DMX Server)"};
    ASSERT_TRUE(first.update(r));

    VXInstanceLock second(file());
    EXPECT_EQ(second.acquire("Kestrom"), VXInstanceLock::HeldElsewhere);
    EXPECT_FALSE(second.held());
    EXPECT_EQ(second.holder(), r);
    EXPECT_FALSE(second.update(r));

    first.release();
    EXPECT_EQ(second.acquire("Kestrom"), VXInstanceLock::Taken);
    EXPECT_EQ(second.holder(), VXInstanceLock::Record());
}

TEST_F(InstanceLock, AHolderThatDiedLeavesNoLock)
{
    const pid_t child = fork();
    if (child == 0) {
        auto* lock = new VXInstanceLock(file());   // never released: the process just ends
        _exit(lock->acquire("Kestrom") == VXInstanceLock::Taken ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    VXInstanceLock next(file());
    EXPECT_EQ(next.acquire("Kestrom"), VXInstanceLock::Taken);
}

TEST_F(InstanceLock, ClaimAsksOnlyWhenAnotherCopyHoldsTheLock)
{
    VXInstanceLock first(file());
    int asked = 0;
    std::string question;
    auto answer = [&](bool yes) {
        return [&, yes](const std::string& html) {
            ++asked;
            question = html;
            return yes;
        };
    };
    EXPECT_TRUE(first.claim("Kestrom", "Kestrom", answer(false)));
    EXPECT_EQ(asked, 0);

    VXInstanceLock second(file());
    EXPECT_FALSE(second.claim("Kestrom", "Kestrom", answer(false)));
    EXPECT_EQ(asked, 1);
    EXPECT_NE(question.find("(process " + std::to_string(getpid()) + ")"), std::string::npos) << question;
    EXPECT_TRUE(second.claim("Kestrom", "Kestrom", answer(true)));
    EXPECT_EQ(asked, 2);

    setenv(VXInstanceLock::kAllowVariable, "1", 1);
    EXPECT_TRUE(second.claim("Kestrom", "Kestrom", answer(false)));
    EXPECT_EQ(asked, 2);

    // A lock that cannot be made does not keep the program from starting.
    unsetenv(VXInstanceLock::kAllowVariable);
    VXInstanceLock nowhere("/proc/self/no-such/Kestrom.lock");
    EXPECT_TRUE(nowhere.claim("Kestrom", "Kestrom", answer(false)));
    EXPECT_EQ(asked, 2);
}

TEST_F(InstanceLock, RecordsAreReadWithinTheirBounds)
{
    struct Case {
        const char* what;
        std::string text;
        VXInstanceLock::Record expected;
    };
    const std::string manyLines = [] {
        std::string t;
        for (int i = 0; i < 100; ++i) t += "interface=if" + std::to_string(i) + "\n";
        return t;
    }();
    std::vector<std::string> sixtyFour;
    for (int i = 0; i < 64; ++i) sixtyFour.push_back("if" + std::to_string(i));
    const std::vector<Case> cases = {
        {"empty", "", {}},
        {"every key", "pid=12\nprogram=Kestdesk\nport=10405\nshow=/a/b.hsq\ninterface=x\ninterface=y\n",
         {12, "Kestdesk", 10405, "/a/b.hsq", {"x", "y"}}},
        {"no line break at the end", "pid=7", {7, "", 0, "", {}}},
        {"bad numbers", "pid=-3\nport=70000\nport=abc\npid=99999999999\n", {}},
        {"unknown keys and lines without =", "colour=red\njunk\n=x\ninterface=\n", {}},
        {"values keep their = signs", "show=/a=b/c.hsq\n", {0, "", 0, "/a=b/c.hsq", {}}},
        {"at most 64 lines", manyLines, {0, "", 0, "", sixtyFour}},
    };
    for (const Case& c : cases) EXPECT_EQ(VXInstanceLock::parse(c.text), c.expected) << c.what;

    VXInstanceLock::Record r{5, "Kest\nhue", 1, "a\rb", {"one\ntwo"}};
    const VXInstanceLock::Record back = VXInstanceLock::parse(VXInstanceLock::format(r));
    EXPECT_EQ(back, (VXInstanceLock::Record{5, "Kest hue", 1, "a b", {"one two"}}));
}

TEST_F(InstanceLock, TheQuestionNamesWhatIsHeldEscaped)
{
    struct Case {
        VXInstanceLock::Record holder;
        std::vector<std::string> parts;
    };
    const std::vector<Case> cases = {
        {{42, "Kestrom", 10405, "/shows/<b>&co.hsq", {"USBDMX #1 (USB DMX)"}},
         {"<b>Another copy of Kestrom is running (process 42).</b>", "the command port 10405",
          "the show file <b>/shows/&lt;b&gt;&amp;co.hsq</b>", "the interface <b>USBDMX #1 (USB DMX)</b>",
          "<p>Start anyway?"}},
        {{7, "Kestdesk", 0, "", {"a", "b", "c"}},
         {"(process 7)", "It holds the interfaces <b>a</b>, <b>b</b> and <b>c</b>."}},
        {{}, {"<b>Another copy of Kestrom is running.</b><p>Start anyway?"}},
    };
    for (const Case& c : cases) {
        const std::string q = VXInstanceLock::question("Kestrom", c.holder);
        for (const std::string& p : c.parts) EXPECT_NE(q.find(p), std::string::npos) << p << "\n" << q;
    }
}

} // namespace
