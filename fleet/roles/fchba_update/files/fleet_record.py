"""A host's record of a run, made from what the role's steps returned on
the host (their results as Ansible registered them, which the report's
task passes for the whole batch): whether it was reached, what its package
check and discovery said, and how its flash ended.

Everything here comes from the hosts (fchba_host.sh's lines): a line that
is not what it should be counts as a step that said nothing.
"""

import base64
import binascii
import json

from fleet_status import DISCOVERY_DONE, run_status

UNREAD = {"readable": False, "upgrade_due": False}


def _json_line(lines, index):
    """Line `index` of a step's output as JSON, or None."""
    try:
        return json.loads(lines[index])
    except (IndexError, TypeError, ValueError):
        return None


def _ran(result):
    return isinstance(result, dict) and not result.get("skipped")


def _lines(result):
    lines = result.get("stdout_lines")
    return lines if isinstance(lines, list) else []


def _last(lines, count):
    return lines[-count:] if count > 0 else []


def _decoded(value):
    try:
        return base64.b64decode(value, validate=True).decode("utf-8", "surrogateescape")
    except (binascii.Error, TypeError, ValueError):
        return ""


def reached(run):
    """Whether begin.yml's call answered and ended well."""
    begin = run.get("begin")
    return _ran(begin) and not begin.get("failed") and not begin.get("unreachable")


def in_progress(run):
    said = _json_line([run["begin"].get("stdout")], 0) if reached(run) else None
    return isinstance(said, dict) and said.get("in_progress") is True


def _package_check(said, unsafe):
    check = said.get("check")
    if not isinstance(check, dict):
        return {"checked": False, "status": None, "message": ""}
    message = _decoded(check.get("message"))
    if check.get("status") == unsafe.get("status"):
        message = "the copy on the host %s: %s" % (unsafe.get("summary"), message)
    return {"checked": True, "status": check.get("status"), "message": message}


def _unknown_reason(waited, end, flash_wait):
    if waited.get("unreachable"):
        return "the host was not reached again to learn its end"
    if end:
        return end.get("reason") or "still running when the wait of %d s ended" % flash_wait
    stderr = waited.get("stderr") if isinstance(waited.get("stderr"), str) else ""
    return "its end could not be learnt: " + (stderr or str(waited.get("msg") or "the wait failed"))


def _flash(run, actions, log_lines):
    """The flash's outcome (None when no flash ran) and the history it
    printed after a flash whose end was learnt."""
    waited = run.get("flash")
    if not _ran(waited):
        return None, None
    printed = _lines(waited)
    end = _json_line(printed, 0) if waited.get("rc") == 0 else None
    end = end if isinstance(end, dict) else {}
    if end.get("finished") is True:
        status = run_status(end)
        return {"status": -1 if status is None else status, "log": _last(printed[2:], log_lines)}, \
            _json_line(printed, 1)
    return {"status": None, "unknown": True, "started": actions.get("read"),
            "reason": _unknown_reason(waited, end, int(run.get("flash_wait") or 0)), "log": []}, None


def host_record(run, actions, unsafe):
    """(record, document in base64 or None) of one host's run. `actions` is
    what the batch's reading of documents printed ({} when it did not
    run), `unsafe` the package check's status and summary for an entry
    others could change."""
    log_lines = int(run.get("log_lines") or 0)
    prepared = run.get("prepared")
    said = _json_line(_lines(prepared), 0) if _ran(prepared) and not prepared.get("failed") else None
    staged = isinstance(said, dict)
    discovered = staged and said.get("status") is not None
    status = run_status(said) if discovered else None
    done = discovered and status in DISCOVERY_DONE
    summary = actions.get("hosts", {}).get(run.get("host"), UNREAD) if done else UNREAD
    flash, flashed_history = _flash(run, actions, log_lines)
    discovery_history = _json_line(_lines(prepared), 1) if discovered else None
    record = {
        "host": run.get("host"),
        "package": run.get("package"),
        "reached": reached(run),
        "started": run.get("started"),
        "batch": run.get("batch"),
        "error": str(run.get("error") or "").strip(),
        "package_check": _package_check(said, unsafe) if staged else None,
        "in_progress": in_progress(run),
        "history": flashed_history if flash and not flash.get("unknown") else discovery_history,
        "discovery": {"status": status, "log": _last(_lines(prepared)[2:], log_lines)} if discovered else None,
        "document_ok": summary.get("readable") is True,
        "upgrade_due": summary.get("upgrade_due") is True,
        "forced": run.get("forced") is True,
        "flash": flash,
    }
    return record, said.get("document") if done else None


def failure(record, kind):
    """What the host's recap says of a failed host."""
    if not record.get("reached"):
        return "not reached"
    if record.get("in_progress"):
        return "a flash is in progress"
    check = record.get("package_check")
    if isinstance(check, dict) and run_status(check) not in (None, 0):
        return "package not trusted"
    return "update failed" if kind == "update" else "discovery failed"
