/*
 * Runs the viewer as a child process and drives it from outside, as a user at an X display would.
 * Starting forks the program with its output going to log files; the window is then found by its
 * title, and finding it also measures the borders that screenshots and pointer moves allow for.
 * Input goes through xdotool, while frames are read straight from the X server. Nothing signals
 * that the viewer is ready, so waits are polling loops with a deadline. An X server that refuses a
 * connection is treated as a passing trouble and tried again; other failures are reported.
 */
#include "viewer_process.h"

#include "test_support.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <iostream>
#include <sstream>
#include <thread>
#include <vector>

// Last: Xlib defines macros (None, Status, Bool) that clash with other headers.
#include <X11/Xlib.h>
#include <X11/Xutil.h>

namespace {

using Clock = std::chrono::steady_clock;

std::string plainLineEnds(std::string text) {
    // Removes only the '\r' and searches on from the '\n' now in its place; a '\r' on its own
    // stays.
    for (std::size_t at = text.find("\r\n"); at != std::string::npos; at = text.find("\r\n", at)) text.erase(at, 1);
    return text;
}

std::string programUnderTest() {
    const char* chosen = std::getenv("REGIONVIEW_UNDER_TEST");
    // A variable that is set but empty counts as unset.
    return chosen && *chosen ? chosen : REGIONVIEW_PATH;
}

// Windows come and go while a program starts (wine's especially): a request
// about one that has just gone is no reason to stop.
int ignoreXErrors(Display*, XErrorEvent*) { return 0; }

// The viewable top-level window named `title`, or 0.
Window findWindow(Display* display, const char* title) {
    Window root = DefaultRootWindow(display), parent = 0, *children = nullptr;
    unsigned count = 0;
    Window found = 0;
    // Lists the root's direct children only, so a window that a window manager has put inside a
    // frame is found only if the frame carries the title.
    if (!XQueryTree(display, root, &root, &parent, &children, &count)) return 0;
    for (unsigned i = 0; i < count && !found; ++i) {
        char* name = nullptr;
        XWindowAttributes attributes;
        if (XFetchName(display, children[i], &name) && name) {
            if (std::string(name) == title && XGetWindowAttributes(display, children[i], &attributes) &&
                attributes.map_state == IsViewable)
                found = children[i];
            // Both the name and the list of children are allocated by Xlib and must be given back
            // with XFree.
            XFree(name);
        }
    }
    if (children) XFree(children);
    return found;
}

// Runs an X client (xdotool) through the shell with its stderr in
// `errors`; its wait status. A client that could not connect to the display
// (the server refuses now and then when busy) is run again, for a while.
int runXClient(const std::string& command, std::string& errors) {
    // The process id in the name keeps test programs running side by side from overwriting each
    // other's errors.
    const std::filesystem::path errorFile =
        std::filesystem::temp_directory_path() / ("regionview-x-client-" + std::to_string(getpid()) + ".err");
    const auto deadline = Clock::now() + std::chrono::seconds(30);
    for (int attempt = 1;; ++attempt) {
        const int status = std::system((command + " 2>" + errorFile.string()).c_str());
        errors = readFile(errorFile);
        const bool refused = errors.find("Can't open display") != std::string::npos ||  // xdotool
                             errors.find("cannot open display") != std::string::npos;   // ours
        // Only a refused connection is worth another run. Any other failure returns at once, as
        // the command may already have acted and would act twice.
        if (status == 0 || !refused || Clock::now() >= deadline) {
            std::filesystem::remove(errorFile);
            return status;
        }
        std::cerr << "[ harness  ] the X server refused a connection of '" << command << "'; running it again (attempt "
                  << attempt + 1 << ")" << std::endl;
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
}

// Where a channel lies in a pixel of the image: its shift, and its width in bits.
struct Channel {
    int shift = 0, bits = 0;
    // Counts the zeros below the mask, then its ones: 0x07E0 gives shift 5 and 6 bits. A zero mask
    // ends both loops at once, and of() then returns 0.
    explicit Channel(unsigned long mask) {
        for (; mask && !(mask & 1); mask >>= 1) ++shift;
        for (; mask & 1; mask >>= 1) ++bits;
    }
    sf::Uint8 of(unsigned long pixel) const {
        if (bits == 0) return 0;
        const unsigned long value = (pixel >> shift) & ((1ul << bits) - 1);
        // Scales to 0..255. Wide channels drop low bits, so 1023 of 10 bits gives 255; narrow ones
        // are stretched, so 32 of 6 bits gives 32 * 255 / 63 = 129.
        return static_cast<sf::Uint8>(bits >= 8 ? value >> (bits - 8) : value * 255 / ((1ul << bits) - 1));
    }
};

// What the X server shows of `window`, read straight from it: far cheaper
// than an image tool, so frames can be looked at as often as they come.
// Empty when the window cannot be read (gone, unmapped, off the screen).
sf::Image windowPixels(unsigned long window) {
    sf::Image image;
    Display* display = XOpenDisplay(nullptr);
    if (!display || !window) {
        if (display) XCloseDisplay(display);
        return image;
    }
    // Xlib's default handler ends the whole process on an error, and the window may vanish between
    // the two requests below. The handler set here holds for the entire test program.
    XSetErrorHandler(ignoreXErrors);
    XWindowAttributes attributes;
    if (XGetWindowAttributes(display, window, &attributes) && attributes.map_state == IsViewable &&
        attributes.width > 0 && attributes.height > 0) {
        const unsigned width = static_cast<unsigned>(attributes.width);
        const unsigned height = static_cast<unsigned>(attributes.height);
        if (XImage* shot = XGetImage(display, window, 0, 0, width, height, AllPlanes, ZPixmap)) {
            const Channel red(shot->red_mask), green(shot->green_mask), blue(shot->blue_mask);
            // The X image has no alpha to rely on, so the copy is made opaque throughout.
            std::vector<sf::Uint8> rgba(std::size_t{width} * height * 4);
            for (unsigned y = 0; y < height; ++y)
                for (unsigned x = 0; x < width; ++x) {
                    const unsigned long pixel = XGetPixel(shot, static_cast<int>(x), static_cast<int>(y));
                    sf::Uint8* out = &rgba[(std::size_t{y} * width + x) * 4];
                    out[0] = red.of(pixel), out[1] = green.of(pixel), out[2] = blue.of(pixel), out[3] = 255;
                }
            image.create(width, height, rgba.data());
            XDestroyImage(shot);
        }
    }
    XCloseDisplay(display);
    return image;
}

}  // namespace

bool underWine() {
    const std::string program = programUnderTest();
    return program.size() > 4 && program.compare(program.size() - 4, 4, ".exe") == 0;
}

bool underTestIs32Bit() {
    // The file headers are enough, so only the first 4096 bytes are looked at; a missing program
    // gives an empty head and the answer false.
    const std::string head = readFile(programUnderTest()).substr(0, 4096);
    auto le = [&head](std::size_t at, int bytes) {
        std::uint32_t value = 0;
        // Goes from the last byte to the first, so the bytes 4C 01 give 0x14C.
        for (int i = bytes - 1; i >= 0; --i) value = value << 8 | static_cast<unsigned char>(head.at(at + i));
        return value;
    };
    if (head.size() > 4 && head.compare(0, 4,
                                        "\x7f"
                                        "ELF") == 0)
        return head[4] == 1;  // ELFCLASS32
    // The offset read next fills bytes 0x3C to 0x3F, so at least 0x40 bytes are needed.
    if (head.size() < 0x40 || head.compare(0, 2, "MZ") != 0) return false;
    const std::uint32_t pe = le(0x3C, 4);
    // IMAGE_FILE_MACHINE_I386 after the "PE\0\0" signature.
    return pe + 6 <= head.size() && head.compare(pe, 4, std::string("PE\0\0", 4)) == 0 && le(pe + 4, 2) == 0x14C;
}

std::string messagePath(std::string path) {
    if (underWine())
        for (char& c : path)
            if (c == '/') c = '\\';
    return path;
}

void runCommand(const std::string& command) {
    std::string errors;
    const int status = runXClient(command, errors);
    // ASSERT_TRUE leaves only this function: the test is marked as failed, but the caller goes on
    // with its next line.
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << command << "\n" << errors;
}

ViewerProcess::ViewerProcess(const std::filesystem::path& mapDir, Environment environment)
    : mapDir_(mapDir), environment_(std::move(environment)) {
    // The logs lie beside the map directory, not in it, so they do not show up among the map's
    // files: for "map" they are in "map-logs".
    logDir_ = mapDir.parent_path() / (mapDir.filename().string() + "-logs");
    std::filesystem::create_directories(logDir_);
    start();
}

void ViewerProcess::start() {
    const std::string out = (logDir_ / "stdout").string(), err = (logDir_ / "stderr").string();
    const std::string program = programUnderTest();
    const bool wine = underWine();
    // Which wine runs a Windows build: REGIONVIEW_WINE names the loader
    // (wine64 where this kernel runs no 32-bit programs).
    const char* wineSetting = std::getenv("REGIONVIEW_WINE");
    const std::string loader = wineSetting && *wineSetting ? wineSetting : "wine";

    // Forgets how an earlier run ended, since window() may start the program more than once.
    exitStatus_ = -1;
    signal_.reset();
    pid_ = fork();
    if (pid_ == 0) {
        // The child leaves with _exit so that it does not run the test program's exit handlers or
        // flush its copied buffers. Status 126 means the child could not be set up, 127 that the
        // program could not be run.
        if (chdir(mapDir_.c_str()) != 0) _exit(126);
        const int in = open("/dev/null", O_RDONLY);
        // Truncating matters on a restart: refusedByXServer() must see the errors of the latest
        // start, not of the one before.
        const int o = open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        const int e = open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        if (in < 0 || o < 0 || e < 0) _exit(126);
        dup2(in, 0);
        dup2(o, 1);
        dup2(e, 2);
        // The viewer opens a GL context: Mesa's own small leaks are not ours.
        setenv("ASAN_OPTIONS", "detect_leaks=0", 1);
        // Applied last, so the caller's settings win over the one above. A name without a value is
        // removed from the environment.
        for (const auto& [name, value] : environment_) {
            if (value) {
                setenv(name.c_str(), value->c_str(), 1);
            } else {
                unsetenv(name.c_str());
            }
        }
        if (wine) {
            execlp(loader.c_str(), loader.c_str(), program.c_str(), static_cast<char*>(nullptr));
        } else {
            execl(program.c_str(), program.c_str(), static_cast<char*>(nullptr));
        }
        // Reached only when exec failed, as a successful one does not return.
        _exit(127);
    }
}

bool ViewerProcess::refusedByXServer() const {
    const std::string errors = stderrText();
    // Our own display check, or the graphics library's abort when its own
    // connection was refused after that check had passed.
    return errors.find("cannot open display") != std::string::npos ||
           errors.find("Failed to open X11 display") != std::string::npos;
}

ViewerProcess::~ViewerProcess() {
    // running() comes first because it collects a child that has already ended and clears pid_, so
    // no signal goes to a process id that is no longer ours.
    if (pid_ > 0 && running()) {
        kill(pid_, SIGKILL);
        waitpid(pid_, nullptr, 0);
    }
}

// More than a question: the call that finds the child ended also collects it and stores its exit
// status or signal. A child can be collected only once, so pid_ becomes -1 and later calls return
// false without asking the system.
bool ViewerProcess::running() {
    if (pid_ <= 0) return false;
    int status = 0;
    // With WNOHANG this returns 0 at once while the child still runs.
    const pid_t done = waitpid(pid_, &status, WNOHANG);
    if (done == pid_) {
        pid_ = -1;
        exitStatus_ = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        if (WIFSIGNALED(status)) signal_ = WTERMSIG(status);
        return false;
    }
    return true;
}

unsigned long ViewerProcess::window() {
    // Once found, the window is kept and not looked up again, even if it has closed since.
    if (window_) return window_;
    Display* display = XOpenDisplay(nullptr);
    if (!display) {
        ADD_FAILURE() << "the test itself cannot open the X display";
        return 0;
    }
    XSetErrorHandler(ignoreXErrors);
    constexpr int MAX_STARTS = 5;
    const auto deadline = Clock::now() + WINDOW_WAIT;
    // Polls every 50 ms. A program that ended is started again only if the X server refused it,
    // five starts at most, and all of them share one deadline.
    for (int starts = 1; !window_ && Clock::now() < deadline;) {
        window_ = findWindow(display, "Regions");
        if (window_) break;
        if (!running()) {
            if (!refusedByXServer() || starts == MAX_STARTS) break;
            ++starts;
            std::cerr << "[ harness  ] the X server refused the program's connection; starting it again (start "
                      << starts << " of at most " << MAX_STARTS << ")" << std::endl;
            start();
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    if (!window_ && Clock::now() >= deadline)
        std::cerr << "[ harness  ] waited " << WINDOW_WAIT.count() << " s for the \"Regions\" window to appear"
                  << std::endl;
    else if (!window_ && pid_ <= 0)
        std::cerr << "[ harness  ] the program ended before its window showed, with status " << exitStatus_
                  << (signal_ ? " (signal " + std::to_string(*signal_) + ")" : std::string()) << std::endl;
    XWindowAttributes attributes;
    if (window_ && XGetWindowAttributes(display, window_, &attributes)) {
        // Borders of equal width left, right and below; the title bar above.
        clientX_ = (attributes.width - 1024) / 2;
        // A window of 1032 x 834 gives clientX_ = 4 and clientY_ = 834 - 800 - 4 = 30; one of
        // exactly 1024 x 800 gives 0 and 0.
        clientY_ = attributes.height - 800 - clientX_;
    }
    XCloseDisplay(display);
    return window_;
}

sf::Image ViewerProcess::screenshot() {
    const sf::Image image = windowPixels(window());
    // With borders, only the 1024 x 800 client area is returned, so frame coordinates are the same
    // with and without them. An unreadable window stays an empty image.
    if ((clientX_ > 0 || clientY_ > 0) && image.getSize().x > 0) {
        sf::Image client;
        client.create(1024, 800);
        client.copy(image, 0, 0, sf::IntRect(clientX_, clientY_, 1024, 800));
        return client;
    }
    return image;
}

// Calls `ready` only with a frame that could be read. After the limit it returns the last frame as
// it is, perhaps empty, so the caller must still check it.
sf::Image ViewerProcess::waitForFrame(const std::function<bool(const sf::Image&)>& ready,
                                      std::chrono::milliseconds limit) {
    const auto deadline = Clock::now() + limit;
    sf::Image frame = screenshot();
    while (!(frame.getSize().x > 0 && ready(frame)) && Clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        frame = screenshot();
    }
    return frame;
}

void ViewerProcess::pointerTo(int x, int y) {
    // x and y count from the client area, while xdotool counts from the corner of the whole
    // window, hence the offsets.
    runCommand("xdotool mousemove --sync --window " + std::to_string(window()) + " " + std::to_string(x + clientX_) +
               " " + std::to_string(y + clientY_));
}

void ViewerProcess::wheel(int button, int times, int delayMs) {
    // X reports the wheel as buttons, 4 for up and 5 for down. The clicks land wherever the
    // pointer is, so pointerTo() comes first.
    runCommand("xdotool click --repeat " + std::to_string(times) + " --delay " + std::to_string(delayMs) + " " +
               std::to_string(button));
}

// No window is named, so the key goes to whichever has the input focus.
void ViewerProcess::key(const std::string& name) { runCommand("xdotool key " + name); }

int ViewerProcess::closeAndWait() {
    // Without a window there is nobody to ask, and only the wait for the exit remains.
    if (window()) runCommand(std::string(SEND_CLOSE_REQUEST_PATH) + " " + std::to_string(window_));
    return waitForExit();
}

int ViewerProcess::waitForExit() {
    const auto deadline = Clock::now() + EXIT_WAIT;
    while (running() && Clock::now() < deadline) std::this_thread::sleep_for(std::chrono::milliseconds(20));
    // Asks once more, since the program may have ended just as the time ran out. One still running
    // is left alone here, and the destructor kills it.
    if (running()) {
        std::cerr << "[ harness  ] waited " << EXIT_WAIT.count() << " s for the program to end" << std::endl;
        return -1;
    }
    // Is -1 as well when a signal ended the program; signal_ then holds which one.
    return exitStatus_;
}

// While the program runs, this is what it has written out so far.
std::string ViewerProcess::stdoutText() const { return plainLineEnds(readFile(logDir_ / "stdout")); }
std::string ViewerProcess::stderrText() const { return plainLineEnds(readFile(logDir_ / "stderr")); }
