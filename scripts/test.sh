#!/usr/bin/env bash
# Builds treeshift and runs the whole test suite: the default build, and the
# same suite under AddressSanitizer and UBSan.
set -euo pipefail
cd "$(dirname "$0")/.."
cmake --workflow --preset default
cmake --workflow --preset sanitize
