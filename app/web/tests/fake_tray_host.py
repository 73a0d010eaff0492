#!/usr/bin/env python3
"""A StatusNotifier watcher with one host registered, on the session bus of the test:
what a desktop's tray offers, without a desktop. Prints "ready" once it owns the name.
Each line "click LABEL" on standard input activates the registered item's menu entry of
that label over the item's own D-Bus menu, as a tray does when the user picks it, and
answers "clicked" or "missing". After a line "hold" (answered "holding") the next question
whether a host is registered waits, as with a busy tray, until the program has answered a
call on its item's menu, which its main thread serves; then it is answered, and the line
"answered while held" (or "failed" and why) tells whether the program answered meanwhile.
All of that happens here, within the program's own wait for the tray, however slowly the
test's other clients go."""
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
# The program's wait for the tray is three seconds; the menu must answer well within it.
PROBE_TIMEOUT_MS = 2500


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
            if holding and params.unpack()[1] == "IsStatusNotifierHostRegistered":
                held.append(invocation)
                answer_held()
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
        answer_held()
        return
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


# The object path of the item's menu and the menu's layout, asked of the program.
def menu_of(name, path, timeout_ms=10000):
    menu = bus.call_sync(name, path, "org.freedesktop.DBus.Properties", "Get",
                         GLib.Variant("(ss)", ("org.kde.StatusNotifierItem", "Menu")),
                         GLib.VariantType("(v)"), Gio.DBusCallFlags.NONE, timeout_ms, None).unpack()[0]
    layout = bus.call_sync(name, menu, "com.canonical.dbusmenu", "GetLayout",
                           GLib.Variant("(iias)", (0, -1, ["label"])), None,
                           Gio.DBusCallFlags.NONE, timeout_ms, None).unpack()[1]
    return menu, layout


# Once a question is held and the program's item is there: asks the item's menu, then answers.
def answer_held():
    global holding
    if not held or not items:
        return
    try:
        menu_of(*items[0], timeout_ms=PROBE_TIMEOUT_MS)
        outcome = "answered while held"
    except GLib.Error as error:
        outcome = f"failed {error.message}"
    holding = False
    while held:
        held.pop(0).return_value(GLib.Variant("(v)", (property_value("IsStatusNotifierHostRegistered"),)))
    print(outcome, flush=True)


def click(label):
    for name, path in items:
        menu, layout = menu_of(name, path)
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
        print("holding", flush=True)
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
