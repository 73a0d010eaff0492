#!/usr/bin/env python3
"""A StatusNotifier watcher with one host registered, on the session bus of the test:
what a desktop's tray offers, without a desktop. Prints "ready" once it owns the name.
Each line "click LABEL" on standard input activates the registered item's menu entry of
that label over the item's own D-Bus menu, as a tray does when the user picks it, and
answers "clicked" or "missing". After a line "hold" it answers whether a host is registered
only when a line "release" comes, as a busy tray would."""
import sys

from gi.repository import Gio, GLib

XML = """
<node>
  <interface name="org.kde.StatusNotifierWatcher">
    <method name="RegisterStatusNotifierItem"><arg type="s" direction="in"/></method>
    <method name="RegisterStatusNotifierHost"><arg type="s" direction="in"/></method>
    <property name="RegisteredStatusNotifierItems" type="as" access="read"/>
    <property name="IsStatusNotifierHostRegistered" type="b" access="read"/>
    <property name="ProtocolVersion" type="i" access="read"/>
  </interface>
</node>
"""
items = []
bus = None
holding = False
held = []


def property_value(name):
    if name == "RegisteredStatusNotifierItems":
        return GLib.Variant("as", [f"{n}{p}" for n, p in items])
    if name == "IsStatusNotifierHostRegistered":
        return GLib.Variant("b", True)
    return GLib.Variant("i", 0)


# Properties are answered here rather than by GDBus, so that an answer can be held.
def on_call(connection, sender, path, interface, method, params, invocation):
    if interface == "org.freedesktop.DBus.Properties":
        if method == "Get":
            if holding:
                held.append(invocation)
            else:
                invocation.return_value(GLib.Variant("(v)", (property_value(params.unpack()[1]),)))
        else:
            names = ["RegisteredStatusNotifierItems", "IsStatusNotifierHostRegistered", "ProtocolVersion"]
            invocation.return_value(GLib.Variant("(a{sv})", ({n: property_value(n) for n in names},)))
        return
    if method == "RegisterStatusNotifierItem":
        service = params.unpack()[0]
        # An item names either its object path (on the caller's own connection) or a bus name.
        items.append((sender, service) if service.startswith("/") else (service, "/StatusNotifierItem"))
    invocation.return_value(None)


def find_entry(layout, label):
    entry_id, properties, children = layout
    if properties.get("label") == label:
        return entry_id
    for child in children:
        found = find_entry(child, label)
        if found is not None:
            return found
    return None


def click(label):
    for name, path in items:
        menu = bus.call_sync(name, path, "org.freedesktop.DBus.Properties", "Get",
                             GLib.Variant("(ss)", ("org.kde.StatusNotifierItem", "Menu")),
                             GLib.VariantType("(v)"), Gio.DBusCallFlags.NONE, 10000, None).unpack()[0]
        layout = bus.call_sync(name, menu, "com.canonical.dbusmenu", "GetLayout",
                               GLib.Variant("(iias)", (0, -1, ["label"])), None,
                               Gio.DBusCallFlags.NONE, 10000, None).unpack()[1]
        entry = find_entry(layout, label)
        if entry is not None:
            bus.call_sync(name, menu, "com.canonical.dbusmenu", "Event",
                          GLib.Variant("(isvu)", (entry, "clicked", GLib.Variant("i", 0), 0)), None,
                          Gio.DBusCallFlags.NONE, 10000, None)
            return "clicked"
    return "missing"


def on_input(channel, condition):
    line = sys.stdin.readline()
    if not line:
        loop.quit()
        return False
    global holding
    if line.strip() == "hold":
        holding = True
        return True
    if line.strip() == "release":
        holding = False
        while held:
            held.pop(0).return_value(GLib.Variant("(v)", (property_value("IsStatusNotifierHostRegistered"),)))
        return True
    words = line.strip().split(" ", 1)
    if len(words) == 2 and words[0] == "click":
        try:
            answer = click(words[1])
        except GLib.Error as error:
            answer = f"failed {error.message}"
        print(answer, flush=True)
    return True


def on_bus(connection, name):
    global bus
    bus = connection
    node = Gio.DBusNodeInfo.new_for_xml(XML)
    connection.register_object("/StatusNotifierWatcher", node.interfaces[0], on_call, None, None)


def on_name(connection, name):
    print("ready", flush=True)


Gio.bus_own_name(Gio.BusType.SESSION, "org.kde.StatusNotifierWatcher", Gio.BusNameOwnerFlags.NONE,
                 on_bus, on_name, lambda *a: sys.exit(1))
GLib.io_add_watch(GLib.IOChannel.unix_new(sys.stdin.fileno()), GLib.PRIORITY_DEFAULT, GLib.IO_IN | GLib.IO_HUP,
                  on_input)
loop = GLib.MainLoop()
loop.run()
