// Device templates: uuid on first save, folder loading, lookup, the file
// name made from the template name, and the status of a failed save.
#include <sys/stat.h>
#include "model_support.h"

using modeltest::parse;
using modeltest::readFile;
using modeltest::TempDir;

namespace {

// Takes device templates through memory and disk: saving and its uuid, the file name derived from
// the template name, loading a folder, and the exchange of channel types with a device. Files are
// written to a TempDir that each test makes for itself. loadAll appends to the static
// m_templateList, find searches that list, and unloadAll empties it, so the list is state shared
// beyond a single template object. Saves report through a status where 0 is success.
class Template : public modeltest::ModelTest {};

// Three channels are declared but only offset 0 is described properly; offset 5 lies outside 0 ..
// 2 and has to be logged and skipped. The upper-case uuid lets the lookup be tried in the other
// case.
const char* kTemplateFile = R"(<?xml version="1.0"?><template id="ABCDEF01-0000-4000-8000-000000000001" name="Par" )"
                            R"(channels="3"><channel offset="0" type="Dimmer"/><channel offset="5"/></template>)";

TEST_F(Template, SaveMakesAUuidOnceAndKeepsIt) {
    TempDir dir;
    DMXDeviceTemplate t;
    t.name("Wash");
    t.channelCount(2);
    ASSERT_EQ(t.save(dir.file("a.xml")), 0u);
    vexa::VXString uuid = t.uuid();
    // A uuid in text form has 32 hex digits and 4 hyphens, 36 characters.
    EXPECT_EQ(uuid.size(), 36u);
    ASSERT_EQ(t.save(dir.file("b.xml")), 0u);
    EXPECT_EQ(t.uuid(), uuid);
    // Equal bytes show that the second save reused the uuid and that nothing else in the file
    // varies from save to save.
    EXPECT_EQ(readFile(dir.file("a.xml")), readFile(dir.file("b.xml")));
    EXPECT_NE(readFile(dir.file("a.xml")).find("<template id=\"" + uuid + "\" name=\"Wash\" channels=\"2\" image=\"\" "
                                               "imageType=\"0\" class=\"dmx\" type=\"Generic\"><channel offset=\"0\""),
              std::string::npos);
}

TEST_F(Template, FailedSaveIsReported) {
    DMXDeviceTemplate t;
    EXPECT_NE(t.save("/nonexistent-folder/sub/t.xml"), 0u);
}

TEST_F(Template, FileNamesStayInTheirFolder) {
    // The last two names hide the dot behind white space, so stripping the front of a name must
    // not bring a leading dot back.
    for (const char* name : {"../../etc/passwd", "a/b", "..", ".hidden", "", "x\\y", "\n", " .hidden", "\t.."}) {
        vexa::VXString f = DMXDeviceTemplate::fileNameFor(name);
        EXPECT_EQ(f.find('/'), std::string::npos) << name;
        EXPECT_FALSE(f.startsWith(".")) << name;
        EXPECT_TRUE(f.endsWith(".xml")) << name;
    }
    EXPECT_EQ(DMXDeviceTemplate::fileNameFor("Moving Head"), "Moving Head.xml");
    // A long name is cut on a character boundary: "é" is two bytes.
    std::string accents;
    for (int i = 0; i < 150; ++i) accents += "\xC3\xA9";
    // The name part is limited to 200 bytes before the extension, so 100 of the 150 two-byte
    // characters fit exactly.
    EXPECT_EQ(DMXDeviceTemplate::fileNameFor(accents), accents.substr(0, 200) + ".xml");
    // With one byte in front, byte 200 would be the first half of a character, so the cut falls
    // back to 1 + 198 = 199 bytes.
    EXPECT_EQ(DMXDeviceTemplate::fileNameFor("a" + accents), "a" + accents.substr(0, 198) + ".xml");
    TempDir dir;
    DMXDeviceTemplate t;
    t.name("../escape");
    vexa::VXString path;
    ASSERT_EQ(t.saveToFolder(dir.path(), &path), 0u);
    EXPECT_EQ(vexa::VXString(path).left(dir.path().size() + 1), dir.path() + "/");
    EXPECT_TRUE(std::filesystem::exists(std::string(path)));
}

TEST_F(Template, LoadAllTakesXmlFilesWithATemplateElement) {
    TempDir dir;
    dir.write("a.XML", kTemplateFile);
    dir.write("b.txt", kTemplateFile);
    dir.write("c.xml", "<other/>");
    dir.write("d.xml", "not xml at all");
    dir.write("sub/e.xml", kTemplateFile);
    // The capture has to exist before loadAll runs, or the message about the bad offset would be
    // missed.
    vexa::VXLogCapture log(theAppLog);
    // Only a.XML counts: the extension matches in any case, b.txt has the wrong one, c.xml has
    // another root element, d.xml does not parse, and subfolders are not searched.
    EXPECT_EQ(DMXDeviceTemplate::loadAll(dir.path()), 1);
    EXPECT_TRUE(log.contains("Channel offset 5 out of range"));
    DMXDeviceTemplate* t = DMXDeviceTemplate::find("abcdef01-0000-4000-8000-000000000001");
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(t->channelCount(), 3);
    EXPECT_EQ(t->getChannel(0)->type(), DMXChannel::Dimmer);
    // The element with offset 5 is not moved to the next free channel, so channel 1 keeps its
    // default type.
    EXPECT_EQ(t->getChannel(1)->type(), DMXChannel::Unknown);
    EXPECT_EQ(t->getChannel(2)->offset(), 2);
    EXPECT_EQ(t->getChannel(3), nullptr);
    // The same folder again: duplicates are kept, find gives the first.
    EXPECT_EQ(DMXDeviceTemplate::loadAll(dir.path()), 1);
    EXPECT_EQ(DMXDeviceTemplate::m_templateList.size(), 2u);
    EXPECT_EQ(DMXDeviceTemplate::find("ABCDEF01-0000-4000-8000-000000000001"), t);
    EXPECT_EQ(DMXDeviceTemplate::loadAll(dir.file("missing")), 0);
    DMXDeviceTemplate::unloadAll();
    EXPECT_EQ(DMXDeviceTemplate::m_templateList.size(), 0u);
}

TEST_F(Template, DeviceFromTemplateAndBack) {
    xml::XmlFile doc;
    DMXDeviceTemplate t;
    // The attribute is spelt imagetype here while save writes imageType; load has to take this
    // spelling too.
    t.load(parse(doc, R"(<template id="u1" name="RGB" channels="3" imagetype="2"><channel offset="0" type="Red"/>)"
                      R"(<channel offset="1" type="Green"/><channel offset="2" type="Blue"/></template>)"));
    DMXDevice d;
    d.load(t);
    EXPECT_EQ(d.name(), "RGB");
    EXPECT_EQ(d.imageType(), 2);
    EXPECT_EQ(d.templateUuid(), "u1");
    // The template has red, green and blue but no dimmer channel, and the device is expected to
    // supply a virtual master.
    EXPECT_TRUE(d.hasVirtualMaster());
    EXPECT_EQ(d.color(), DMX_NO_COLOR);

    DMXDeviceTemplate back;
    back.load(d);
    EXPECT_EQ(back.channelCount(), 3);
    EXPECT_EQ(back.getChannel(2)->type(), DMXChannel::Blue);
    // A template read from a device starts without a uuid, so its first save would make a new one.
    EXPECT_TRUE(back.uuid().isEmpty());

    DMXDeviceTemplate plain;
    plain.channelCount(1);
    DMXDevice own;
    own.load(plain);
    // Without colour channels the device gets white, where the RGB device above has DMX_NO_COLOR.
    EXPECT_EQ(own.color(), 0x00FFFFFFu);
}

} // namespace
