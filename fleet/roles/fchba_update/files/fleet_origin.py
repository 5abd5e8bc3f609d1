#!/usr/bin/python3
"""The packages' origin, checked on the controller before any host is
touched: each package unpacked as the hosts unpack it (tar without the
archive's owners and modes) into a temporary directory of its own, and
checked there by the package check the hosts use.

    fleet_origin.py CHECK KEYRING PACKAGE...

CHECK is verify-package.sh, KEYRING the trusted signers. Prints one JSON
list, an entry for each PACKAGE that exists: {"package": its path,
"status": the check's exit status (tar's when the package does not
unpack), "message": what the check or tar said on standard error}. A
missing package is left to the hosts, which record that it did not copy.
"""

import json
import os
import shutil
import subprocess
import sys
import tempfile

TAR_OPTIONS = ["--no-same-owner", "--no-same-permissions"]


def check_package(check, keyring, package):
    directory = tempfile.mkdtemp(prefix="fchba-update-origin.")
    try:
        unpacked = subprocess.run(["tar", "-C", directory, "-xzf", package] + TAR_OPTIONS,
                                  stdin=subprocess.DEVNULL, capture_output=True, check=False)
        if unpacked.returncode != 0:
            return unpacked.returncode, unpacked.stderr
        name = os.path.basename(package)
        name = name[:-len(".tar.gz")] if name.endswith(".tar.gz") else name
        checked = subprocess.run(["sh", check, os.path.join(directory, name), keyring],
                                 stdin=subprocess.DEVNULL, capture_output=True, check=False)
        return checked.returncode, checked.stderr
    finally:
        shutil.rmtree(directory, ignore_errors=True)


def main(argv):
    if len(argv) < 3:
        sys.stderr.write("usage: fleet_origin.py CHECK KEYRING PACKAGE...\n")
        return 2
    check, keyring, packages = argv[1], argv[2], argv[3:]
    results = []
    for package in packages:
        if not os.path.exists(package):
            continue
        status, message = check_package(check, keyring, package)
        results.append({"package": package, "status": status,
                        "message": message.decode("utf-8", "backslashreplace").strip()})
    print(json.dumps(results))
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
