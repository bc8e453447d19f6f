// The window's pixels and the keyboard's map through the X server. Apart
// from the tests' sources: Xlib's macros (None, Status, Bool) would clash
// with theirs.

#include "window_e2e_support.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <algorithm>

namespace window_e2e {

namespace {

// A window that went away meanwhile is an empty read, not the end of the
// test program.
int IgnoreError(Display*, XErrorEvent*) { return 0; }

// The bits of a colour channel, scaled to 8.
uint32_t Channel(unsigned long pixel, unsigned long mask)
{
    // A mask without bits would keep the loop below from ever finding its lowest one.
    if (mask == 0) return 0;
    int shift = 0;
    while (((mask >> shift) & 1ul) == 0) ++shift;
    // The mask moved down to bit 0 is also the channel's largest value, so full intensity gives
    // 255 at any depth: with the mask 0xF800 the shift is 11 and max is 31, and a channel value of
    // 16 becomes 16 * 255 / 31 = 131.
    const unsigned long max = mask >> shift;
    return static_cast<uint32_t>(((pixel & mask) >> shift) * 255ul / max);
}

} // namespace

SnapshotPixels WindowPixels(const std::string& windowId)
{
    SnapshotPixels out;
    Display* display = XOpenDisplay(nullptr);
    if (display == nullptr) return out;
    XErrorHandler previous = XSetErrorHandler(IgnoreError);
    const Window window = static_cast<Window>(std::stoul(windowId));
    XWindowAttributes attributes{};
    XImage* image = nullptr;
    // A window already gone gives 0 here, and one that goes before XGetImage leaves the image
    // null; both end in the empty result.
    if (XGetWindowAttributes(display, window, &attributes) != 0 && attributes.width > 0 && attributes.height > 0)
        image = XGetImage(display, window, 0, 0, static_cast<unsigned>(attributes.width),
                          static_cast<unsigned>(attributes.height), AllPlanes, ZPixmap);
    // Takes in any error still on its way while IgnoreError is installed; Xlib's default handler
    // would end the program.
    XSync(display, False);
    if (image != nullptr) {
        out.width = static_cast<uint32_t>(image->width);
        out.height = static_cast<uint32_t>(image->height);
        out.rgb.resize(size_t(out.width) * out.height);
        for (uint32_t y = 0; y < out.height; ++y)
            for (uint32_t x = 0; x < out.width; ++x) {
                const unsigned long p = XGetPixel(image, static_cast<int>(x), static_cast<int>(y));
                out.rgb[size_t(y) * out.width + x] = Channel(p, image->red_mask) << 16 |
                                                     Channel(p, image->green_mask) << 8 |
                                                     Channel(p, image->blue_mask);
            }
        XDestroyImage(image);
    }
    XSetErrorHandler(previous);
    XCloseDisplay(display);
    return out;
}

bool WindowManagerRuns()
{
    Display* display = XOpenDisplay(nullptr);
    if (display == nullptr) return false;
    XErrorHandler previous = XSetErrorHandler(IgnoreError);
    bool runs = false;
    // True looks the atom up without creating it: 0 means that no client has named it on this
    // server, so the property cannot be there.
    const Atom check = XInternAtom(display, "_NET_SUPPORTING_WM_CHECK", True);
    Atom type = 0;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    if (check != 0 &&
        XGetWindowProperty(display, DefaultRootWindow(display), check, 0, 1, False, XA_WINDOW, &type, &format, &count,
                           &after, &data) == Success &&
        data != nullptr && type == XA_WINDOW && count == 1) {
        XWindowAttributes attributes{};
        // The property may outlast the manager that set it, so the window it names must still
        // answer. Xlib hands 32-bit items over as longs, which is why the data can be read as a
        // Window.
        runs = XGetWindowAttributes(display, *reinterpret_cast<Window*>(data), &attributes) != 0;
    }
    if (data != nullptr) XFree(data);
    XSync(display, False);
    XSetErrorHandler(previous);
    XCloseDisplay(display);
    return runs;
}

bool DestroyWindowFromOutside(const std::string& windowId)
{
    Display* display = XOpenDisplay(nullptr);
    if (display == nullptr) return false;
    XErrorHandler previous = XSetErrorHandler(IgnoreError);
    XDestroyWindow(display, static_cast<Window>(std::stoul(windowId)));
    // XDestroyWindow only queues the request; this sends it and waits until the server has handled
    // it, so that an error for a window already gone still meets IgnoreError.
    XSync(display, False);
    XSetErrorHandler(previous);
    XCloseDisplay(display);
    return true;
}

bool KeepKeysOnKeyboard(const std::vector<std::string>& keysyms)
{
    Display* display = XOpenDisplay(nullptr);
    if (display == nullptr) return false;
    int low = 0, high = 0, perCode = 0;
    XDisplayKeycodes(display, &low, &high);
    KeySym* map = XGetKeyboardMapping(display, static_cast<KeyCode>(low), high - low + 1, &perCode);
    bool ok = map != nullptr;
    size_t next = 0;
    // Goes down from the highest keycode and takes one free code for each keysym; a code with any
    // symbol is passed over without using up a name.
    for (int code = high; ok && next < keysyms.size() && code >= low; --code) {
        const KeySym* row = map + static_cast<size_t>(code - low) * static_cast<size_t>(perCode);
        if (std::any_of(row, row + perCode, [](KeySym k) { return k != NoSymbol; })) continue;
        const KeySym sym = XStringToKeysym(keysyms[next].c_str());
        // An unknown name ends the loop through ok; bindings made before it stay.
        if (sym == NoSymbol) ok = false;
        // The same symbol with and without Shift.
        KeySym both[2] = {sym, sym};
        if (ok) XChangeKeyboardMapping(display, code, 2, both, 1);
        ++next;
    }
    // Running out of free keycodes leaves next short of the list, which is a failure too.
    ok = ok && next == keysyms.size();
    if (map != nullptr) XFree(map);
    XSync(display, False);
    XCloseDisplay(display);
    return ok;
}

} // namespace window_e2e
