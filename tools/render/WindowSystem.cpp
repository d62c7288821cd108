#include "WindowSystem.h"

#include <X11/Xlib.h>

#include <initializer_list>

namespace kestrum::render
{

void prepareBareWindowSystem()
{
    // JUCE looks these atoms up without creating them and then sets window properties with them;
    // on a server where no window manager or toolkit has created them yet that fails with BadAtom
    // and ends the process. The connection stays open: a bare server resets, forgetting its
    // atoms, when its last client leaves.
    static Display* display = XOpenDisplay(nullptr);
    if (display == nullptr)
        return;
    for (const char* name : {"WM_PROTOCOLS", "WM_DELETE_WINDOW", "WM_TAKE_FOCUS", "_NET_WM_PING", "WM_CHANGE_STATE",
                             "WM_STATE", "_NET_WM_WINDOW_TYPE", "_NET_WM_WINDOW_TYPE_NORMAL", "_NET_WM_STATE",
                             "_NET_WM_STATE_HIDDEN"})
        XInternAtom(display, name, False);
    XSync(display, False);
}

} // namespace kestrum::render
