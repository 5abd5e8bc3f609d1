"""Unit tests of fleet_origin.py: each package unpacked as the hosts unpack
it and checked apart, on the controller."""

import glob
import json
import os
import shutil
import stat
import subprocess
import sys
import tempfile
import unittest

SCRIPT = os.path.join(os.path.dirname(__file__), "..", "roles", "fchba_update", "files", "fleet_origin.py")


class OriginTest(unittest.TestCase):
    def setUp(self):
        self.tmp = tempfile.mkdtemp()
        # A check that says what it was given and fails on a setuid entry.
        self.check = os.path.join(self.tmp, "verify-package.sh")
        with open(self.check, "w", encoding="ascii") as script:
            script.write('[ -d "$1" ] && [ "$2" = keyring.gpg ] || exit 2\n'
                         'if [ -n "$(find "$1" -perm -4000)" ]; then echo "$1: setuid kept" >&2; exit 8; fi\n'
                         'echo "verify-package.sh: ${1##*/}: not signed" >&2; exit 4\n')

    def tearDown(self):
        shutil.rmtree(self.tmp)

    def package(self, name, mode=0o755):
        payload = os.path.join(self.tmp, "payload", name)
        os.makedirs(payload)
        tool = os.path.join(payload, "fchba-update")
        open(tool, "w").close()
        os.chmod(tool, mode)
        path = os.path.join(self.tmp, name + ".tar.gz")
        subprocess.run(["tar", "-C", os.path.dirname(payload), "-czf", path, name], check=True)
        return path

    def test_each_package_checked_as_the_hosts_unpack_it(self):
        setuid = self.package("setuid", stat.S_ISUID | 0o755)
        broken = os.path.join(self.tmp, "broken.tar.gz")
        with open(broken, "wb") as archive:
            archive.write(b"not gzip")
        missing = os.path.join(self.tmp, "missing.tar.gz")
        done = subprocess.run([sys.executable, SCRIPT, self.check, "keyring.gpg", setuid, broken, missing],
                              capture_output=True, text=True, check=True, env=dict(os.environ, TMPDIR=self.tmp))
        results = json.loads(done.stdout)
        # The setuid bit did not survive the unpacking, as on the hosts.
        self.assertEqual(results[0], {"package": setuid, "status": 4,
                                      "message": "verify-package.sh: setuid: not signed"})
        self.assertEqual((results[1]["package"], results[1]["status"] != 0), (broken, True))
        self.assertIn("gzip", results[1]["message"])
        # A missing package is left to the hosts.
        self.assertEqual(len(results), 2)
        # Nothing unpacked is left behind.
        self.assertEqual(glob.glob(os.path.join(self.tmp, "fchba-update-origin.*")), [])


if __name__ == "__main__":
    unittest.main()
