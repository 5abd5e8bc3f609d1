"""The fleet report as one self-contained HTML page: inline CSS, SVG and
one small script (sorting and filtering the host table; the page is complete
without it), no fonts or outside references. Every text that comes from a
host is escaped, and the page's content security policy lets no other
script run.
"""

import base64
import hashlib
import html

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
.state { border-radius: 6px; padding: 8px 14px; font-weight: bold; border: 1px solid #94a3b8;
         background: #fff; }
.state.running { border-color: #d97706; background: #fffbeb; color: #92400e; }
.state.finished { border-color: #16a34a; background: #f0fdf4; color: #166534; }
.group { margin: 6px 0; }
.group > summary { font-weight: bold; }
.controls { margin: 6px 0; font-size: 13px; }
th[data-sort] { cursor: pointer; }
"""

# Sorts the host table by a clicked column and filters it by outcome.
SCRIPT = """
(function () {
  var table = document.getElementById("hosts");
  var filter = document.getElementById("outcome-filter");
  if (!table || !filter) { return; }
  var body = table.tBodies[0];
  filter.hidden = false;
  filter.addEventListener("change", function () {
    var wanted = filter.value;
    Array.prototype.forEach.call(body.rows, function (row) {
      row.hidden = wanted !== "" && row.getAttribute("data-outcome") !== wanted;
    });
  });
  Array.prototype.forEach.call(table.tHead.rows[0].cells, function (cell, column) {
    cell.setAttribute("data-sort", "");
    cell.title = "sort";
    cell.addEventListener("click", function () {
      var down = cell.getAttribute("data-sort") !== "up";
      cell.setAttribute("data-sort", down ? "up" : "down");
      var rows = Array.prototype.slice.call(body.rows);
      rows.sort(function (a, b) {
        var x = a.cells[column].textContent, y = b.cells[column].textContent;
        var order = x.localeCompare(y, undefined, {numeric: true});
        return down ? order : -order;
      });
      rows.forEach(function (row) { body.appendChild(row); });
    });
  });
})();
"""

SCRIPT_HASH = base64.b64encode(hashlib.sha256(SCRIPT.encode("utf-8")).digest()).decode("ascii")
POLICY = ("default-src 'none'; style-src 'unsafe-inline'; script-src 'sha256-%s'" % SCRIPT_HASH)



def _badge(label):
    colour = OUTCOME_COLOURS.get(label) or ACTION_COLOURS.get(label, "#64748b")
    # Labels and colours are the report's own; still escaped like all text.
    return '<span class="badge" style="background:%s">%s</span>' % (colour, html.escape(label))


def _table(headers, rows, attributes="", row_attributes=None):
    e = html.escape
    head = "".join("<th>%s</th>" % e(header) for header in headers)
    row_attributes = row_attributes or [""] * len(rows)
    body = "".join("<tr%s>%s</tr>" % (extra, "".join("<td>%s</td>" % cell for cell in row))
                   for extra, row in zip(row_attributes, rows))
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


def package_versions(outcomes):
    """{product: versions the package carries}, from the documents."""
    carried = {}
    for outcome in outcomes:
        for device in outcome["devices"]:
            for item in device["items"]:
                if item["version"]:
                    carried.setdefault(device["product_id"], set()).add(item["version"])
    return carried


def _package_text(outcomes):
    packages = sorted({o["package"] for o in outcomes if o["package"]})
    if not packages:
        return ""
    carried = package_versions(outcomes)
    versions = "; ".join("%s %s" % (product, ", ".join(sorted(carried[product]))) for product in sorted(carried))
    return "package %s%s" % (", ".join(packages), " (carries %s)" % versions if versions else "")


def _subtitle(run, kind, outcomes):
    parts = ["started %s" % run.get("started", "")]
    package = _package_text(outcomes)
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
    return "; ".join(str(part) for part in parts)


def _scope(run, outcomes):
    """How the run chose its hosts, when not the whole inventory."""
    selection = []
    if run.get("limit"):
        selection.append("--limit %s" % run["limit"])
    if run.get("pattern") not in (None, "", "all"):
        selection.append("hosts %s" % run["pattern"])
    if not selection:
        return ""
    total = run.get("inventory_hosts")
    of = " of %s" % total if isinstance(total, int) else ""
    return "%d%s inventory hosts, chosen by %s" % (len(outcomes), of, " and ".join(selection))


def _tiles(kind, outcomes, by_outcome):
    failed = sum(1 for o in outcomes if is_failure(o) and o["outcome"] != "unreachable")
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


def _state_line(run, kind, outcomes):
    """Whether the run still goes on, and how it ended."""
    e = html.escape
    state = run.get("state")
    done = run.get("batches_done", 0)
    noun = "rollout" if kind == "update" else "discovery"
    if state == "running":
        batches = "; %d batch(es) done" % done if kind == "update" else ""
        return ('<p class="state running">Running: the %s goes on (last update %s%s).</p>'
                % (noun, e(str(run.get("updated", ""))), batches))
    untouched = sum(1 for o in outcomes if o["outcome"] == "not attempted")
    finished = e(str(run.get("finished", "")))
    if state == "stopped":
        return ('<p class="banner">The rollout stopped after batch %d: %d host(s) not attempted. '
                'Ended %s.</p>' % (done, untouched, finished))
    if state == "finished":
        return '<p class="state finished">Finished %s.</p>' % finished
    return ""


def _item_rows(outcomes, wanted):
    e = html.escape
    rows = []
    for outcome in outcomes:
        for device in outcome["devices"]:
            for item in device["items"]:
                if item["action"] == wanted:
                    rows.append([e(outcome["host"]), e(device["product_id"]), e(device["device_id"]),
                                 e(item["type"]), e(item["active_version"]), e(item["version"])])
    return rows


def _due_section(outcomes):
    rows = _item_rows(outcomes, "upgrade")
    if not rows:
        return '<p class="none">No host needs an upgrade.</p>'
    return _table(["host", "product", "device id", "item", "active version", "package version"], rows)


def _newer_section(outcomes):
    rows = _item_rows(outcomes, "downgrade")
    if not rows:
        return '<p class="none">None.</p>'
    return _table(["host", "product", "device id", "item", "active version (newer)", "package version"], rows)


def _failed_section(outcomes):
    """Failed hosts grouped by their last log line (their message when
    there is none), the largest group first; every log folded."""
    e = html.escape
    groups = {}
    for outcome in outcomes:
        if is_failure(outcome) and outcome["outcome"] != "unreachable":
            key = outcome["log"][-1] if outcome["log"] else (outcome["error"] or outcome["meaning"] or outcome["outcome"])
            groups.setdefault(key, []).append(outcome)
    if not groups:
        return '<p class="none">None.</p>'
    parts = []
    for key, members in sorted(groups.items(), key=lambda group: -len(group[1])):
        rows = [[e(o["host"]), _badge(o["outcome"]), e(_status_text(o)), e(o["error"] or o["meaning"]),
                 _log_details(o["log"])] for o in members]
        parts.append('<details class="group"%s><summary>%d host(s): %s</summary>%s</details>'
                     % (" open" if len(groups) == 1 else "", len(members), e(key),
                        _table(["host", "outcome", "exit status", "meaning", "log lines"], rows)))
    return "".join(parts)


def _host_list(outcomes, label):
    hosts = [o["host"] for o in outcomes if o["outcome"] == label]
    if not hosts:
        return '<p class="none">None.</p>'
    return "<ul>%s</ul>" % "".join("<li>%s</li>" % html.escape(host) for host in hosts)


def _host_table(kind, outcomes, empty):
    """The sortable, filterable table of hosts: in batch order for an
    update (the hosts it reached), inventory order for a discovery."""
    e = html.escape
    if kind == "update":
        chosen = sorted((o for o in outcomes if o["batch_number"]), key=lambda o: (o["batch_number"], o["started"]))
    else:
        chosen = outcomes
    if not chosen:
        return '<p class="none">%s</p>' % empty
    headers = (["batch"] if kind == "update" else []) + [
        "host", "outcome", "exit status", "meaning", "log lines of the run"]
    rows, attributes = [], []
    for o in chosen:
        meaning = o["meaning"] + ("; " + o["earlier"] if o["earlier"] else "")
        row = [e(o["host"]), _badge(o["outcome"]), e(_status_text(o)), e(meaning), _log_details(o["log"])]
        rows.append(([str(o["batch_number"])] if kind == "update" else []) + row)
        attributes.append(' data-outcome="%s"' % e(o["outcome"]))
    present = [label for label in OUTCOMES if any(o["outcome"] == label for o in chosen)]
    options = "".join('<option value="%s">%s</option>' % (e(label), e(label)) for label in present)
    controls = ('<p class="controls"><select id="outcome-filter" hidden aria-label="Show hosts by outcome">'
                '<option value="">every outcome</option>%s</select></p>' % options)
    return controls + _table(headers, rows, ' id="hosts"', attributes)


def _devices_section(kind, outcomes):
    e = html.escape
    after = kind == "update"
    rows = []
    for outcome in outcomes:
        for device in outcome["devices"]:
            for item in device["items"]:
                action = _badge(item["action"]) if item["action"] in ACTIONS else e(item["action"])
                row = [e(outcome["host"]), e(device["device_id"]), e(device["product_id"]),
                       e(item["type"]), e(item["version"]), e(item["active_version"]), action]
                rows.append(row + [e(item.get("after", ""))] if after else row)
            if not device["items"]:
                row = [e(outcome["host"]), e(device["device_id"]), e(device["product_id"]), "", "", "", ""]
                rows.append(row + [""] if after else row)
    if not rows:
        return '<p class="none">No device was discovered.</p>'
    headers = ["host", "device id", "product", "item", "package version", "active version", "action"]
    return _table(headers + (["after the run"] if after else []), rows)


def render_html(run, kind, outcomes):
    e = html.escape
    by_outcome, by_action = counts(outcomes)
    title = "Fleet discovery" if kind == "discover" else "Rolling update"
    scope = _scope(run, outcomes)
    heading = "%s%s: Fibre Channel HBA firmware" % (title, " (%s)" % scope if scope else "")
    if kind == "discover":
        sections = [
            ("Hosts that need an upgrade", _due_section(outcomes)),
            ("Hosts with a newer version active", _newer_section(outcomes)),
            ("Hosts whose discovery failed", _failed_section(outcomes)),
            ("Unreachable hosts", _host_list(outcomes, "unreachable")),
            ("Every host", _host_table(kind, outcomes, "No host.")),
        ]
    else:
        sections = [
            ("Hosts that failed", _failed_section(outcomes)),
            ("Unreachable hosts", _host_list(outcomes, "unreachable")),
            ("Hosts not attempted", _host_list(outcomes, "not attempted")),
            ("Rollout, in order", _host_table(kind, outcomes, "No host was reached.")),
        ]
    sections.append(("Every device", _devices_section(kind, outcomes)))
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
%s<div class="tiles">%s</div>
<div class="chart">%s</div>
%s<script>%s</script>
</body>
</html>
""" % (POLICY, e(heading), STYLE, e(heading), e(_subtitle(run, kind, outcomes)), _state_line(run, kind, outcomes),
       _tiles(kind, outcomes, by_outcome), chart_svg(by_outcome, by_action), body, SCRIPT)
