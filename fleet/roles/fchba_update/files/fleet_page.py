"""The fleet report as one self-contained HTML page: inline CSS, SVG and
one small script (sorting and filtering the host table; the page is complete
without it), no fonts or outside references. Every text that comes from a
host is escaped, and the page's content security policy lets no other
script run.

Each host's parts of the page are rendered once, by fragments(), and kept
with its summary (fleet_store.py), so that a page after a batch renders only
the batch's hosts and joins the rest.
"""

import base64
import hashlib
import html
import os

from fleet_outcomes import ACTIONS, OUTCOMES, is_failure

OUTCOME_COLOURS = {
    "upgrade due": "#d97706",
    "up to date": "#2563eb",
    "no supported devices": "#64748b",
    "flashed": "#16a34a",
    "nothing was done": "#2563eb",
    "not needed": "#0891b2",
    "newer version active": "#9333ea",
    "failed": "#dc2626",
    "vendor tool result": "#9333ea",
    "outcome unknown": "#be123c",
    "flash in progress": "#c2410c",
    "package not trusted": "#7f1d1d",
    "discovery failed": "#dc2626",
    "error": "#b91c1c",
    "unreachable": "#475569",
    "not attempted": "#cbd5e1",
}

ACTION_COLOURS = {
    "upgrade": "#d97706",
    "downgrade": "#9333ea",
    "rewrite": "#2563eb",
    "unknown": "#64748b",
}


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
    host_bars = [(label, by_outcome[label], OUTCOME_COLOURS.get(label, "#64748b"))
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


def _read_beside(name):
    """A file of the role beside this one; the page inlines it after a line
    break, as the page's own CSS and script."""
    with open(os.path.join(os.path.dirname(os.path.abspath(__file__)), name), encoding="utf-8") as part:
        return "\n" + part.read()


STYLE = _read_beside("fleet_page.css")
# Sorts the host table by a clicked column and filters it by outcome.
SCRIPT = _read_beside("fleet_page.js")
SCRIPT_HASH = base64.b64encode(hashlib.sha256(SCRIPT.encode("utf-8")).digest()).decode("ascii")
POLICY = ("default-src 'none'; style-src 'unsafe-inline'; script-src 'sha256-%s'" % SCRIPT_HASH)



def _badge(label):
    colour = OUTCOME_COLOURS.get(label) or ACTION_COLOURS.get(label, "#64748b")
    # Labels and colours are the report's own; still escaped like all text.
    return '<span class="badge" style="background:%s">%s</span>' % (colour, html.escape(label))


def _cells(cells):
    return "".join("<td>%s</td>" % cell for cell in cells)


def _table(headers, body, attributes=""):
    head = "".join("<th>%s</th>" % html.escape(header) for header in headers)
    return "<table%s><thead><tr>%s</tr></thead><tbody>%s</tbody></table>" % (attributes, head, body)


def _log_block(lines):
    if not lines:
        return '<span class="none">no log lines</span>'
    return "<pre>%s</pre>" % html.escape("\n".join(lines))


def _log_details(lines):
    """Log lines folded away, so that long lists of hosts stay readable."""
    if not lines:
        return '<span class="none">no log lines</span>'
    return "<details><summary>%d lines</summary>%s</details>" % (len(lines), _log_block(lines))


def _status_text(outcome):
    return "" if outcome["status"] is None else str(outcome["status"])


def device_action(device):
    """The most pressing action among a device's items."""
    actions = [item["action"] for item in device["items"]]
    for action in ACTIONS:
        if action in actions:
            return action
    return "unknown"


def _item_rows(host, outcome, wanted):
    e = html.escape
    return "".join("<tr>%s</tr>" % _cells([host, e(device["product_id"]), e(device["device_id"]), e(item["type"]),
                                            e(item["active_version"]), e(item["version"])])
                   for device in outcome["devices"] for item in device["items"] if item["action"] == wanted)


def _device_rows(kind, host, outcome):
    e = html.escape
    after = kind == "update"
    rows = []
    for device in outcome["devices"]:
        for item in device["items"]:
            action = _badge(item["action"]) if item["action"] in ACTIONS else e(item["action"])
            cells = [host, e(device["device_id"]), e(device["product_id"]), e(item["type"]), e(item["version"]),
                     e(item["active_version"]), action]
            rows.append(cells + [e(item.get("after", ""))] if after else cells)
        if not device["items"]:
            cells = [host, e(device["device_id"]), e(device["product_id"]), "", "", "", ""]
            rows.append(cells + [""] if after else cells)
    return "".join("<tr>%s</tr>" % _cells(cells) for cells in rows)


def _interrupted_cell(flashes):
    """The host's interrupted flashes, one a line: its adapters may not hold
    the firmware those flashes were writing."""
    return '<span class="interrupted">%s</span>' % "<br>".join(html.escape(flash) for flash in flashes) \
        if flashes else ""


def fragments(kind, outcome):
    """What the page needs of one host: counts and keys, and its rows of
    every section, rendered."""
    e = html.escape
    host = e(outcome["host"])
    failed = is_failure(outcome) and outcome["outcome"] != "unreachable"
    carried = sorted({(device["product_id"], item["version"]) for device in outcome["devices"]
                      for item in device["items"] if item["version"]})
    return {
        "host": host,
        "outcome": outcome["outcome"],
        "actions": [device_action(device) for device in outcome["devices"]],
        "package": outcome["package"],
        "carried": [list(pair) for pair in carried],
        "failed_key": (outcome["log"][-1] if outcome["log"] else
                       outcome["error"] or outcome["meaning"] or outcome["outcome"]) if failed else None,
        "failed_row": "<tr>%s</tr>" % _cells([host, _badge(outcome["outcome"]), e(_status_text(outcome)),
                                              e(outcome["error"] or outcome["meaning"]),
                                              _log_details(outcome["log"])]) if failed else "",
        "interrupted": bool(outcome["interrupted"]),
        "row": _cells([host, _badge(outcome["outcome"]), e(_status_text(outcome)), e(outcome["meaning"]),
                       e(outcome["last_flash"]), _interrupted_cell(outcome["interrupted"]),
                       _log_details(outcome["log"])]),
        # Only a discovery's page lists the items due and the newer ones.
        "due": _item_rows(host, outcome, "upgrade") if kind == "discover" else "",
        "newer": _item_rows(host, outcome, "downgrade") if kind == "discover" else "",
        "devices": _device_rows(kind, host, outcome),
    }


def counts(hosts):
    by_outcome, by_action = {}, {}
    for host in hosts:
        by_outcome[host["outcome"]] = by_outcome.get(host["outcome"], 0) + 1
        for action in host["actions"]:
            by_action[action] = by_action.get(action, 0) + 1
    return by_outcome, by_action


def _package_text(hosts):
    packages = sorted({host["package"] for host in hosts if host["package"]})
    if not packages:
        return ""
    carried = {}
    for host in hosts:
        for product, version in host["carried"]:
            carried.setdefault(product, set()).add(version)
    versions = "; ".join("%s %s" % (product, ", ".join(sorted(carried[product]))) for product in sorted(carried))
    return "package %s%s" % (", ".join(packages), " (carries %s)" % versions if versions else "")


def _subtitle(run, kind, hosts):
    parts = ["started %s" % run.get("started", "")]
    package = _package_text(hosts)
    if package:
        parts.append(package)
    rollout = run.get("rollout") if isinstance(run.get("rollout"), dict) else {}
    if kind == "update":
        limit = str(rollout.get("max_fail_percentage", "?"))
        stop = ("stop at the first failed host" if limit in ("0", "0.0")
                else "stop when more than %s%% of a batch fail" % limit)
        parts.append("canary of 1 host, then batches of %s; %s" % (rollout.get("batch_size", "?"), stop))
        if run.get("force"):
            parts.append("forced: /f on every host")
    if run.get("origin_checked"):
        parts.append("signatures checked with %s" % run.get("keyring", ""))
    return "; ".join(str(part) for part in parts)


def _scope(run, hosts):
    """How the run chose its hosts, when not the whole inventory."""
    selection = []
    if run.get("limit"):
        selection.append("--limit %s" % run["limit"])
    if run.get("pattern") not in (None, "", "all"):
        selection.append("hosts %s" % run["pattern"])
    if not selection:
        return ""
    total = str(run.get("inventory_hosts", ""))
    of = " of %s" % total if total.isdigit() else ""
    return "%d%s inventory hosts, chosen by %s" % (len(hosts), of, " and ".join(selection))


def _tiles(kind, hosts, by_outcome):
    failed = sum(1 for host in hosts if host["failed_key"] is not None)
    unreachable = by_outcome.get("unreachable", 0)
    tiles = [("Hosts", len(hosts), ""), ("Devices", sum(len(host["actions"]) for host in hosts), "")]
    if kind == "discover":
        tiles.append(("Hosts with upgrade due", by_outcome.get("upgrade due", 0), "warn"))
    else:
        tiles.append(("Hosts flashed", by_outcome.get("flashed", 0), "good"))
        tiles.append(("Not attempted", by_outcome.get("not attempted", 0), ""))
    tiles.append(("Failed", failed, "bad" if failed else ""))
    tiles.append(("Unreachable", unreachable, "bad" if unreachable else ""))
    interrupted = sum(1 for host in hosts if host["interrupted"])
    tiles.append(("Hosts with an interrupted flash", interrupted, "bad" if interrupted else ""))
    return "".join('<div class="tile %s"><b>%d</b><span>%s</span></div>' % (cls, count, html.escape(label))
                   for label, count, cls in tiles)


def _origin_banner(run):
    """A run that checked no signature says so first."""
    if run.get("origin_checked") is not False:
        return ""
    return ('<p class="banner">The package was not checked for origin: fchba_update_allow_unsigned was set, '
            'so no signature was verified.</p>')


def _state_line(run, kind, by_outcome):
    """Whether the run still goes on, and how it ended."""
    e = html.escape
    state = run.get("state")
    done = run.get("batches_done", 0)
    noun = "rollout" if kind == "update" else "discovery"
    if state == "running":
        batches = "; %d batch(es) done" % done if kind == "update" else ""
        return ('<p class="state running">Running: the %s goes on (last update %s%s).</p>'
                % (noun, e(str(run.get("updated", ""))), batches))
    finished = e(str(run.get("finished", "")))
    if state == "stopped":
        return ('<p class="banner">The rollout stopped after batch %d: %d host(s) not attempted. '
                'Ended %s.</p>' % (done, by_outcome.get("not attempted", 0), finished))
    if state == "finished":
        return '<p class="state finished">Finished %s.</p>' % finished
    return ""


def _rows_section(hosts, part, headers, empty):
    body = "".join(host[part] for host in hosts)
    return _table(headers, body) if body else '<p class="none">%s</p>' % empty


def _failed_section(hosts):
    """Failed hosts grouped by their last log line (their message when
    there is none), the largest group first; every log folded."""
    groups = {}
    for host in hosts:
        if host["failed_key"] is not None:
            groups.setdefault(host["failed_key"], []).append(host["failed_row"])
    if not groups:
        return '<p class="none">None.</p>'
    headers = ["host", "outcome", "exit status", "meaning", "log lines"]
    return "".join('<details class="group"%s><summary>%d host(s): %s</summary>%s</details>'
                   % (" open" if len(groups) == 1 else "", len(rows), html.escape(key),
                      _table(headers, "".join(rows)))
                   for key, rows in sorted(groups.items(), key=lambda group: -len(group[1])))


def _host_list(hosts, label):
    names = [host["host"] for host in hosts if host["outcome"] == label]
    if not names:
        return '<p class="none">None.</p>'
    return "<ul>%s</ul>" % "".join("<li>%s</li>" % name for name in names)


def _host_table(kind, hosts, empty):
    """The sortable, filterable table of hosts: in batch order for an
    update (the hosts it reached), inventory order for a discovery."""
    e = html.escape
    if kind == "update":
        chosen = sorted((host for host in hosts if host["batch_number"]),
                        key=lambda host: (host["batch_number"], host["started"]))
        body = "".join('<tr data-outcome="%s"><td>%d</td>%s</tr>' % (e(host["outcome"]), host["batch_number"], host["row"])
                       for host in chosen)
    else:
        chosen = hosts
        body = "".join('<tr data-outcome="%s">%s</tr>' % (e(host["outcome"]), host["row"]) for host in chosen)
    if not chosen:
        return '<p class="none">%s</p>' % empty
    headers = (["batch"] if kind == "update" else []) + [
        "host", "outcome", "exit status", "meaning", "last flash", "interrupted flashes",
        "log lines of the run"]
    present = {host["outcome"] for host in chosen}
    options = "".join('<option value="%s">%s</option>' % (e(label), e(label)) for label in OUTCOMES
                      if label in present)
    controls = ('<p class="controls"><select id="outcome-filter" hidden aria-label="Show hosts by outcome">'
                '<option value="">every outcome</option>%s</select></p>' % options)
    return controls + _table(headers, body, ' id="hosts"')


def render_html(run, kind, hosts):
    """The page from the hosts' fragments (with their batch numbers)."""
    e = html.escape
    by_outcome, by_action = counts(hosts)
    title = "Fleet discovery" if kind == "discover" else "Rolling update"
    scope = _scope(run, hosts)
    heading = "%s%s: Fibre Channel HBA firmware" % (title, " (%s)" % scope if scope else "")
    item_headers = ["host", "product", "device id", "item", "active version", "package version"]
    if kind == "discover":
        sections = [
            ("Hosts that need an upgrade",
             _rows_section(hosts, "due", item_headers, "No host needs an upgrade.")),
            ("Hosts with a newer version active",
             _rows_section(hosts, "newer", item_headers[:4] + ["active version (newer)", "package version"],
                           "None.")),
            ("Hosts whose discovery failed", _failed_section(hosts)),
            ("Unreachable hosts", _host_list(hosts, "unreachable")),
            ("Every host", _host_table(kind, hosts, "No host.")),
        ]
    else:
        sections = [
            ("Hosts that failed", _failed_section(hosts)),
            ("Unreachable hosts", _host_list(hosts, "unreachable")),
            ("Hosts not attempted", _host_list(hosts, "not attempted")),
            ("Rollout, in order", _host_table(kind, hosts, "No host was reached.")),
        ]
    device_headers = ["host", "device id", "product", "item", "package version", "active version", "action"]
    sections.append(("Every device", _rows_section(
        hosts, "devices", device_headers + (["after the run"] if kind == "update" else []),
        "No device was discovered.")))
    body = "".join("<h2>%s</h2>\n%s\n" % (e(heading), content) for heading, content in sections)
    return """<!DOCTYPE html>
<html lang="en">
<head>
<meta charset="utf-8">
<meta http-equiv="Content-Security-Policy" content="%s">
<title>%s</title>
<style>%s</style>
</head>
<body>
<h1>%s</h1>
<p class="sub">%s</p>
%s%s<div class="tiles">%s</div>
<div class="chart">%s</div>
%s<script>%s</script>
</body>
</html>
""" % (POLICY, e(heading), STYLE, e(heading), e(_subtitle(run, kind, hosts)), _origin_banner(run),
       _state_line(run, kind, by_outcome), _tiles(kind, hosts, by_outcome), chart_svg(by_outcome, by_action),
       body, SCRIPT)
