// VXCommandLine: the command line of the system's programs, read alike by
// all of them and without Qt, so that --help and --version work without a
// display.
//
//   --help, -h      the options with their defaults on standard output, exit 0
//   --version       "<program> <version>" on standard output, exit 0 (see
//                   versionText)
//   a bad argument  "<program>: unknown option '--x' (see --help)" or
//                   "<program>: bad value 'x' for --opt (see --help)" on
//                   standard error, exit 2
//
// Options take their value as the next word or after "=". Qt's own options
// (-display, -platform, -style ...) are let through for the application
// object, which reads them from the same words.
#pragma once
#include <functional>
#include <ostream>
#include <string>
#include <vector>

namespace util {

class VXCommandLine {
public:
    struct Option {
        std::string name;          // "--channels"
        std::string valueName;     // "N"; empty: the option takes no value
        std::string defaultText;   // shown after the help text as "(default: ...)"
        std::string help;
        // Checks a value; false: "bad value". Empty: every value is taken.
        std::function<bool(const std::string&)> check;
    };

    // `program` is the name used in messages ("kestdesk"); `version` the
    // program's own version (empty: the package's).
    explicit VXCommandLine(std::string program, std::string version = {});

    void add(Option option);
    // A line shown after the options in --help (environment variables ...).
    void addNote(std::string line) { m_notes.push_back(std::move(line)); }

    // Reads argv[1..]. True: the program runs. False: it ends with exitCode()
    // (0 after --help or --version, 2 after a bad argument), its text
    // written to `out` or `err`.
    bool parse(int argc, const char* const* argv, std::ostream& out, std::ostream& err);
    int exitCode() const { return m_exitCode; }

    bool has(const std::string& name) const;
    // Every value given for the option, in command-line order.
    std::vector<std::string> values(const std::string& name) const;

    const std::string& program() const { return m_program; }
    // The usage text --help prints.
    std::string helpText() const;

    // The version of the build (the project's, the package's).
    static const char* buildVersion();
    // The one text a program shows as its version, in About and --version:
    // its own version with the package's beside it where they differ
    // ("1.1.4.100 (package 0.1.0)"), else the package's.
    static std::string versionText(const std::string& programVersion);

private:
    const Option* find(const std::string& name) const;
    bool fail(std::ostream& err, const std::string& text);

    std::string m_program;
    std::string m_version;
    std::vector<Option> m_options;
    std::vector<std::string> m_notes;
    std::vector<std::pair<std::string, std::string>> m_given;   // name, value
    int m_exitCode = 0;
};

} // namespace util
