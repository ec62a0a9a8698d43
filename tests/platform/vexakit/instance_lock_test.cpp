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

// Every test gets its own scratch folder and starts with the variable named by kAllowVariable
// unset. A value left over from the caller's environment would let claim() start a second copy
// unasked, and the tests that count questions would fail.
class InstanceLock : public ::testing::Test {
protected:
    void SetUp() override
    {
        // getenv() gives null for an unset variable and an empty string for one set to nothing.
        // m_had keeps the two apart, so TearDown can put back an empty value instead of removing
        // it.
        const char* v = std::getenv(VXInstanceLock::kAllowVariable);
        // The value is copied before unsetenv() below, because the pointer from getenv() need not
        // stay valid once the environment changes.
        m_saved = v ? v : "";
        m_had = v != nullptr;
        unsetenv(VXInstanceLock::kAllowVariable);
    }
    void TearDown() override
    {
        // This also undoes the setenv() that a test makes itself, so its value cannot reach the
        // next test.
        if (m_had) setenv(VXInstanceLock::kAllowVariable, m_saved.c_str(), 1);
        else unsetenv(VXInstanceLock::kAllowVariable);
    }
    // The path is the same for each call within one test, which is what makes several lock objects
    // and child processes compete for one file.
    std::string file() const { return scratch.path + "/settings/Kestrom.lock"; }
    ScratchFolder scratch;

private:
    std::string m_saved;
    bool m_had = false;
};

// Both locks live in the same process, so a lock must belong to the object that took it. A lock
// owned by the process as a whole would let the second acquire() succeed.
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
    // A refused acquire() still reads the record the holder wrote, so the whole record compares
    // equal, not just the process id.
    EXPECT_EQ(second.holder(), r);
    // Only the holder may write: a copy that was refused must not replace the record of the one
    // that runs.
    EXPECT_FALSE(second.update(r));

    first.release();
    // The same object may try again after a refusal. Once it has the lock, holder() is an empty
    // record, so what the first copy wrote is no longer reported as another holder.
    EXPECT_EQ(second.acquire("Kestrom"), VXInstanceLock::Taken);
    EXPECT_EQ(second.holder(), VXInstanceLock::Record());
}

TEST_F(InstanceLock, AHolderThatDiedLeavesNoLock)
{
    const pid_t child = fork();
    if (child == 0) {
        // The lock is on the heap and _exit() runs no destructors, so nothing in the child
        // releases it. It can only go when the system closes the dead process's files.
        auto* lock = new VXInstanceLock(file());   // never released: the process just ends
        _exit(lock->acquire("Kestrom") == VXInstanceLock::Taken ? 0 : 1);
    }
    int status = 0;
    // Waiting makes sure that the child is gone before the lock is tried again. Its exit status 0
    // proves that it really held the lock; without that, the last expectation would pass for
    // nothing.
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    VXInstanceLock next(file());
    EXPECT_EQ(next.acquire("Kestrom"), VXInstanceLock::Taken);
}

// A copy in a child process, told by one-letter commands on a pipe what to do
// and answering each with one letter: "u" writes its record (answers "h" when
// it holds the lock, "b" when beside), "q" releases and ends.
class Copy {
public:
    // The constructor returns only after the child has reported the outcome of its claim, so tests
    // can rely on the order in which copies start. startAnyway is the child's answer if it is
    // asked. The state is then "h" for holding the lock, "b" for running beside, "n" for not
    // started, or "?" if no answer came.
    Copy(const std::string& file, bool startAnyway)
    {
        int toChild[2], fromChild[2];
        // After a failed pipe() m_pid is still -1 and the state "?", so end() has nothing to do
        // and the test's check of state() fails.
        if (pipe(toChild) != 0 || pipe(fromChild) != 0) return;
        m_pid = fork();
        // The child leaves this block only through _exit(). If it returned, it would go on to run
        // the rest of the test program as a second copy of it.
        if (m_pid == 0) {
            VXInstanceLock lock(file);
            const bool started = lock.claim("Kestdesk", "kestdesk", [&](const std::string&) { return startAnyway; });
            char c = started ? (lock.held() ? 'h' : 'b') : 'n';
            // A copy that was told not to start reports "n" and ends here, without waiting for
            // commands.
            if (::write(fromChild[1], &c, 1) != 1 || !started) _exit(0);
            // The child sleeps in read() between commands. Any letter but "q" counts as an order
            // to write the record.
            while (::read(toChild[0], &c, 1) == 1 && c != 'q') {
                VXInstanceLock::Record r;
                r.pid = long(getpid());
                r.program = "Kestdesk";
                // update() does more than write: for a copy that started beside, it takes the lock
                // over if the first holder has gone. The answer "h" or "b" therefore tells who
                // holds the lock now, not how the copy started.
                c = lock.update(r) ? 'h' : 'b';
                if (::write(fromChild[1], &c, 1) != 1) break;
            }
            lock.release();
            _exit(0);
        }
        ::close(toChild[0]);
        ::close(fromChild[1]);
        m_to = toChild[1];
        m_from = fromChild[0];
        m_state = answer();
    }
    // Ending the child here keeps it from outliving the test when a failed ASSERT leaves the test
    // body early.
    ~Copy() { end(); }
    char state() const { return m_state; }
    long pid() const { return long(m_pid); }
    // Each command is followed by reading its one answer, which keeps the two pipes in step and
    // makes the call wait until the child's update() is done.
    char update()
    {
        const char c = 'u';
        return ::write(m_to, &c, 1) == 1 ? answer() : '?';
    }
    // When this returns, the child has been waited for and its hold on the lock is gone, so a test
    // may call acquire() right after it.
    void end()
    {
        // Setting m_pid to -1 at the end makes a second call harmless: tests call end() themselves
        // and the destructor calls it again.
        if (m_pid <= 0) return;
        const char c = 'q';
        if (::write(m_to, &c, 1) != 1) {}
        ::waitpid(m_pid, nullptr, 0);
        ::close(m_to);
        ::close(m_from);
        m_pid = -1;
    }

private:
    // Blocks until the child writes a letter. If the child has died, the closed pipe ends the read
    // and the answer is "?".
    char answer()
    {
        char c = '?';
        return ::read(m_from, &c, 1) == 1 ? c : '?';
    }
    pid_t m_pid = -1;
    int m_to = -1, m_from = -1;
    char m_state = '?';
};

// A runs, B starts anyway, A ends: B still counts, so C is asked; B takes
// the record over, and C sees B in it; once B ends, C starts unasked.
TEST_F(InstanceLock, ACopyStartedAnywayKeepsTheLockAfterTheFirstEnds)
{
    Copy a(file(), false);
    ASSERT_EQ(a.state(), 'h');
    // B is asked because A holds the lock, and its callback says yes, so it runs beside A with
    // state "b".
    Copy b(file(), true);
    ASSERT_EQ(b.state(), 'b');
    EXPECT_EQ(b.update(), 'b') << "the record stays A's while A runs";
    a.end();

    VXInstanceLock c(file());
    EXPECT_EQ(c.acquire("Kestdesk"), VXInstanceLock::HeldElsewhere) << "B still runs";
    int asked = 0;
    // The callback counts the question and then answers no, so claim() must return false after
    // asking exactly once.
    EXPECT_FALSE(c.claim("Kestdesk", "kestdesk", [&](const std::string&) { return ++asked, false; }));
    EXPECT_EQ(asked, 1);

    // With A gone, this update() moves B from beside to holder and puts its own process id in the
    // record.
    EXPECT_EQ(b.update(), 'h');
    EXPECT_EQ(c.acquire("Kestdesk"), VXInstanceLock::HeldElsewhere);
    // holder() shows what the acquire() just above read, so that call has to come first for B's
    // record to be seen.
    EXPECT_EQ(c.holder().pid, b.pid());

    b.end();
    EXPECT_EQ(c.acquire("Kestdesk"), VXInstanceLock::Taken);
    EXPECT_TRUE(c.held());
}

TEST_F(InstanceLock, ClaimAsksOnlyWhenAnotherCopyHoldsTheLock)
{
    VXInstanceLock first(file());
    int asked = 0;
    std::string question;
    // Makes a callback with a fixed answer. The answer is captured by value because the parameter
    // is gone by the time claim() calls back, while the counter and the text are shared by all
    // callbacks.
    auto answer = [&](bool yes) {
        return [&, yes](const std::string& html) {
            ++asked;
            question = html;
            return yes;
        };
    };
    // The callback would say no, so a true result shows that a free lock is taken without
    // consulting it.
    EXPECT_TRUE(first.claim("Kestrom", "Kestrom", answer(false)));
    EXPECT_EQ(asked, 0);

    VXInstanceLock second(file());
    EXPECT_FALSE(second.claim("Kestrom", "Kestrom", answer(false)));
    EXPECT_EQ(asked, 1);
    // Nobody called update() on the first lock, so the process id in the question shows that
    // claim() itself writes a record. Both locks are in this process, hence getpid().
    EXPECT_NE(question.find("(process " + std::to_string(getpid()) + ")"), std::string::npos) << question;
    EXPECT_TRUE(second.claim("Kestrom", "Kestrom", answer(true)));
    EXPECT_EQ(asked, 2);

    // With the variable set, claim() returns true although the first lock is still held and the
    // callback would refuse.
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
    // One hundred interface lines go past the limit of 64. The expected record keeps the first
    // ones, if0 to if63, and drops the rest.
    const std::string manyLines = [] {
        std::string t;
        for (int i = 0; i < 100; ++i) t += "interface=if" + std::to_string(i) + "\n";
        return t;
    }();
    std::vector<std::string> sixtyFour;
    for (int i = 0; i < 64; ++i) sixtyFour.push_back("if" + std::to_string(i));
    // A value that cannot be used leaves its field at the default: a port of 70000 is above 65535
    // and gives 0, like a negative process id. A line is split at its first = sign, so
    // "show=/a=b/c.hsq" keeps the second one, and an empty value adds no interface.
    const std::vector<Case> cases = {
        {"empty", "", {}},
        {"every key", "pid=12\nprogram=Kestdesk\nport=10405\nshow=/a/b.hsq\ninterface=x\ninterface=y\n",
         {12, "Kestdesk", 10405, "/a/b.hsq", {"x", "y"}}},
        {"no line break at the end", "pid=7", {7, "", 0, "", {}}},
        {"bad numbers", "pid=-3\nport=70000\nport=abc\npid=99999999999\n", {}},
        {"unknown keys and lines without =", "colour=red\njunk\n=x\ninterface=\n", {}},
        {"values keep their = signs", "show=/a=b/c.hsq\n", {0, "", 0, "/a=b/c.hsq", {}}},
        {"interfaces opened alone", "interface=Desk\ninterface=Net\nown=Desk\nown=\n", {0, "", 0, "", {"Desk", "Net"}, {"Desk"}}},
        {"at most 64 lines", manyLines, {0, "", 0, "", sixtyFour}},
    };
    for (const Case& c : cases) EXPECT_EQ(VXInstanceLock::parse(c.text), c.expected) << c.what;

    // A line break inside a value would otherwise start a new line of the record: "Kest\nhue"
    // would read back as the program "Kest" and a junk line "hue". After the round trip each break
    // is a space.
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
    // Fields left at zero or empty drop out of the text: no process id means no "(process N)", and
    // no port or show file means no mention of it. The path in the first case contains markup
    // characters, which must arrive as entities so that they show as text and do not format the
    // question.
    const std::vector<Case> cases = {
        {{42, "Kestrom", 10405, "/shows/<b>&co.hsq", {"USBDMX #1 (USB DMX)"}},
         {"<b>Another copy of Kestrom is running (process 42).</b>", "the command port 10405",
          "the show file <b>/shows/&lt;b&gt;&amp;co.hsq</b>", "the interface <b>USBDMX #1 (USB DMX)</b>",
          "<p>Start anyway?"}},
        {{7, "Kestdesk", 0, "", {"a", "b", "c"}},
         {"(process 7)", "It holds the interfaces <b>a</b>, <b>b</b> and <b>c</b>.<p>",
          "sends to <b>a</b>, <b>b</b> and <b>c</b>: at its start"}},
        {{9, "Kestrom", 10405, "", {}}, {"It holds the command port 10405. A second copy runs without it."}},
        {{}, {"<b>Another copy of Kestrom is running.</b><p>", "<p>Start anyway?"}},
    };
    for (const Case& c : cases) {
        const std::string q = VXInstanceLock::question("Kestrom", c.holder);
        for (const std::string& p : c.parts) EXPECT_NE(q.find(p), std::string::npos) << p << "\n" << q;
    }
}

// Whichever program asks, and whatever the running copy holds, the question
// says what a second copy does to the running copy's outputs.
TEST_F(InstanceLock, TheQuestionSaysTheSecondCopyChangesWhatTheRunningOneSends)
{
    struct Case {
        const char* title;
        VXInstanceLock::Record holder;
    };
    // None of these records names an interface under own, so the whole set counts as driven by
    // both copies. The warning must appear even when the record lists no interface or is empty.
    const std::vector<Case> cases = {
        {"Kestrom", {42, "Kestrom", 10405, "/shows/a.hsq", {"Desk (Enttec Pro)"}}},
        {"kestdesk", {7, "Kestdesk", 0, "/home/u/.local/share/Kestdesk.hsq", {"Desk (Enttec Pro)"}}},
        {"kesthue", {8, "Kesthue", 0, "/home/u/.local/share/Kesthue.hsq", {}}},
        {"Kestrom", {}},
    };
    for (const Case& c : cases) {
        const std::string q = VXInstanceLock::question(c.title, c.holder);
        for (const std::string& p :
             {std::string("Another copy of ") + c.title + " is running", std::string("The second copy will drive the same outputs."),
              std::string("Its start and its exit change what the running copy sends"),
              std::string("at its start lit channels go to zero"), std::string("at its exit its blackout darkens them"),
              std::string("<p>Start anyway?")})
            EXPECT_NE(q.find(p), std::string::npos) << c.title << ": " << p << "\n" << q;
    }
}

// What the second copy does, per kind of interface: one the running copy's
// own driver opens alone waits for it (nothing sent at the copy's start or
// exit); one any copy drives (a DMX server's) is driven by both, so the
// copy's start and exit darken it.
TEST_F(InstanceLock, TheQuestionSaysWhatTheSecondCopyDoesPerKindOfInterface)
{
    // Each of these two texts belongs to one kind of interface. The cases look for them in parts
    // and also in absent, so a question that mixes up the kinds fails.
    const std::string waits = "The second copy cannot open ";
    const std::string darkens = "at its start lit channels go to zero";
    struct Case {
        const char* what;
        // own repeats those entries of interfaces that the running copy's driver opens alone;
        // whatever is left is shared.
        std::vector<std::string> interfaces, own;
        std::vector<std::string> parts, absent;
    };
    // With one of each kind, both sentences must appear and each must name only its own interface:
    // the Desk one waits, the DMX server is darkened.
    const std::vector<Case> cases = {
        {"its own interface",
         {"Desk (ENTTEC DMX USB PRO)"},
         {"Desk (ENTTEC DMX USB PRO)"},
         {waits + "<b>Desk (ENTTEC DMX USB PRO)</b> while the running copy holds it: it sends nothing there, neither "
                  "at its start nor at its exit, and takes it over within about a second after the running copy ends."},
         {darkens, "runs without"}},
        {"two of its own",
         {"A (USB DMX)", "B (K8062 (Native))"},
         {"A (USB DMX)", "B (K8062 (Native))"},
         {waits + "<b>A (USB DMX)</b> and <b>B (K8062 (Native))</b> while the running copy holds them", "takes them over"},
         {darkens}},
        {"a DMX server",
         {"DMX Server #1 (DMX Server)"},
         {},
         {"The second copy will drive the same outputs. Its start and its exit change what the running copy sends to "
          "<b>DMX Server #1 (DMX Server)</b>: " + darkens},
         {waits, "runs without"}},
        {"one of each",
         {"Desk (ENTTEC DMX USB PRO)", "DMX Server #1 (DMX Server)"},
         {"Desk (ENTTEC DMX USB PRO)"},
         {waits + "<b>Desk (ENTTEC DMX USB PRO)</b> while", "sends to <b>DMX Server #1 (DMX Server)</b>: " + darkens},
         {}},
    };
    for (const Case& c : cases) {
        VXInstanceLock::Record r{7, "Kestdesk", 0, "/d/Kestdesk.xml", c.interfaces, c.own};
        // The own list has to survive being written and read, since a second copy knows it only
        // from the file.
        EXPECT_EQ(VXInstanceLock::parse(VXInstanceLock::format(r)), r) << c.what;
        const std::string q = VXInstanceLock::question("kestdesk", r);
        for (const std::string& p : c.parts) EXPECT_NE(q.find(p), std::string::npos) << c.what << ": " << p << "\n" << q;
        for (const std::string& p : c.absent) EXPECT_EQ(q.find(p), std::string::npos) << c.what << ": " << p << "\n" << q;
    }
}

} // namespace
