"""The fleet report as one self-contained HTML page: inline CSS and SVG, no
scripts, fonts or outside references. Every text that comes from a host is
escaped.
"""

import html

from fleet_outcomes import ACTIONS, OUTCOMES

OUTCOME_COLOURS = {
    "upgrade due": "#d97706",
    "up to date": "#2563eb",
    "no supported devices": "#64748b",
    "flashed": "#16a34a",
    "nothing was done": "#2563eb",
    "not needed": "#0891b2",
    "failed": "#dc2626",
    "vendor tool result": "#9333ea",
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
"""


def _badge(label):
    colour = OUTCOME_COLOURS.get(label) or ACTION_COLOURS.get(label, "#64748b")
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
    if run.get("origin_checked"):
        parts.append("signatures checked with %s" % run.get("keyring", ""))
    return "; ".join(str(part) for part in parts)


def _is_failure(outcome):
    return OUTCOMES.get(outcome["outcome"], True) and outcome["outcome"] != "unreachable"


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


def _origin_banner(run):
    """A run that checked no signature says so first."""
    if run.get("origin_checked") is not False:
        return ""
    return ('<p class="banner">The package was not checked for origin: fchba_update_allow_unsigned was set, '
            'so no signature was verified.</p>')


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
%s%s<div class="tiles">%s</div>
<div class="chart">%s</div>
%s</body>
</html>
""" % (e(title), STYLE, e(title), e(_subtitle(run, kind, outcomes)), _origin_banner(run),
       _stop_banner(kind, outcomes), _tiles(kind, outcomes, by_outcome), chart_svg(by_outcome, by_action), body)
