/*
 * Exercises the wrappers for files, folders, path names, INI files, the registry, UUIDs and shared
 * libraries, largely against the real operating system. Tests that write to disk use aliases of
 * TempFolder as their fixture, so each starts in an empty m_dir and builds its names with path().
 * Results are often checked from outside the wrapper, by slurp or stat, or by a second object that
 * reads what the first one wrote. The locale, the file size limit and the registry backend belong
 * to the whole process, so the tests that change them also reset them.
 */
#include <gtest/gtest.h>
#include <clocale>
#include <csignal>
#include <dlfcn.h>
#include <filesystem>
#include <fstream>
#include <regex>
#include <set>
#include <sstream>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/vexacore/VXFile.h"
#include "platform/vexacore/VXFilename.h"
#include "platform/vexacore/VXFolder.h"
#include "platform/vexacore/VXIniFile.h"
#include "platform/vexacore/VXLoadableModule.h"
#include "platform/vexacore/VXLog.h"
#include "platform/vexacore/VXRegistry.h"
#include "platform/vexacore/VXTempFile.h"
#include "platform/vexacore/VXUUID.h"
#include "tests/platform/vexacore/TempFolder.h"

using namespace vexa;
namespace fs = std::filesystem;

using TempDir = TempFolder;

using VXFileTest = TempDir;

TEST_F(VXFileTest, CreateWriteReplacesRegularFileOnly) {
    VXString p = path("out.bin");
    // The old text is longer than the new one on purpose: without truncation the file would read
    // "new contents that are longer" at the end.
    put(p, "old contents that are longer");
    VXFile f;
    ASSERT_EQ(VX_OK, f.open(p, 0x40002));
    EXPECT_GE(f.handle(), 0);
    // The refused second open must leave the first handle usable, because the write below still
    // goes through it.
    EXPECT_EQ(VX_E_NOT_OPEN, f.open(p, 0x40002)) << "already open";
    EXPECT_EQ(VX_OK, f.write("new", 3));
    EXPECT_EQ(VX_OK, f.close());
    EXPECT_EQ(-1, f.handle());
    EXPECT_EQ("new", slurp(p));

    // A device node is opened as it is: not truncated, not replaced.
    VXFile dev;
    ASSERT_EQ(VX_OK, dev.open("/dev/null", 0x40002));
    EXPECT_EQ(VX_OK, dev.write("x", 1));
    dev.close();
    // A process with enough rights could swap the node for a regular file, so its type is checked
    // through stat and must still be a character device.
    struct stat st{};
    ASSERT_EQ(0, stat("/dev/null", &st));
    EXPECT_TRUE(S_ISCHR(st.st_mode));

    VXFile missing;
    EXPECT_EQ(VX_E_NOT_FOUND, missing.open(path("none"), VX_FILE_READ));
    // The file exists here, so the refusal can come only from the mode word. After two failed
    // opens the object is still closed, which the write below confirms.
    EXPECT_EQ(VX_E_INVALID, missing.open(p, 0x80000000u));
    EXPECT_EQ(VX_E_NOT_OPEN, missing.write("x", 1));
}

TEST_F(VXFileTest, ReadAllIsBounded) {
    VXString p = path("data");
    put(p, std::string(1000, 'a'));
    std::string text;
    EXPECT_EQ(VX_OK, VXFile::readAll(p, text, 1000));
    EXPECT_EQ(1000u, text.size());
    // The limit is inclusive: 1000 bytes pass with a limit of 1000 and fail with 999. The string
    // still holds the 1000 bytes of the call before, so finding it empty shows that a refusal
    // clears it.
    EXPECT_EQ(VX_E_TOO_LARGE, VXFile::readAll(p, text, 999));
    EXPECT_TRUE(text.empty());
    EXPECT_EQ(VX_E_NOT_FOUND, VXFile::readAll(m_dir, text, 1000)) << "a folder is no file";
    EXPECT_EQ(VX_E_NOT_FOUND, VXFile::readAll(path("none"), text, 1000));

    // A file with more than its stat size (as /proc gives 0): read past it,
    // up to the limit and no further.
    const VXString proc = "/proc/self/maps";
    ASSERT_EQ(VX_OK, VXFile::readAll(proc, text, 1 << 20));
    EXPECT_GT(text.size(), 100u);
    EXPECT_NE(std::string::npos, text.find('\n'));
    std::string whole = text;
    EXPECT_EQ(VX_E_TOO_LARGE, VXFile::readAll(proc, text, 10));
    EXPECT_TRUE(text.empty());
    // The memory map can change between two reads, so the limit is half the earlier size and not
    // one byte less, which keeps the file clearly above it.
    EXPECT_EQ(VX_E_TOO_LARGE, VXFile::readAll(proc, text, whole.size() / 2));
}

// Exactly at the limit the whole file is read; one byte over it, nothing.
// Files whose size stat tells (about the read's chunk sizes) and files that
// tell none (/proc's, read to their end).
TEST_F(VXFileTest, ReadAllTakesAFileOfExactlyTheLimit) {
    struct Case {
        VXString path;
        std::string text;
    };
    std::vector<Case> cases;
    // The sizes lie at and just past 4096, at 65536, and at 69633, which is both amounts together
    // and one byte more.
    for (size_t size : {size_t(1), size_t(4096), size_t(4097), size_t(65536), size_t(65536 + 4096 + 1)}) {
        std::string text(size, 'a');
        // A last byte unlike the rest makes a lost or repeated tail show up when the texts are
        // compared.
        text.back() = 'z';
        const VXString p = path(("exact" + std::to_string(size)).c_str());
        put(p, text);
        cases.push_back({p, text});
    }
    // These stay the same for the life of the process.
    for (const char* proc : {"/proc/self/cmdline", "/proc/self/environ"}) {
        std::string whole;
        // A generous limit of 1 MiB fetches the whole text first; its length then serves as the
        // exact limit in the loop below.
        ASSERT_EQ(VX_OK, VXFile::readAll(proc, whole, 1 << 20));
        ASSERT_FALSE(whole.empty()) << proc;
        cases.push_back({proc, whole});
    }
    for (const Case& c : cases) {
        std::string text;
        EXPECT_EQ(VX_OK, VXFile::readAll(c.path, text, c.text.size())) << c.path;
        EXPECT_EQ(text, c.text) << c.path;
        // For the one-byte file this limit is 0, which must refuse the file and not stand for "no
        // limit".
        EXPECT_EQ(VX_E_TOO_LARGE, VXFile::readAll(c.path, text, c.text.size() - 1)) << c.path;
        EXPECT_TRUE(text.empty()) << c.path;
    }
}

TEST_F(VXFileTest, AtomicWriteKeepsOldFileOnFailure) {
    VXString p = path("settings.ini");
    put(p, "good");
    // 0640 differs from the 0600 of a file made by mkstemp and from the 0644 that the common umask
    // 022 gives, so finding it after the write shows that the mode was carried over.
    chmod(p.c_str(), 0640);
    ASSERT_EQ(VX_OK, VXFile::writeAtomic(p, std::string("better")));
    EXPECT_EQ("better", slurp(p));
    struct stat st{};
    ASSERT_EQ(0, stat(p.c_str(), &st));
    EXPECT_EQ(0640u, st.st_mode & 0777) << "permissions of the old file are kept";

    // Parent is a regular file: nothing can be written.
    EXPECT_EQ(VX_E_FAILED, VXFile::writeAtomic(VXFilename::concatPaths(p, "x.ini"), std::string("y")));
    EXPECT_EQ("better", slurp(p));

    // Writing stops half-way (file size limit): the old file stays whole and
    // the temporary file is gone. Works as root too.
    struct rlimit old{};
    ASSERT_EQ(0, getrlimit(RLIMIT_FSIZE, &old));
    // The default action of SIGXFSZ ends the process. When it is ignored, the write past the limit
    // fails with an error that writeAtomic can report.
    auto prevHandler = signal(SIGXFSZ, SIG_IGN);
    struct rlimit small = old;
    // Only the soft limit is lowered. The hard limit stays, so the old value can be set again
    // without special rights.
    small.rlim_cur = 100;
    ASSERT_EQ(0, setrlimit(RLIMIT_FSIZE, &small));
    // 5000 bytes against a limit of 100 make the write fail part of the way. The status is kept
    // and checked later, after the limit and the handler are back, since output of the test run
    // that goes to a file would fall under the same limit.
    VXStatus st2 = VXFile::writeAtomic(p, std::string(5000, 'z'));
    setrlimit(RLIMIT_FSIZE, &old);
    signal(SIGXFSZ, prevHandler);
    EXPECT_EQ(VX_E_FAILED, st2);
    EXPECT_EQ("better", slurp(p));
    // settings.ini is the one entry expected in m_dir. The count has to be taken before the folder
    // below is created.
    EXPECT_EQ(1u, entryCount()) << "no temporary file left behind";

    // A folder in the way is not replaced.
    VXString sub = path("folder");
    ASSERT_EQ(VX_OK, VXFolder::create(sub, false));
    EXPECT_EQ(VX_E_FAILED, VXFile::writeAtomic(sub, std::string("x")));
    EXPECT_TRUE(VXFolder::exists(sub));
}

TEST_F(VXFileTest, AtomicWriteThroughLinkKeepsLink) {
    VXString real = path("real.xml"), link = path("link.xml");
    put(real, "old");
    ASSERT_EQ(0, symlink(real.c_str(), link.c_str()));
    ASSERT_EQ(VX_OK, VXFile::writeAtomic(link, std::string("new")));
    // is_symlink looks at the link itself. Renaming a new file onto link.xml would turn it into a
    // regular file and leave "old" in real.xml, so both halves are checked.
    EXPECT_TRUE(fs::is_symlink(link.c_str()));
    EXPECT_EQ("new", slurp(real));
}

TEST_F(VXFileTest, StdioPrintfIgnoresLocale) {
    const char* prev = setlocale(LC_ALL, nullptr);
    // The string returned by setlocale may be overwritten by the next call to it, so it is copied
    // before the locale changes.
    std::string old = prev ? prev : "C";
    // A German locale writes 2.5 as "2,5". If it is not installed, setlocale returns null and
    // changes nothing; the checks still run, and the skip is reported at the very end.
    bool german = setlocale(LC_ALL, "de_DE.UTF-8") != nullptr;
    VXStdioFile f;
    // The mode is judged as a whole: a valid first letter does not carry the rest of the string
    // through.
    EXPECT_EQ(VX_E_INVALID, f.open(path("map.html"), "wx; rm"));
    ASSERT_EQ(VX_OK, f.open(path("map.html"), "w"));
    // The result counts characters: 4 for "<td>", 3 for the number, 5 for "</td>" and 1 for the
    // newline make 13. "2,5" would give 13 as well, so the text itself is compared further down.
    EXPECT_EQ(13, vx_fprintf(f, "<td>%.1f</td>\n", 2.5));
    EXPECT_EQ(VX_OK, f.close());
    setlocale(LC_ALL, old.c_str());
    EXPECT_EQ("<td>2.5</td>\n", slurp(path("map.html")));
    EXPECT_EQ(-1, vx_fprintf(f, "closed"));
    if (!german) GTEST_SKIP() << "de_DE.UTF-8 not installed; wrote in the C locale only";
}

using VXFolderTest = TempDir;

TEST_F(VXFolderTest, CreateRecursiveAndWalkSorted) {
    VXString deep = path("a/b/c");
    // Neither a nor a/b exists yet, so creating only the last level has to fail.
    EXPECT_NE(VX_OK, VXFolder::create(deep, false)) << "parents missing";
    ASSERT_EQ(VX_OK, VXFolder::create(deep, true));
    EXPECT_EQ(VX_OK, VXFolder::create(deep, true)) << "existing folder is fine";
    put(path("a/z.XML"), "x");
    put(path("a/m.txt"), "x");
    put(path("a/.hidden.xml"), "x");

    VXFolder folder("", "");
    ASSERT_EQ(VX_OK, folder.open(path("a")));
    std::vector<std::string> names;
    VXFileInfo info;
    int folders = 0;
    // The first status other than VX_OK ends the walk, and reading again after that must not start
    // over.
    while (folder.read(info) == VX_OK) {
        names.push_back(info.getName());
        EXPECT_EQ(VXFilename::concatPaths(path("a"), info.getName()), info.getFullPathname());
        if (info.isFolder()) ++folders;
        // Each entry here has to be exactly one of the two, so the flags must differ.
        EXPECT_NE(info.isFile(), info.isFolder());
    }
    // The order is by byte value, '.' before 'b', 'm' and 'z', with the folder b sorted in among
    // the files. The files were created in another order, so it cannot come from that.
    EXPECT_EQ((std::vector<std::string>{".hidden.xml", "b", "m.txt", "z.XML"}), names);
    EXPECT_EQ(1, folders);
    EXPECT_NE(VX_OK, folder.read(info)) << "stays at the end";

    // The bracket pairs make the pattern match either case. The name .hidden.xml fits the ending
    // too, but as in shell patterns a leading dot is not matched by the star.
    VXFolder xmlOnly(path("a"), "*.[xX][mM][lL]");
    ASSERT_EQ(VX_OK, xmlOnly.status());
    ASSERT_EQ(VX_OK, xmlOnly.read(info));
    EXPECT_EQ("z.XML", info.getName()) << "patterns skip dot files";
    EXPECT_NE(VX_OK, xmlOnly.read(info));

    VXFolder none;
    EXPECT_NE(VX_OK, none.open(path("missing")));
    EXPECT_NE(VX_OK, none.read(info));
    // Even the recursive form cannot make a folder below m.txt, because that is a regular file.
    EXPECT_NE(VX_OK, VXFolder::create(path("a/m.txt/sub"), true)) << "a file is in the way";
    EXPECT_FALSE(VXFileInfo(path("missing")).isFolder());
    EXPECT_FALSE(VXFileInfo("").isFile());
}

TEST(VXFilenameTest, Table) {
    // The columns dir and folder differ where a path has no folder part: for "c.xml" dirname gives
    // "." as POSIX does, while split gives an empty string. The extension keeps its dot and starts
    // at the last one, so "c.tar.xml" splits into "c.tar" and ".xml"; a leading dot alone, as in
    // ".hidden", starts no extension.
    struct Case { const char* path; const char* base; const char* dir; const char* folder; const char* name; const char* ext; };
    const Case cases[] = {
        {"/a/b/c.xml", "c.xml", "/a/b", "/a/b", "c", ".xml"},
        {"/a/b/c.tar.xml", "c.tar.xml", "/a/b", "/a/b", "c.tar", ".xml"},
        {"c.xml", "c.xml", ".", "", "c", ".xml"},
        {"/c", "c", "/", "/", "c", ""},
        {"/a/b/", "b", "/a", "/a", "b", ""},
        {"/a/.hidden", ".hidden", "/a", "/a", ".hidden", ""},
        {"/", "/", "/", "/", "", ""},
        {"", "", ".", "", "", ""},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(c.base, VXFilename::basename(c.path)) << c.path;
        EXPECT_EQ(c.dir, VXFilename::dirname(c.path)) << c.path;
        VXString folder, name, ext;
        VXFilename::split(c.path, folder, name, ext);
        EXPECT_EQ(c.folder, folder) << c.path;
        EXPECT_EQ(c.name, name) << c.path;
        EXPECT_EQ(c.ext, ext) << c.path;
    }

    // An absolute second part replaces the first, an empty part adds no slash, and several slashes
    // at the seam become one: "/res//" and "a/b" give "/res/a/b".
    struct Join { const char* a; const char* b; const char* joined; };
    const Join joins[] = {
        {"/res", "Images", "/res/Images"}, {"/res/", "Images", "/res/Images"}, {"/res", "/abs", "/abs"},
        {"", "product.bcf", "product.bcf"}, {"/res", "", "/res"}, {"/", "x", "/x"}, {"/res//", "a/b", "/res/a/b"},
    };
    for (const auto& j : joins) EXPECT_EQ(j.joined, VXFilename::concatPaths(j.a, j.b, 1)) << j.a << " + " << j.b;

    // Type 1 turns backslashes into slashes, merges repeated slashes and drops a trailing one,
    // except that "/" stays. Type 2 also writes characters as percent codes, so a space becomes
    // %20 and '#' becomes %23.
    struct Fix { const char* in; int type; const char* out; };
    const Fix fixes[] = {
        {"Images\\Device Images\\mh.png", 1, "Images/Device Images/mh.png"},
        {"/tmp//x///y/", 1, "/tmp/x/y"},
        {"/tmp/Channel Map#1.html", 2, "/tmp/Channel%20Map%231.html"},
        {"/", 1, "/"},
    };
    for (const auto& f : fixes) EXPECT_EQ(f.out, VXFilename::fix(f.in, f.type)) << f.in;
}

using VXTempFileTest = TempDir;

TEST_F(VXTempFileTest, NewPrivateFilesWithPrefixAndExtension) {
    std::set<std::string> seen;
    for (int i = 0; i < 5; ++i) {
        VXString p = VXTempFile::getTempFileName("ChannelMap", ".html", m_dir);
        ASSERT_FALSE(p.empty());
        EXPECT_EQ(m_dir, VXFilename::dirname(p));
        EXPECT_TRUE(VXFilename::basename(p).startsWith("ChannelMap"));
        EXPECT_TRUE(p.endsWith(".html"));
        struct stat st{};
        // The file must already exist when the call returns; that is what keeps the name reserved
        // for the caller.
        ASSERT_EQ(0, stat(p.c_str(), &st));
        EXPECT_EQ(0600u, st.st_mode & 0777);
        // insert reports false for a name that is already in the set, so a repeated name fails
        // here.
        EXPECT_TRUE(seen.insert(p).second);
    }
    VXString def = VXTempFile::getTempFileName("vxtest", ".tmp");
    ASSERT_FALSE(def.empty());
    EXPECT_EQ(VXTempFile::defaultFolder(), VXFilename::dirname(def));
    // This file lies in the default folder and not in m_dir, so TearDown would not remove it.
    unlink(def.c_str());
    // Failure is reported as an empty name. A prefix with a path in it would put the file outside
    // the given folder, so it is refused.
    EXPECT_TRUE(VXTempFile::getTempFileName("../escape", ".html", m_dir).empty());
    EXPECT_TRUE(VXTempFile::getTempFileName("x", ".html", path("missing")).empty());
}

using VXIniFileTest = TempDir;

TEST_F(VXIniFileTest, SectionsDuplicatesCaseAndComments) {
    VXString p = path("controllers.ini");
    // The text mixes a byte order mark, both kinds of line ending and several lines that fit no
    // rule, so one load shows that the good entries survive the bad ones around them.
    put(p,
        "\xEF\xBB\xBF; interfaces by kind\r\n"
        "[USBDMX]\r\n"
        "device1 = USB/VID_16C0&PID_05DC*\r\n"
        "device1 = USB/VID_16C0&PID_05DD\r\n"
        "# comment\n"
        "garbage line\n"
        "[ OpenDMX ]\n"
        "a=FTDIBUS/VID_0403+PID_6001*\n"
        "blank=\n"
        "quoted=\"  padded  \"\n"
        "[broken\n"
        "orphan=1\n");
    VXIniFile ini;
    // The capture has to exist before load, since the complaint about a bad line is logged during
    // that call.
    VXLogCapture capture(VXLog::platform());
    ASSERT_EQ(VX_OK, ini.load(p));
    EXPECT_TRUE(capture.contains("INI line"));

    // Section names are found whatever their case: the file has [USBDMX].
    VXConfigKey* usb = ini.getSection("usbdmx");
    ASSERT_NE(nullptr, usb);
    ASSERT_EQ(2, usb->size()) << "duplicate keys stay, in file order";
    // These lines end in a carriage return and a newline, and neither may remain in the value.
    EXPECT_EQ("USB/VID_16C0&PID_05DC*", usb->valueAt(0));
    EXPECT_EQ("USB/VID_16C0&PID_05DD", usb->valueAt(1));
    // Asked by name, a duplicate key yields its first value; the later ones are reached by index
    // through valueAt.
    EXPECT_EQ("USB/VID_16C0&PID_05DC*", usb->getString("DEVICE1", ""));

    // The header is written "[ OpenDMX ]", so spaces inside the brackets do not count as part of
    // the name.
    VXConfigKey* open = ini.getSection("OpenDMX");
    ASSERT_NE(nullptr, open);
    // A key with nothing after the equals sign is present and empty, so the default "x" must not
    // be used.
    EXPECT_EQ("", open->getString("blank", "x"));
    // Quotes protect the outer spaces and are themselves taken off.
    EXPECT_EQ("  padded  ", open->getString("quoted", ""));
    EXPECT_FALSE(open->defined("orphan")) << "entries under a broken header are not given to the section before";
    EXPECT_EQ(nullptr, ini.getSection("ENTTECPRO"));
    EXPECT_EQ(VX_E_NOT_FOUND, VXIniFile(path("none.ini")).status());
}

TEST_F(VXIniFileTest, SaveLoadRoundTripAndRefusals) {
    VXIniFile ini;
    EXPECT_TRUE(ini.setString("Kestrom", "LastConfigFilename", "/shows/a show.hsq"));
    EXPECT_TRUE(ini.setInteger("windows/Kestrom", "xpos", -20));
    // Outer spaces and quotes in a value would be lost by plain writing, so these two entries test
    // that save protects them and load undoes it.
    EXPECT_TRUE(ini.setString("windows/Kestrom", "title", " spaced "));
    EXPECT_TRUE(ini.setString("windows/Kestrom", "quote", "\"q\""));
    EXPECT_TRUE(ini.setInteger("idcontrol", "device", 7));
    EXPECT_TRUE(ini.setInteger("IDCONTROL", "Device", 8)) << "same section and key";
    // The refused names and values could not be read back as stored. The key "k=v" with value "v"
    // would give the line "k=v=v", which reads as key "k"; a line break would start a new entry.
    EXPECT_FALSE(ini.setString("x", "bad\nkey", "v"));
    EXPECT_FALSE(ini.setString("x", "key", "two\nlines"));
    EXPECT_FALSE(ini.setString("x", "k=v", "v"));
    EXPECT_EQ(nullptr, ini.addSection("a]b"));

    VXString p = path("Kestrom.ini");
    ASSERT_EQ(VX_OK, ini.save(p));
    VXIniFile back(p);
    ASSERT_EQ(VX_OK, back.status());
    EXPECT_EQ("/shows/a show.hsq", back.getString("kestrom", "lastconfigfilename", ""));
    EXPECT_EQ(-20, back.getInteger("windows/Kestrom", "xpos", 0));
    EXPECT_EQ(" spaced ", back.getString("windows/Kestrom", "title", ""));
    EXPECT_EQ("\"q\"", back.getString("windows/Kestrom", "quote", ""));
    // The second setInteger replaced the value 7 although its spelling differed, so 8 comes back.
    EXPECT_EQ(8, back.getInteger("idcontrol", "device", 1));
    EXPECT_EQ(1, back.getInteger("idcontrol", "scene", 1));
    // The entry exists but holds text, and the caller's default is returned just as for the
    // missing key above.
    EXPECT_EQ(5, back.getInteger("windows/Kestrom", "title", 5)) << "not an integer";
    EXPECT_EQ(ini.toString(), back.toString());

    // The file is one byte over the limit. The object still holds the sections of the earlier
    // load, so a count of 0 shows that a refused load drops them.
    put(p, std::string(VXIniFile::kMaxFileSize + 1, 'a'));
    EXPECT_EQ(VX_E_TOO_LARGE, back.load(p));
    EXPECT_EQ(0, back.getSectionCount());
}

TEST_F(VXIniFileTest, UnnamedSectionIsWrittenFirstWithoutAHeader) {
    // A value stored under "" after other sections once came out as "[]".
    VXIniFile ini;
    // The named section is added first, so the expected text shows that the unnamed one is moved
    // to the front. Behind a header its entries would be read as part of that section.
    EXPECT_TRUE(ini.setInteger("idcontrol", "scene", 3));
    EXPECT_TRUE(ini.setInteger("", "channels", 24));
    EXPECT_EQ("channels=24\n\n[idcontrol]\nscene=3\n", ini.toString());

    // A file that already has the "[]" header heals on the next write.
    VXIniFile old;
    ASSERT_EQ(VX_OK, old.parse("[idcontrol]\nscene=3\n\n[]\nchannels=24\n"));
    EXPECT_EQ(24, old.getInteger("", "channels", 0));
    EXPECT_EQ(std::string::npos, old.toString().find("[]"));
    // Reading the rewritten text again shows that both entries kept their section, not merely that
    // the brackets are gone.
    VXIniFile back;
    ASSERT_EQ(VX_OK, back.parse(old.toString()));
    EXPECT_EQ(24, back.getInteger("", "channels", 0));
    EXPECT_EQ(3, back.getInteger("idcontrol", "scene", 0));
}

TEST(VXRegistryTest, EmptyByDefaultThenBackend) {
    // The backend is shared by the whole process, so the test begins by removing it and does so
    // again at the end.
    VXRegistryKey::setBackend(nullptr);
    VXRegistryKey key;
    EXPECT_EQ(VX_E_NOT_FOUND, key.open(VX_HIVE_LOCAL_MACHINE, "SYSTEM/CurrentControlSet/Enum"));
    EXPECT_EQ("def", vx_registry_getString(2, "SYSTEM", "x", "def"));

    auto tree = std::make_shared<VXMemoryRegistryBackend>();
    const char* base = "SYSTEM/CurrentControlSet/Enum/FTDIBUS";
    // Setting a value also creates the keys on the way to it, which is why the first part of this
    // path later appears among the subkeys of base.
    tree->setString(2, VXString(base) + "/VID_0403+PID_6001+A1/0000/Device Parameters", "PortName", "/dev/ttyUSB0");
    tree->addKey(2, VXString(base) + "/Other");
    tree->setString(2, VXString(base) + "/VID_0403+PID_6001+B2/0000/Device Parameters", "PortName", "/dev/ttyUSB1");
    VXRegistryKey::setBackend(tree);

    ASSERT_EQ(VX_OK, key.open(2, base));
    VXStringArray subs = key.subkeys();
    ASSERT_EQ(3, subs.size());
    EXPECT_EQ("VID_0403+PID_6001+A1", subs[0]) << "subkeys in the order added";
    EXPECT_EQ("Other", subs[1]);
    VXRegistryKey inst;
    // Backslashes work as separators here like slashes, and the case of each part is ignored.
    ASSERT_EQ(VX_OK, key.openSubkey("vid_0403+pid_6001+b2\\0000\\device parameters", inst));
    EXPECT_EQ("/dev/ttyUSB1", inst.getString("portname", ""));
    EXPECT_EQ("", inst.getString("SymbolicName", ""));
    EXPECT_EQ("/dev/ttyUSB0",
              vx_registry_getString(2, VXString(base) + "/VID_0403+PID_6001+A1/0000/Device Parameters", "PortName", ""));
    EXPECT_EQ("d", vx_registry_getString(1, base, "PortName", "d")) << "other hive";
    // The key was open on base until now. The failed open must leave it closed and not still
    // pointing at the old place.
    EXPECT_EQ(VX_E_NOT_FOUND, key.open(2, VXString(base) + "/Missing"));
    EXPECT_FALSE(key.isOpen());
    VXRegistryKey::setBackend(nullptr);
    EXPECT_EQ(VX_E_NOT_FOUND, inst.open(2, base)) << "empty again";
}

TEST(VXUUIDTest, Version4LowerCaseAndParse) {
    // The pattern fixes the version digit to 4 and the first digit of the fourth group to 8, 9, a
    // or b, which is the variant of RFC 4122. Only lower-case digits match.
    const std::regex form("^[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}$");
    std::set<std::string> seen;
    for (int i = 0; i < 50; ++i) {
        VXUUID u;
        EXPECT_TRUE(u.isNull());
        ASSERT_EQ(VX_OK, u.generate(4));
        VXString text = u.toString();
        EXPECT_TRUE(std::regex_match(text, form)) << text;
        EXPECT_EQ(4, u.version());
        EXPECT_TRUE(seen.insert(text).second);
    }
    VXUUID a = VXUUID::create();
    VXUUID b;
    // The text form is always written in lower case, but upper case and surrounding braces are
    // accepted when parsing.
    ASSERT_TRUE(b.parse(a.toString().toUpper()));
    EXPECT_EQ(0, a.compareTo(b));
    ASSERT_TRUE(b.parse("{" + a.toString() + "}"));
    EXPECT_EQ(a, b);
    VXUUID c;
    EXPECT_TRUE(c.parse("00000000-0000-4000-8000-000000000001"));
    VXUUID d;
    EXPECT_TRUE(d.parse("00000000-0000-4000-8000-000000000002"));
    EXPECT_LT(c.compareTo(d), 0);
    EXPECT_GT(d.compareTo(c), 0);
    // The bad texts include a digit outside the hexadecimal range, a missing hyphen and one digit
    // too many at the end.
    for (const char* bad : {"", "not-a-uuid", "00000000-0000-4000-8000-00000000000g",
                            "000000000000-4000-8000-0000000000001", "00000000-0000-4000-8000-0000000000012"})
        EXPECT_FALSE(c.parse(bad)) << bad;
    EXPECT_EQ("00000000-0000-4000-8000-000000000001", c.toString()) << "a failed parse changes nothing";
    EXPECT_EQ(VX_E_NOT_SUPPORTED, c.generate(1));
}

TEST(VXLoadableModuleTest, AbsolutePathsOnly) {
    Dl_info info{};
    // dladdr gives the path of the library that contains this function, so the test has a real
    // module to open without a fixed path.
    ASSERT_NE(0, dladdr(reinterpret_cast<void*>(&vx_status_getLastError), &info));
    VXString lib = info.dli_fname;
    ASSERT_TRUE(VXFilename::isAbsolute(lib)) << lib;

    VXLoadableModule m;
    // dlopen would look for a bare name along its search path, and "./" depends on the working
    // directory. Both are refused as invalid, while an absolute path with no file behind it gives
    // VX_E_NOT_FOUND.
    EXPECT_EQ(VX_E_INVALID, m.open(VXFilename::basename(lib)));
    EXPECT_EQ(VX_E_INVALID, m.open("./" + VXFilename::basename(lib)));
    EXPECT_FALSE(m.isOpen());
    EXPECT_EQ(VX_E_NOT_FOUND, m.open("/nonexistent/libK8062D.so"));
    EXPECT_FALSE(m.lastError().empty());

    ASSERT_EQ(VX_OK, m.open(lib));
    using Fn = VXStatus (*)();
    Fn fn = m.function<Fn>("vx_status_getLastError");
    ASSERT_NE(nullptr, fn);
    // The library is already loaded, and opening it again yields the same copy. A status set by
    // the direct call is therefore visible through the pointer that was looked up.
    vx_status_setLastError(VX_E_TIMEOUT);
    EXPECT_EQ(VX_E_TIMEOUT, fn());
    EXPECT_EQ(nullptr, m.symbol("no_such_symbol_here"));
    m.close();
    // The library itself stays in the process, so a null result shows that the wrapper gave up its
    // handle on close.
    EXPECT_EQ(nullptr, m.symbol("vx_status_getLastError"));
}
