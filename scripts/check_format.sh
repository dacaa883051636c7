#!/usr/bin/env bash
# Formatting: every C and C++ file git tracks is as clang-format writes it
# (.clang-format at the root), except generated files, whose first line says
# "// Generated". With --fix the files are formatted instead of checked.
set -euo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")/.."
files=()
while IFS= read -r file; do
  head -n 1 "$file" | grep -q '^// Generated' && continue
  files+=("$file")
done < <(git ls-files '*.c' '*.cpp' '*.h')
if [[ ${1:-} == --fix ]]; then
  clang-format -i "${files[@]}"
  exit 0
fi
clang-format --dry-run -Werror "${files[@]}"
echo "${#files[@]} files formatted as .clang-format says"
