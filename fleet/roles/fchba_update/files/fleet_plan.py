"""The plan of a check-mode update (run.json: "plan": true), written in
place of report.csv and report.html: plan.csv and plan.txt.

Such a run flashed nothing: its hosts' records hold the discovery only. The
plan lists, batch by batch as the rollout went, the hosts that would be
flashed and the firmware items that would change; the batches stop where
the rollout would stop, since a host whose discovery fails fails the same
way in the real rollout. Each host's items are kept with its summary by
fragment(), like its parts of the report.
"""

import csv
import io

from fleet_text import csv_cell

PLAN_COLUMNS = (
    "batch", "host", "plan", "device_id", "product_id", "item_type",
    "package_version", "active_version", "action",
)
WOULD_FLASH = "would be flashed"


def fragment(outcome):
    """What the plan needs of one host: its name and every item as [device
    id, product, type, package version, active version, action]."""
    return {"name": outcome["host"],
            "items": [[device["device_id"], device["product_id"], item["type"], item["version"],
                       item["active_version"], item["action"]]
                      for device in outcome["devices"] for item in device["items"]]}


def plan_entries(run, hosts):
    """Each host's plan in rollout order: the batches as they went, then the
    hosts the rollout would not reach. A flash writes every item when
    forced, else those whose action is "upgrade" (what makes the component
    flash)."""
    forced = run.get("force") is True
    entries = []
    for host in hosts:
        plan = host["outcome"]
        items = []
        if plan == "not needed":
            items = [item for item in host["plan"]["items"] if forced or item[5] == "upgrade"]
            if items or (forced and host["plan"]["items"]):
                plan = WOULD_FLASH
        entries.append({"batch": host["batch_number"], "host": host["plan"]["name"], "plan": plan,
                        "items": items if plan == WOULD_FLASH else []})
    last = max([entry["batch"] for entry in entries if entry["batch"]] or [0]) + 1
    return sorted(entries, key=lambda entry: entry["batch"] or last)


def render_plan_csv(run, kind, hosts):
    del kind
    rows = [list(PLAN_COLUMNS)]
    for entry in plan_entries(run, hosts):
        head = ["" if entry["batch"] is None else str(entry["batch"]), entry["host"], entry["plan"]]
        if not entry["items"]:
            rows.append(head + [""] * 6)
        rows.extend(head + item for item in entry["items"])
    text = io.StringIO(newline="")
    csv.writer(text).writerows([csv_cell(cell) for cell in row] for row in rows)
    return text.getvalue().encode("utf-8", "backslashreplace")


def render_plan_text(run, kind, hosts):
    del kind
    entries = plan_entries(run, hosts)
    forced = " (forced: /s /f on every host whose discovery succeeds)" if run.get("force") is True else ""
    lines = ["Rolling update plan, made in check mode: nothing was flashed%s." % forced,
             "Started %s." % run.get("started", "")]
    flashed = [entry["host"] for entry in entries if entry["plan"] == WOULD_FLASH]
    lines.append("Would be flashed: %s." % (", ".join(flashed) if flashed else "no host"))
    batch = None
    for entry in entries:
        if entry["batch"] != batch:
            batch = entry["batch"]
            lines.append("")
            lines.append("Batch %d" % batch if batch is not None else
                         "Not attempted: the rollout would stop before these hosts")
        lines.append("  %s: %s" % (entry["host"], entry["plan"]))
        for device_id, product, item_type, version, active, action in entry["items"]:
            lines.append("    %s %s, %s: %s -> %s (%s)" % (device_id, product, item_type, active, version, action))
    return ("\n".join(lines) + "\n").encode("utf-8", "backslashreplace")
