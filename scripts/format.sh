#!/usr/bin/env bash
# Formats every C++ file of the project in place with clang-format 14 and the style in
# .clang-format. --check changes nothing and lists the files it would change (exit status 1
# when there is any).
# Usage: scripts/format.sh [--check]
set -euo pipefail
cd "$(dirname "$0")/.."
format=$(command -v clang-format-14 || command -v clang-format || true)
if [[ -z "$format" ]]; then
    echo "format.sh: clang-format 14 is not installed (apt-get install clang-format-14)" >&2
    exit 1
fi
mapfile -t files < <(git ls-files '*.cpp' '*.h')
if [[ "${1:-}" == "--check" ]]; then
    changed=0
    for file in "${files[@]}"; do
        if ! "$format" --style=file "$file" | cmp -s - "$file"; then
            echo "$file"
            changed=1
        fi
    done
    exit "$changed"
fi
"$format" --style=file -i "${files[@]}"
