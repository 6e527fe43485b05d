/*
 * Runs the viewer as a child process and drives it from outside, as a user would. The constructor
 * forks and sends the output to log files; window() then finds the X window by its title, keeps
 * it, and measures the frame offsets that screenshot() and pointerTo() apply. Input goes through
 * xdotool and pictures through import. running() reaps the child when it ends and records the exit
 * status that closeAndWait() returns.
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
#include <sstream>
#include <thread>

// Last: Xlib defines macros (None, Status, Bool) that clash with other headers.
#include <X11/Xlib.h>
#include <X11/Xutil.h>

namespace {

using Clock = std::chrono::steady_clock;

std::string plainLineEnds(std::string text) {
    // Only a \r directly before \n goes, and the search resumes at the same index, now the \n.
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
    if (!XQueryTree(display, root, &root, &parent, &children, &count)) return 0;
    for (unsigned i = 0; i < count && !found; ++i) {
        char* name = nullptr;
        XWindowAttributes attributes;
        if (XFetchName(display, children[i], &name) && name) {
            // A window can carry its title before it is shown, so it must also be viewable; until
            // then the caller polls again.
            if (std::string(name) == title && XGetWindowAttributes(display, children[i], &attributes) &&
                attributes.map_state == IsViewable)
                found = children[i];
            XFree(name);
        }
    }
    if (children) XFree(children);
    return found;
}

}  // namespace

bool underWine() {
    const std::string program = programUnderTest();
    // The size test keeps size() - 4 from wrapping around on a short name.
    return program.size() > 4 && program.compare(program.size() - 4, 4, ".exe") == 0;
}

std::string messagePath(std::string path) {
    if (underWine())
        for (char& c : path)
            if (c == '/') c = '\\';
    return path;
}

void runCommand(const std::string& command) {
    const int status = std::system(command.c_str());
    // A failed ASSERT leaves only this function; the caller carries on with its next statement.
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << command;
}

ViewerProcess::ViewerProcess(const std::filesystem::path& mapDir) {
    // The logs go beside the map directory, not into it: maps/a gets maps/a-logs.
    logDir_ = mapDir.parent_path() / (mapDir.filename().string() + "-logs");
    std::filesystem::create_directories(logDir_);
    const std::string out = (logDir_ / "stdout").string(), err = (logDir_ / "stderr").string();
    const std::string program = programUnderTest();
    const bool wine = underWine();

    pid_ = fork();
    if (pid_ == 0) {
        // Only the child changes directory. It leaves by _exit, so the exit handlers and unflushed
        // buffers copied from the test program do not run twice.
        if (chdir(mapDir.c_str()) != 0) _exit(126);
        const int in = open("/dev/null", O_RDONLY);
        const int o = open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        const int e = open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        if (in < 0 || o < 0 || e < 0) _exit(126);
        // Descriptors 0, 1 and 2 survive exec, so the viewer reads nothing and writes into the two
        // logs.
        dup2(in, 0);
        dup2(o, 1);
        dup2(e, 2);
        // The viewer opens a GL context: Mesa's own small leaks are not ours.
        setenv("ASAN_OPTIONS", "detect_leaks=0", 1);
        if (wine) {
            execlp("wine", "wine", program.c_str(), static_cast<char*>(nullptr));
        } else {
            execl(program.c_str(), program.c_str(), static_cast<char*>(nullptr));
        }
        // Reached only when exec failed, since a successful exec does not return.
        _exit(127);
    }
}

ViewerProcess::~ViewerProcess() {
    // running() reaps a child that has already ended; one still alive is killed and then waited
    // for, so no zombie stays behind.
    if (pid_ > 0 && running()) {
        kill(pid_, SIGKILL);
        waitpid(pid_, nullptr, 0);
    }
}

bool ViewerProcess::running() {
    if (pid_ <= 0) return false;
    int status = 0;
    // WNOHANG makes waitpid return 0 at once while the child still runs.
    const pid_t done = waitpid(pid_, &status, WNOHANG);
    if (done == pid_) {
        // Once reaped, the number may be given to another process, so it must not be signalled or
        // waited for again.
        pid_ = -1;
        exitStatus_ = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        return false;
    }
    return true;
}

unsigned long ViewerProcess::window() {
    if (window_) return window_;
    Display* display = XOpenDisplay(nullptr);
    if (!display) return 0;
    // Xlib's default handler would end the test program on such an error. The handler is set for
    // the whole process and stays after this call.
    XSetErrorHandler(ignoreXErrors);
    const auto deadline = Clock::now() + std::chrono::seconds(120);  // generous: a loaded machine under ASan
    // Checking running() ends the wait early when the viewer dies at startup.
    while (!window_ && Clock::now() < deadline && running()) {
        window_ = findWindow(display, "Regions");
        if (!window_) std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    XWindowAttributes attributes;
    if (window_ && XGetWindowAttributes(display, window_, &attributes)) {
        // Borders of equal width left, right and below; the title bar above.
        clientX_ = (attributes.width - 1024) / 2;
        // A 1032 x 830 window gives clientX_ = 4 and clientY_ = 830 - 800 - 4 = 26; one without a
        // frame gives 0 and 0.
        clientY_ = attributes.height - 800 - clientX_;
    }
    XCloseDisplay(display);
    return window_;
}

sf::Image ViewerProcess::screenshot() {
    sf::Image image;
    const std::filesystem::path file = logDir_ / "screenshot.png";
    // With the old file gone, a failed capture yields an empty image rather than the previous
    // picture.
    std::filesystem::remove(file);
    const std::string command =
        "import -window " + std::to_string(window()) + " png:" + file.string() + " 2>/dev/null";
    if (std::system(command.c_str()) == 0) image.loadFromFile(file.string());
    if ((clientX_ > 0 || clientY_ > 0) && image.getSize().x > 0) {
        sf::Image client;
        client.create(1024, 800);
        // Cuts the frame away, so pixel (0, 0) is the viewer's own first pixel.
        client.copy(image, 0, 0, sf::IntRect(clientX_, clientY_, 1024, 800));
        return client;
    }
    return image;
}

sf::Image ViewerProcess::waitForFrame(const std::function<bool(const sf::Image&)>& ready,
                                      std::chrono::milliseconds limit) {
    const auto deadline = Clock::now() + limit;
    sf::Image frame = screenshot();
    // The size test comes first, so ready() never sees an empty image. At the deadline the last
    // frame is returned even if it is not ready, so callers must check it.
    while (!(frame.getSize().x > 0 && ready(frame)) && Clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        frame = screenshot();
    }
    return frame;
}

void ViewerProcess::pointerTo(int x, int y) {
    // x and y count from the client area; with a border of 4, x = 10 is sent as 14.
    runCommand("xdotool mousemove --sync --window " + std::to_string(window()) + " " + std::to_string(x + clientX_) +
               " " + std::to_string(y + clientY_));
}

void ViewerProcess::wheel(int button, int times, int delayMs) {
    // X reports the wheel as buttons, 4 for up and 5 for down. No window is named, so the clicks
    // land wherever the pointer is: place it first.
    runCommand("xdotool click --repeat " + std::to_string(times) + " --delay " + std::to_string(delayMs) + " " +
               std::to_string(button));
}

void ViewerProcess::key(const std::string& name) { runCommand("xdotool key " + name); }

int ViewerProcess::closeAndWait() {
    if (window()) runCommand(std::string(SEND_CLOSE_REQUEST_PATH) + " " + std::to_string(window_));
    const auto deadline = Clock::now() + std::chrono::seconds(120);  // generous: a loaded machine under ASan
    while (running() && Clock::now() < deadline) std::this_thread::sleep_for(std::chrono::milliseconds(20));
    // Here -1 means still running at the deadline, but exitStatus_ is also -1 after death by a
    // signal.
    if (running()) return -1;
    return exitStatus_;
}

std::string ViewerProcess::stdoutText() const { return plainLineEnds(readFile(logDir_ / "stdout")); }
std::string ViewerProcess::stderrText() const { return plainLineEnds(readFile(logDir_ / "stderr")); }
