"""Host outcomes of a discovery or update run, from one host's record and
discovery document (fleet_store.py keeps them).

Documents, log lines and error texts come from the hosts: they are outside
input, and every text taken from them passes through fleet_text.shown().
Documents are read with the standard library's XML parser (expat), which
resolves no external entities and bounds entity expansion.
"""

import os
import re
import xml.etree.ElementTree as ElementTree

from fleet_status import (DISCOVERY_DONE, STATUS_FAILED, STATUS_FLASHED, STATUS_NOTHING_FLASHED,
                          run_status)
from fleet_text import log_line, shown

# Firmware item actions, the most pressing first.
ACTIONS = ("upgrade", "downgrade", "rewrite", "unknown")

# Host outcomes in the order the report shows them, and whether each counts
# as a failure.
OUTCOMES = {
    "upgrade due": False,
    "newer version active": False,
    "up to date": False,
    "no supported devices": False,
    "flashed": False,
    "nothing was done": False,
    "not needed": False,
    "failed": True,
    "vendor tool result": True,
    "outcome unknown": True,
    "flash in progress": True,
    "package not trusted": True,
    "discovery failed": True,
    "error": True,
    "unreachable": True,
    "not attempted": False,
}

NEWER_ACTIVE = "a newer version is active"


def flash_meaning(status):
    """What the component's exit status of a flashing run (/s) says."""
    if status == STATUS_FLASHED:
        return "flashed"
    if status == STATUS_NOTHING_FLASHED:
        return "nothing was done"
    if status == STATUS_FAILED:
        return "failed"
    return "vendor tool result %d" % status


def discovery_meaning(status):
    """What the component's exit status of a self-discovery run says."""
    if status in DISCOVERY_DONE:
        return "self-discovery done"
    if status == STATUS_FAILED:
        return "self-discovery failed"
    return "self-discovery: unexpected status %d" % status


# Characters XML forbids; they are shown as \x escapes like undecodable
# bytes.
_XML_CONTROLS = re.compile("[\x00-\x08\x0b\x0c\x0e-\x1f]")
DEVICE_FIELDS = ("device_id", "product_id")
ITEM_FIELDS = ("type", "version", "active_version", "action")


def _hex(match):
    return "\\x%02x" % ord(match.group())


def _fields(element, names):
    """The value attributes of an element's first child of each name."""
    found = {}
    for child in element:
        if child.tag in names and child.tag not in found:
            found[child.tag] = shown(child.get("value", ""))
    return {name: found.get(name, "") for name in names}


def _read(data):
    root = ElementTree.fromstring(data)
    devices = root.find("devices")
    if root.tag != "vantor_rom_discovery" or devices is None:
        return None
    result = []
    for device in devices.iterfind("device"):
        entry = _fields(device, DEVICE_FIELDS)
        entry["items"] = [_fields(item, ITEM_FIELDS) for item in device.iterfind("fw_item")]
        result.append(entry)
    return result


def parse_document(data):
    """Devices of a discovery document's bytes, or None when they cannot be
    read. Each device: device_id, product_id and items, each item with type,
    version, active_version and action.

    Bytes that are not UTF-8 and control characters are shown as \\x
    escapes rather than making the whole document unreadable."""
    if not data:
        return None
    try:
        return _read(data)
    except ElementTree.ParseError:
        pass
    try:
        return _read(_XML_CONTROLS.sub(_hex, data.decode("utf-8", "backslashreplace")).encode("utf-8"))
    except (ElementTree.ParseError, ValueError):
        return None


def read_file(path):
    """A file's bytes, or None. Plain descriptors: thousands of small
    files are read per report."""
    try:
        descriptor = os.open(path, os.O_RDONLY)
    except OSError:
        return None
    try:
        chunks = []
        while True:
            chunk = os.read(descriptor, 1 << 20)
            if not chunk:
                return b"".join(chunks)
            chunks.append(chunk)
    except OSError:
        return None
    finally:
        os.close(descriptor)


def read_document(path):
    return parse_document(read_file(path))


def document_actions(devices):
    if devices is None:
        return {"readable": False, "upgrade_due": False}
    due = any(item["action"] == "upgrade" for device in devices for item in device["items"])
    return {"readable": True, "upgrade_due": due}


def _log(run):
    if not isinstance(run, dict) or not isinstance(run.get("log"), list):
        return []
    return [log_line(line) for line in run["log"]]


NO_FLASH_RECORDED = "none recorded"


def _history_runs(record):
    """The runs of the host's update history (fchba-history --json), newest
    first, or None when the run read no history."""
    history = record.get("history")
    if not isinstance(history, dict) or not isinstance(history.get("runs"), list):
        return None
    return [run for run in history["runs"] if isinstance(run, dict)]


def _flash_result(run):
    """A flash of the history as fchba-history shows it: its result, and the
    tool's exit code when known."""
    result = shown(run.get("result", "?"))
    tool_exit = run_status({"status": run.get("tool_exit")})
    return result if tool_exit is None else "%s (tool exit %d)" % (result, tool_exit)


def _note_history(outcome, record):
    """The host's latest flash (time, result) and the interrupted flashes the
    components still warn of, as the host's history says after the run."""
    runs = _history_runs(record)
    if runs is None:
        return
    outcome["last_flash"] = ("%s %s" % (shown(runs[0].get("started", "?")), _flash_result(runs[0]))
                             if runs else NO_FLASH_RECORDED)
    outcome["interrupted"] = ["started %s, package %s" % (shown(run.get("started", "?")),
                                                         shown(run.get("package", "?")))
                              for run in runs if run.get("unresolved") is True]


def _items_after(devices, flash_status, forced):
    """Each item's outcome after the run: the component flashes the items
    due for an upgrade, and every item when forced."""
    for device in devices:
        for item in device["items"]:
            chosen = forced or item["action"] == "upgrade"
            if flash_status is None or flash_status == STATUS_NOTHING_FLASHED or not chosen:
                item["after"] = "not flashed"
            elif flash_status == STATUS_FLASHED:
                item["after"] = "flashed"
            else:
                item["after"] = "flash failed"


def _actions(devices):
    return {item["action"] for device in devices for item in device["items"]}


def _opened(name, record, devices):
    """What every outcome holds before its run is looked at."""
    outcome = {
        "host": shown(name), "outcome": "not attempted", "status": None, "meaning": "",
        "log": [], "devices": devices or [], "started": "", "batch": [],
        "error": "", "package": "", "last_flash": "", "interrupted": [],
    }
    if isinstance(record, dict):
        outcome["started"] = shown(record.get("started", ""))
        outcome["package"] = shown(record.get("package", ""))
        _note_history(outcome, record)
        batch = record.get("batch")
        outcome["batch"] = [shown(host) for host in batch] if isinstance(batch, list) else []
    return outcome


def _settled_before_discovery(outcome, record):
    """Decides the outcome of a host that was not attempted, not reached or
    held by another flash; False when its discovery's turn comes."""
    if not isinstance(record, dict):
        return True
    if not record.get("reached"):
        outcome["outcome"] = "unreachable"
        outcome["meaning"] = shown(record.get("error", ""))
        return True
    if record.get("in_progress"):
        outcome["outcome"] = "flash in progress"
        outcome["meaning"] = "another flash holds the host's flash lock; nothing was copied, removed or run"
        return True
    return False


def _note_discovery(outcome, record):
    """The self-discovery's status, log and meaning; returns its status."""
    discovery = record.get("discovery")
    status = run_status(discovery)
    outcome["status"] = status
    outcome["log"] = _log(discovery)
    if status is not None:
        outcome["meaning"] = discovery_meaning(status)
    return status


def _settled_by_discovery(outcome, record, status, devices):
    """Decides the outcome of a host where the playbook's steps failed, the
    host refused its copy of the package or the discovery gave no readable
    document; False when the document stands."""
    if record.get("error"):
        outcome["outcome"] = "error"
        outcome["error"] = shown(record["error"])
        outcome["meaning"] = outcome["error"]
        flash = record.get("flash")
        if isinstance(flash, dict):
            outcome["status"] = run_status(flash)
            outcome["log"] = _log(flash)
        return True
    check = record.get("package_check")
    if isinstance(check, dict) and check.get("checked") and run_status(check) != 0:
        # Nothing of the package ran: the host's check refused its copy.
        outcome["outcome"] = "package not trusted"
        outcome["meaning"] = shown(check.get("message", ""))
        return True
    if status not in DISCOVERY_DONE or devices is None:
        outcome["outcome"] = "discovery failed"
        if status in DISCOVERY_DONE:
            outcome["meaning"] = "self-discovery done, but no readable document"
        return True
    return False


def discover_outcome(name, record, devices):
    """One host's outcome of a discovery run from its record (None: not
    attempted) and the devices of its document (None: none or unreadable)."""
    outcome = _opened(name, record, devices)
    if _settled_before_discovery(outcome, record):
        return outcome
    status = _note_discovery(outcome, record)
    if _settled_by_discovery(outcome, record, status, devices):
        return outcome
    actions = _actions(devices)
    if not devices:
        outcome["outcome"] = "no supported devices"
    elif "upgrade" in actions:
        outcome["outcome"] = "upgrade due"
    elif "downgrade" in actions:
        outcome["outcome"] = "newer version active"
    else:
        outcome["outcome"] = "up to date"
    return outcome


def update_outcome(name, record, devices):
    """One host's outcome of an update run, as discover_outcome's, with its
    flash: what the flash did to each item, or why its end is unknown."""
    outcome = _opened(name, record, devices)
    if _settled_before_discovery(outcome, record):
        return outcome
    status = _note_discovery(outcome, record)
    flash = record.get("flash")
    if isinstance(flash, dict) and flash.get("unknown"):
        outcome["outcome"] = "outcome unknown"
        outcome["status"] = None
        outcome["meaning"] = shown("flash started %s; %s" % (
            flash.get("started", "?"), flash.get("reason") or "the host was not reached again to learn its end"))
        outcome["log"] = _log(flash)
        return outcome
    if _settled_by_discovery(outcome, record, status, devices):
        return outcome
    flash_status = run_status(flash)
    _items_after(devices, flash_status, bool(record.get("forced")))
    if flash_status is None:
        outcome["outcome"] = "not needed"
        outcome["meaning"] = "self-discovery done; no upgrade due, not flashed"
        if "downgrade" in _actions(devices):
            outcome["meaning"] += "; " + NEWER_ACTIVE
        return outcome
    outcome["status"] = flash_status
    outcome["meaning"] = flash_meaning(flash_status)
    outcome["log"] = _log(flash)
    if flash_status in (STATUS_FLASHED, STATUS_NOTHING_FLASHED, STATUS_FAILED):
        outcome["outcome"] = outcome["meaning"]
    else:
        outcome["outcome"] = "vendor tool result"
    return outcome


def host_outcome(kind, name, record, devices):
    """One host's outcome of a run of that kind ("discover" or "update")."""
    if kind == "update":
        return update_outcome(name, record, devices)
    return discover_outcome(name, record, devices)


def is_failure(outcome):
    return OUTCOMES.get(outcome["outcome"], True)


def number_batches(outcomes):
    """Numbers the batches of a rollout in the order they started."""
    first_start = {}
    for outcome in outcomes:
        if outcome["batch"]:
            key = tuple(outcome["batch"])
            start = outcome["started"]
            if key not in first_start or start < first_start[key]:
                first_start[key] = start
    number = {key: index + 1 for index, key in enumerate(sorted(first_start, key=first_start.get))}
    for outcome in outcomes:
        outcome["batch_number"] = number.get(tuple(outcome["batch"]))
    return len(number)
