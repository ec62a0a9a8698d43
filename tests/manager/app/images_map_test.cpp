// Device picture lookup and the channel map page.
#include <sys/stat.h>
#include <unistd.h>
#include <cstdio>
#include <filesystem>
#include <string>
#include "AppTestSupport.h"
#include "tests/support/scratch_folder.h"

namespace fs = std::filesystem;
using vexa::VXString;

namespace {

class NamedController : public DMXController {
public:
    explicit NamedController(const char* name) : DMXController(1, 1) { setValue("name", vexa::VXValue(name)); }
    vexa::VXStatus open() override { return 0; }
    vexa::VXStatus close() override { return 0; }
    bool isOpen() override { return false; }
    bool verify() override { return true; }
    vexa::VXStatus setChannelValue(int, const vexa::VXValue&) override { return 0; }
    vexa::VXStatus setMaxChannel(int) override { return 0; }
};

DMXUniverse* addUniverse(const char* uuid, const char* name, DMXController* controller = nullptr)
{
    auto* u = new DMXUniverse();
    u->uuid(uuid);
    u->name(name);
    if (controller) u->controller(controller);
    DMXUniverse::add(u);
    return u;
}

// Runs xmllint's HTML parser over the file and evaluates an XPath number.
// -1 when xmllint is not there or gives no number.
int htmlCount(const std::string& file, const std::string& xpath)
{
    std::string cmd = "xmllint --html --xpath \"" + xpath + "\" " + file + " 2>/dev/null";
    FILE* pipe = popen(cmd.c_str(), "r");
    if (!pipe) return -1;
    char buf[64] = {};
    size_t n = fread(buf, 1, sizeof buf - 1, pipe);
    int rc = pclose(pipe);
    if (rc != 0 || n == 0) return -1;
    return std::atoi(buf);
}

bool haveXmllint() { return access("/usr/bin/xmllint", X_OK) == 0; }

} // namespace

class DeviceImageTest : public AppFixture {
protected:
    void SetUp() override
    {
        AppFixture::SetUp();
        fs::create_directories(scratch.path + "/res/Device Images");
        ASSERT_TRUE(writeFile(scratch.path + "/res/Device Images/Par.jpg", "x"));
        ASSERT_TRUE(writeFile(scratch.path + "/elsewhere.jpg", "x"));
        theAppConfig.setProductValue("RESOURCE_FOLDER", vexa::VXValue(VXString(scratch.path + "/res")));
        theAppConfig.init(Kestlib::KindManager);
    }
    void TearDown() override
    {
        theAppConfig.setProductValue("RESOURCE_FOLDER", vexa::VXValue(VXString()));
        theAppConfig.init(Kestlib::KindManager);
        AppFixture::TearDown();
    }
    ScratchFolder scratch;
};

TEST_F(DeviceImageTest, NameIsAPathThenAFolderFileThenUnknown)
{
    const std::string folder = scratch.path + "/res/Device Images";
    EXPECT_EQ(theAppConfig.getDeviceImageDir(), folder);
    struct Case {
        std::string name, expected;
    } cases[] = {
        {scratch.path + "/elsewhere.jpg", scratch.path + "/elsewhere.jpg"},
        {"Par.jpg", folder + "/Par.jpg"},
        {"Missing.jpg", folder + "/Unknown.jpg"},
        {"", folder + "/Unknown.jpg"},
        // A folder is not a picture.
        {scratch.path, folder + "/Unknown.jpg"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(theMgrBase.getDeviceImageFilename(c.name), c.expected) << "name " << c.name;
}

class ChannelMapTest : public AppFixture {
protected:
    // The rig of the golden page: an empty universe, one on a controller
    // with devices out of order (two sharing a base), one without a controller.
    // The page shows a device without channels at its base alone, and the
    // channels it shares stay used.
    void buildRig()
    {
        addUniverse("00000000-0000-4000-8000-000000000001", "Empty Rig");
        DMXUniverse* stage = addUniverse("00000000-0000-4000-8000-000000000002", "Stage", &usbPro);
        addDevice(stage, 1, "Wash A", 10, {DMXChannel::Dimmer, DMXChannel::Fixed});
        // Colours without a dimmer: the virtual master is not a DMX channel.
        addDevice(stage, 2, "Par 1", 1, {DMXChannel::Red, DMXChannel::Green, DMXChannel::Blue, DMXChannel::White});
        addDevice(stage, 3, "Strobe", 13, {DMXChannel::Shutter});
        addDevice(stage, 4, "Spot 256", 256, {DMXChannel::Dimmer});
        addDevice(stage, 5, "Twin A", 300, {DMXChannel::Dimmer, DMXChannel::Pan, DMXChannel::Tilt});
        // Only a device without channels can share a base with another.
        addDevice(stage, 6, "Twin B", 300, {});
        addDevice(stage, 7, "Last", 512, {DMXChannel::Dimmer});
        DMXUniverse* balcony = addUniverse("00000000-0000-4000-8000-000000000003", "Balcony");
        addDevice(balcony, 8, "Dimmer 1", 1, {DMXChannel::Dimmer});
    }
    std::string writeMap()
    {
        std::string path = scratch.path + "/map.html";
        EXPECT_EQ(theMgrBase.generateChannelMap(path), 0u);
        return path;
    }
    NamedController usbPro{"USB Pro 1"};
    NamedController hostile{"A&B \"C\""};
    ScratchFolder scratch;
};

TEST_F(ChannelMapTest, PageMatchesTheGoldenFileByteForByte)
{
    buildRig();
    std::string path = writeMap();
    std::string golden = readFile(KEST_APP_TEST_DATA "/channel_map.html");
    ASSERT_FALSE(golden.empty());
    EXPECT_EQ(readFile(path), golden);

    if (!haveXmllint()) GTEST_SKIP() << "xmllint not installed";
    // The HTML parser sees the structure the page means: three headings,
    // one switch table per device, twelve rows of devices and gaps in
    // "Stage" and one in "Balcony", plus their header rows.
    EXPECT_EQ(htmlCount(path, "count(//h2)"), 3);
    EXPECT_EQ(htmlCount(path, "count(//table[@class='dipswitch'])"), 8);
    EXPECT_EQ(htmlCount(path, "count(//tr[@class='trEven' or @class='trOdd'])"), 12 + 1);
    EXPECT_EQ(htmlCount(path, "count(//tr[@class='trHeader'])"), 2);
    EXPECT_EQ(htmlCount(path, "count(//span[@class='unused'])"), 2 * 5);
}

TEST_F(ChannelMapTest, EmptyRigIsTheHeadAndTheEnd)
{
    std::string page = readFile(writeMap());
    const std::string end = "</head><body>\n</body></html>\n";
    ASSERT_GT(page.size(), end.size());
    EXPECT_EQ(page.compare(page.size() - end.size(), end.size(), end), 0);
    EXPECT_EQ(page.find("<h2>"), std::string::npos);
}

TEST_F(ChannelMapTest, NamesFromTheShowCannotAddMarkup)
{
    DMXUniverse* u = addUniverse("00000000-0000-4000-8000-000000000009", "<script>alert(1)</script>", &hostile);
    addDevice(u, 1, "<img src=x onerror=alert(2)>", 1, {DMXChannel::Dimmer});
    std::string path = writeMap();
    std::string page = readFile(path);
    EXPECT_EQ(page.find("<script>"), std::string::npos);
    EXPECT_EQ(page.find("<img"), std::string::npos);
    EXPECT_NE(page.find("<h2>&lt;script&gt;alert(1)&lt;/script&gt; on controller A&amp;B &quot;C&quot;</h2>"),
              std::string::npos);
    EXPECT_NE(page.find("<td align=left>&lt;img src=x onerror=alert(2)&gt;</td>"), std::string::npos);
    if (!haveXmllint()) GTEST_SKIP() << "xmllint not installed";
    EXPECT_EQ(htmlCount(path, "count(//script)"), 0);
    EXPECT_EQ(htmlCount(path, "count(//img)"), 0);
}

TEST_F(ChannelMapTest, FileThatCannotBeOpenedIsReported)
{
    buildRig();
    EXPECT_EQ(theMgrBase.generateChannelMap(scratch.path + "/no/such/folder/map.html"), vexa::VX_E_NOT_FOUND);
    EXPECT_EQ(theMgrBase.generateChannelMap(scratch.path), vexa::VX_E_NOT_FOUND);
}

TEST_F(ChannelMapTest, TemporaryMapIsANewPrivateFileEachTime)
{
    buildRig();
    const std::string savedTmp = std::getenv("TMPDIR") ? std::getenv("TMPDIR") : "";
    setenv("TMPDIR", scratch.path.c_str(), 1);
    // A name someone planted in the shared folder is never followed.
    fs::create_symlink(scratch.path + "/target.html", scratch.path + "/ChannelMap-.html");
    VXString first = theMgrBase.generateChannelMapFile();
    VXString second = theMgrBase.generateChannelMapFile();
    if (savedTmp.empty()) unsetenv("TMPDIR"); else setenv("TMPDIR", savedTmp.c_str(), 1);
    ASSERT_FALSE(first.empty());
    ASSERT_FALSE(second.empty());
    EXPECT_NE(first, second);
    EXPECT_EQ(fs::path(first.c_str()).parent_path(), fs::path(scratch.path));
    EXPECT_TRUE(first.endsWith(".html"));
    struct stat st {};
    ASSERT_EQ(lstat(first.c_str(), &st), 0);
    EXPECT_TRUE(S_ISREG(st.st_mode));
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    EXPECT_EQ(readFile(first), readFile(KEST_APP_TEST_DATA "/channel_map.html"));
    EXPECT_FALSE(fs::exists(scratch.path + "/target.html"));
}
