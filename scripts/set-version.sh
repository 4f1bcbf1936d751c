#!/usr/bin/env bash
# Sets the release version: the VERSION file, and the two places that cannot
# read it (the public header's macros and Maven's -Drevision). Everything
# else reads VERSION; the version_agreement test checks them all.
#   bash scripts/set-version.sh MAJOR.MINOR.PATCH
set -euo pipefail
cd "$(dirname "$0")/.."
version=${1:-}
if ! [[ $version =~ ^([0-9]+)\.([0-9]+)\.([0-9]+)$ ]]; then
  echo "usage: $0 MAJOR.MINOR.PATCH" >&2
  exit 2
fi
echo "$version" >VERSION
printf -- '-Drevision=%s\n' "$version" >.mvn/maven.config
sed -i -E \
  -e "s/^(#define VORN_TEXT_VERSION_MAJOR) [0-9]+$/\1 ${BASH_REMATCH[1]}/" \
  -e "s/^(#define VORN_TEXT_VERSION_MINOR) [0-9]+$/\1 ${BASH_REMATCH[2]}/" \
  -e "s/^(#define VORN_TEXT_VERSION_PATCH) [0-9]+$/\1 ${BASH_REMATCH[3]}/" \
  -e "s/^(#define VORN_TEXT_VERSION_STRING) \"[^\"]*\"$/\1 \"$version\"/" \
  include/vorn_text.h
echo "version $version: VERSION, .mvn/maven.config, include/vorn_text.h"
