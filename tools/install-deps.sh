#!/bin/sh
# Installs the Debian packages of tools/debian-packages.txt that are missing,
# saying which and why. Needs root (or sudo) only when something is missing.
set -e
list="$(dirname "$0")/debian-packages.txt"
missing=""
while read -r pkg why; do
    case "$pkg" in ''|'#'*) continue ;; esac
    if ! dpkg-query -W -f='${Status}' "$pkg" 2>/dev/null | grep -q 'install ok installed'; then
        echo "install-deps: installing $pkg ($why)"
        missing="$missing $pkg"
    fi
done < "$list"
[ -z "$missing" ] && exit 0
SUDO=""
[ "$(id -u)" -ne 0 ] && SUDO=sudo
$SUDO apt-get update -qq
DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq --no-install-recommends $missing >/tmp/install-deps.log 2>&1 || { cat /tmp/install-deps.log; exit 1; }
