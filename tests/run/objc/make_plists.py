"""Writes the property lists the plist tests read, with python3's plistlib,
so the files come from a writer independent of libplist."""

import datetime
import plistlib
import sys

out = sys.argv[1]

# plistlib takes a naive date as UTC.
# Keys deliberately out of sorted order at every level; plistlib keeps the
# insertion order when sort_keys is off.
common = {
    "zeta": "last first",
    "Alpha": {"m": 1, "b": [True, False, "two", 3.25], "a": {"inner": -7}},
    "count": 9007199254740993,
    "negative": -42,
    "ratio": -0.5,
    "blob": bytes([0, 1, 2, 255]),
    "when": datetime.datetime(2010, 4, 3, 12, 30, 15),
    "text": "caf\u00e9 \u2603",
}

with open(f"{out}/sample.xml.plist", "wb") as f:
    plistlib.dump(common, f, fmt=plistlib.FMT_XML, sort_keys=False)

binary = dict(common)
binary["$objects"] = ["$null", plistlib.UID(1), plistlib.UID(300)]
with open(f"{out}/sample.bin.plist", "wb") as f:
    plistlib.dump(binary, f, fmt=plistlib.FMT_BINARY, sort_keys=False)

for name, orientation in (("landscape", "UIInterfaceOrientationLandscapeRight"), ("portrait", None), ("number", 3)):
    info = {"CFBundleExecutable": "Game"}
    if orientation is not None:
        info["UIInterfaceOrientation"] = orientation
    with open(f"{out}/info_{name}.plist", "wb") as f:
        plistlib.dump(info, f, fmt=plistlib.FMT_BINARY if name == "landscape" else plistlib.FMT_XML)

# Lists the binary reader must refuse or survive: a key holding a NUL, a list
# that shares one inner list 2^40 times over, and nesting past the limit.
with open(f"{out}/nul_key.bin.plist", "wb") as f:
    plistlib.dump({"a\0b": "c\0d"}, f, fmt=plistlib.FMT_BINARY)
shared = []
for _ in range(40):
    shared = [shared, shared]
with open(f"{out}/shared.bin.plist", "wb") as f:
    plistlib.dump(shared, f, fmt=plistlib.FMT_BINARY)
deep = "leaf"
for _ in range(600):
    deep = [deep]
with open(f"{out}/deep.bin.plist", "wb") as f:
    plistlib.dump(deep, f, fmt=plistlib.FMT_BINARY)
# plistlib's XML writer recurses too deeply for this, so it is written here.
with open(f"{out}/deep.xml.plist", "w") as f:
    f.write('<?xml version="1.0" encoding="UTF-8"?><plist version="1.0">')
    f.write("<array>" * 600 + "<string>leaf</string>" + "</array>" * 600 + "</plist>")

# The game's Info.plist of the bundle tests, the same entries in both forms.
game_info = {
    "CFBundleIdentifier": "com.example.hollow",
    "Count": 3,
    "Flag": True,
    "Off": False,
    "Ratio": -0.25,
    "Released": datetime.datetime(2010, 4, 3, 12, 30, 15),
    "Blob": bytes([0, 1, 255]),
    "Nested": {"Levels": ["one", 2]},
}
for suffix, fmt in (("xml", plistlib.FMT_XML), ("bin", plistlib.FMT_BINARY)):
    with open(f"{out}/game_info.{suffix}.plist", "wb") as f:
        plistlib.dump(game_info, f, fmt=fmt, sort_keys=False)
