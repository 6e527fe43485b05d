#pragma once
// The command line of one regiontool command, declared once: its positional
// arguments, its options with values and its flags. From the declaration
// come the parsing, the one-line usage and the usage errors, the same for
// every command.
//
//     CommandLine line("join", HELP);
//     line.positional("DIR", dir);
//     line.value({"-o", "--output"}, "MASK.png", output, Need::Required);
//     line.flag({"--force"}, force);
//     if (const auto status = line.parse(args)) return *status;
//
// Options may come anywhere among the positionals, as `--name VALUE` or
// `--name=VALUE`; `--` ends the options. An empty value is a missing one. A
// repeated option keeps its last value. `-h` or `--help` anywhere prints the help and nothing else.

#include <initializer_list>
#include <optional>
#include <string>
#include <vector>

// A command's arguments, after its name.
using Arguments = std::vector<std::string>;

enum class Need { Required, Optional };

class CommandLine {
public:
    // `help` is printed after the usage by --help: what the command does and
    // what each option means.
    CommandLine(std::string command, const char* help);

    // A positional argument, named in the usage (e.g. "DIR"). They are taken
    // in the order they are declared; an optional one leaves `target` as it is.
    void positional(const char* name, std::string& target, Need need = Need::Required);
    // An option that takes a value, under any of `names` (e.g. {"-o", "--output"}).
    void value(std::initializer_list<const char*> names, const char* valueName, std::string& target,
               Need need = Need::Optional);
    // An option without a value: sets `target` when given.
    void flag(std::initializer_list<const char*> names, bool& target);

    // Fills the targets from `args`. Nothing when the command should go on;
    // otherwise the exit status to return at once: 0 after printing the help,
    // 2 after a usage error.
    std::optional<int> parse(const Arguments& args);

    // For a value the command finds wrong after parsing: `what` as a usage
    // error (below). Returns 2.
    int usageError(const std::string& what) const;

    // "usage: regiontool CMD ..." on one line, built from the declarations.
    std::string usage() const;

private:
    struct Declared {
        std::vector<std::string> names;  // empty for a positional
        std::string valueName;           // the positional's name, or the option's value's; empty for a flag
        std::string* text = nullptr;
        bool* set = nullptr;
        Need need = Need::Optional;
        bool given = false;
        std::string synopsis() const;
    };
    Declared* find(const std::string& name);
    // The usage wrapped at 80 columns, continued lines under the first argument.
    std::string wrappedUsage() const;

    std::string command_;
    const char* help_;
    std::vector<Declared> declared_;
};
