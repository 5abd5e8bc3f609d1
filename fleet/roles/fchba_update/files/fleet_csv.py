"""report.csv: one row per firmware item, a host without items one row.
Each host's rows are rendered once, by fragment(), and kept with its
summary like its parts of the page."""

import csv
import io

from fleet_text import csv_cell

CSV_COLUMNS = (
    "host", "device_id", "product_id", "item_type", "package_version",
    "active_version", "action", "outcome", "exit_status", "meaning",
    "last_flash", "interrupted_flashes",
)


def rows(outcome):
    status = "" if outcome["status"] is None else str(outcome["status"])
    tail = [outcome["outcome"], status, outcome["meaning"], outcome["last_flash"],
            "; ".join(outcome["interrupted"])]
    items = [(device, item) for device in outcome["devices"] for item in device["items"]]
    if not items:
        return [[outcome["host"], "", "", "", "", "", ""] + tail]
    return [[outcome["host"], device["device_id"], device["product_id"], item["type"], item["version"],
             item["active_version"], item["action"]] + tail for device, item in items]


def _text(table):
    text = io.StringIO(newline="")
    csv.writer(text).writerows([csv_cell(cell) for cell in row] for row in table)
    return text.getvalue()


def fragment(outcome):
    return _text(rows(outcome))


def render_csv(run, kind, hosts):
    del run, kind
    return (_text([CSV_COLUMNS]) + "".join(host["csv"] for host in hosts)).encode("utf-8", "backslashreplace")
