/*
 * Binds a command's options and positionals to the caller's variables, then fills those in one
 * pass over the arguments. Everything must be declared before parse(), and positionals take
 * arguments in the order of their declaration; the same list produces the usage text. parse()
 * returns nothing when the command may go on, otherwise the exit status to end with. Targets are
 * written during the pass, so they may have changed even when it reports an error.
 */
#include "cli/options.h"

#include <algorithm>
#include <iostream>

#include "cli/errors.h"

namespace {

// The width --help wraps the usage to.
constexpr std::size_t HELP_COLUMNS = 80;

// An argument that is an option rather than a value or a positional: a dash
// and something other than a digit, so that "-" (standard input or output)
// and negative numbers ("-5,3") are not.
bool looksLikeOption(const std::string& arg) {
    return arg.size() > 1 && arg[0] == '-' && !(arg[1] >= '0' && arg[1] <= '9');
}

}  // namespace

CommandLine::CommandLine(std::string command, const char* help) : command_(std::move(command)), help_(help) {}

void CommandLine::positional(const char* name, std::string& target, Need need) {
    // The empty list of names is what marks a positional for parse() and synopsis(). The target's
    // address is kept, so the variable must outlive the parsing.
    declared_.push_back({{}, name, &target, nullptr, need});
}

void CommandLine::value(std::initializer_list<const char*> names, const char* valueName, std::string& target,
                        Need need) {
    declared_.push_back({{names.begin(), names.end()}, valueName, &target, nullptr, need});
}

void CommandLine::flag(std::initializer_list<const char*> names, bool& target) {
    declared_.push_back({{names.begin(), names.end()}, "", nullptr, &target, Need::Optional});
}

CommandLine::Declared* CommandLine::find(const std::string& name) {
    for (Declared& d : declared_)
        if (std::find(d.names.begin(), d.names.end(), name) != d.names.end()) return &d;
    return nullptr;
}

std::optional<int> CommandLine::parse(const Arguments& args) {
    // The first problem is the one reported, but only once every argument
    // has been seen: --help anywhere wins over it.
    std::string problem;
    auto note = [&problem](const std::string& what) {
        if (problem.empty()) problem = what;
    };
    bool help = false, optionsEnded = false;
    auto positional = declared_.begin();
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& arg = args[i];
        // Only the first "--" is dropped; after it everything is positional, even a second "--" or
        // "--help".
        if (!optionsEnded && arg == "--") {
            optionsEnded = true;
        } else if (!optionsEnded && looksLikeOption(arg)) {
            if (arg == "-h" || arg == "--help") {
                help = true;
                continue;
            }
            // Only long options split at '=': "--size=3x4" gives the name "--size", while "-s=3"
            // is looked up whole. Without '=', npos makes substr keep the entire argument.
            const auto equals = arg.rfind("--", 0) == 0 ? arg.find('=') : std::string::npos;
            const std::string name = arg.substr(0, equals);
            Declared* option = find(name);
            if (!option) {
                note("unknown option '" + name + "'");
            } else if (option->set) {
                if (equals != std::string::npos)
                    note(name + " takes no value");
                else
                    *option->set = option->given = true;
            } else {
                std::string value;
                // The next argument is consumed only if it is no option, so in "--out --help" the
                // help is still seen. A value such as "-x" has to be joined to a long option:
                // "--out=-x".
                if (equals != std::string::npos)
                    value = arg.substr(equals + 1);
                else if (i + 1 < args.size() && !looksLikeOption(args[i + 1]))
                    value = args[++i];
                // An empty value would read as the option not given.
                if (value.empty()) {
                    note(name + " needs a value");
                } else {
                    *option->text = value;
                    option->given = true;
                }
            }
        } else {
            // The search resumes after the last slot filled, so each positional takes one
            // argument. At the end it stays there, and every further argument is unexpected.
            positional = std::find_if(positional, declared_.end(), [](const Declared& d) { return d.names.empty(); });
            if (positional == declared_.end()) {
                note("unexpected argument '" + arg + "'");
                continue;
            }
            *positional->text = arg;
            positional->given = true;
            ++positional;
        }
    }
    if (help) {
        std::cout << wrappedUsage() << "\n\n" << help_ << std::flush;
        return 0;
    }
    // Runs after the help check, so --help works without the required arguments. note() keeps an
    // earlier problem in preference to a missing one.
    for (const Declared& d : declared_)
        if (d.need == Need::Required && !d.given) {
            note((d.names.empty() ? "" : d.names.front() + " ") + d.valueName + " is needed");
            break;
        }
    if (!problem.empty()) return usageError(problem);
    return std::nullopt;
}

int CommandLine::usageError(const std::string& what) const {
    return ::usageError(what, usage(), "regiontool " + command_);
}

std::string CommandLine::Declared::synopsis() const {
    std::string text = names.empty() ? valueName : names.front() + (valueName.empty() ? "" : " " + valueName);
    return need == Need::Required ? text : "[" + text + "]";
}

std::string CommandLine::usage() const {
    std::string line = "usage: regiontool " + command_;
    for (const Declared& d : declared_) line += " " + d.synopsis();
    return line;
}

std::string CommandLine::wrappedUsage() const {
    std::string text = "usage: regiontool " + command_;
    const std::size_t indent = text.size() + 1;
    std::size_t lineStart = 0;
    for (const Declared& d : declared_) {
        const std::string piece = d.synopsis();
        // The 1 is the space before the piece. With "usage: regiontool split", 23 characters, a
        // continuation line starts with 23 spaces and that space brings its piece under the first
        // one; 56 characters still fit there, 57 wrap. A piece is never broken, however long.
        if (text.size() - lineStart + 1 + piece.size() > HELP_COLUMNS) {
            text += "\n" + std::string(indent - 1, ' ');
            lineStart = text.size() - (indent - 1);
        }
        text += " " + piece;
    }
    return text;
}
