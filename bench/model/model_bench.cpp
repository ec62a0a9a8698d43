// Model figures:
//  1. load and save of a generated large show (scenes x frames x snapshots)
//     against pugixml's bare parse and save of the same file, as ratios;
//  2. setChannelValue through device -> universe -> controller over a full
//     512-channel universe, in ns per channel.
// Usage: bench_model [scenes frames snapshots]   (default 1000 50 20)
//        bench_model --phase pugiload|xmlload|load|save|xmlsave [rounds]
//        runs one phase only, for a profiler (default show, 5 rounds)
#include <malloc.h>
#include <unistd.h>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>
#include <pugixml.hpp>
#include "interfaces/DMXController.h"
#include "model/DMXConfig.h"
#include "model/DMXDevice.h"
#include "model/DMXScene.h"
#include "model/DMXUniverse.h"
#include "model/Kestcore.h"
#include "platform/vexamarkup/XmlFile.h"

namespace {

using Clock = std::chrono::steady_clock;

// Writes a generated show to a temporary folder, then times pugixml alone, the xml::XmlFile
// document and the whole scene model on that same file, so that each ratio compares work on equal
// input. The scenes left by the last timed load are the input of the timed save. After that, 128
// devices on one universe send values to a controller that only adds them up. With --phase a
// single step is repeated untimed, and the program ends before the comparisons.
double seconds(Clock::time_point a, Clock::time_point b) { return std::chrono::duration<double>(b - a).count(); }

// Returns the shortest of the runs in seconds, the one least disturbed by other load on the
// machine. Whatever fn constructs and destroys inside itself is part of the time.
template <class Fn>
double best(int runs, Fn&& fn) {
    double b = 1e30;
    for (int i = 0; i < runs; ++i) {
        auto t0 = Clock::now();
        fn();
        double s = seconds(t0, Clock::now());
        if (s < b) b = s;
    }
    return b;
}

// Stands at the end of the value path without any output device, so the figure holds the cost of
// the calls leading here and not of I/O.
class NullController : public DMXController {
public:
    NullController() : DMXController(1, 1) {}
    vexa::VXStatus open() override { return 0; }
    vexa::VXStatus close() override { return 0; }
    bool isOpen() override { return true; }
    bool verify() override { return true; }
    vexa::VXStatus setChannelValue(int channel, const vexa::VXValue& value) override {
        // The sum is unsigned, so it wraps over the many rounds instead of overflowing with
        // undefined behaviour.
        m_sum += unsigned(channel) + unsigned(value.toInt32());
        return 0;
    }
    vexa::VXStatus setMaxChannel(int n) override { return 0; }
    unsigned m_sum = 0;
};

// All content follows from the loop indexes, so equal sizes give an equal show on every run and
// figures can be compared.
void buildShow(xml::XmlNode* root, int scenes, int frames, int snapshots) {
    root->addString("\n\t");
    for (int s = 0; s < scenes; ++s) {
        DMXScene scene;
        scene.id(s + 1);
        scene.name(vexa::vxFormat("Scene %d", s + 1));
        // Every tenth scene is an effect: s = 9, 19 and so on, 100 of the default 1000.
        scene.effect(s % 10 == 9);
        DMXFrameSet set;
        set.loopcount(s % 3);
        for (int f = 0; f < frames; ++f) {
            DMXFrame frame;
            frame.action(DMXFrame::Fade);
            // Durations cycle through eight steps from 0 to 1.75, so f = 7 gives 1.75 and f = 8
            // starts again at 0.
            frame.duration(0.25 * (f % 8));
            // The first two arguments repeat as a pair only after 120 snapshots, the least common
            // multiple of 40 and 12, so the default 20 are all distinct. For s = 0, f = 0, k = 15
            // the snapshot gets 16, 3 and the value 15.
            for (int k = 0; k < snapshots; ++k)
                frame.addSnapshot(DMXChannelSnapshot(1 + k % 40, k % 12, vexa::VXValue((s + f + k) % 256)));
            set.addFrame(frame);
        }
        scene.addFrameSet(set);
        scene.save(root);
        root->addString("\n\t");
    }
}

// Appends to out without clearing it, so a caller that repeats the load must empty the vector
// first. Without a show node out stays as it was.
void loadShow(xml::XmlFile& doc, std::vector<std::unique_ptr<DMXScene>>& out) {
    xml::XmlNode* root = doc.findNode("show");
    if (!root) return;
    for (xml::XmlNode* e : root->elements()) {
        auto s = std::make_unique<DMXScene>();
        s->load(e);
        out.push_back(std::move(s));
    }
}

void saveShow(const std::vector<std::unique_ptr<DMXScene>>& scenes, const std::string& path) {
    // The document is built anew on each call, so a timed save covers turning the scenes into
    // nodes as well as writing the file. The strings between scenes match those of buildShow.
    xml::XmlFile doc;
    xml::XmlNode* root = doc.addNode("show");
    root->addString("\n\t");
    for (auto& s : scenes) {
        s->save(root);
        root->addString("\n\t");
    }
    doc.save(path);
}

int runPhase(const std::string& name, int rounds, const std::string& path, const std::string& out) {
    std::vector<std::unique_ptr<DMXScene>> loaded;
    xml::XmlFile reread;
    // The save phases need their data in memory beforehand. It is read once, outside the loop, so
    // that more rounds make the saving dominate the profile.
    if (name == "save" || name == "xmlsave") {
        xml::XmlFile doc(path);
        loadShow(doc, loaded);
        reread.load(path);
    }
    for (int i = 0; i < rounds; ++i) {
        if (name == "pugiload") {
            pugi::xml_document d;
            d.load_file(path.c_str(), pugi::parse_default | pugi::parse_ws_pcdata);
        } else if (name == "xmlload") {
            xml::XmlFile doc(path);
        } else if (name == "load") {
            // Needed because loadShow appends: without it each round would keep the scenes of all
            // earlier ones.
            loaded.clear();
            xml::XmlFile doc(path);
            loadShow(doc, loaded);
        } else if (name == "save") {
            saveShow(loaded, out);
        } else if (name == "xmlsave") {
            reread.save(out);
        } else {
            std::fprintf(stderr, "unknown phase %s\n", name.c_str());
            return 2;
        }
    }
    return 0;
}

} // namespace

int main(int argc, char** argv) {
    const bool phase = argc > 2 && std::string(argv[1]) == "--phase";
    const int phaseRounds = phase && argc > 3 ? atoi(argv[3]) : 5;
    // Keeps the size arguments at their defaults. With "--phase save 8" argc is 4, and the lines
    // below would otherwise take "--phase" as the number of scenes. The rounds are read before
    // this, and argv[2] stays readable for runPhase.
    if (phase) argc = 1;
    // The sizes count only when all three are given; with fewer, each keeps its default.
    int scenes = argc > 3 ? atoi(argv[1]) : 1000;
    int frames = argc > 3 ? atoi(argv[2]) : 50;
    int snapshots = argc > 3 ? atoi(argv[3]) : 20;
    // Fixed allocator thresholds: otherwise glibc adapts them to what ran
    // before, and pugixml's parse alone moved between 0.08 and 0.2 s with the
    // order of the figures. Large blocks still come from mmap, freed memory is
    // kept for the next round, the same for every figure.
    mallopt(M_MMAP_THRESHOLD, 32 << 20);
    mallopt(M_TRIM_THRESHOLD, 256 << 20);
    // A writable array, because mkdtemp replaces the X characters in place.
    char tmpl[] = "/tmp/kest-bench-model-XXXXXX";
    std::string dir = mkdtemp(tmpl);
    theAppConfig.setConfigRoot(dir);
    theAppLog.setLevel(vexa::VXLog::Warning);
    std::string path = dir + "/show.xml", ours = dir + "/ours.xml", theirs = dir + "/pugi.xml";

    {
        // The block frees the generated document before any figure is taken.
        xml::XmlFile doc;
        buildShow(doc.addNode("show"), scenes, frames, snapshots);
        if (doc.save(path) != 0) { std::fprintf(stderr, "cannot write %s\n", path.c_str()); return 1; }
    }
    long size = 0;
    if (FILE* f = std::fopen(path.c_str(), "rb")) { std::fseek(f, 0, SEEK_END); size = std::ftell(f); std::fclose(f); }
    std::printf("show: %d scenes x %d frames x %d snapshots, %.1f MB\n", scenes, frames, snapshots, size / 1e6);
    if (phase) {
        const int rc = runPhase(argv[2], phaseRounds, path, ours);
        std::system(("rm -rf '" + dir + "'").c_str());
        return rc;
    }

    // parse_ws_pcdata keeps text nodes of white space alone, which parse_default drops, so the
    // baseline also carries the separators between scenes.
    double pugiParse = best(3, [&] {
        pugi::xml_document d;
        d.load_file(path.c_str(), pugi::parse_default | pugi::parse_ws_pcdata);
    });
    // Parsed once outside the timing, so pugiSave covers writing only. format_raw adds no
    // indentation of its own.
    pugi::xml_document pd;
    pd.load_file(path.c_str(), pugi::parse_default | pugi::parse_ws_pcdata);
    double pugiSave = best(3, [&] { pd.save_file(theirs.c_str(), "", pugi::format_raw); });

    // The same document load is the first step of ourLoad, so the difference between the two is
    // the share of the scenes.
    double xmlLoad = best(3, [&] { xml::XmlFile doc(path); });
    std::vector<std::unique_ptr<DMXScene>> loaded;
    double ourLoad = best(3, [&] {
        loaded.clear();
        xml::XmlFile doc(path);
        loadShow(doc, loaded);
    });
    // Works on the scenes of the last load run, so it must stay after ourLoad.
    double ourSave = best(3, [&] { saveShow(loaded, ours); });
    std::printf("load: pugixml parse %.3f s, model load %.3f s, ratio %.2f (goal <= 2.5)\n", pugiParse, ourLoad,
                ourLoad / pugiParse);
    std::printf("      of which the XML document (xml::XmlFile) %.3f s, ratio %.2f\n", xmlLoad, xmlLoad / pugiParse);
    std::printf("save: pugixml save  %.3f s, model save %.3f s, ratio %.2f (goal <= 3)\n", pugiSave, ourSave,
                ourSave / pugiSave);
    xml::XmlFile reread(path);
    double xmlSave = best(3, [&] { reread.save(theirs); });
    std::printf("      of which the XML document (xml::XmlFile) %.3f s, ratio %.2f\n", xmlSave, xmlSave / pugiSave);

    // Value path.
    NullController controller;
    auto* u = new DMXUniverse();
    // The controller is a local of main and outlives the removeAll calls at the end, so the
    // universe does not outlast it in the list.
    u->controller(&controller);
    DMXUniverse::add(u);
    std::vector<DMXDevice*> devices;
    for (int i = 0; i < 128; ++i) {
        auto* d = new DMXDevice();
        d->id(i + 1);
        // Four channels per device without gaps: device 0 starts at 1, device 127 at 509 and ends
        // at 512, which fills the universe exactly.
        d->base(1 + 4 * i);
        d->setChannelCount(4);
        d->getChannel(0)->type(DMXChannel::Dimmer);
        d->getChannel(1)->type(DMXChannel::Red);
        d->getChannel(2)->type(DMXChannel::Pan);
        d->getChannel(3)->type(DMXChannel::Tilt);
        // One channel in four is inverted, so the average includes that case too.
        d->getChannel(3)->invert(true);
        d->notifyChannelsChanged();
        u->addDevice(d);
        DMXDevice::add(d);
        devices.push_back(d);
    }
    const int rounds = 2000;
    // The value moves on by one each round, so no channel gets the same value twice running:
    // channel 0 gets 0, 1, 2 and wraps to 0 after 255.
    double t = best(3, [&] {
        for (int r = 0; r < rounds; ++r)
            for (DMXDevice* d : devices)
                for (int c = 0; c < 4; ++c) d->setChannelValue(c, vexa::VXValue((r + c) & 255), 200);
    });
    // One run makes 512 x 2000 = 1,024,000 calls, so 0.1024 s would print as 100.0 ns.
    std::printf("setChannelValue: %.1f ns per channel (512 channels, %d rounds)\n", t * 1e9 / (512.0 * rounds), rounds);
    DMXUniverse::removeAll();
    DMXDevice::removeAll();
    std::string rm = "rm -rf '" + dir + "'";
    return std::system(rm.c_str()) == 0 ? 0 : 0;
}
