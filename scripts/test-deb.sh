#!/usr/bin/env bash
# Builds the Debian package (scripts/build-deb.sh), shows its control fields, and tests it
# installed: velkaro on the PATH, its menu entry, a scan, clean and restore by the installed
# program, and a removal that leaves the user's backups, reports, journals and cache
# (tests/e2e/installed_package.sh). Its output goes to build/deb/test.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh deb
package=$(bash scripts/build-deb.sh | tail -n 1)
echo "test-deb.sh: $package"
dpkg-deb -f "$package" Package Version Architecture Depends Recommends | sed 's/^/  /'
status=0
bash tests/e2e/installed_package.sh "$package" build/deb/test || status=$?
if [[ $status -eq 77 ]]; then
    echo "test-deb.sh: the installed package was not tested (the skip above says why)"
    exit 0
fi
exit "$status"
