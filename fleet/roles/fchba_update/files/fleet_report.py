#!/usr/bin/python3
"""Fleet report of a discovery or update run, made on the controller.

    fleet_report.py report REPORT_DIR   write REPORT_DIR/report.csv and report.html
    fleet_report.py actions DOCUMENT    print {"readable": ..., "upgrade_due": ...}

REPORT_DIR holds run.json (the run: kind, hosts in inventory order, start,
settings) and hosts/<host>.json, one record per host that the run reached
or tried to reach, with hosts/<host>.discovery.xml beside it when the host
wrote one. A host of run.json without a record was not attempted.

Documents, log lines and error texts come from the hosts: they are outside
input, read with the standard library's XML parser (no external entities)
and escaped wherever they reach the page.
"""

import csv
import html
import json
import os
import sys
import xml.etree.ElementTree as ElementTree

ACTIONS = ("upgrade", "downgrade", "rewrite", "unknown")

CSV_COLUMNS = (
    "host", "device_id", "product_id", "item_type", "package_version",
    "active_version", "action", "outcome", "exit_status", "meaning",
)

# Host outcomes: label, colour, and whether the host counts as failed.
OUTCOMES = {
    "upgrade due": ("#d97706", False),
    "up to date": ("#2563eb", False),
    "no supported devices": ("#64748b", False),
    "flashed": ("#16a34a", False),
    "nothing was done": ("#2563eb", False),
    "not needed": ("#0891b2", False),
    "failed": ("#dc2626", True),
    "vendor tool result": ("#9333ea", True),
    "discovery failed": ("#dc2626", True),
    "error": ("#b91c1c", True),
    "unreachable": ("#475569", True),
    "not attempted": ("#cbd5e1", False),
}

ACTION_COLOURS = {
    "upgrade": "#d97706",
    "downgrade": "#9333ea",
    "rewrite": "#2563eb",
    "unknown": "#64748b",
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


def csv_rows(outcomes):
    """One row per firmware item; a host without items has one row."""
    rows = []
    for outcome in outcomes:
        status = "" if outcome["status"] is None else str(outcome["status"])
        tail = [outcome["outcome"], status, outcome["meaning"]]
        items = [(device, item) for device in outcome["devices"] for item in device["items"]]
        if not items:
            rows.append([outcome["host"], "", "", "", "", "", ""] + tail)
        for device, item in items:
            rows.append([
                outcome["host"], device["device_id"], device["product_id"], item["type"],
                item["version"], item["active_version"], item["action"],
            ] + tail)
    return rows


def write_csv(path, outcomes):
    with open(path, "w", newline="", encoding="utf-8") as handle:
        writer = csv.writer(handle)
        writer.writerow(CSV_COLUMNS)
        writer.writerows(csv_rows(outcomes))


def device_action(device):
    """The most pressing action among a device's items."""
    actions = [item["action"] for item in device["items"]]
    for action in ACTIONS:
        if action in actions:
            return action
    return "unknown"


def counts(outcomes):
    by_outcome = {}
    for outcome in outcomes:
        by_outcome[outcome["outcome"]] = by_outcome.get(outcome["outcome"], 0) + 1
    by_action = {}
    for outcome in outcomes:
        for device in outcome["devices"]:
            action = device_action(device)
            by_action[action] = by_action.get(action, 0) + 1
    return by_outcome, by_action


def bar_chart(title, bars, x, width):
    """SVG group of horizontal bars: (label, count, colour) each."""
    e = html.escape
    row = 26
    parts = ['<text x="%d" y="18" class="ct">%s</text>' % (x, e(title))]
    largest = max([count for _, count, _ in bars] + [1])
    bar_space = width - 190
    for index, (label, count, colour) in enumerate(bars):
        y = 32 + index * row
        length = max(2, round(bar_space * count / largest)) if count else 0
        parts.append('<text x="%d" y="%d" class="cl">%s</text>' % (x, y + 15, e(label)))
        parts.append('<rect x="%d" y="%d" width="%d" height="18" rx="3" fill="%s"/>'
                     % (x + 150, y + 2, length, colour))
        parts.append('<text x="%d" y="%d" class="cn">%d</text>' % (x + 156 + length, y + 15, count))
    return "\n".join(parts), 32 + len(bars) * row


def chart_svg(by_outcome, by_action):
    host_bars = [(label, by_outcome[label], OUTCOMES.get(label, ("#64748b", False))[0])
                 for label in OUTCOMES if by_outcome.get(label)]
    action_bars = [(action, by_action[action], ACTION_COLOURS.get(action, "#64748b"))
                   for action in ACTIONS if by_action.get(action)]
    if not action_bars:
        action_bars = [("no devices", 0, "#64748b")]
    left, left_height = bar_chart("Hosts by outcome", host_bars, 10, 560)
    right, right_height = bar_chart("Devices by action", action_bars, 600, 540)
    height = max(left_height, right_height) + 10
    return ('<svg xmlns="http://www.w3.org/2000/svg" width="1140" height="%d" '
            'role="img" aria-label="Hosts by outcome and devices by action">\n%s\n%s\n</svg>'
            % (height, left, right))


STYLE = """
body { font-family: "DejaVu Sans", Arial, sans-serif; margin: 24px 28px; color: #0f172a;
       background: #f8fafc; }
h1 { font-size: 24px; margin: 0 0 4px; }
h2 { font-size: 18px; margin: 26px 0 8px; border-bottom: 2px solid #e2e8f0; padding-bottom: 4px; }
.sub { color: #475569; margin: 0 0 16px; }
.tiles { display: flex; gap: 12px; flex-wrap: wrap; margin-bottom: 14px; }
.tile { background: #fff; border: 1px solid #e2e8f0; border-left: 6px solid #94a3b8;
        border-radius: 6px; padding: 8px 14px; min-width: 120px; }
.tile b { display: block; font-size: 26px; }
.tile span { color: #475569; font-size: 13px; }
.tile.bad { border-left-color: #dc2626; } .tile.warn { border-left-color: #d97706; }
.tile.good { border-left-color: #16a34a; }
.chart { background: #fff; border: 1px solid #e2e8f0; border-radius: 6px; padding: 8px; }
.ct { font-size: 15px; font-weight: bold; fill: #0f172a; }
.cl { font-size: 13px; fill: #334155; } .cn { font-size: 13px; font-weight: bold; fill: #0f172a; }
table { border-collapse: collapse; background: #fff; width: 100%; font-size: 13px; }
th, td { border: 1px solid #e2e8f0; padding: 4px 8px; text-align: left; vertical-align: top; }
th { background: #f1f5f9; }
pre { background: #0f172a; color: #e2e8f0; padding: 8px; margin: 4px 0; font-size: 12px;
      white-space: pre-wrap; word-break: break-all; }
.badge { display: inline-block; padding: 1px 8px; border-radius: 10px; color: #fff; font-size: 12px; }
.none { color: #64748b; font-style: italic; }
.banner { background: #fef2f2; border: 1px solid #dc2626; color: #991b1b; border-radius: 6px;
          padding: 8px 14px; font-weight: bold; }
summary { cursor: pointer; color: #334155; }
"""


def _badge(label):
    colour = OUTCOMES[label][0] if label in OUTCOMES else ACTION_COLOURS.get(label, "#64748b")
    # Labels and colours are the report's own; still escaped like all text.
    return '<span class="badge" style="background:%s">%s</span>' % (colour, html.escape(label))


def _table(headers, rows):
    e = html.escape
    head = "".join("<th>%s</th>" % e(header) for header in headers)
    body = "".join("<tr>%s</tr>" % "".join("<td>%s</td>" % cell for cell in row) for row in rows)
    return "<table><thead><tr>%s</tr></thead><tbody>%s</tbody></table>" % (head, body)


def _log_block(lines):
    if not lines:
        return '<span class="none">no log lines</span>'
    return "<pre>%s</pre>" % html.escape("\n".join(lines))


def _log_details(lines):
    """Log lines folded away: the failures section shows them open."""
    if not lines:
        return '<span class="none">no log lines</span>'
    return "<details><summary>%d lines</summary>%s</details>" % (len(lines), _log_block(lines))


def _status_text(outcome):
    return "" if outcome["status"] is None else str(outcome["status"])


def _subtitle(run, kind, outcomes):
    parts = ["started %s" % run.get("started", "")]
    packages = sorted({o["package"] for o in outcomes if o["package"]})
    if packages:
        parts.append("package " + ", ".join(packages))
    rollout = run.get("rollout") if isinstance(run.get("rollout"), dict) else {}
    if kind == "update":
        limit = str(rollout.get("max_fail_percentage", "?"))
        stop = ("stop at the first failed host" if limit in ("0", "0.0")
                else "stop when more than %s%% of a batch fail" % limit)
        parts.append("canary of 1 host, then batches of %s; %s" % (rollout.get("batch_size", "?"), stop))
        if run.get("force"):
            parts.append("forced: /f on every host")
    return "; ".join(str(part) for part in parts)


def _is_failure(outcome):
    return OUTCOMES.get(outcome["outcome"], ("", True))[1] and outcome["outcome"] != "unreachable"


def _tiles(kind, outcomes, by_outcome):
    failed = sum(1 for o in outcomes if _is_failure(o))
    unreachable = by_outcome.get("unreachable", 0)
    tiles = [("Hosts", len(outcomes), ""), ("Devices", sum(len(o["devices"]) for o in outcomes), "")]
    if kind == "discover":
        tiles.append(("Hosts with upgrade due", by_outcome.get("upgrade due", 0), "warn"))
    else:
        tiles.append(("Hosts flashed", by_outcome.get("flashed", 0), "good"))
        tiles.append(("Not attempted", by_outcome.get("not attempted", 0), ""))
    tiles.append(("Failed", failed, "bad" if failed else ""))
    tiles.append(("Unreachable", unreachable, "bad" if unreachable else ""))
    return "".join('<div class="tile %s"><b>%d</b><span>%s</span></div>' % (cls, count, html.escape(label))
                   for label, count, cls in tiles)


def _stop_banner(kind, outcomes):
    """An update that left hosts untouched after a failure says so first."""
    untouched = [o for o in outcomes if o["outcome"] == "not attempted"]
    if kind != "update" or not untouched or not any(o["batch_number"] for o in outcomes):
        return ""
    last = max(o["batch_number"] or 0 for o in outcomes)
    return ('<p class="banner">The rollout stopped after batch %d: %d host(s) not attempted.</p>'
            % (last, len(untouched)))


def _due_section(outcomes):
    e = html.escape
    rows = []
    for outcome in outcomes:
        for device in outcome["devices"]:
            for item in device["items"]:
                if item["action"] == "upgrade":
                    rows.append([e(outcome["host"]), e(device["product_id"]), e(device["device_id"]),
                                 e(item["type"]), e(item["active_version"]), e(item["version"])])
    if not rows:
        return '<p class="none">No host needs an upgrade.</p>'
    return _table(["host", "product", "device id", "item", "active version", "package version"], rows)


def _rollout_section(outcomes):
    e = html.escape
    ordered = sorted((o for o in outcomes if o["batch_number"]), key=lambda o: (o["batch_number"], o["started"]))
    rows = [[str(o["batch_number"]), e(o["host"]), _badge(o["outcome"]), e(_status_text(o)),
             e(o["meaning"]), _log_details(o["log"])] for o in ordered]
    if not rows:
        return '<p class="none">No host was reached.</p>'
    return _table(["batch", "host", "outcome", "exit status", "meaning", "log lines of the run"], rows)


def _failed_section(outcomes):
    e = html.escape
    rows = [[e(o["host"]), _badge(o["outcome"]), e(_status_text(o)), e(o["error"] or o["meaning"]),
             _log_block(o["log"])] for o in outcomes if _is_failure(o)]
    if not rows:
        return '<p class="none">None.</p>'
    return _table(["host", "outcome", "exit status", "meaning", "log lines"], rows)


def _host_list(outcomes, label):
    hosts = [o["host"] for o in outcomes if o["outcome"] == label]
    if not hosts:
        return '<p class="none">None.</p>'
    return "<ul>%s</ul>" % "".join("<li>%s</li>" % html.escape(host) for host in hosts)


def _devices_section(outcomes):
    e = html.escape
    rows = []
    for outcome in outcomes:
        for device in outcome["devices"]:
            for item in device["items"]:
                action = _badge(item["action"]) if item["action"] in ACTIONS else e(item["action"])
                rows.append([e(outcome["host"]), e(device["device_id"]), e(device["product_id"]),
                             e(item["type"]), e(item["version"]), e(item["active_version"]), action])
            if not device["items"]:
                rows.append([e(outcome["host"]), e(device["device_id"]), e(device["product_id"]), "", "", "", ""])
    if not rows:
        return '<p class="none">No device was discovered.</p>'
    return _table(["host", "device id", "product", "item", "package version", "active version", "action"], rows)


def render_html(run, kind, outcomes):
    e = html.escape
    by_outcome, by_action = counts(outcomes)
    title = "Fleet discovery" if kind == "discover" else "Rolling update"
    if kind == "discover":
        sections = [
            ("Hosts that need an upgrade", _due_section(outcomes)),
            ("Hosts whose discovery failed", _failed_section(outcomes)),
            ("Unreachable hosts", _host_list(outcomes, "unreachable")),
        ]
    else:
        sections = [
            ("Hosts that failed", _failed_section(outcomes)),
            ("Unreachable hosts", _host_list(outcomes, "unreachable")),
            ("Hosts not attempted", _host_list(outcomes, "not attempted")),
            ("Rollout, in order", _rollout_section(outcomes)),
        ]
    sections.append(("Every device", _devices_section(outcomes)))
    body = "".join("<h2>%s</h2>\n%s\n" % (e(heading), content) for heading, content in sections)
    return """<!DOCTYPE html>
<html lang="en">
<head>
<meta charset="utf-8">
<title>%s: Fibre Channel HBA firmware</title>
<style>%s</style>
</head>
<body>
<h1>%s: Fibre Channel HBA firmware</h1>
<p class="sub">%s</p>
%s<div class="tiles">%s</div>
<div class="chart">%s</div>
%s</body>
</html>
""" % (e(title), STYLE, e(title), e(_subtitle(run, kind, outcomes)), _stop_banner(kind, outcomes),
       _tiles(kind, outcomes, by_outcome), chart_svg(by_outcome, by_action), body)


def write_atomically(path, writer):
    """Readers never see half a report: write beside it, then rename."""
    temporary = path + ".tmp"
    writer(temporary)
    os.replace(temporary, path)


def write_report(report_dir):
    run, kind, outcomes = collect(report_dir)
    write_atomically(os.path.join(report_dir, "report.csv"), lambda path: write_csv(path, outcomes))
    page = render_html(run, kind, outcomes)

    def write_page(path):
        with open(path, "w", encoding="utf-8") as handle:
            handle.write(page)

    write_atomically(os.path.join(report_dir, "report.html"), write_page)


def main(argv):
    if len(argv) == 3 and argv[1] == "report":
        write_report(argv[2])
        return 0
    if len(argv) == 3 and argv[1] == "actions":
        print(json.dumps(document_actions(argv[2])))
        return 0
    sys.stderr.write("usage: fleet_report.py report REPORT_DIR | actions DOCUMENT\n")
    return 2


if __name__ == "__main__":
    sys.exit(main(sys.argv))
