#pragma once
// A plain X client (xcb, no XKB): the server tells it of every keyboard-mapping change with
// a MappingNotify, as it tells every other client on the desktop.

#include <cstdlib>

#include <xcb/xcb.h>

class MappingWatcher {
public:
    MappingWatcher() : m_c(xcb_connect(nullptr, nullptr)) {}
    ~MappingWatcher() { xcb_disconnect(m_c); }
    MappingWatcher(const MappingWatcher &) = delete;
    MappingWatcher &operator=(const MappingWatcher &) = delete;
    bool ok() const { return !xcb_connection_has_error(m_c); }
    // The MappingNotify events received since the last call.
    int take()
    {
        // After a round trip every event sent before the reply is in our queue.
        std::free(xcb_get_input_focus_reply(m_c, xcb_get_input_focus(m_c), nullptr));
        int n = 0;
        while (xcb_generic_event_t *ev = xcb_poll_for_event(m_c)) {
            if ((ev->response_type & 0x7f) == XCB_MAPPING_NOTIFY)
                ++n;
            std::free(ev);
        }
        return n;
    }

private:
    xcb_connection_t *m_c;
};
