#pragma once
// Captures what the graphics library writes to its error stream meanwhile,
// so that a command can say it in its own one line.

#include <SFML/System/Err.hpp>
#include <sstream>
#include <string>

class LibraryErrors {
public:
    LibraryErrors() : previous_(sf::err().rdbuf(text_.rdbuf())) {}
    ~LibraryErrors() { sf::err().rdbuf(previous_); }
    LibraryErrors(const LibraryErrors&) = delete;
    LibraryErrors& operator=(const LibraryErrors&) = delete;

    // The library's reason, after "Reason: " where it gives one; `fallback`
    // when it said nothing. Forgets what it has returned.
    std::string reason(const std::string& fallback = "cannot be loaded") {
        std::string all = text_.str();
        text_.str({});
        const auto at = all.find("Reason: ");
        if (at != std::string::npos) all = all.substr(at + 8);
        while (!all.empty() && (all.back() == '\n' || all.back() == ' ')) all.pop_back();
        // One line, however many the library wrote.
        for (auto at = all.find('\n'); at != std::string::npos; at = all.find('\n', at)) all.replace(at, 1, "; ");
        return all.empty() ? fallback : all;
    }

private:
    std::stringstream text_;
    std::streambuf* previous_;
};
