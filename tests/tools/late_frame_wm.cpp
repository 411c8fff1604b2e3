// A window manager of the tests' own, for the one thing no window manager
// at hand does: it states a window's frame (_NET_FRAME_EXTENTS) only some
// time after it has mapped the window, and never at the mapping itself, as
// some window managers do. It draws no frame and reparents nothing: the
// frame is only stated, and a window placed by its frame (north-west
// gravity, the default) is moved by the frame's left and top, as a framing
// window manager would place its client.
//
// Dialogs (windows transient for another) get a frame of other widths than
// normal windows, so that one cannot stand in for the other. It gives a
// newly mapped window the keyboard focus and gives it back to nobody when
// that window goes (not every window manager hands it to the window a
// dialog belonged to; openbox, metacity and weston's XWayland do, so only
// here does a program that relies on that show). It announces none of what
// it supports (_NET_SUPPORTED), so a client learns the frame from the
// window's property alone and activates a window by taking the focus
// itself. Size requests are held to a window's minimum and maximum size.
//
// Usage: late_frame_wm, on the X server of DISPLAY, until it is ended.
#include <poll.h>
#include <xcb/xcb.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <optional>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

// How long after mapping a window its frame is stated.
constexpr std::chrono::milliseconds kLate{60};

struct Extents {
    uint32_t left, right, top, bottom;
};
constexpr Extents kWindowFrame{3, 5, 22, 4};
constexpr Extents kDialogFrame{2, 2, 17, 6};

template <class Reply>
using Owned = std::unique_ptr<Reply, decltype(&std::free)>;

xcb_connection_t *c = nullptr;
xcb_window_t root = XCB_WINDOW_NONE;
xcb_atom_t frameExtentsAtom = XCB_ATOM_NONE;

xcb_atom_t Atom(const char *name) {
    const Owned<xcb_intern_atom_reply_t> reply(
        xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, uint16_t(std::strlen(name)), name), nullptr),
        &std::free);
    return reply ? reply->atom : xcb_atom_t(XCB_ATOM_NONE);
}

// A property's 32-bit items, none where it is not set.
std::vector<uint32_t> Property(xcb_window_t window, xcb_atom_t property, xcb_atom_t type,
                               uint32_t items) {
    const Owned<xcb_get_property_reply_t> reply(
        xcb_get_property_reply(c, xcb_get_property(c, 0, window, property, type, 0, items),
                               nullptr),
        &std::free);
    if (!reply || reply->format != 32)
        return {};
    const auto *v = static_cast<const uint32_t *>(xcb_get_property_value(reply.get()));
    return std::vector<uint32_t>(v, v + xcb_get_property_value_length(reply.get()) / 4);
}

// What a client's WM_NORMAL_HINTS say, where they say it.
struct Hints {
    bool staticGravity = false;
    std::optional<std::pair<uint32_t, uint32_t>> min, max;
};

Hints HintsOf(xcb_window_t window) {
    constexpr uint32_t kMinSize = 1u << 4, kMaxSize = 1u << 5, kWinGravity = 1u << 9;
    const std::vector<uint32_t> v =
        Property(window, XCB_ATOM_WM_NORMAL_HINTS, XCB_ATOM_WM_SIZE_HINTS, 18);
    Hints hints;
    if (v.size() < 18)
        return hints;
    if (v[0] & kMinSize)
        hints.min = {v[5], v[6]};
    if (v[0] & kMaxSize)
        hints.max = {v[7], v[8]};
    hints.staticGravity = (v[0] & kWinGravity) && v[17] == XCB_GRAVITY_STATIC;
    return hints;
}

Extents FrameFor(xcb_window_t window) {
    return Property(window, XCB_ATOM_WM_TRANSIENT_FOR, XCB_ATOM_WINDOW, 1).empty() ? kWindowFrame
                                                                                   : kDialogFrame;
}

void StateFrame(xcb_window_t window, const Extents &e) {
    const uint32_t v[] = {e.left, e.right, e.top, e.bottom};
    xcb_change_property(c, XCB_PROP_MODE_REPLACE, window, frameExtentsAtom, XCB_ATOM_CARDINAL, 32,
                        4, v);
}

// The windows mapped and not yet framed, with when each is framed; and the
// frame of each window framed.
std::map<xcb_window_t, Clock::time_point> pending;
std::map<xcb_window_t, Extents> framed;

void Frame(xcb_window_t window) {
    const Extents e = FrameFor(window);
    StateFrame(window, e);
    framed[window] = e;
    // The frame goes where the client asked its window to go; the client
    // moves inside it, unless it asked to stay where it is.
    if (HintsOf(window).staticGravity)
        return;
    const Owned<xcb_get_geometry_reply_t> g(
        xcb_get_geometry_reply(c, xcb_get_geometry(c, window), nullptr), &std::free);
    if (!g)
        return;
    const uint32_t at[] = {uint32_t(g->x + int(e.left)), uint32_t(g->y + int(e.top))};
    xcb_configure_window(c, window, XCB_CONFIG_WINDOW_X | XCB_CONFIG_WINDOW_Y, at);
}

void MapRequest(const xcb_map_request_event_t &event) {
    xcb_map_window(c, event.window);
    xcb_set_input_focus(c, XCB_INPUT_FOCUS_NONE, event.window, XCB_CURRENT_TIME);
    pending[event.window] = Clock::now() + kLate;
}

void ConfigureRequest(const xcb_configure_request_event_t &event) {
    const Hints hints = HintsOf(event.window);
    const auto found = framed.find(event.window);
    const bool moveFrame = found != framed.end() && !hints.staticGravity;
    uint32_t values[7];
    int n = 0;
    uint16_t mask = 0;
    const auto add = [&](uint16_t bit, uint32_t value) {
        if (event.value_mask & bit) {
            mask |= bit;
            values[n++] = value;
        }
    };
    add(XCB_CONFIG_WINDOW_X, uint32_t(event.x + (moveFrame ? int(found->second.left) : 0)));
    add(XCB_CONFIG_WINDOW_Y, uint32_t(event.y + (moveFrame ? int(found->second.top) : 0)));
    uint32_t width = event.width, height = event.height;
    if (hints.min) {
        width = std::max(width, hints.min->first);
        height = std::max(height, hints.min->second);
    }
    if (hints.max) {
        width = std::min(width, hints.max->first);
        height = std::min(height, hints.max->second);
    }
    add(XCB_CONFIG_WINDOW_WIDTH, width);
    add(XCB_CONFIG_WINDOW_HEIGHT, height);
    add(XCB_CONFIG_WINDOW_BORDER_WIDTH, event.border_width);
    add(XCB_CONFIG_WINDOW_SIBLING, event.sibling);
    add(XCB_CONFIG_WINDOW_STACK_MODE, event.stack_mode);
    xcb_configure_window(c, event.window, mask, values);
}

// The window is withdrawn or gone: its frame with it.
void Forget(xcb_window_t window, bool exists) {
    pending.erase(window);
    if (framed.erase(window) && exists)
        xcb_delete_property(c, window, frameExtentsAtom);
}

void Handle(const xcb_generic_event_t &event, xcb_atom_t requestFrameExtents) {
    switch (event.response_type & 0x7F) {
        case XCB_MAP_REQUEST:
            MapRequest(reinterpret_cast<const xcb_map_request_event_t &>(event));
            break;
        case XCB_CONFIGURE_REQUEST:
            ConfigureRequest(reinterpret_cast<const xcb_configure_request_event_t &>(event));
            break;
        case XCB_UNMAP_NOTIFY:
            Forget(reinterpret_cast<const xcb_unmap_notify_event_t &>(event).window, true);
            break;
        case XCB_DESTROY_NOTIFY:
            Forget(reinterpret_cast<const xcb_destroy_notify_event_t &>(event).window, false);
            break;
        case XCB_CLIENT_MESSAGE: {
            // Asked before mapping what the frame will be: told at once.
            const auto &message = reinterpret_cast<const xcb_client_message_event_t &>(event);
            if (message.type == requestFrameExtents)
                StateFrame(message.window, FrameFor(message.window));
            break;
        }
        default:
            break;
    }
}

}  // namespace

int main() {
    c = xcb_connect(nullptr, nullptr);
    if (xcb_connection_has_error(c)) {
        std::fprintf(stderr, "late_frame_wm: cannot connect to the X server\n");
        return 1;
    }
    const xcb_screen_t *screen = xcb_setup_roots_iterator(xcb_get_setup(c)).data;
    root = screen->root;
    const uint32_t mask[] = {XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT |
                             XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY};
    if (const Owned<xcb_generic_error_t> error(
            xcb_request_check(
                c, xcb_change_window_attributes_checked(c, root, XCB_CW_EVENT_MASK, mask)),
            &std::free);
        error) {
        std::fprintf(stderr, "late_frame_wm: another window manager runs\n");
        return 1;
    }
    frameExtentsAtom = Atom("_NET_FRAME_EXTENTS");
    const xcb_atom_t requestFrameExtents = Atom("_NET_REQUEST_FRAME_EXTENTS");

    // Named as EWMH asks, so that it is known to run.
    const xcb_window_t check = xcb_generate_id(c);
    xcb_create_window(c, XCB_COPY_FROM_PARENT, check, root, -1, -1, 1, 1, 0,
                      XCB_WINDOW_CLASS_INPUT_ONLY, XCB_COPY_FROM_PARENT, 0, nullptr);
    const xcb_atom_t supportingCheck = Atom("_NET_SUPPORTING_WM_CHECK");
    for (const xcb_window_t w : {root, check})
        xcb_change_property(c, XCB_PROP_MODE_REPLACE, w, supportingCheck, XCB_ATOM_WINDOW, 32, 1,
                            &check);
    xcb_change_property(c, XCB_PROP_MODE_REPLACE, check, Atom("_NET_WM_NAME"), Atom("UTF8_STRING"),
                        8, 13, "late_frame_wm");
    xcb_flush(c);

    pollfd fd{xcb_get_file_descriptor(c), POLLIN, 0};
    for (;;) {
        const Clock::time_point now = Clock::now();
        for (auto it = pending.begin(); it != pending.end();) {
            if (it->second <= now) {
                Frame(it->first);
                it = pending.erase(it);
            } else {
                ++it;
            }
        }
        // Last before waiting: every reply awaited above or below may have
        // brought events along, which xcb keeps queued where poll() cannot
        // see them.
        while (xcb_generic_event_t *event = xcb_poll_for_event(c)) {
            Handle(*event, requestFrameExtents);
            std::free(event);
        }
        xcb_flush(c);
        if (xcb_connection_has_error(c))
            return 0;
        int timeout = -1;
        for (const auto &[window, when] : pending) {
            const auto wait = std::max<long long>(
                0, std::chrono::duration_cast<std::chrono::milliseconds>(when - now).count());
            timeout = timeout < 0 ? int(wait) : std::min(timeout, int(wait));
        }
        poll(&fd, 1, timeout);
    }
}
