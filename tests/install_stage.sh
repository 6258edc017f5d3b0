#!/usr/bin/env bash
# Lays this build's install into a fresh staging directory, as a package build does:
#   install_stage.sh BUILD_DIR STAGE PREFIX
# A stage left from an earlier run is removed first, so no old file can stand in for a missing one.
set -euo pipefail
build=$1 stage=$2 prefix=$3
rm -rf "$stage"
DESTDIR=$stage cmake --install "$build" --prefix "$prefix" >"$stage.log" 2>&1 || {
    cat "$stage.log" >&2
    exit 1
}
