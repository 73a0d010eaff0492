#!/usr/bin/env python3
"""A file manager on the session bus of the test that answers "reveal" only when told:
what a slow or hung one does. Prints "ready" once it owns org.freedesktop.FileManager1,
"called URI" for each ShowItems call it holds, and answers every held call when a line
"release" arrives on standard input."""
import sys

from gi.repository import Gio, GLib

XML = """
<node>
  <interface name="org.freedesktop.FileManager1">
    <method name="ShowItems"><arg type="as" direction="in"/><arg type="s" direction="in"/></method>
  </interface>
</node>
"""
held = []


def on_call(connection, sender, path, interface, method, params, invocation):
    uris = params.unpack()[0]
    held.append(invocation)
    print("called " + " ".join(uris), flush=True)


def on_input(channel, condition):
    line = sys.stdin.readline()
    if not line:
        loop.quit()
        return False
    if line.strip() == "release":
        while held:
            held.pop(0).return_value(None)
        print("released", flush=True)
    return True


def on_bus(connection, name):
    node = Gio.DBusNodeInfo.new_for_xml(XML)
    connection.register_object("/org/freedesktop/FileManager1", node.interfaces[0], on_call, None, None)


Gio.bus_own_name(Gio.BusType.SESSION, "org.freedesktop.FileManager1", Gio.BusNameOwnerFlags.NONE,
                 on_bus, lambda *a: print("ready", flush=True), lambda *a: sys.exit(1))
GLib.io_add_watch(GLib.IOChannel.unix_new(sys.stdin.fileno()), GLib.PRIORITY_DEFAULT, GLib.IO_IN | GLib.IO_HUP,
                  on_input)
loop = GLib.MainLoop()
loop.run()
