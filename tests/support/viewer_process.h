#pragma once
// Drives the real regionview binary on the X display: starts it in a map
// directory, finds its window, moves the pointer and turns the wheel with
// xdotool, reads its window's pixels from the X server, and closes it the way
// a window manager does. Every wait is bounded.

#include <sys/types.h>
#include <SFML/Graphics/Image.hpp>
#include <chrono>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>

// The program under test: the native build, or the Windows build run under
// wine when REGIONVIEW_UNDER_TEST names a .exe. That one setting is all the
// end-to-end tests need to drive either.
bool underWine();
// Whether the program under test is a 32-bit x86 one (a PE or ELF file for
// i386), whose images must fit its address space.
bool underTestIs32Bit();
// How the program names a path in its messages: "region/region3.png" is
// "region\region3.png" on Windows.
std::string messagePath(std::string path);

// Variables to set for the program, or to remove (nullopt).
using Environment = std::map<std::string, std::optional<std::string>>;

// Bounded waits that only run out when something is broken: generous, so a
// busy machine never fails a sound build.
inline constexpr std::chrono::seconds WINDOW_WAIT{120};
inline constexpr std::chrono::seconds EXIT_WAIT{60};
inline constexpr std::chrono::seconds FRAME_WAIT{60};

class ViewerProcess {
public:
    explicit ViewerProcess(const std::filesystem::path& mapDir, Environment environment = {});
    ~ViewerProcess();
    ViewerProcess(const ViewerProcess&) = delete;
    ViewerProcess& operator=(const ViewerProcess&) = delete;

    // The X id of the "Regions" window, once it is mapped; 0 on time-out.
    // A start that failed only because the X server refused the connection
    // for a moment is started again (and said so on stderr); any other
    // failure of the program is left for the test to see.
    unsigned long window();
    sf::Image screenshot();
    // Screenshots until `ready` holds or time runs out; returns the last one.
    sf::Image waitForFrame(const std::function<bool(const sf::Image&)>& ready,
                           std::chrono::milliseconds limit = FRAME_WAIT);

    void pointerTo(int x, int y);  // relative to the window's client area
    // Button 4 turns away from the user, 5 towards; `delayMs` apart (0: as
    // fast as X takes them, so they queue up).
    void wheel(int button, int times = 1, int delayMs = 20);
    void key(const std::string& name);

    // Sends WM_DELETE_WINDOW and waits for the process; its exit status, or
    // -1 if it crashed or did not end in time.
    int closeAndWait();
    // Waits for the program to end by itself; its exit status, or -1 if it
    // was killed by a signal or did not end in time.
    int waitForExit();
    // The signal that ended the program, if one did.
    std::optional<int> endingSignal() const { return signal_; }
    bool running();
    pid_t pid() const { return pid_; }

    // What the program wrote, with Windows line ends made plain.
    std::string stdoutText() const;
    std::string stderrText() const;

private:
    void start();
    // Whether the program ended because it could not connect to the display.
    bool refusedByXServer() const;

    std::filesystem::path mapDir_;
    Environment environment_;
    pid_t pid_ = -1;
    unsigned long window_ = 0;
    // Where the client area starts inside the X window: wine draws its own
    // frame when no window manager runs.
    int clientX_ = 0, clientY_ = 0;
    int exitStatus_ = -1;
    std::optional<int> signal_;
    std::filesystem::path logDir_;
};

// Runs a shell command; fails the current test if it does not exit 0. An X
// client that could not connect to the display is run again.
void runCommand(const std::string& command);
