// Asks a window to close the way a window manager does: a WM_DELETE_WINDOW
// client message. Used to end the viewer cleanly where no window manager runs.
//
// usage: send_close_request WINDOW_ID

#include <X11/Xlib.h>

#include <cstdlib>
#include <iostream>

int main(int argc, char** argv) {
    char* end = nullptr;
    const unsigned long window = argc == 2 ? std::strtoul(argv[1], &end, 0) : 0;
    if (window == 0 || *end != '\0') {
        std::cerr << "usage: send_close_request WINDOW_ID" << std::endl;
        return 2;
    }
    Display* display = XOpenDisplay(nullptr);
    if (!display) {
        std::cerr << "send_close_request: cannot open display "
                  << (std::getenv("DISPLAY") ? std::getenv("DISPLAY") : "(DISPLAY unset)") << std::endl;
        return 1;
    }
    XEvent event{};
    event.xclient.type = ClientMessage;
    event.xclient.window = window;
    event.xclient.message_type = XInternAtom(display, "WM_PROTOCOLS", False);
    event.xclient.format = 32;
    event.xclient.data.l[0] = static_cast<long>(XInternAtom(display, "WM_DELETE_WINDOW", False));
    event.xclient.data.l[1] = CurrentTime;
    const Status sent = XSendEvent(display, window, False, NoEventMask, &event);
    XSync(display, False);
    XCloseDisplay(display);
    if (!sent) {
        std::cerr << "send_close_request: window " << argv[1] << ": could not send the request" << std::endl;
        return 1;
    }
    return 0;
}
