"""What a window manager does for an X window's close button, for the scripts and the walks."""

import ctypes

_CLIENT_MESSAGE = 33
_SUBSTRUCTURE_NOTIFY = 1 << 19
_SUBSTRUCTURE_REDIRECT = 1 << 20


class _ClientMessage(ctypes.Structure):
    _fields_ = [("type", ctypes.c_int), ("serial", ctypes.c_ulong), ("send_event", ctypes.c_int),
                ("display", ctypes.c_void_p), ("window", ctypes.c_ulong), ("message_type", ctypes.c_ulong),
                ("format", ctypes.c_int), ("data", ctypes.c_long * 5), ("pad", ctypes.c_long * 12)]


def _x11():
    x11 = ctypes.CDLL("libX11.so.6")
    x11.XOpenDisplay.restype = ctypes.c_void_p
    x11.XOpenDisplay.argtypes = [ctypes.c_char_p]
    x11.XInternAtom.restype = ctypes.c_ulong
    x11.XInternAtom.argtypes = [ctypes.c_void_p, ctypes.c_char_p, ctypes.c_int]
    x11.XSendEvent.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.c_long, ctypes.c_void_p]
    x11.XDefaultRootWindow.restype = ctypes.c_ulong
    x11.XDefaultRootWindow.argtypes = [ctypes.c_void_p]
    x11.XFlush.argtypes = [ctypes.c_void_p]
    x11.XCloseDisplay.argtypes = [ctypes.c_void_p]
    return x11


def _send(window, message_type, data, to_root):
    x11 = _x11()
    display = x11.XOpenDisplay(None)
    if not display:
        raise RuntimeError("no X display to close the window on")
    try:
        event = _ClientMessage()
        event.type = _CLIENT_MESSAGE
        event.window = window
        event.message_type = x11.XInternAtom(display, message_type, 0)
        event.format = 32
        for i, value in enumerate(data(x11, display)):
            event.data[i] = value
        if to_root:
            x11.XSendEvent(display, x11.XDefaultRootWindow(display), 0,
                           _SUBSTRUCTURE_NOTIFY | _SUBSTRUCTURE_REDIRECT, ctypes.byref(event))
        else:
            x11.XSendEvent(display, window, 0, 0, ctypes.byref(event))
        x11.XFlush(display)
    finally:
        x11.XCloseDisplay(display)


def close_window(window):
    """What a window manager does for the window's close button: WM_DELETE_WINDOW to the client."""
    _send(window, b"WM_PROTOCOLS", lambda x11, display: [x11.XInternAtom(display, b"WM_DELETE_WINDOW", 0), 0], False)


def ask_window_manager_to_close(window):
    """The close button as a pager or a task bar presses it: _NET_CLOSE_WINDOW to the root window,
    which only a running window manager answers (by closing the window as its own button does)."""
    # data: the time (CurrentTime) and the source (2: a pager, acting for the user).
    _send(window, b"_NET_CLOSE_WINDOW", lambda x11, display: [0, 2], True)
