#!/usr/bin/env python3
"""Drags files onto a point of the screen as a person does: a small window of its own
offers them (text/uri-list) and XTest moves the pointer with the button held, so the
drop travels over the display's own drag-and-drop protocol.
    drag_files.py X Y PATH...
Prints "dropped" when the target accepted the drop, else "refused"."""
import ctypes
import sys

import gi

gi.require_version("Gdk", "3.0")
gi.require_version("Gtk", "3.0")
from gi.repository import Gdk, GLib, Gtk  # noqa: E402

target_x, target_y = int(sys.argv[1]), int(sys.argv[2])
uris = [GLib.filename_to_uri(path, None) for path in sys.argv[3:]]

x11 = ctypes.CDLL("libX11.so.6")
xtest = ctypes.CDLL("libXtst.so.6")
x11.XOpenDisplay.restype = ctypes.c_void_p
x11.XOpenDisplay.argtypes = [ctypes.c_char_p]
x11.XFlush.argtypes = [ctypes.c_void_p]
xtest.XTestFakeMotionEvent.argtypes = [ctypes.c_void_p, ctypes.c_int, ctypes.c_int, ctypes.c_int, ctypes.c_ulong]
xtest.XTestFakeButtonEvent.argtypes = [ctypes.c_void_p, ctypes.c_uint, ctypes.c_int, ctypes.c_ulong]
display = x11.XOpenDisplay(None)

SOURCE_X, SOURCE_Y, SIZE = 1150, 900, 100
window = Gtk.Window()
window.set_default_size(SIZE, SIZE)
window.move(SOURCE_X, SOURCE_Y)
box = Gtk.EventBox()
box.add(Gtk.Label(label="files"))
window.add(box)
box.drag_source_set(Gdk.ModifierType.BUTTON1_MASK, [], Gdk.DragAction.COPY)
box.drag_source_add_uri_targets()
box.connect("drag-data-get", lambda widget, context, data, info, time: data.set_uris(uris))
result = {"answer": "refused"}


def on_end(widget, context):
    if context.get_selected_action() != 0 and result.get("failed") is not True:
        result["answer"] = "dropped"
    GLib.timeout_add(200, Gtk.main_quit)


def on_failed(widget, context, reason):
    result["failed"] = True
    return False


box.connect("drag-end", on_end)
box.connect("drag-failed", on_failed)


def move(x, y):
    xtest.XTestFakeMotionEvent(display, -1, x, y, 0)
    x11.XFlush(display)


def button(down):
    xtest.XTestFakeButtonEvent(display, 1, 1 if down else 0, 0)
    x11.XFlush(display)


start = (SOURCE_X + SIZE // 2, SOURCE_Y + SIZE // 2)
steps = [lambda: move(*start), lambda: button(True)]
for i in range(1, 21):
    x = start[0] + (target_x - start[0]) * i // 20
    y = start[1] + (target_y - start[1]) * i // 20
    steps.append(lambda x=x, y=y: move(x, y))
steps += [lambda: move(target_x + 1, target_y + 1), lambda: move(target_x, target_y), lambda: button(False)]


def next_step():
    steps.pop(0)()
    return bool(steps)


def on_mapped(*_):
    # Each step gives both programs' event loops time to answer the protocol's messages.
    GLib.timeout_add(100, next_step)


window.connect("map-event", on_mapped)
window.show_all()
GLib.timeout_add_seconds(30, Gtk.main_quit)
Gtk.main()
print(result["answer"], flush=True)
