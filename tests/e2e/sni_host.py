#!/usr/bin/python3
"""A small StatusNotifierItem host for tests (python3-dbus): reads what the
watcher on the session bus lists and what each item exports.

    sni_host.py items              the watcher's items, as JSON
    sni_host.py dump ITEM          ITEM's properties and menu layout, as JSON
    sni_host.py click ITEM ID      sends the menu's "clicked" event for item ID
    sni_host.py call ITEM METHOD   calls Activate, SecondaryActivate or ContextMenu

ITEM is a watcher entry: "<bus name><object path>".
"""
import json
import sys

import dbus

ITEM = "org.kde.StatusNotifierItem"
MENU = "com.canonical.dbusmenu"


def split(item):
    slash = item.index("/")
    return item[:slash], item[slash:]


def plain(value):
    if isinstance(value, (dbus.Array, list)):
        return [plain(v) for v in value]
    if isinstance(value, (dbus.Struct, tuple)):
        return [plain(v) for v in value]
    if isinstance(value, dbus.Dictionary):
        return {str(k): plain(v) for k, v in value.items()}
    if isinstance(value, dbus.Boolean):
        return bool(value)
    if isinstance(value, (dbus.Int32, dbus.UInt32, dbus.Int64, dbus.UInt64, dbus.Byte)):
        return int(value)
    return str(value)


def layout(node):
    item_id, properties, children = node
    return {"id": int(item_id), "properties": plain(properties), "children": [layout(c) for c in children]}


def main(argv):
    bus = dbus.SessionBus()
    if argv[0] == "items":
        watcher = bus.get_object("org.kde.StatusNotifierWatcher", "/StatusNotifierWatcher")
        items = watcher.Get("org.kde.StatusNotifierWatcher", "RegisteredStatusNotifierItems",
                            dbus_interface="org.freedesktop.DBus.Properties")
        print(json.dumps([str(i) for i in items]))
        return
    name, path = split(argv[1])
    item = bus.get_object(name, path)
    if argv[0] == "call":
        item.get_dbus_method(argv[2], ITEM)(0, 0)
        return
    properties = item.GetAll(ITEM, dbus_interface="org.freedesktop.DBus.Properties")
    menu_path = str(properties["Menu"])
    if argv[0] == "click":
        menu = bus.get_object(name, menu_path)
        menu.Event(int(argv[2]), "clicked", dbus.String("", variant_level=1), dbus.UInt32(0), dbus_interface=MENU)
        return
    out = {key: plain(value) for key, value in properties.items() if key != "IconPixmap"}
    # The pictures: width, height, byte count and the first pixel's bytes.
    out["IconPixmap"] = [[int(w), int(h), len(data), [int(b) for b in data[:4]]]
                         for w, h, data in properties["IconPixmap"]]
    if menu_path != "/":
        menu = bus.get_object(name, menu_path)
        _, root = menu.GetLayout(0, -1, dbus.Array([], signature="s"), dbus_interface=MENU)
        out["menu"] = layout(root)
    print(json.dumps(out, ensure_ascii=False))


if __name__ == "__main__":
    main(sys.argv[1:])
