#!/usr/bin/env bash
# Every C and C++ file of the project is as clang-format (Debian's 14, the
# version the .clang-format was written against) would write it. Code of
# others under third_party/ keeps its own style.
set -euo pipefail
cd "$(dirname "$0")/../.."
source scripts/lib.sh
need_pkgs clang-format-14 git

if git rev-parse --is-inside-work-tree >/dev/null 2>&1; then
  mapfile -d '' files < <(git ls-files -z --cached --others --exclude-standard -- \
    '*.c' '*.cc' '*.cpp' '*.h' '*.hpp' ':!:third_party/**')
else
  mapfile -d '' files < <(find . \( -path ./build -o -path ./third_party -o -name node_modules \) -prune \
    -o -type f \( -name '*.c' -o -name '*.cc' -o -name '*.cpp' -o -name '*.h' -o -name '*.hpp' \) -print0)
fi
bad=()
for f in "${files[@]}"; do
  [ -f "$f" ] || continue
  clang-format-14 --dry-run -Werror "$f" >/dev/null 2>&1 || bad+=("$f")
done
echo "${#files[@]} C and C++ files checked"
if [ ${#bad[@]} -gt 0 ]; then
  printf 'not formatted (clang-format-14 -i FILE fixes it): %s\n' "${bad[@]}" >&2
  exit 1
fi
