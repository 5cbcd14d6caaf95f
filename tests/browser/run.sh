#!/bin/sh
# The live page in a real browser: installs what it needs when it is
# missing (Debian's node and npm, playwright-core from the lockfile into
# the build folder; never a browser of its own), then runs the test.
#   run.sh ROBOSIM IMAGE GOLDEN_PNG OUT_DIR
set -e
here=$(cd "$(dirname "$0")" && pwd)
out=$(mkdir -p "$4" && cd "$4" && pwd)
if ! command -v node >/dev/null || ! command -v npm >/dev/null; then
    echo "browser test: installing Debian's nodejs and npm (to run playwright-core)"
    SUDO=""; [ "$(id -u)" -ne 0 ] && SUDO=sudo
    $SUDO apt-get update -qq && DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq nodejs npm >/dev/null
fi
mods="$out/node"
mkdir -p "$mods"
if ! cmp -s "$here/package-lock.json" "$mods/package-lock.json" || [ ! -d "$mods/node_modules/playwright-core" ]; then
    echo "browser test: installing playwright-core from tests/browser/package-lock.json into $mods"
    cp "$here/package.json" "$here/package-lock.json" "$mods/"
    (cd "$mods" && PLAYWRIGHT_SKIP_BROWSER_DOWNLOAD=1 npm ci --no-audit --no-fund --loglevel=error)
fi
ROBOSIM="$1" IMAGE="$2" GOLDEN="$3" OUT_DIR="$out" PLAYWRIGHT_DIR="$mods/node_modules" \
    exec node --test "$here/live_page.test.mjs"
