#!/usr/bin/env bash
# Validates the bundle's description against the LV2 vocabularies (the .ttl schemas lv2-dev installs):
# every .ttl of the bundle, with no error and no warning.
set -euo pipefail
bundle=$1
shopt -s nullglob
files=("$bundle"/*.ttl)
if [ ${#files[@]} -eq 0 ]; then
  echo "no .ttl files in $bundle"
  exit 1
fi
status=0
output=$(lv2_validate "${files[@]}" 2>&1) || status=$?
echo "$output"
# The validator's own list names a file Debian does not ship; that note is about the validator.
problems=$(echo "$output" | grep -v '^Skipping file /usr/lib/lv2/' | grep -iE 'error|warn' |
  grep -vE '^Found 0 errors among' || true)
if [ $status -ne 0 ] || [ -n "$problems" ]; then
  echo "lv2_validate reported problems for ${files[*]}"
  exit 1
fi
echo "lv2_validate: ${#files[@]} files, no error, no warning"
