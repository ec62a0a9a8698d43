// The controllers file and the controller check against the stand-in DMX
// server, announced through a discovery service on the loopback.
#include <csignal>
#include <cstdio>
#include <sys/resource.h>
#include <unistd.h>
#include <filesystem>
#include <fstream>
#include <functional>
#include <future>
#include <set>
#include <thread>
#include "AppTestSupport.h"
#include "ServerTestSupport.h"
#include "platform/vexacore/VXFileLock.h"
#include "platform/vexacore/VXFilename.h"
#include "platform/vexacore/VXFolder.h"
#include "platform/vexacore/VXSocket.h"
#include "platform/vexacore/VXTime.h"
#include "platform/vexamarkup/XmlFile.h"

namespace {

int controllersInFile()
{
    xml::XmlFile doc(theMgrBase.controllersFilePath());
    xml::XmlNode* root = doc.findNode("controllers");
    return root ? int(root->elements().size()) : -1;
}

std::vector<DMXController*> serverControllers()
{
    std::vector<DMXController*> out;
    for (auto it = theMgrBase.controllerManager().controllers(); it.hasNext();) {
        DMXController* c = it.next();
        if (c->type() == DMXController::TypeDMXServer) out.push_back(c);
    }
    return out;
}

// A discovery service on free ports, announcing what the test publishes.
class ControllerCheck : public AppFixture {
protected:
    void SetUp() override
    {
        AppFixture::SetUp();
        service = startLoopbackDiscovery();
        Kestlib::CheckTimeouts t;
        t.advertConnectMs = 300;
        t.advertQueryMs = 500;
        t.serverConnectMs = 300;
        t.serverRequestMs = 300;
        t.totalMs = 2000;
        theMgrBase.setCheckTimeouts(t);
        std::remove(theMgrBase.controllersFilePath().c_str());
    }
    void TearDown() override
    {
        if (advertiser) advertiser->stop(true);
        theMgrBase.controllerManager().shutdown();
        DMXUniverse::removeAll();
        AppFixture::TearDown();
        service->stop();
    }
    void publish(int port)
    {
        if (advertiser) advertiser->stop(true);
        advertiser = announceServer(*service, port);
    }

    std::unique_ptr<discovery::DiscoveryService> service;
    std::unique_ptr<util::VXAdvertiser> advertiser;
};

TEST_F(ControllerCheck, AnnouncedServerWithTwoInterfacesGivesTwoControllersOnce)
{
    dmxserver::DMXServer server(loopbackServer(2));
    ASSERT_EQ(server.start(), vexa::VX_OK);
    publish(server.port());

    vexa::VXLogCapture log(theAppLog);
    theMgrBase.controllerCheck(0);
    EXPECT_TRUE(log.contains("Adding controller"));   // never taken on silently
    std::vector<DMXController*> found = serverControllers();
    ASSERT_EQ(found.size(), 2u);
    for (int i = 0; i < 2; ++i) {
        DMXController* c = found[size_t(i)];
        EXPECT_EQ(c->getStringValue("hostname", ""), "127.0.0.1");
        EXPECT_EQ(c->getIntegerValue("port", 0), server.port());
        EXPECT_EQ(c->getIntegerValue("controller", 0), i + 1);
        EXPECT_EQ(c->name(), vexa::vxFormat("DMX Server #%d", c->id()));
    }
    EXPECT_EQ(controllersInFile(), 2);

    // The same announcement again: nothing new, and the file is not rewritten.
    std::remove(theMgrBase.controllersFilePath().c_str());
    theMgrBase.controllerCheck(0);
    EXPECT_EQ(serverControllers().size(), 2u);
    EXPECT_FALSE(vexa::VXFileInfo(theMgrBase.controllersFilePath()).exists());

}

TEST_F(ControllerCheck, HintsChooseTheSteps)
{
    // 0: import and discovery; 7: discovery only; any other: the universe
    // list is refreshed and nothing else.
    const struct { int kind, hint; bool imports, discovers; } cases[] = {
        {Kestlib::KindManager, 0, true, true},
        {Kestlib::KindManager, 7, false, true},
        {Kestlib::KindManager, 0x8000, false, false},
        {Kestlib::KindTheatre, 0, false, true},
        {Kestlib::KindStdConsole, 0, false, true},
        {Kestlib::KindRGBConsole, 0x8004, false, false},
    };
    for (auto c : cases) {
        SCOPED_TRACE(testing::Message() << c.kind << " hint " << c.hint);
        useKind(c.kind);
        theMgrBase.setAdvertService("127.0.0.1", service->queryPort());
        const int before = universeList.refreshes;
        vexa::VXLogCapture log(theAppLog);
        theMgrBase.controllerCheck(c.hint);
        EXPECT_EQ(log.contains("Connecting to local advert server"), c.imports);
        EXPECT_EQ(log.contains("Attempting to discover controllers"), c.discovers);
        EXPECT_EQ(universeList.refreshes, before + 1);
    }
}

TEST_F(ControllerCheck, ControllersFileKeepsWhatWasNotLoadedAndLoadsBack)
{
    dmxserver::DMXServer server(loopbackServer(1));
    ASSERT_EQ(server.start(), vexa::VX_OK);
    publish(server.port());
    theMgrBase.controllerCheck(0);
    ASSERT_EQ(controllersInFile(), 1);

    // A console skips the DMX server element but writes it back.
    theMgrBase.controllerManager().shutdown();
    useKind(Kestlib::KindStdConsole);
    theMgrBase.loadControllers();
    EXPECT_TRUE(serverControllers().empty());
    EXPECT_EQ(theMgrBase.saveControllers(), 0u);
    EXPECT_EQ(controllersInFile(), 1);

    // The manager loads it as a controller again; the check adds no twin.
    theMgrBase.controllerManager().shutdown();
    useKind(Kestlib::KindManager);
    theMgrBase.setAdvertService("127.0.0.1", service->queryPort());
    theMgrBase.loadControllers();
    EXPECT_EQ(serverControllers().size(), 1u);
}

TEST_F(ControllerCheck, AnInterfaceThatFailsToOpenKeepsItsElement)
{
    // An Enttec interface that is not plugged in: it does not open, and the
    // next rewrite of the file (a controller created from the server) must
    // still hold its settings.
    ASSERT_TRUE(writeFile(theMgrBase.controllersFilePath(),
                          "<controllers><controller id=\"5\" type=\"5\"><device>ttyUSB-gone</device>"
                          "<name>Back</name><BaudRate>57600</BaudRate></controller></controllers>"));
    dmxserver::DMXServer server(loopbackServer(1));
    ASSERT_EQ(server.start(), vexa::VX_OK);
    publish(server.port());
    theMgrBase.loadControllers();
    EXPECT_EQ(theMgrBase.controllerManager().getController(5), nullptr);
    ASSERT_EQ(serverControllers().size(), 1u);
    EXPECT_NE(serverControllers()[0]->id(), 5);   // the kept id is not handed out
    EXPECT_EQ(controllersInFile(), 2);
    const std::string text = readFile(theMgrBase.controllersFilePath());
    EXPECT_NE(text.find("<BaudRate>57600</BaudRate>"), std::string::npos);
    EXPECT_NE(text.find("<device>ttyUSB-gone</device>"), std::string::npos);
}

TEST_F(ControllerCheck, ElementsWithoutNumericTypeAndIdAreWrittenBackInPlace)
{
    // Kept, failed (unplugged), kept, kept (no driver), kept: every rewrite
    // gives the same elements in the same order, and the user hears once.
    const std::string kept[] = {
        "<controller type=\"USB\" id=\"1\"><name>Typo</name></controller>",
        "<controller><device>ttyUSB9</device></controller>",
        "<controller id=\"x\" type=\"3\"><hostname>h</hostname></controller>",
        "<note>hand written</note>",
    };
    ASSERT_TRUE(writeFile(theMgrBase.controllersFilePath(),
                          "<controllers>" + kept[0] + "<controller id=\"5\" type=\"5\"><device>gone</device></controller>" +
                              kept[1] + "<controller id=\"7\" type=\"4\"><name>Relay</name></controller>" + kept[2] +
                              kept[3] + "</controllers>"));
    dialogs.messages.clear();
    vexa::VXLogCapture log(theAppLog);
    theMgrBase.loadControllers();
    ASSERT_EQ(dialogs.messages.size(), 1u);
    EXPECT_NE(dialogs.messages[0].find("4 elements have no numeric type and id"), std::string::npos)
        << dialogs.messages[0];
    EXPECT_TRUE(log.contains("4 elements without a numeric type and id kept aside"));
    auto contents = [] {
        std::vector<std::string> out;
        const std::string text = readFile(theMgrBase.controllersFilePath());
        xml::XmlFile doc;
        EXPECT_EQ(doc.parse(text), vexa::VX_OK);
        if (xml::XmlNode* root = doc.findNode("controllers"))
            for (xml::XmlNode* e : root->elements()) {
                int id = 0;
                out.push_back(e->getAttr("id", id) && e->hasAttr("type") && e->getAttr("type", id)
                                  ? "controller " + std::string(e->getAttrString("id"))
                                  : std::string(e->name));
            }
        return std::make_pair(out, text);
    };
    for (int rewrite = 0; rewrite < 2; ++rewrite) {
        SCOPED_TRACE(rewrite);
        ASSERT_EQ(theMgrBase.saveControllers(), 0u);
        const auto [order, text] = contents();
        EXPECT_EQ(order, (std::vector<std::string>{"controller", "controller 5", "controller", "controller 7",
                                                   "controller", "note"}));
        for (const std::string& k : kept) EXPECT_NE(text.find(k), std::string::npos) << k;
    }
    // A new controller goes after them all.
    DMXController* added = theMgrBase.controllerManager().createController(DMXController::TypeDMXServer, 0);
    ASSERT_NE(added, nullptr);
    ASSERT_EQ(theMgrBase.saveControllers(), 0u);
    const auto [order, text] = contents();
    ASSERT_EQ(order.size(), 7u);
    EXPECT_EQ(order[5], "note");
    EXPECT_EQ(order[6], "controller " + std::to_string(added->id()));

    // Without a file nothing is kept for the next one.
    std::remove(theMgrBase.controllersFilePath().c_str());
    theMgrBase.loadControllers();
    ASSERT_EQ(theMgrBase.saveControllers(), 0u);
    EXPECT_EQ(readFile(theMgrBase.controllersFilePath()).find("<note>"), std::string::npos);
}

TEST_F(ControllerCheck, AnUnreadableControllersFileIsKeptAsideNotOverwritten)
{
    // A hand edit with one typo: the check's rewrite must not destroy it.
    const std::string broken = "<controllers><controller id=\"5\" type=\"5\"><device>x</controllers>";
    ASSERT_TRUE(writeFile(theMgrBase.controllersFilePath(), broken));
    dmxserver::DMXServer server(loopbackServer(1));
    ASSERT_EQ(server.start(), vexa::VX_OK);
    publish(server.port());
    vexa::VXLogCapture log(theAppLog);
    theMgrBase.loadControllers();
    ASSERT_EQ(serverControllers().size(), 1u);
    EXPECT_EQ(controllersInFile(), 1);
    EXPECT_TRUE(log.contains("could not be read and was kept as"));
    const std::string folder = vexa::VXFilename::dirname(theMgrBase.controllersFilePath());
    int kept = 0;
    for (const auto& e : std::filesystem::directory_iterator(folder))
        if (e.path().filename().string().rfind("controllers.xml.unreadable-", 0) == 0) {
            ++kept;
            EXPECT_EQ(readFile(e.path().string()), broken);
        }
    EXPECT_EQ(kept, 1);
}

// As with the show: a controllers file that could not be read at all may
// hold every interface added by hand, so it stays and the check's rewrite
// does not go over it; one that was read and is damaged is moved aside and
// kept. Either is named on screen with the reason. Tests may run as root:
// a folder and a link to /proc/self/mem (EIO on its first page) fail the
// read for every user, no permission only without root; a damaged file with
// every name beside it taken cannot be moved aside, and is guarded too.
TEST_F(ControllerCheck, AControllersFileThatCannotBeUsedIsNamedAndNeverWrittenOver)
{
    namespace fs = std::filesystem;
    enum class Kind { Folder, IoError, NoPermission, NotXml, OtherRoot, NotXmlStuck };
    struct Case {
        Kind kind;
        const char* what;
        const char* reason;   // in the notice
        bool movedAside;
    };
    std::vector<Case> cases = {{Kind::Folder, "a folder in its place", "Is a directory", false},
                               {Kind::IoError, "an I/O error", "Input/output error", false},
                               {Kind::NotXml, "cut short", "is not an XML document", true},
                               {Kind::OtherRoot, "another document", "has no &quot;controllers&quot; element", true},
                               {Kind::NotXmlStuck, "cut short, no free name beside it", "is not an XML document", false}};
    if (::geteuid() != 0) cases.push_back({Kind::NoPermission, "no permission", "Permission denied", false});
    const std::string path = theMgrBase.controllersFilePath().c_str();
    const std::string folder = fs::path(path).parent_path().string();
    const std::string hand = "<controllers><controller id=\"4\" type=\"1\"><device>/dev/ttyUSB9</device>"
                             "<name>By hand</name></controller>";
    auto asides = [&] {
        std::vector<std::string> found;
        for (const auto& e : fs::directory_iterator(folder))
            if (e.path().filename().string().rfind("controllers.xml.unreadable-", 0) == 0) found.push_back(e.path());
        return found;
    };
    fs::create_directories(folder);
    for (const std::string& k : asides()) fs::remove(k);
    dmxserver::DMXServer server(loopbackServer(1));
    ASSERT_EQ(server.start(), vexa::VX_OK);
    publish(server.port());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::error_code ec;
        fs::remove_all(path, ec);
        fs::create_directories(folder);
        std::string before;
        switch (c.kind) {
        case Kind::Folder: fs::create_directory(path); break;
        case Kind::IoError: fs::create_symlink("/proc/self/mem", path); break;
        case Kind::NoPermission:
            ASSERT_TRUE(writeFile(path, hand + "</controllers>"));
            fs::permissions(path, fs::perms::none);
            break;
        case Kind::NotXml: before = hand; break;
        case Kind::OtherRoot: before = "<config><universes/></config>"; break;
        case Kind::NotXmlStuck:
            before = hand;
            // Every name the move aside may take (the time in seconds, then
            // "-2" to "-999") for the next while.
            for (long long t = (long long)vexa::VXTime::now(vexa::VXTime::Wall), end = t + 20; t <= end; ++t)
                for (int n = 1; n < 1000; ++n)
                    std::ofstream{path + ".unreadable-" + std::to_string(t) + (n == 1 ? "" : "-" + std::to_string(n))};
            break;
        }
        if (!before.empty()) ASSERT_TRUE(writeFile(path, before));
        const auto kind = fs::symlink_status(path).type();
        dialogs.messages.clear();
        // The announced server adds a controller: the check would write.
        theMgrBase.loadControllers();
        EXPECT_EQ(serverControllers().size(), 1u);
        ASSERT_EQ(dialogs.messages.size(), 1u);
        const std::string box = dialogs.messages[0].c_str();
        EXPECT_NE(box.find(path), std::string::npos) << box;
        EXPECT_NE(box.find(c.reason), std::string::npos) << box;
        const bool stuck = c.kind == Kind::NotXmlStuck;
        const std::vector<std::string> kept = asides();
        if (c.movedAside) {
            ASSERT_EQ(kept.size(), 1u);
            EXPECT_EQ(readFile(kept[0]), before);
            EXPECT_NE(box.find("kept as " + kept[0]), std::string::npos) << box;
            EXPECT_EQ(controllersInFile(), 1);
        } else {
            if (!stuck) EXPECT_TRUE(kept.empty());
            EXPECT_NE(box.find(stuck ? "It could not be moved aside, so it is not written over"
                                     : "It is left where it is, and nothing is saved over it"),
                      std::string::npos)
                << box;
            // Nor by a later change in this run.
            EXPECT_EQ(theMgrBase.saveControllers(), vexa::VX_E_FAILED);
            EXPECT_EQ(fs::symlink_status(path).type(), kind);
            if (stuck) EXPECT_EQ(readFile(path), before);
            if (c.kind == Kind::NoPermission) {
                fs::permissions(path, fs::perms::owner_read);
                EXPECT_EQ(readFile(path), hand + "</controllers>");
            }
        }
        for (const std::string& k : kept) fs::remove(k, ec);
        fs::remove_all(path, ec);
        theMgrBase.controllerManager().shutdown();
    }
    // Put right, it is written again.
    theMgrBase.loadControllers();
    EXPECT_EQ(controllersInFile(), 1);
}

TEST_F(ControllerCheck, AConsoleAsksNoDiscoveryService)
{
    dmxserver::DMXServer server(loopbackServer(1));
    ASSERT_EQ(server.start(), vexa::VX_OK);
    publish(server.port());
    useKind(Kestlib::KindStdConsole);
    theMgrBase.setAdvertService("127.0.0.1", service->queryPort());
    theMgrBase.controllerCheck(0);
    EXPECT_TRUE(serverControllers().empty());
}

// Accepts connections into its backlog and never answers.
class SilentListener {
public:
    SilentListener() { EXPECT_EQ(m_socket.listen(vexa::VXSocketAddress("127.0.0.1", 0)), vexa::VX_OK); }
    int port() const { return m_socket.localPort(); }

private:
    vexa::VXTcpSocket m_socket;
};

TEST_F(ControllerCheck, SilentServersEndTheCheckWithinItsBounds)
{
    // A DMX server that never answers, announced by the real service.
    SilentListener silentServer;
    publish(silentServer.port());
    theMgrBase.controllerCheck(0);
    EXPECT_TRUE(serverControllers().empty());

    // A discovery service that never answers.
    SilentListener silentService;
    theMgrBase.setAdvertService("127.0.0.1", silentService.port());
    theMgrBase.controllerCheck(0);
    EXPECT_TRUE(serverControllers().empty());
}

} // namespace

TEST_F(ControllerCheck, RewritesKeepTheFileOrderOfOpenAndFailedControllers)
{
    dmxserver::DMXServer server(loopbackServer(2));
    ASSERT_EQ(server.start(), vexa::VX_OK);
    publish(server.port());
    auto serverElement = [&](int id, int number) {
        return vexa::vxFormat("<controller id=\"%d\" type=\"3\"><hostname>127.0.0.1</hostname><port>%d</port>"
                              "<controller>%d</controller><name>Server %d</name></controller>",
                              id, server.port(), number, number);
    };
    // Failed (unplugged), open, kept (no driver), open.
    ASSERT_TRUE(writeFile(theMgrBase.controllersFilePath(),
                          "<controllers><controller id=\"5\" type=\"5\"><device>ttyUSB-gone</device></controller>" +
                              serverElement(6, 1) + "<controller id=\"7\" type=\"4\"><name>Relay</name></controller>" +
                              serverElement(8, 2) + "</controllers>"));
    theMgrBase.loadControllers();
    ASSERT_NE(theMgrBase.controllerManager().getController(6), nullptr);
    ASSERT_NE(theMgrBase.controllerManager().getController(8), nullptr);
    auto idsInFile = [] {
        std::vector<int> ids;
        xml::XmlFile doc(theMgrBase.controllersFilePath());
        if (xml::XmlNode* root = doc.findNode("controllers"))
            for (xml::XmlNode* e : root->elements()) {
                int id = 0;
                e->getAttr("id", id);
                ids.push_back(id);
            }
        return ids;
    };
    for (int check = 0; check < 2; ++check) {
        SCOPED_TRACE(check);
        theMgrBase.controllerCheck(0);
        ASSERT_EQ(theMgrBase.saveControllers(), 0u);
        EXPECT_EQ(idsInFile(), (std::vector<int>{5, 6, 7, 8}));
    }
    // A new controller goes after the ones the file had.
    DMXController* added = theMgrBase.controllerManager().createController(DMXController::TypeDMXServer, 0);
    ASSERT_NE(added, nullptr);
    ASSERT_EQ(theMgrBase.saveControllers(), 0u);
    EXPECT_EQ(idsInFile(), (std::vector<int>{5, 6, 7, 8, added->id()}));
}

namespace {

// A DMX server controller that no server answers for: port 1 of the
// loopback refuses at once.
std::string serverElement(int id, int number, const std::string& name, int port = 1)
{
    return vexa::vxFormat("<controller id=\"%d\" type=\"3\"><hostname>127.0.0.1</hostname><port>%d</port>"
                          "<controller>%d</controller><name>%s</name></controller>",
                          id, port, number, name.c_str());
}

DMXController* addServerController(int id, int number, const char* name)
{
    DMXController* c = theMgrBase.controllerManager().createController(DMXController::TypeDMXServer, id);
    c->setValue("hostname", vexa::VXValue(vexa::VXString("127.0.0.1")));
    c->setValue("port", vexa::VXValue(1));
    c->setValue("controller", vexa::VXValue(number));
    c->name(name);
    c->open();
    return c;
}

struct InFile {
    int id;   // 0: any id
    std::string name;
    int port, number;
    bool operator==(const InFile& o) const
    {
        return (id == 0 || o.id == 0 || id == o.id) && name == o.name && port == o.port && number == o.number;
    }
};

std::ostream& operator<<(std::ostream& out, const InFile& c)
{
    return out << c.id << " " << c.name << " port " << c.port << " #" << c.number;
}

std::vector<InFile> fileControllers()
{
    std::vector<InFile> out;
    xml::XmlFile doc(theMgrBase.controllersFilePath());
    if (xml::XmlNode* root = doc.findNode("controllers"))
        for (xml::XmlNode* e : root->elements()) {
            InFile c{0, "", 0, 0};
            e->getAttr("id", c.id);
            auto text = [e](const char* name) {
                xml::XmlNode* n = e->findNode(name);
                return n ? std::string(n->toString()) : std::string();
            };
            c.name = text("name");
            c.port = std::atoi(text("port").c_str());
            c.number = std::atoi(text("controller").c_str());
            out.push_back(c);
        }
    return out;
}

std::vector<std::string> asidesOf(const std::string& path)
{
    std::vector<std::string> found;
    const std::filesystem::path p(path);
    for (const auto& e : std::filesystem::directory_iterator(p.parent_path()))
        if (e.path().filename().string().rfind(p.filename().string() + ".unreadable-", 0) == 0)
            found.push_back(e.path());
    return found;
}

} // namespace

// Two running copies share the controllers file. A rewrite takes the file
// as the other copy left it and changes only what this copy changed since
// it read or wrote it; a controller this copy added under an id the other
// gave one of its own gets another id, and one the other added for the same
// interface lends it its id. Written again with nothing changed since, the
// file stays so.
TEST_F(ControllerCheck, ARewriteKeepsWhatAnotherCopyChangedInTheFile)
{
    DMXControllerManager& m = theMgrBase.controllerManager();
    const std::string path = theMgrBase.controllersFilePath().c_str();
    auto rename = [&m](int id, const char* name) { return [&m, id, name] { m.getController(id)->name(name); }; };
    auto remove = [&m](int id) { return [&m, id] { theMgrBase.controllerDelete(m.getController(id)); }; };
    const std::string one = serverElement(6, 1, "One"), two = serverElement(8, 2, "Two");
    auto file = [](const std::string& elements) { return "<controllers>" + elements + "</controllers>"; };
    const InFile One{6, "One", 1, 1}, Two{8, "Two", 1, 2}, Three{9, "Three", 1, 3};
    const struct Case {
        const char* name;
        std::string other;   // the file as the other copy wrote it
        std::function<void()> here;
        std::vector<InFile> expected;
    } cases[] = {
        {"each renames another", file(one + serverElement(8, 2, "Two (B)")), rename(6, "One (A)"),
         {{6, "One (A)", 1, 1}, {8, "Two (B)", 1, 2}}},
        {"both rename one: this rewrite is the later", file(serverElement(6, 1, "One (B)") + two),
         rename(6, "One (A)"), {{6, "One (A)", 1, 1}, Two}},
        {"the other moves one to another port, this one renames it", file(serverElement(6, 1, "One", 2) + two),
         rename(6, "One (A)"), {{6, "One (A)", 2, 1}, Two}},
        {"the other deletes one, this one renames another", file(one), rename(6, "One (A)"), {{6, "One (A)", 1, 1}}},
        {"this one deletes one the other renamed", file(one + serverElement(8, 2, "Two (B)")), remove(8), {One}},
        {"the other adds one, this one deletes another", file(one + two + serverElement(9, 3, "Three")), remove(6),
         {Two, Three}},
        {"this one renames one the other deleted", file(one), rename(8, "Two (A)"), {One, {8, "Two (A)", 1, 2}}},
        {"this one changes nothing", file(one + serverElement(8, 2, "Two (B)")), [] {}, {One, {8, "Two (B)", 1, 2}}},
        {"both add one under one id", file(one + two + serverElement(9, 3, "Three")),
         [] { addServerController(9, 4, "Four"); }, {One, Two, Three, {0, "Four", 1, 4}}},
        {"both add one for one interface", file(one + two + serverElement(9, 3, "Three")),
         [] { addServerController(10, 3, "Three here"); }, {One, Two, Three}},
        {"the other's rewrite was cut short", file(one + two).substr(0, 60), rename(6, "One (A)"),
         {{6, "One (A)", 1, 1}, Two}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        m.shutdown();
        for (const std::string& k : asidesOf(path)) std::filesystem::remove(k);
        ASSERT_TRUE(writeFile(path, file(one + two)));
        theMgrBase.loadControllers();
        ASSERT_EQ(fileControllers(), (std::vector<InFile>{One, Two}));
        ASSERT_TRUE(writeFile(path, c.other));
        c.here();
        for (int rewrite = 0; rewrite < 2; ++rewrite) {
            SCOPED_TRACE(rewrite);
            ASSERT_EQ(theMgrBase.saveControllers(), 0u);
            const std::vector<InFile> now = fileControllers();
            EXPECT_EQ(now, c.expected);
            // No two elements share an id, and each of this copy's
            // controllers is in the file under its own id, if at all.
            std::set<int> ids;
            for (const InFile& f : now) EXPECT_TRUE(ids.insert(f.id).second) << f;
            for (auto it = m.controllers(); it.hasNext();) {
                const DMXController* l = it.next();
                for (const InFile& f : now)
                    if (f.number == l->getIntegerValue("controller", 0)) EXPECT_EQ(f.id, l->id()) << f;
            }
        }
        // A file cut short is kept aside, as at the start.
        EXPECT_EQ(asidesOf(path).size(), c.other.find("</controllers>") == std::string::npos ? 1u : 0u);
    }
    for (const std::string& k : asidesOf(path)) std::filesystem::remove(k);
}

// The look at the file and the rewrite are one step against the other
// copies: a rewrite waits while another holds the file's lock and then
// takes what that one wrote; one held past the wait writes nothing and
// says so.
TEST_F(ControllerCheck, ARewriteWaitsForTheOneAnotherCopyIsMaking)
{
    const std::string path = theMgrBase.controllersFilePath().c_str();
    const std::string before = "<controllers>" + serverElement(6, 1, "One") + serverElement(8, 2, "Two") +
                               "</controllers>";
    ASSERT_TRUE(writeFile(path, before));
    theMgrBase.loadControllers();
    theMgrBase.controllerManager().getController(6)->name("One (A)");
    Kestlib::CheckTimeouts t;
    t.controllersLockMs = 100;
    theMgrBase.setCheckTimeouts(t);
    {
        const vexa::VXFileLock other(path + ".lock", 0);
        ASSERT_TRUE(other.held());
        dialogs.messages.clear();
        EXPECT_EQ(theMgrBase.saveControllers(), vexa::VX_E_FAILED);
        EXPECT_EQ(readFile(path), before);
        ASSERT_EQ(dialogs.messages.size(), 1u);
        EXPECT_NE(dialogs.messages[0].find("kept it locked"), std::string::npos) << dialogs.messages[0];
    }

    t.controllersLockMs = Kestlib::CheckTimeouts().controllersLockMs;
    theMgrBase.setCheckTimeouts(t);
    std::promise<void> locked;
    std::thread otherCopy([&] {
        const vexa::VXFileLock other(path + ".lock", 0);
        locked.set_value();
        // A rewrite of some length: one not waited for reads the file first.
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        writeFile(path, "<controllers>" + serverElement(6, 1, "One") + serverElement(8, 2, "Two (B)") +
                            "</controllers>");
    });
    locked.get_future().wait();
    EXPECT_EQ(theMgrBase.saveControllers(), 0u);
    otherCopy.join();
    EXPECT_EQ(fileControllers(), (std::vector<InFile>{{6, "One (A)", 1, 1}, {8, "Two (B)", 1, 2}}));
}

// A controllers file that cannot be written (here: past the process's file
// size limit, which holds for root too) is named on screen with the
// system's reason once; a rewrite that fails the same way again is only
// logged, one that fails after a write went through is named again.
TEST_F(ControllerCheck, AControllersFileThatCannotBeWrittenIsNamedOnce)
{
    const std::string path = theMgrBase.controllersFilePath().c_str();
    ASSERT_TRUE(writeFile(path, "<controllers>" + serverElement(6, 1, "One") + "</controllers>"));
    theMgrBase.loadControllers();
    rlimit old{};
    ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &old), 0);
    void (*oldHandler)(int) = std::signal(SIGXFSZ, SIG_IGN);
    auto limited = [&](bool on) {
        rlimit l = old;
        if (on) l.rlim_cur = 64;
        ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &l), 0);
    };
    DMXController* c = theMgrBase.controllerManager().getController(6);
    ASSERT_NE(c, nullptr);
    dialogs.messages.clear();
    vexa::VXLogCapture log(theAppLog);
    limited(true);
    for (const char* name : {"One (A)", "One (B)"}) {
        c->name(name);
        EXPECT_EQ(theMgrBase.saveControllers(), vexa::VX_E_FAILED);
    }
    limited(false);
    ASSERT_EQ(dialogs.messages.size(), 1u);
    const std::string box = dialogs.messages[0].c_str();
    for (const std::string& part : {std::string("The controllers file could not be written"), path,
                                    std::string("File too large"), std::string("not kept")})
        EXPECT_NE(box.find(part), std::string::npos) << part << " in " << box;
    EXPECT_TRUE(log.contains("could not be written: File too large"));

    ASSERT_EQ(theMgrBase.saveControllers(), 0u);
    EXPECT_EQ(fileControllers(), (std::vector<InFile>{{6, "One (B)", 1, 1}}));
    limited(true);
    c->name("One (C)");
    EXPECT_EQ(theMgrBase.saveControllers(), vexa::VX_E_FAILED);
    limited(false);
    std::signal(SIGXFSZ, oldHandler);
    EXPECT_EQ(dialogs.messages.size(), 2u);
}
