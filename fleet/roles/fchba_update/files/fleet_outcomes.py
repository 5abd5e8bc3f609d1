"""Host outcomes of a discovery or update run, from what the playbooks leave
in the report directory.

The directory holds run.json (the run: kind, hosts in inventory order,
start, settings) and hosts/<host>.json, one record per host that the run
reached or tried to reach, with hosts/<host>.discovery.xml beside it when
the host wrote one. A host of run.json without a record was not attempted.

Documents, log lines and error texts come from the hosts: they are outside
input. Documents are read with the standard library's XML parser, which
resolves no external entities.
"""

import json
import os
import xml.etree.ElementTree as ElementTree

# Firmware item actions, the most pressing first.
ACTIONS = ("upgrade", "downgrade", "rewrite", "unknown")

# Host outcomes in the order the report shows them, and whether each counts
# as a failure.
OUTCOMES = {
    "upgrade due": False,
    "up to date": False,
    "no supported devices": False,
    "flashed": False,
    "nothing was done": False,
    "not needed": False,
    "failed": True,
    "vendor tool result": True,
    "package not trusted": True,
    "discovery failed": True,
    "error": True,
    "unreachable": True,
    "not attempted": False,
}


def flash_meaning(status):
    """What the component's exit status of a flashing run (/s) says."""
    if status == 1:
        return "flashed"
    if status == 3:
        return "nothing was done"
    if status == 7:
        return "failed"
    return "vendor tool result %d" % status


def discovery_meaning(status):
    """What the component's exit status of a self-discovery run says."""
    if status == 3:
        return "self-discovery done"
    if status == 7:
        return "self-discovery failed"
    return "self-discovery: unexpected status %d" % status


def _value(element, name):
    child = element.find(name)
    if child is None:
        return ""
    return child.get("value", "")


def read_document(path):
    """Devices of a discovery document, or None when it cannot be read.

    Each device: device_id, product_id and items, each item with type,
    version, active_version and action.
    """
    try:
        root = ElementTree.parse(path).getroot()
    except (OSError, ElementTree.ParseError):
        return None
    if root.tag != "vantor_rom_discovery" or root.find("devices") is None:
        return None
    devices = []
    for device in root.find("devices").findall("device"):
        items = []
        for item in device.findall("fw_item"):
            items.append({
                "type": _value(item, "type"),
                "version": _value(item, "version"),
                "active_version": _value(item, "active_version"),
                "action": _value(item, "action"),
            })
        devices.append({
            "device_id": _value(device, "device_id"),
            "product_id": _value(device, "product_id"),
            "items": items,
        })
    return devices


def document_actions(path):
    devices = read_document(path)
    if devices is None:
        return {"readable": False, "upgrade_due": False}
    due = any(item["action"] == "upgrade" for device in devices for item in device["items"])
    return {"readable": True, "upgrade_due": due}


def _status(run):
    """The exit status of a recorded run, or None."""
    if not isinstance(run, dict):
        return None
    try:
        return int(run.get("status"))
    except (TypeError, ValueError):
        return None


def _log(run):
    if not isinstance(run, dict) or not isinstance(run.get("log"), list):
        return []
    return [str(line) for line in run["log"]]


def host_outcome(kind, name, record, devices):
    """One host's outcome from its record (None: not attempted) and the
    devices of its document (None: none or unreadable)."""
    outcome = {
        "host": name, "outcome": "not attempted", "status": None, "meaning": "",
        "log": [], "devices": devices or [], "started": "", "batch": [],
        "error": "", "package": "",
    }
    if record is None:
        return outcome
    outcome["started"] = str(record.get("started", ""))
    outcome["package"] = str(record.get("package", ""))
    batch = record.get("batch")
    outcome["batch"] = [str(host) for host in batch] if isinstance(batch, list) else []
    if not record.get("reached"):
        outcome["outcome"] = "unreachable"
        return outcome
    discovery = record.get("discovery")
    status = _status(discovery)
    outcome["status"] = status
    outcome["log"] = _log(discovery)
    if status is not None:
        outcome["meaning"] = discovery_meaning(status)
    if record.get("error"):
        outcome["outcome"] = "error"
        outcome["error"] = str(record["error"])
        outcome["meaning"] = outcome["error"]
        flash = record.get("flash")
        if isinstance(flash, dict):
            outcome["status"] = _status(flash)
            outcome["log"] = _log(flash)
        return outcome
    check = record.get("package_check")
    if isinstance(check, dict) and check.get("checked") and _status(check) != 0:
        # Nothing of the package ran: the host's check refused its copy.
        outcome["outcome"] = "package not trusted"
        outcome["meaning"] = str(check.get("message", ""))
        return outcome
    if status != 3 or devices is None:
        outcome["outcome"] = "discovery failed"
        if status == 3:
            outcome["meaning"] = "self-discovery done, but no readable document"
        return outcome
    if kind == "update":
        flash = record.get("flash")
        flash_status = _status(flash)
        if flash_status is None:
            outcome["outcome"] = "not needed"
            outcome["meaning"] = "self-discovery done; no upgrade due, not flashed"
            return outcome
        outcome["status"] = flash_status
        outcome["meaning"] = flash_meaning(flash_status)
        outcome["log"] = _log(flash)
        if flash_status in (1, 3, 7):
            outcome["outcome"] = outcome["meaning"]
        else:
            outcome["outcome"] = "vendor tool result"
        return outcome
    actions = [item["action"] for device in devices for item in device["items"]]
    if not devices:
        outcome["outcome"] = "no supported devices"
    elif "upgrade" in actions:
        outcome["outcome"] = "upgrade due"
    else:
        outcome["outcome"] = "up to date"
    return outcome


def _load_json(path):
    try:
        with open(path, encoding="utf-8") as handle:
            return json.load(handle)
    except (OSError, ValueError):
        return None


def collect(report_dir):
    """The run description and every host's outcome, in inventory order."""
    run = _load_json(os.path.join(report_dir, "run.json")) or {}
    kind = run.get("kind", "discover")
    hosts = [str(host) for host in run.get("hosts", [])]
    records_dir = os.path.join(report_dir, "hosts")
    # Hosts with a record but missing from the description still appear.
    try:
        recorded = sorted(entry[:-5] for entry in os.listdir(records_dir) if entry.endswith(".json"))
    except OSError:
        recorded = []
    hosts += [host for host in recorded if host not in hosts]
    outcomes = []
    for host in hosts:
        record = _load_json(os.path.join(records_dir, host + ".json"))
        if record is not None and not isinstance(record, dict):
            record = None
        document = os.path.join(records_dir, host + ".discovery.xml")
        devices = read_document(document) if record is not None and os.path.exists(document) else None
        outcomes.append(host_outcome(kind, host, record, devices))
    number_batches(outcomes)
    return run, kind, outcomes


def number_batches(outcomes):
    """Numbers the batches of a rollout in the order they started."""
    first_start = {}
    for outcome in outcomes:
        if outcome["batch"]:
            key = tuple(outcome["batch"])
            start = outcome["started"]
            if key not in first_start or start < first_start[key]:
                first_start[key] = start
    order = sorted(first_start, key=lambda key: first_start[key])
    for outcome in outcomes:
        key = tuple(outcome["batch"])
        outcome["batch_number"] = order.index(key) + 1 if key in first_start else None


