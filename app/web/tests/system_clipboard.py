#!/usr/bin/python3
# The system clipboard as other programs use it, for the GUI tests:
#   system_clipboard.py read TYPE     prints the clipboard's TYPE form, base64-encoded
#                                     (an empty line when it offers no such form)
#   system_clipboard.py image FILE    owns the clipboard with FILE's image, as an image
#                                     viewer's copy does (PNG, JPEG and more), prints
#                                     "ready" and serves it until stdin closes
import base64
import sys

import gi

gi.require_version('Gdk', '3.0')
gi.require_version('Gtk', '3.0')
from gi.repository import Gdk, GdkPixbuf, GLib, Gtk  # noqa: E402

clipboard = Gtk.Clipboard.get(Gdk.SELECTION_CLIPBOARD)
if sys.argv[1] == 'read':
    data = clipboard.wait_for_contents(Gdk.Atom.intern(sys.argv[2], False))
    print(base64.b64encode(data.get_data()).decode() if data is not None and data.get_length() >= 0 else '')
else:
    clipboard.set_image(GdkPixbuf.Pixbuf.new_from_file(sys.argv[2]))
    GLib.io_add_watch(GLib.IOChannel.unix_new(sys.stdin.fileno()), GLib.PRIORITY_DEFAULT, GLib.IO_IN | GLib.IO_HUP,
                      lambda *_: Gtk.main_quit())
    print('ready', flush=True)
    Gtk.main()
