#!/usr/bin/python3
"""The component's exit statuses by name (src/model/exit_status.h, the EXIT
STATUS section of fchba-update(8)) and what they make of a host's run: the
role's one statement of which runs changed a host and which failed.

    fleet_status.py   prints the statuses the role's tasks test, as JSON:
                      {"discovery_done": [...], "flash_unchanged": [...]}
"""

import json
import sys

STATUS_FLASHED = 1  # kStatusFlashed: the flash tool succeeded
STATUS_NOTHING_FLASHED = 3  # kStatusNothingFlashed: discovery only, nothing to do
STATUS_FAILED = 7  # kStatusFailed

# A self-discovery that wrote its document ends with this.
DISCOVERY_DONE = (STATUS_NOTHING_FLASHED,)
# The component's successes. Any other status of a flashing run, a vendor
# tool's own result included, fails the host.
SUCCEEDED = (STATUS_FLASHED, STATUS_NOTHING_FLASHED)
# A flash that ended so left the adapters as they were; flashed and every
# vendor tool's result changed them.
FLASH_UNCHANGED = (STATUS_NOTHING_FLASHED, STATUS_FAILED)


def run_status(run):
    """The exit status of a recorded run, or None."""
    if not isinstance(run, dict):
        return None
    try:
        return int(run.get("status"))
    except (TypeError, ValueError):
        return None


def record_failed(record):
    """Whether a host's record counts as failed for the rollout's limit: not
    reached, a flash in progress, an error of the playbook's steps, a failed
    discovery or a package the host does not trust (no readable document
    then), and a flash that failed or whose end is unknown."""
    if not (record.get("reached") and record.get("document_ok") and not record.get("error")):
        return True
    if record.get("in_progress"):
        return True
    # Without a flash the record has none (older records: an empty text).
    flash = record.get("flash")
    if not isinstance(flash, dict):
        return False
    return run_status(flash) not in SUCCEEDED


def tested_statuses():
    return {"discovery_done": list(DISCOVERY_DONE), "flash_unchanged": list(FLASH_UNCHANGED)}


if __name__ == "__main__":
    if len(sys.argv) != 1:
        sys.stderr.write("usage: fleet_status.py\n")
        sys.exit(2)
    print(json.dumps(tested_statuses()))
