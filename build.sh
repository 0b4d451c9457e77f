#!/usr/bin/env bash
# Builds the release: build/release/greet, a static program against musl.
#
# Run as root on a Debian-based machine, it first installs what the build
# lacks; as another user it names the packages.
set -euo pipefail
cd "$(dirname "$0")"
. tools/packages.sh

need_packages build.sh "${build_packages[@]}" || exit 1
cmake --workflow --preset release
