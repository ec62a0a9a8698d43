/*
 * Checks a program's command line against the options registered with add() and passes over Qt's
 * own. Options must be added before parse(), which refuses words it does not know and collects
 * names and values in m_given for has() and values(). When parse() returns false the program
 * should end: m_exitCode is 0 after help or version and 2 after an error reported by fail().
 */
#include "platform/vexakit/VXCommandLine.h"

#include <algorithm>
#include <cstring>

#ifndef KEST_PROJECT_VERSION
#define KEST_PROJECT_VERSION "0.0.0"
#endif

namespace util {

namespace {

// Qt's own options that take the next word as their value, and those that
// stand alone; both are accepted with one or two dashes and with "=".
const char* const kQtWithValue[] = {"display", "platform", "platformpluginpath", "platformtheme", "plugin",
                                    "qwindowgeometry", "qwindowicon", "qwindowtitle", "geometry", "style",
                                    "stylesheet", "session", "name", "title", "visual", "qmljsdebugger"};
const char* const kQtAlone[] = {"reverse", "nograb", "dograb", "sync", "widgetcount"};

// The option's name without dashes when the word is one of Qt's; empty else.
std::string qtName(const std::string& word)
{
    if (word.size() < 2 || word[0] != '-') return {};
    // Strips one or two dashes, then cuts at "=": "--style=fusion" gives "style".
    std::string name = word.substr(word[1] == '-' ? 2 : 1);
    name = name.substr(0, name.find('='));
    for (const char* q : kQtWithValue)
        if (name == q) return name;
    for (const char* q : kQtAlone)
        if (name == q) return name;
    return {};
}

bool qtTakesValue(const std::string& name)
{
    return std::any_of(std::begin(kQtWithValue), std::end(kQtWithValue), [&](const char* q) { return name == q; });
}

} // namespace

VXCommandLine::VXCommandLine(std::string program, std::string version)
    : m_program(std::move(program)), m_version(std::move(version))
{
    add({"--help", "", "", "show these options and end", {}});
    add({"--version", "", "", "show the program's version and end", {}});
}

void VXCommandLine::add(Option option)
{
    m_options.push_back(std::move(option));
}

const VXCommandLine::Option* VXCommandLine::find(const std::string& name) const
{
    // The first match wins, so a second option added under the same name is never found.
    for (const Option& o : m_options)
        if (o.name == name) return &o;
    return nullptr;
}

bool VXCommandLine::fail(std::ostream& err, const std::string& text)
{
    err << m_program << ": " << text << " (see --help)\n";
    m_exitCode = 2;
    return false;
}

// Each call starts afresh. Help and version take effect after the whole line has been checked, so
// a wrong word next to --help still gives the error; with both present, help wins. --help is not
// put in m_given.
bool VXCommandLine::parse(int argc, const char* const* argv, std::ostream& out, std::ostream& err)
{
    m_given.clear();
    m_exitCode = 0;
    bool help = false, version = false;
    for (int i = 1; i < argc; ++i) {
        const std::string word = argv[i] ? argv[i] : "";
        if (word == "-h" || word == "--help") {
            help = true;
            continue;
        }
        const std::string qt = qtName(word);
        // Qt's names are tested before the registered ones, so a program option called --name or
        // --title would never be reached. "-style fusion" skips two words, "-style=fusion" one.
        if (!qt.empty()) {
            // The value, when the option has one and it is not after "=".
            if (qtTakesValue(qt) && word.find('=') == std::string::npos) {
                if (i + 1 >= argc) return fail(err, "missing value for " + word);
                ++i;
            }
            continue;
        }
        // Splits at the first "=", so "--set=a=b" has the name "--set" and the value "a=b".
        const size_t eq = word.find('=');
        const std::string name = word.substr(0, eq);
        const Option* o = word.rfind("--", 0) == 0 ? find(name) : nullptr;
        if (!o) return fail(err, "unknown option '" + word + "'");
        if (o->valueName.empty()) {
            if (eq != std::string::npos) return fail(err, "bad value '" + word.substr(eq + 1) + "' for " + name);
            if (name == "--version") version = true;
            m_given.emplace_back(name, std::string());
            continue;
        }
        std::string value;
        if (eq != std::string::npos) {
            value = word.substr(eq + 1);
        } else {
            // The next word is taken as the value whatever it looks like, even when it starts with
            // a dash.
            if (i + 1 >= argc) return fail(err, "missing value for " + name);
            ++i;
            value = argv[i] ? argv[i] : "";
        }
        if (o->check && !o->check(value)) return fail(err, "bad value '" + value + "' for " + name);
        m_given.emplace_back(name, value);
    }
    if (help) {
        out << helpText();
        return false;
    }
    if (version) {
        out << m_program << ' ' << versionText(m_version) << '\n';
        return false;
    }
    return true;
}

bool VXCommandLine::has(const std::string& name) const
{
    return std::any_of(m_given.begin(), m_given.end(), [&](const auto& g) { return g.first == name; });
}

std::vector<std::string> VXCommandLine::values(const std::string& name) const
{
    // Repeated options keep their order on the command line, and a flag gives an empty string each
    // time. An absent option gives an empty list; its defaultText is not filled in.
    std::vector<std::string> v;
    for (const auto& g : m_given)
        if (g.first == name) v.push_back(g.second);
    return v;
}

std::string VXCommandLine::helpText() const
{
    std::string text = "Usage: " + m_program + " [options]\n";
    for (const Option& o : m_options) {
        std::string left = "  " + (o.name == "--help" ? "-h, " + o.name : o.name);
        if (!o.valueName.empty()) left += ' ' + o.valueName;
        // Help texts line up at column 24: "  -h, --help" has 12 characters and gets 12 spaces.
        // Longer entries get a single space.
        if (left.size() < 24) left.resize(24, ' ');
        else left += ' ';
        text += left + o.help;
        if (!o.defaultText.empty()) text += " (default: " + o.defaultText + ")";
        text += '\n';
    }
    text += "  Qt's own options (-display, -platform, -style ...) are passed to Qt.\n";
    for (const std::string& n : m_notes) text += n + '\n';
    return text;
}

const char* VXCommandLine::buildVersion()
{
    return KEST_PROJECT_VERSION;
}

std::string VXCommandLine::versionText(const std::string& programVersion)
{
    // The package version is added only when it differs: "2.0" in package 1.5 gives "2.0 (package
    // 1.5)".
    if (programVersion.empty() || programVersion == buildVersion()) return buildVersion();
    return programVersion + " (package " + buildVersion() + ")";
}

} // namespace util
