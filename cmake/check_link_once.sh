#!/usr/bin/env bash
# Each definition of ours lives in one binary of the process: a function, class or static defined
# in both the executable and App's library is two copies (two statics, two registries, two codecs)
# and which one a caller reaches depends on the loader's order.
# Usage: check_link_once.sh <executable> <library>
set -euo pipefail
exe="$1"
lib="$2"
# Strong global definitions only (weak and unique ones are merged by the loader), demangled.
ours() {
  nm -D --defined-only "$1" | awk '$2 ~ /^[TDBRSC]$/ { print $3 }' | c++filt |
    grep -E '^(vexa_|VEXA|((typeinfo|typeinfo name|vtable|VTT|guard variable) for )?(const )?lintra::)' | sort -u
}
# The library exports only its entry points and binds every other definition within itself, so
# its whole symbol table counts (when it has one): a definition the executable also exports is a
# second copy whatever the library's binding. Helpers of unnamed namespaces are each file's own.
ours_lib() {
  if nm --defined-only "$1" > /dev/null 2>&1 && [ -n "$(nm --defined-only "$1" 2>/dev/null | head -1)" ]; then
    nm --defined-only "$1" | awk '$2 ~ /^[TDBRSCtdbrsc]$/ { print $3 }' | c++filt | grep -v '(anonymous namespace)' |
      grep -E '^(vexa_|VEXA|((typeinfo|typeinfo name|vtable|VTT|guard variable) for )?(const )?lintra::)' | sort -u
  else
    ours "$1"
  fi
}
both="$(comm -12 <(ours "$exe") <(ours_lib "$lib"))"
if [ -n "$both" ]; then
  echo "defined in both $(basename "$exe") and $(basename "$lib") ($(printf '%s\n' "$both" | wc -l)):" >&2
  printf '%s\n' "$both" | head -40 >&2
  exit 1
fi
