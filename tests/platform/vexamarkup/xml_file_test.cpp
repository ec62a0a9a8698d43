/*
 * Holds the XML document class to what its callers depend on: a saved document loads back the
 * same, and bad input or a failed write ends in a status with nothing half done. Most tests build
 * a tree or a text, pass it through save, load, parse or serialize, and compare the bytes or the
 * tree that comes out. The later tests run the one-pass reader and pugixml over the same texts and
 * compare status and tree. The choice between those two readers is a switch outside any document,
 * so the helper that changes it also puts it back.
 */
#include <gtest/gtest.h>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <sys/resource.h>
#include <unistd.h>

#include "platform/vexacore/VXFilename.h"
#include "platform/vexacore/VXLog.h"
#include "platform/vexamarkup/XmlArena.h"
#include "platform/vexamarkup/XmlFile.h"
#include "tests/platform/vexacore/TempFolder.h"

using namespace vexa;
using xml::XmlFile;
using xml::XmlNode;
namespace fs = std::filesystem;

namespace {

class XmlFileTest : public TempFolder {
protected:
    // xmllint must accept what we write, when it is installed.
    static void expectLintClean(const VXString& p) {
        // The shell returns non-zero when it finds no such command. The check is then skipped with
        // a note, so the tests also run on machines without the tool.
        if (system("command -v xmllint >/dev/null 2>&1") != 0) {
            std::cout << "xmllint not installed: well-formedness checked by reloading only\n";
            return;
        }
        // The single quotes keep a path with spaces in one piece.
        std::string cmd = "xmllint --noout '" + p + "' 2>&1";
        EXPECT_EQ(0, system(cmd.c_str())) << slurp(p);
    }

    // A document laid out the way the model's writers do it.
    static void buildShow(XmlFile& doc) {
        // The line breaks and tabs are ordinary text children of the tree. The writer adds no
        // layout of its own, so leaving them out would give a file on a single line.
        XmlNode* config = doc.addNode("config");
        config->addString("\n\t");
        XmlNode* universe = config->addNode("universe");
        universe->setAttr("id", "6f1c1f5e-7d1b-4a55-9e63-0c1d2e3f4a5b");
        universe->setAttr("class", 1);
        universe->addString("\n\t\t");
        XmlNode* device = universe->addNode("device");
        device->setAttr("id", 12);
        device->setAttr("base", 1u);
        // The name holds characters that must be escaped in an attribute, and the values below it
        // are ones that are easily spoilt: 0.1 has no exact binary form, and 0xFFFFFFFF would turn
        // into -1 if it were treated as a signed number.
        device->setAttr("name", "Par <56> & \"front\"");
        device->setAttr("level", 0.1);
        device->setAttr("excludeFromScenes", false);
        device->setAttr("color", 0xFFFFFFFFu);
        universe->addString("\n\t\t");
        universe->addNode("controller")->addValue(VXValue(3));
        universe->addString("\n\t");
        config->addString("\n");
    }

};

} // namespace

TEST_F(XmlFileTest, SaveLoadSaveIsByteIdentical) {
    XmlFile doc("");
    buildShow(doc);
    VXString a = path("show.hsq"), b = path("again.hsq");
    ASSERT_EQ(VX_OK, doc.save(a));
    const std::string first = slurp(a);
    // Position 0 means that nothing, not even a blank, stands before the declaration.
    EXPECT_EQ(0u, first.find("<?xml version=\"1.0\" encoding=\"UTF-8\"?>"));
    EXPECT_NE(std::string::npos, first.find("<config>\n\t<universe id=")) << "raw: only our own layout text";
    EXPECT_NE(std::string::npos, first.find("level=\"0.1\" excludeFromScenes=\"false\" color=\"4294967295\""))
        << first;
    expectLintClean(a);

    XmlFile back(a);
    ASSERT_EQ(VX_OK, back.status());
    ASSERT_EQ(VX_OK, back.save(b));
    // Comparing the bytes catches what a comparison of trees would miss, such as changed layout,
    // attribute order or number format.
    EXPECT_EQ(first, slurp(b));

    XmlNode* device = back.findNode("config")->findNode("universe")->findNode("device");
    ASSERT_NE(nullptr, device);
    VXString name;
    ASSERT_TRUE(device->getAttr("name", name));
    EXPECT_EQ("Par <56> & \"front\"", name);
    EXPECT_EQ("3", back.findNode("config")->findNode("universe")->findNode("controller")->toString());
    // Attributes come back in the order they were set.
    const char* order[] = {"id", "base", "name", "level", "excludeFromScenes", "color"};
    ASSERT_EQ(6, device->attributeCount());
    for (int i = 0; i < 6; ++i) EXPECT_EQ(order[i], device->attributeName(i));
}

TEST_F(XmlFileTest, AttributesTypedAndCaseInsensitive) {
    XmlNode node("template");
    node.setAttr("imageType", 2);
    node.setAttr("ratio", 2.5);
    node.setAttr("on", true);
    node.setAttr("mask", 0x80000000u);
    node.setAttr("text", "abc");
    // The name differs from the first one only in case, so it must not add an attribute: the count
    // below stays at 5 and the value becomes 3.
    node.setAttr("IMAGETYPE", 3);  // replaces in place, the first spelling stays

    EXPECT_EQ(5, node.attributeCount());
    EXPECT_EQ("imageType", node.attributeName(0));
    int type = 0;
    EXPECT_TRUE(node.getAttr("imagetype", type));
    EXPECT_EQ(3, type);
    double ratio = 0;
    EXPECT_TRUE(node.getAttr("Ratio", ratio));
    EXPECT_EQ(2.5, ratio);
    bool on = false;
    EXPECT_TRUE(node.getAttr("ON", on));
    EXPECT_TRUE(on);
    unsigned mask = 0;
    EXPECT_TRUE(node.getAttr("mask", mask));
    // 0x80000000 is one above the largest int, so it comes back only if it is written and read as
    // unsigned.
    EXPECT_EQ(0x80000000u, mask);
    VXValue v;
    EXPECT_TRUE(node.getAttr("text", v));
    EXPECT_EQ("abc", v.toString());

    // Missing, or present but not a number: false, out unchanged.
    int keep = 42;
    EXPECT_FALSE(node.getAttr("missing", keep));
    EXPECT_FALSE(node.getAttr("text", keep));
    EXPECT_EQ(42, keep);
    double keepD = 1.5;
    EXPECT_FALSE(node.getAttr("text", keepD));
    EXPECT_EQ(1.5, keepD);
    bool keepB = true;
    EXPECT_FALSE(node.getAttr("text", keepB));
    EXPECT_TRUE(keepB);
    EXPECT_TRUE(node.removeAttr("RATIO"));
    EXPECT_FALSE(node.hasAttr("ratio"));
}

TEST_F(XmlFileTest, ChildrenElementsAndText) {
    XmlFile doc;
    XmlNode* root = doc.addNode("controller");
    root->addString("\n\t");
    root->addNode("name")->addString("Front truss");
    root->addString("\n\t");
    root->addNode("port")->addValue(VXValue(8080));
    root->addNode("name")->addString("second");
    // elements() leaves out text, childCount() does not: three elements and two layout strings
    // make 5.
    EXPECT_EQ(3u, root->elements().size());
    EXPECT_EQ(5, root->childCount());
    EXPECT_EQ("Front truss", root->findNode("name")->toString()) << "findNode gives the first";
    EXPECT_EQ(nullptr, root->findNode("Name")) << "element names are exact";
    // Text inside child elements, such as "Front truss", is not included; the two layout strings
    // are simply joined.
    EXPECT_EQ("\n\t\n\t", root->toString()) << "only direct text";
    EXPECT_EQ(root, doc.findNode("controller"));
    XmlNode* second = root->elements()[2];
    EXPECT_TRUE(root->removeChild(second));
    // A node that is no longer a child is refused, so removing twice does no harm.
    EXPECT_FALSE(root->removeChild(second));
    EXPECT_EQ(2u, root->elements().size());
}

TEST_F(XmlFileTest, HostileContentStillWritesValidXml) {
    XmlFile doc;
    XmlNode* root = doc.addNode("controller");
    // Names from a peer's value table need not be XML names.
    root->addNode("dmx server")->addString("a\x01" "b\xFF" "c");
    // A digit may not begin an XML name, so "1st" is written as "_st". The text contains the ends
    // of a CDATA section and of a comment, which must come back as plain characters.
    root->addNode("1st")->addString("]]> <!-- & -->");
    // An XML parser turns a raw tab or line break in an attribute into a space. These come back
    // unchanged only if they are written as character references.
    root->setAttr("note", "tab\there\nnewline\r\"quote' <>&");
    // The text is the first two bytes of a three-byte UTF-8 character, placed under an empty name.
    // Both have to be repaired for the file to load with four elements.
    root->addNode("")->addString("\xE2\x82");
    root->addNode("crlf")->addString("a\r\nb\rc");
    VXString p = path("c.xml");
    ASSERT_EQ(VX_OK, doc.save(p));
    expectLintClean(p);
    XmlFile back(p);
    ASSERT_EQ(VX_OK, back.status());
    std::vector<XmlNode*> kids = back.findNode("controller")->elements();
    ASSERT_EQ(4u, kids.size());
    EXPECT_EQ("dmx_server", kids[0]->name);
    // The control character is dropped, while the byte that is not valid UTF-8 becomes the
    // replacement character U+FFFD. The literal is split before "c" because a hex escape would
    // take that letter as another digit.
    EXPECT_EQ("ab\xEF\xBF\xBD" "c", kids[0]->toString());
    EXPECT_EQ("_st", kids[1]->name);
    EXPECT_EQ("]]> <!-- & -->", kids[1]->toString());
    VXString note;
    ASSERT_TRUE(back.findNode("controller")->getAttr("note", note));
    EXPECT_EQ("tab\there\nnewline\r\"quote' <>&", note);
    // Both "\r\n" and a lone "\r" become "\n", as an XML parser would make them on reading.
    // Writing them so from the start keeps the next save identical.
    EXPECT_EQ("a\nb\nc", kids[3]->toString()) << "text is saved as it will read back";
    VXString again = path("again.xml");
    ASSERT_EQ(VX_OK, back.save(again));
    EXPECT_EQ(slurp(p), slurp(again));
}

TEST_F(XmlFileTest, FailedSaveLeavesOldFileIntact) {
    XmlFile doc;
    buildShow(doc);
    VXString good = path("good.hsq");
    ASSERT_EQ(VX_OK, doc.save(good));
    const std::string before = slurp(good);

    // The capture has to exist before the failing save, as it is later searched for the log line.
    VXLogCapture capture(VXLog::platform());
    EXPECT_NE(VX_OK, doc.save(VXFilename::concatPaths(good, "inside.hsq"))) << "parent is a regular file";
    EXPECT_EQ(before, slurp(good));
    EXPECT_TRUE(capture.contains("Cannot save"));

    // The disk "fills up" half-way through the new file.
    XmlNode* config = doc.findNode("config");
    // Two thousand more devices make the new document far larger than the limit set below, so the
    // write has to fail part of the way through.
    for (int i = 0; i < 2000; ++i) config->addNode("device")->setAttr("id", i);
    struct rlimit old{};
    ASSERT_EQ(0, getrlimit(RLIMIT_FSIZE, &old));
    // Going over the file size limit raises SIGXFSZ, which ends the process by default. Ignored,
    // it lets the write fail with an error that save() can report.
    auto prev = signal(SIGXFSZ, SIG_IGN);
    struct rlimit small = old;
    // Only the soft limit is lowered. The hard limit stays as it was, so the old value can be set
    // again afterwards.
    small.rlim_cur = before.size() + 100;
    ASSERT_EQ(0, setrlimit(RLIMIT_FSIZE, &small));
    VXStatus st = doc.save(good);
    // The limit and the signal handler are restored before anything is checked. Otherwise a
    // failing expectation could leave the whole test program with the tiny limit.
    setrlimit(RLIMIT_FSIZE, &old);
    signal(SIGXFSZ, prev);
    EXPECT_NE(VX_OK, st);
    EXPECT_EQ(before, slurp(good));
    // The one entry left is good.hsq itself.
    EXPECT_EQ(1u, entryCount()) << "the temporary file is removed";
}

TEST_F(XmlFileTest, BadFilesGiveStatusNotCrash) {
    struct Case { const char* name; std::string text; VXStatus status; };
    std::string deep;
    // Five levels past the limit, with matching end tags, so depth is the only thing wrong with
    // the text.
    for (int i = 0; i < XmlFile::kMaxDepth + 5; ++i) deep += "<a>";
    for (int i = 0; i < XmlFile::kMaxDepth + 5; ++i) deep += "</a>";
    // The binary case gives its length, because the text starts with a zero byte and would
    // otherwise be taken as empty. Two roots are accepted. In the last case b stands for four
    // times a, so full expansion would give 32 letters; the document loads, but without them.
    const Case cases[] = {
        {"empty", "", VX_E_INVALID},
        {"blank", "  \n", VX_E_INVALID},
        {"text", "just some words", VX_E_INVALID},
        {"binary", std::string("\0\1\2\3\xFF\xFE", 6), VX_E_INVALID},
        {"unclosed", "<config><universe></config>", VX_E_INVALID},
        {"two roots", "<a/><b/>", VX_OK},
        {"deep", deep, VX_E_TOO_LARGE},
        {"entities", "<!DOCTYPE x [<!ENTITY a \"aaaaaaaa\"><!ENTITY b \"&a;&a;&a;&a;\">]><x>&b;</x>", VX_OK},
    };
    for (const auto& c : cases) {
        // Every case overwrites the same file. The check after the loop reads it once more and so
        // needs the entities case to stay last in the table.
        VXString p = path("bad.xml");
        put(p, c.text);
        VXLogCapture capture(VXLog::platform());
        XmlFile doc(p);
        EXPECT_EQ(c.status, doc.status()) << c.name;
        if (c.status != VX_OK) {
            // A document that failed to load must be empty, so a caller that ignores the status
            // does not work on half a tree.
            EXPECT_EQ(0, doc.childCount()) << c.name;
            EXPECT_TRUE(capture.contains("XML")) << c.name << ": a log line says why";
        }
    }
    XmlFile entities(path("bad.xml"));
    ASSERT_NE(nullptr, entities.findNode("x"));
    EXPECT_EQ(std::string::npos, entities.findNode("x")->toString().find("aaaaaaaa")) << "no entity expansion";

    XmlFile missing(path("none.xml"));
    EXPECT_EQ(VX_E_NOT_FOUND, missing.status());
    EXPECT_EQ(nullptr, missing.findNode("config"));

    // Over the size limit: refused before reading (sparse, so cheap).
    VXString huge = path("huge.xml");
    put(huge, "<a>");
    // One byte over the limit, the smallest size that must be refused.
    fs::resize_file(fs::path(huge.c_str()), XmlFile::kMaxFileSize + 1);
    VXLogCapture capture(VXLog::platform());
    XmlFile big;
    EXPECT_EQ(VX_E_TOO_LARGE, big.load(huge));
    EXPECT_TRUE(capture.contains("larger than"));

    // A failed load empties a document that held something.
    XmlFile reused;
    reused.addNode("old");
    EXPECT_NE(VX_OK, reused.parse("<broken"));
    EXPECT_EQ(nullptr, reused.findNode("old"));
}

TEST_F(XmlFileTest, DeepTreesNeedNoRecursion) {
    // Nesting at the limit loads.
    std::string ok;
    // Exactly kMaxDepth levels, the deepest nesting that must still load; the table of bad files
    // covers the other side of the limit.
    for (int i = 0; i < XmlFile::kMaxDepth; ++i) ok += "<a>";
    for (int i = 0; i < XmlFile::kMaxDepth; ++i) ok += "</a>";
    XmlFile doc;
    EXPECT_EQ(VX_OK, doc.parse(ok));

    // A tree built in memory far deeper than any stack would allow with
    // recursive walks: serialising and freeing it must not overflow.
    auto deepDoc = std::make_unique<XmlFile>();
    XmlNode* n = deepDoc->addNode("a");
    for (int i = 0; i < 200000; ++i) n = n->addNode("a");
    VXString text = deepDoc->serialize();
    // There are 200001 elements. Each of the 200000 outer ones takes 7 characters, "<a>" and
    // "</a>", so the innermost one, even written as "<a/>", brings the text over the bound.
    EXPECT_GT(text.size(), 200000u * 7);
    // Frees the whole chain at this point. A destructor that called itself for each level would
    // run out of stack here.
    deepDoc.reset();
    XmlFile reparsed;
    // The depth limit applies to reading only: a tree built in memory may go deeper, but its text
    // is then refused.
    EXPECT_EQ(VX_E_TOO_LARGE, reparsed.parse(text));
}

TEST(XmlSerializeTest, NamesThatCleanToTheSameTextWithoutCaseAreWrittenOnce) {
    // Both names clean to "C_d"/"c_d"; loading merges names without regard
    // to case, so writing both would not survive a save → load → save.
    xml::XmlFile doc;
    // The two names hold different invalid bytes, so they are still two attributes after loading
    // and only clash once they are cleaned. The literals are split because "d" would count as a
    // hex digit.
    ASSERT_EQ(vexa::VX_OK, doc.parse(vexa::VXString("<t C\xff" "d=\"1\" c\xfe" "d=\"2\"/>")));
    const vexa::VXString first = doc.serialize();
    xml::XmlFile again;
    ASSERT_EQ(vexa::VX_OK, again.parse(first));
    EXPECT_EQ(first, again.serialize());
}

namespace {

// Everything a reader of the tree can see, as text.
std::string dumpTree(const XmlNode& node) {
    // Walks the tree with a list of pending steps instead of recursion. For "<a>x</a>" the result
    // is "<a>T[x]</a>"; the brackets make one text node look different from two neighbouring ones.
    std::string out;
    struct Step {
        const xml::XmlObject* obj;
        bool close;
    };
    std::vector<Step> todo;
    // Children are pushed last to first, because the step pushed last is taken first and the
    // output must follow document order.
    for (auto it = node.children().rbegin(); it != node.children().rend(); ++it) todo.push_back({it->get(), false});
    while (!todo.empty()) {
        Step s = todo.back();
        todo.pop_back();
        const XmlNode* e = s.obj->asNode();
        if (!e) {
            out += "T[" + s.obj->toString() + "]";
            continue;
        }
        if (s.close) {
            out += "</" + e->name + ">";
            continue;
        }
        out += "<" + e->name;
        for (int i = 0; i < e->attributeCount(); ++i)
            out += " " + e->attributeName(i) + "=[" + e->attributeValue(i) + "]";
        std::string_view id;
        // Looks the attribute up by name, in another case than usual, besides listing them all.
        // This shows whether both readers leave a tree in which lookup works the same.
        if (e->getAttrText("ID", id)) out += " id:" + std::string(id);
        out += ">";
        // The closing step goes in before the children, so it is taken only after all of them and
        // everything below them are done.
        todo.push_back({e, true});
        for (auto it = e->children().rbegin(); it != e->children().rend(); ++it) todo.push_back({it->get(), false});
    }
    return out;
}

struct Reading {
    VXStatus status;
    std::string tree;
};

// Parses the text with the chosen reader and returns both the status and the tree, so a difference
// in either one shows. The switch is not tied to a document, so it is set back to true for
// whatever runs next.
Reading readWith(bool direct, const std::string& text) {
    xml::detail::setDirectParse(direct);
    XmlFile doc;
    VXLogCapture quiet(VXLog::platform());
    VXStatus st = doc.parse(VXString(text));
    xml::detail::setDirectParse(true);
    return {st, dumpTree(doc)};
}

} // namespace

// The one-pass reader takes the plain form this system writes and hands
// everything else to pugixml: either way the document must hold the same.
TEST(XmlDirectReadTest, SameTreeAsPugixml) {
    // Uses the less common things the one-pass reader must still manage itself: B and b as the
    // same name in two cases, single quotes around a double quote, ">" inside a value and in text,
    // names with ":", "." and "-", and a blank before the closing ">".
    const std::string plain =
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?><show a=\"1\" B = '2' b=\"3\">\n\t<scene id=\"7\" "
        "name=\"Caf\xC3\xA9 > bar\"><frame/>\n\t\t<device id=\"1\" channel=\"2\" value=\"3\"/></scene>"
        "\n\t<x:y.z-1 q='\"'>text \xE2\x82\xAC ></x:y.z-1 >\n</show>\n";
    // Forty attributes with only 25 different names: a0 to a14 occur twice, as with a0="0" and
    // later a0="25". This tests the merging of repeated names in a long list.
    std::string many = "<m";
    for (int i = 0; i < 40; ++i) many += " a" + std::to_string(i % 25) + "=\"" + std::to_string(i) + "\"";
    many += "/>";
    const std::string cases[] = {
        plain,
        many,
        "<a/>",
        "  \n<a></a>  \n",
        "<a>x &amp; y</a>",
        "<a v=\"x&#10;y\"/>",
        "<a v=\"x\ty\nz\"/>",
        "<a>line\r\nnext</a>",
        "<a><![CDATA[<raw>]]></a>",
        "<a><!-- note --><b/></a>",
        "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?><a v=\"\xE9\">\xE9</a>",
        "\xEF\xBB\xBF<a/>",
        "<a/><b/>",
        "<a b=\"1\"c=\"2\"/>",
        "<a b=1/>",
        "<a></b>",
        "<a></ab>",
        "<a>",
        "<a b=\"1",
        "<\xC3\xA9/>",
        "<a\xC3\xA9/>",
        "<a/ >",
        "<a>\x01\x02</a>",
        std::string("<a>x\0y</a>", 11),
        "<a><?pi x?></a>",
        "<!DOCTYPE a><a/>",
        "text<a/>",
        "<a/>text",
        "",
    };
    size_t before = xml::detail::directReads();
    readWith(true, plain);
    readWith(true, many);
    // Two more direct reads show that neither text was passed on to pugixml, in which case the
    // comparison below would say nothing about the one-pass reader.
    EXPECT_EQ(before + 2, xml::detail::directReads()) << "the plain form is read in one pass";
    for (const auto& text : cases) {
        Reading pugi = readWith(false, text), direct = readWith(true, text);
        EXPECT_EQ(pugi.status, direct.status) << text;
        EXPECT_EQ(pugi.tree, direct.tree) << text;
    }
    before = xml::detail::directReads();
    // One-byte changes of the plain document, at every place, with the
    // characters that steer a reader.
    const char edits[] = {'<', '>', '/', '=', '"', '\'', ' ', '&', '\r', '\0', 'a', '-', '!', '?', '\xC3'};
    int differ = 0;
    for (size_t at = 0; at < plain.size(); ++at) {
        for (char c : edits) {
            // Inserting shifts the rest of the text along by one, replacing destroys a character.
            // The two break a tag in different ways.
            for (bool insert : {false, true}) {
                std::string t = plain;
                if (insert)
                    t.insert(at, 1, c);
                else
                    t[at] = c;
                Reading pugi = readWith(false, t), direct = readWith(true, t);
                if (pugi.status != direct.status || pugi.tree != direct.tree) {
                    ADD_FAILURE() << "differs for " << (insert ? "insert" : "replace") << " at " << at << ": " << t;
                    // Gives up at the eleventh difference, since one mistake in a reader can show
                    // up at thousands of places.
                    if (++differ > 10) return;
                }
            }
        }
    }
    // Without this, a reader that handed every changed text to pugixml would pass, as pugixml
    // would only be compared with itself.
    EXPECT_GT(xml::detail::directReads() - before, 1000u) << "most changes still read in one pass";
}

// A large document goes to the file in blocks as it is written: the file
// must hold exactly what serialize() gives, whatever falls on a block's edge
// (texts that clean to nothing leave their element written empty).
TEST_F(XmlFileTest, LargeSaveWritesWhatSerializeGives) {
    XmlFile doc;
    XmlNode* root = doc.addNode("show");
    for (int i = 0; i < 60000; ++i) {
        root->addString("\n\t");
        // Every seventh element has a name that must be cleaned while it is written.
        XmlNode* e = root->addNode(i % 7 ? "device" : "n\xff");
        e->setAttr("id", i);
        // The length runs from 0 to 49, and every third text consists of "&", each of which grows
        // to five characters in the file. Tags and entities therefore fall at ever different
        // places against the edges of the blocks.
        e->setAttr("text", std::string(size_t(i % 50), i % 3 ? 'x' : '&'));
        // This text cleans to nothing. When i is also a multiple of 11, as at 55, real text
        // follows it in the same element.
        if (i % 5 == 0) e->addString("\x01");
        if (i % 11 == 0) e->addString("a < b");
    }
    const VXString file = path("large.xml");
    ASSERT_EQ(VX_OK, doc.save(file));
    const VXString text = doc.serialize();
    EXPECT_GT(text.size(), size_t(3) << 20) << "several blocks";
    // The comparison is inside EXPECT_TRUE so that a failure does not print megabytes of text.
    EXPECT_TRUE(slurp(file) == text);
    XmlFile again(file);
    // The names and texts were already cleaned by the first save, so reading them back and writing
    // them again must change nothing.
    EXPECT_TRUE(again.serialize() == text);
}
