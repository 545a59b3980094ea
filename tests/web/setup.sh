#!/usr/bin/env bash
# Installs the browser test's npm packages (package-lock.json) into tests/web/node_modules
# when they are missing or the lock file changed since they were installed. No browser is
# downloaded: the test drives the system's chromium.
set -euo pipefail
cd "$(dirname "$0")"
stamp=node_modules/.installed-from-lock
if [ -d node_modules ] && [ -f "$stamp" ] && cmp -s package-lock.json "$stamp"; then
  exit 0
fi
PUPPETEER_SKIP_DOWNLOAD=1 npm ci --no-audit --no-fund
cp package-lock.json "$stamp"
