// The request a window manager's close box sends a window: a client message
// of the WM_PROTOCOLS type naming WM_DELETE_WINDOW (ICCCM 4.2.8.1). The
// end-to-end tests and the start-up bench close the program as a window
// manager would, with this.
#pragma once

#include <xcb/xcb.h>

// The message for window; protocols and deleteWindow are the atoms
// WM_PROTOCOLS and WM_DELETE_WINDOW of the connection it goes out on.
inline xcb_client_message_event_t CloseRequest(xcb_window_t window, xcb_atom_t protocols,
                                               xcb_atom_t deleteWindow) {
    xcb_client_message_event_t message{};
    message.response_type = XCB_CLIENT_MESSAGE;
    message.format = 32;
    message.window = window;
    message.type = protocols;
    message.data.data32[0] = deleteWindow;
    message.data.data32[1] = XCB_CURRENT_TIME;
    return message;
}
