#!/usr/bin/env python3
"""Turns a capture file of fchba-capture into the lines of a host
description (sim/host/README.md), so that the simulated host answers as the
captured host did. The file is checked whole first: a file that is not a
capture, is cut short, has a field missing or of the wrong kind, or has a
newer schema version than this replay reads is refused with one line on
standard error and status 1, and nothing is printed.

    capture_description.py CAPTURE_FILE

The format is docs/capture-format.md.
"""
import json
import re
import sys

SCHEMA_VERSION = 1

# The places simhost can put a library.
LIBRARY_DIRS = ("/usr/lib/", "/usr/lib64/", "/lib/", "/lib64/")

# The extension's entry points in the order the component looks them up:
# the first missing one is the one a run finds missing.
EXTENSION_ENTRIES = ("LoadLibrary", "GetNumberOfAdapters", "GetAdapterName", "OpenAdapter",
                     "GetAdapterAttributes2", "CloseAdapter", "FreeLibrary")


class Refused(Exception):
    pass


def need(record, key, kind, where):
    if not isinstance(record, dict) or key not in record:
        raise Refused('missing field "%s%s"' % (where, key))
    value = record[key]
    kinds = kind if isinstance(kind, tuple) else (kind,)
    # JSON true and false are not numbers here.
    if isinstance(value, bool) and bool not in kinds:
        raise Refused('field "%s%s" is not of the expected kind' % (where, key))
    if not isinstance(value, kinds):
        raise Refused('field "%s%s" is not of the expected kind' % (where, key))
    return value


def hex_bytes(record, key, where, nullable=False):
    value = need(record, key, (str, type(None)) if nullable else str, where)
    if value is None:
        return None
    if not re.fullmatch(r"(?:[0-9a-f]{2})*", value):
        raise Refused('field "%s%s" is not hexadecimal bytes' % (where, key))
    return bytes.fromhex(value)


def check_call(call, where):
    need(call, "function", str, where)
    arguments = need(call, "arguments", list, where)
    if not all(isinstance(a, int) and not isinstance(a, bool) and a >= 0 for a in arguments):
        raise Refused('field "%sarguments" is not a list of numbers' % where)
    hex_bytes(call, "name_hex", where, nullable=True)
    need(call, "status", int, where)
    hex_bytes(call, "out_hex", where)


def check_file(record, where):
    hex_bytes(record, "path_hex", where)
    need(record, "present", bool, where)
    hex_bytes(record, "content_hex", where)


def check(capture):
    if not isinstance(capture, dict) or capture.get("format") != "fchba-capture":
        raise Refused("not a capture file of fchba-capture")
    version = need(capture, "schema_version", int, "")
    if version > SCHEMA_VERSION:
        raise Refused("schema version %d is newer than this replay reads (%d)" % (version, SCHEMA_VERSION))
    if version < 1:
        raise Refused("schema version %d is not a version of the capture file" % version)
    need(capture, "capture_version", str, "")
    need(capture, "captured_at", str, "")
    hex_bytes(capture, "host_name_hex", "")
    need(capture, "anonymised", bool, "")
    need(capture, "complete", bool, "")
    hex_bytes(capture, "kernel_release_hex", "", nullable=True)
    check_file(need(capture, "hba_conf", dict, ""), "hba_conf.")
    for i, library in enumerate(need(capture, "libraries", list, "")):
        where = "libraries[%d]." % i
        need(library, "slot", int, where)
        hex_bytes(library, "name_hex", where)
        hex_bytes(library, "path_hex", where)
        outcome = need(library, "outcome", str, where)
        if outcome not in ("not_opened", "no_register_symbol", "registered", "crashed", "hung"):
            raise Refused('field "%soutcome" names no outcome: %s' % (where, outcome))
        need(library, "register_status", int, where)
        need(library, "signal", int, where)
        need(library, "missing_handlers", list, where)
        for j, call in enumerate(need(library, "calls", list, where)):
            check_call(call, "%scalls[%d]." % (where, j))
    for i, extension in enumerate(need(capture, "extensions", list, "")):
        where = "extensions[%d]." % i
        hex_bytes(extension, "path_hex", where)
        need(extension, "opened", bool, where)
        need(extension, "missing_symbols", list, where)
        for j, call in enumerate(need(extension, "calls", list, where)):
            check_call(call, "%scalls[%d]." % (where, j))
    for i, command in enumerate(need(capture, "commands", list, "")):
        hex_bytes(command, "command_hex", "commands[%d]." % i)
        hex_bytes(command, "output_hex", "commands[%d]." % i)
    for i, entry in enumerate(need(capture, "sysfs", list, "")):
        check_file(entry, "sysfs[%d]." % i)
    package = need(capture, "package", (dict, type(None)), "")
    if package is not None:
        hex_bytes(package, "directory_hex", "package.")
        need(package, "kit_listed", bool, "package.")
        hex_bytes(package, "kit_listing_hex", "package.")
        need(package, "kit_problem", str, "package.")


def text_path(raw, where):
    try:
        path = raw.decode("utf-8")
    except UnicodeDecodeError:
        raise Refused("%s: a path that is not UTF-8 cannot be replayed" % where)
    if any(c.isspace() or ord(c) < 0x20 for c in path):
        raise Refused("%s: a path with blanks cannot be replayed: %r" % (where, path))
    return path


def library_place(path):
    """Where the replayed copy goes: the captured path, or for a bare name
    one the loader searches."""
    if "/" not in path:
        return "/usr/lib/" + path
    if not path.startswith(LIBRARY_DIRS):
        raise Refused("library %s lies outside /usr/lib and /usr/lib64 and cannot be replayed" % path)
    return path


def answer(call):
    arguments = ",".join(str(a) for a in call["arguments"]) or "-"
    name = call["name_hex"] if call["name_hex"] is not None else "-"
    out = call["out_hex"] or "-"
    if name == "":
        name = "-"
    return "answer=%s %s %s %d %s" % (call["function"], arguments, name, call["status"], out)


class Library:
    def __init__(self):
        self.variant = None
        self.lines = ["replay=yes"]
        self.seen = set()

    def add_calls(self, calls):
        for call in calls:
            key = (call["function"], tuple(call["arguments"]), call["name_hex"])
            if key in self.seen:
                continue
            self.seen.add(key)
            self.lines.append(answer(call))


def description(capture):
    lines = ["# replayed capture of %s, %s" % (capture["capture_version"], capture["captured_at"])]
    hba_conf = capture["hba_conf"]
    if not hba_conf["present"]:
        lines.append("no-hbaconf")
    elif hba_conf["content_hex"]:
        lines.append("hbaconf-bytes " + hba_conf["content_hex"])

    places = {}

    def place(path):
        return places.setdefault(path, Library())

    for library in capture["libraries"]:
        outcome = library["outcome"]
        # A library that was not loaded, crashed or hung is not placed: the
        # run then finds the others as the captured host gave them.
        if outcome in ("not_opened", "crashed", "hung"):
            continue
        path = library_place(text_path(bytes.fromhex(library["path_hex"]), "library"))
        copy = place(path)
        if outcome == "no_register_symbol":
            copy.variant = "libsimhba_no_register.so"
            continue
        missing = [m for m in library["missing_handlers"] if isinstance(m, str)]
        if missing:
            copy.lines.append("omit=" + ",".join(missing))
        copy.lines.append("answer=RegisterLibrary - - %d -" % library["register_status"])
        copy.add_calls(library["calls"])

    for extension in capture["extensions"]:
        if not extension["opened"]:
            continue
        path = library_place(text_path(bytes.fromhex(extension["path_hex"]), "extension"))
        copy = place(path)
        for entry in EXTENSION_ENTRIES:
            if "TESKFC_" + entry in extension["missing_symbols"]:
                copy.variant = copy.variant or "libsimhba_no_teskfc_%s.so" % entry
                break
        copy.add_calls(extension["calls"])

    for path, copy in places.items():
        lines.append("extension %s%s" % (path, " " + copy.variant if copy.variant else ""))
        lines.extend(copy.lines)

    for entry in capture["sysfs"]:
        if not entry["present"]:
            continue
        path = text_path(bytes.fromhex(entry["path_hex"]), "sysfs entry")
        if not path.startswith("/sys/"):
            raise Refused("sysfs entry %s lies outside /sys" % path)
        lines.append("sysfs-bytes %s %s" % (entry["content_hex"] or "-", path[len("/sys/"):]))

    package = capture["package"]
    if package is not None and package["kit_listed"]:
        lines.append("file-bytes %s elxflash-listing.txt" % (package["kit_listing_hex"] or "-"))
    if capture["kernel_release_hex"]:
        lines.append("kernel-release " + capture["kernel_release_hex"])
    return "\n".join(lines) + "\n"


def main():
    if len(sys.argv) != 2:
        sys.stderr.write("usage: capture_description.py CAPTURE_FILE\n")
        return 2
    name = sys.argv[1]
    try:
        with open(name, "rb") as file:
            raw = file.read()
    except OSError as error:
        sys.stderr.write("%s: cannot read: %s\n" % (name, error.strerror))
        return 1
    try:
        try:
            capture = json.loads(raw.decode("utf-8"))
        except (UnicodeDecodeError, ValueError) as error:
            raise Refused("not a capture file (corrupt or cut short): %s" % error)
        check(capture)
        text = description(capture)
    except Refused as refused:
        sys.stderr.write("%s: %s\n" % (name, refused))
        return 1
    sys.stdout.write(text)
    return 0


if __name__ == "__main__":
    sys.exit(main())
