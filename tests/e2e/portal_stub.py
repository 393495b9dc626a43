#!/usr/bin/python3
"""A stand-in for xdg-desktop-portal with only its GlobalShortcuts interface,
on the session bus it is started on (python3-dbus).

    portal_stub.py RECORD [--leave-unbound ID]... [--no-bind-answer]

Every BindShortcuts call is appended to RECORD as one JSON line
({"shortcuts": [[id, {description, preferred_trigger}], ...]}); the answer
binds them all but the ids given with --leave-unbound, or never comes with
--no-bind-answer (a desktop whose user never decides). The test presses a
shortcut with org.zelkor.TestPortal.Press(id) on the same object, which
emits Activated and then Deactivated, as a desktop does for a key press.
"""
import argparse
import json

import dbus
import dbus.service
from dbus.mainloop.glib import DBusGMainLoop
from gi.repository import GLib

PATH = "/org/freedesktop/portal/desktop"
SHORTCUTS = "org.freedesktop.portal.GlobalShortcuts"


class Request(dbus.service.Object):
    @dbus.service.signal("org.freedesktop.portal.Request", signature="ua{sv}")
    def Response(self, response, results):
        pass


class Session(dbus.service.Object):
    @dbus.service.method("org.freedesktop.portal.Session", in_signature="", out_signature="")
    def Close(self):
        self.remove_from_connection()


class Portal(dbus.service.Object):
    def __init__(self, bus, record, unbound, bind_answer=True):
        super().__init__(bus, PATH)
        self.bus, self.record, self.unbound, self.bind_answer = bus, record, set(unbound), bind_answer
        self.session = None
        self.objects = []

    def answer(self, sender, token, results, send=True):
        path = f"{PATH}/request/{sender[1:].replace('.', '_')}/{token}"
        request = Request(self.bus, path)
        self.objects.append(request)
        if not send:
            return dbus.ObjectPath(path)
        # After the method's reply, as a real portal answers.
        GLib.timeout_add(50, lambda: (request.Response(dbus.UInt32(0), results), False)[1])
        return dbus.ObjectPath(path)

    @dbus.service.method("org.freedesktop.DBus.Properties", in_signature="ss", out_signature="v")
    def Get(self, interface, name):
        if interface == SHORTCUTS and name == "version":
            return dbus.UInt32(1)
        raise dbus.exceptions.DBusException("no such property", name="org.freedesktop.DBus.Error.UnknownProperty")

    @dbus.service.method(SHORTCUTS, in_signature="a{sv}", out_signature="o", sender_keyword="sender")
    def CreateSession(self, options, sender=None):
        sender_part = sender[1:].replace(".", "_")
        self.session = f"{PATH}/session/{sender_part}/{options['session_handle_token']}"
        self.objects.append(Session(self.bus, self.session))
        return self.answer(sender, options["handle_token"], {"session_handle": dbus.String(self.session)})

    @dbus.service.method(SHORTCUTS, in_signature="oa(sa{sv})sa{sv}", out_signature="o", sender_keyword="sender")
    def BindShortcuts(self, session, shortcuts, parent_window, options, sender=None):
        listed = [[str(id_), {str(k): str(v) for k, v in props.items()}] for id_, props in shortcuts]
        with open(self.record, "a") as f:
            f.write(json.dumps({"session": str(session), "shortcuts": listed}) + "\n")
        bound = dbus.Array([dbus.Struct((id_, {"description": props.get("description", ""),
                                               "trigger_description": props.get("preferred_trigger", "")}),
                                        signature="sa{sv}")
                            for id_, props in listed if id_ not in self.unbound], signature="(sa{sv})")
        return self.answer(sender, options["handle_token"], {"shortcuts": bound}, send=self.bind_answer)

    @dbus.service.signal(SHORTCUTS, signature="osta{sv}")
    def Activated(self, session, shortcut_id, timestamp, options):
        pass

    @dbus.service.signal(SHORTCUTS, signature="osta{sv}")
    def Deactivated(self, session, shortcut_id, timestamp, options):
        pass

    @dbus.service.method("org.zelkor.TestPortal", in_signature="s", out_signature="")
    def Press(self, shortcut_id):
        self.Activated(dbus.ObjectPath(self.session), shortcut_id, dbus.UInt64(1), {})
        self.Deactivated(dbus.ObjectPath(self.session), shortcut_id, dbus.UInt64(2), {})


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("record")
    parser.add_argument("--leave-unbound", action="append", default=[])
    parser.add_argument("--no-bind-answer", action="store_true")
    args = parser.parse_args()
    DBusGMainLoop(set_as_default=True)
    bus = dbus.SessionBus()
    portal = Portal(bus, args.record, args.leave_unbound, bind_answer=not args.no_bind_answer)
    name = dbus.service.BusName("org.freedesktop.portal.Desktop", bus)
    GLib.MainLoop().run()
    del portal, name


if __name__ == "__main__":
    main()
