// The controllers file and the controller check against the stand-in DMX
// server, announced through a discovery service on the loopback.
#include <cstdio>
#include <unistd.h>
#include <filesystem>
#include <fstream>
#include <thread>
#include "AppTestSupport.h"
#include "ServerTestSupport.h"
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
