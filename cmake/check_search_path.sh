#!/usr/bin/env bash
# A binary of ours never has the loader search the current directory for its libraries: an empty
# entry (or ".") in its library search path means that directory, and a library of the same name
# in the folder a user starts from would load in place of the system's.
# Usage: check_search_path.sh <binary>...
set -euo pipefail
status=0
for f in "$@"; do
  while IFS= read -r path; do
    IFS=':' read -r -a entries <<< "$path:"
    for e in "${entries[@]}"; do
      if [ -z "$e" ] || [ "$e" = "." ]; then
        echo "$(basename "$f"): the library search path [$path] holds the current directory" >&2
        status=1
        break
      fi
    done
  done < <(readelf -d "$f" | sed -n 's/.*(\(RUNPATH\|RPATH\)).*\[\(.*\)\]$/\2/p')
done
exit $status
