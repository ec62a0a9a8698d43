/*
 * Settles the channel count and fills up the show before the console's window opens.
 * consoleCreateDefaultShow works in a fixed order: load the file, make sure there is a universe,
 * bind it to a controller, then add scenes and dimmers. Each step adds only what is lacking, so a
 * show already at the limits gains nothing. The universe, its binding and its devices are put in
 * place under the application's lock.
 */
#include "programs/console/ConsoleSetup.h"

#include <charconv>
#include "interfaces/DMXController.h"
#include "manager/Kestlib.h"
#include "model/DMXChannel.h"
#include "model/DMXConfig.h"
#include "model/DMXDevice.h"
#include "model/DMXScene.h"
#include "model/DMXUniverse.h"
#include "model/Kestcore.h"
#include "platform/vexacore/VXFolder.h"
#include "platform/vexacore/VXUUID.h"

int consoleRaiseChannels(int n)
{
    for (int step : {16, 24, 32, 48})
        if (n <= step) return step;
    return 64;
}

int consoleChannelCount(const std::vector<vexa::VXString>& args, int registryValue, std::vector<std::string>* notes)
{
    int n = registryValue > 0 ? registryValue : 16;
    const vexa::VXString* previous = nullptr;
    // Stopping one short means a trailing --channels without a value is ignored.
    for (size_t i = 0; i + 1 < args.size(); ++i) {
        if (args[i] != "--channels") continue;
        const vexa::VXString& v = args[++i];
        int parsed = 0;
        const char* b = v.c_str();
        const char* e = b + v.size();
        auto r = std::from_chars(b, e, parsed);
        // The number must use up the whole word: 24x stops at the x, so parsed is put back to 0
        // and the count becomes 16.
        const bool number = r.ec == std::errc() && r.ptr == e;
        if (!number) parsed = 0;
        n = consoleRaiseChannels(parsed);
        if (!notes) continue;
        if (previous)
            notes->push_back("--channels " + std::string(previous->c_str()) + " is replaced by the later --channels " +
                             v.c_str());
        if (!number)
            notes->push_back("--channels '" + std::string(v.c_str()) + "' is no number: " + std::to_string(n) +
                             " channels");
        else if (parsed != n)
            notes->push_back("--channels " + std::string(v.c_str()) + ": " + std::to_string(n) +
                             " channels (a console has 16, 24, 32, 48 or 64)");
        previous = &v;
    }
    return n > Kestlib::kMaxConsoleChannels ? Kestlib::kMaxConsoleChannels : n;
}

namespace {

DMXUniverse* firstUniverse()
{
    auto it = DMXUniverse::iterator();
    return it.hasNext() ? it.next() : nullptr;
}

} // namespace

bool consoleCreateDefaultShow(Kestlib& app)
{
    // The first start has no file yet: that is no error to show. Anything
    // else there (a folder too) is read, so it is named and guarded.
    if (vexa::VXFileInfo(app.consoleConfigLoadPath()).exists()) app.loadConfig();
    bool added = false;
    if (DMXUniverse::getUniverseCount() == 0) {
        auto* u = new DMXUniverse();
        u->name("DMX Universe");
        u->uuid(vexa::VXUUID::create().toString());
        // The universe is filled in before it is added, so the lock is held only for the add.
        vexa::VXThreadMutexGuard guard(app.appLock());
        DMXUniverse::add(u);
        added = true;
    }
    DMXUniverse* u = firstUniverse();
    if (!u) return false;

    DMXControllerManager& controllers = app.controllerManager();
    DMXController* c = controllers.getController(u->controllerID());
    if (!c) {
        auto it = controllers.controllers();
        if (it.hasNext()) c = it.next();
    }
    // Both directions of the link are checked, as either side may still point elsewhere.
    if (c && (u->controller() != c || c->universe() != u)) {
        // A new binding: the universe's look (a loaded show's Fixed channels)
        // goes out at once.
        vexa::VXThreadMutexGuard guard(app.appLock());
        u->controller(c);
        c->universe(u);
        DMXControllerManager::refreshUniverse(u, c);
    } else if (c) {
        c->setMaxChannel(u->getMaxChannel());
    }

    vexa::VXIntegerArray ids;
    app.sceneGetList(ids, 1);
    int count = int(ids.size());
    while (count < app.maxScenes()) {
        auto* s = new DMXScene();
        // The name takes the running count, not the id: a show with three scenes gets Scene 3
        // next.
        s->name("Scene " + vexa::VXString::valueOf(count));
        // sceneCreate skips ids the show already uses.
        app.sceneCreate(s);
        ++count;
        added = true;
    }

    // Taken once before the loop; every new device id is chosen against this same set.
    const std::unordered_set<int> named = app.namedDeviceIds();
    while (u->devicecount() < app.maxDevices()) {
        const int base = u->findSpace(1);
        if (base == 0) break;
        auto* d = new DMXDevice();
        d->id(app.newDeviceId(&named));
        d->name("Dimmer");
        d->base(base);
        d->setChannelCount(1);
        DMXChannel* ch = d->getChannel(0);
        ch->type(DMXChannel::Dimmer);
        ch->name("Dimmer");
        ch->color(COLORREF(0xFFFFFF));
        d->notifyChannelsChanged();
        // Held to the end of this pass, so the universe and the device list gain the device under
        // one lock.
        vexa::VXThreadMutexGuard guard(app.appLock());
        if (!u->addDevice(d)) {
            // A universe that takes no dimmers (another class) would refuse
            // every one: stop here.
            delete d;
            break;
        }
        // Registered only once the universe has taken it, so a refused device is deleted before it
        // is ever listed here.
        DMXDevice::add(d);
        added = true;
    }
    // A new controller binding alone does not count as a change of the show.
    if (added) app.configChanged();
    return added;
}
