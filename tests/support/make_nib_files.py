"""Writes the main window as a keyed archive (a binary property list with
UIDs) and Info.plist files, with python3's plistlib, so these files come
from a writer independent of the runtime's property-list reader.

  make_nib_files.py --keyed OUT [--delegate NAME]
  make_nib_files.py --info-plist OUT [--xml] [--set KEY=VALUE]... [--integer KEY=N]...
                    [--boolean KEY=true|false]...

The keyed archive holds the same graph as zuk-fixture-nib's NIBArchive."""

import argparse
import plistlib


class KeyedArchive:
    def __init__(self):
        self.objects = ["$null"]
        self.classes = {}

    def add(self, value):
        self.objects.append(value)
        return plistlib.UID(len(self.objects) - 1)

    def fill(self, uid, value):
        self.objects[uid.data] = value

    def class_uid(self, name):
        if name not in self.classes:
            self.classes[name] = self.add({"$classname": name, "$classes": [name, "NSObject"]})
        return self.classes[name]

    def object(self, class_name, entries):
        record = dict(entries)
        record["$class"] = self.class_uid(class_name)
        return self.add(record)

    def array(self, members):
        return {"NS.objects": list(members), "$class": self.class_uid("NSArray")}


def main_window(delegate_class):
    archive = KeyedArchive()
    # The arrays come first, as an archiver meets them, and are filled last.
    objects = archive.add("")
    connections = archive.add("")
    text = archive.add
    owner = archive.object("UIProxyObject", {"UIProxiedObjectIdentifier": text("IBFilesOwner")})
    responder = archive.object("UIProxyObject", {"UIProxiedObjectIdentifier": text("IBFirstResponder")})
    delegate = archive.object("UICustomObject", {"UIClassName": text(delegate_class)})
    window = archive.object("UIWindow", {"UIBounds": text("{{0, 0}, {320, 480}}"), "UICenter": text("{160, 240}")})

    def connection(class_name, label, source, destination):
        return archive.object(class_name, {"UILabel": text(label), "UISource": source, "UIDestination": destination})

    wired = [
        connection("UIRuntimeOutletConnection", "delegate", owner, delegate),
        connection("UIRuntimeOutletConnection", "window", delegate, window),
        connection("UIRuntimeOutletConnection", "missingOutlet", delegate, window),
        connection("UIRuntimeEventConnection", "buttonPressed:", window, delegate),
    ]
    archive.fill(objects, archive.array([owner, responder, delegate, window]))
    archive.fill(connections, archive.array(wired))
    return {
        "$version": 100000,
        "$archiver": "NSKeyedArchiver",
        "$top": {"UINibObjectsKey": objects, "UINibConnectionsKey": connections},
        "$objects": archive.objects,
    }


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--keyed", metavar="OUT", help="write the main window as a keyed archive")
    parser.add_argument("--delegate", default="GameDelegate", help="the delegate's class name")
    parser.add_argument("--info-plist", metavar="OUT", help="write an Info.plist")
    parser.add_argument("--xml", action="store_true", help="the Info.plist as XML (default binary)")
    parser.add_argument("--set", action="append", default=[], metavar="KEY=VALUE", help="a text entry of the Info.plist")
    parser.add_argument("--integer", action="append", default=[], metavar="KEY=N", help="an integer entry of the Info.plist")
    parser.add_argument("--boolean", action="append", default=[], metavar="KEY=true|false",
                        help="a boolean entry of the Info.plist")
    args = parser.parse_args()
    if not args.keyed and not args.info_plist:
        parser.error("nothing to write: give --keyed or --info-plist")

    if args.keyed:
        with open(args.keyed, "wb") as f:
            plistlib.dump(main_window(args.delegate), f, fmt=plistlib.FMT_BINARY, sort_keys=False)
    if args.info_plist:
        info = {}
        typed = [("--set", item, str) for item in args.set]
        typed += [("--integer", item, int) for item in args.integer]
        typed += [("--boolean", item, {"true": True, "false": False}.__getitem__) for item in args.boolean]
        for option, item, convert in typed:
            key, sep, value = item.partition("=")
            if not sep or not key:
                parser.error(f"{option} wants KEY=VALUE, got {item!r}")
            try:
                info[key] = convert(value)
            except (KeyError, ValueError):
                parser.error(f"{option} cannot take the value of {item!r}")
        with open(args.info_plist, "wb") as f:
            plistlib.dump(info, f, fmt=plistlib.FMT_XML if args.xml else plistlib.FMT_BINARY, sort_keys=False)


if __name__ == "__main__":
    main()
