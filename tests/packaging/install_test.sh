#!/usr/bin/env bash
# Installs the build into a fresh prefix, checks what a desktop reads from the tree, and starts
# the installed executable: a packager's tree must work without the build folder.
set -euo pipefail
build="$1"
work="$(mktemp -d)"
trap 'kill "${pid:-}" 2>/dev/null || true; rm -rf "$work"' EXIT
prefix="$work/prefix"

cmake --install "$build" --prefix "$prefix" > "$work/install.log"
test -x "$prefix/bin/Lintra"
app_lib="$(find "$prefix" -name libApp.so -path '*/lintra/*')"
test -n "$app_lib" || { echo "libApp.so is not in the project's library folder"; exit 1; }

# The fonts are the tree's own files, not a link back to the folder they were fetched into, and
# the faces the build cut for the welcome greeting are among them.
fonts="$prefix/share/lintra/fonts"
[ -d "$fonts" ] && [ ! -L "$fonts" ] || { echo "the installed fonts are not a folder of their own"; exit 1; }
if [ -d "$build/share/lintra/fonts/cut" ]; then
  for face in "$build"/share/lintra/fonts/cut/*; do
    cmp -s "$face" "$fonts/cut/$(basename "$face")" || { echo "the cut face $(basename "$face") is not installed"; exit 1; }
  done
fi

desktop=("$prefix"/share/applications/*.desktop)
metainfo=("$prefix"/share/metainfo/*.metainfo.xml)
icon=("$prefix"/share/icons/hicolor/scalable/apps/*.svg)
desktop-file-validate "${desktop[0]}"
appstreamcli validate --no-net "${metainfo[0]}"
id="$(basename "${desktop[0]}" .desktop)"
grep -qx "Icon=$id" "${desktop[0]}"
test "$(basename "${icon[0]}" .svg)" = "$id"
grep -q "<launchable type=\"desktop-id\">$id.desktop</launchable>" "${metainfo[0]}"

# The release's date is the built commit's, not a text fixed once.
src="$(dirname "$0")/../.."
if commit_date="$(TZ=UTC git -C "$src" log -1 --format=%cd --date=format-local:%Y-%m-%d 2>/dev/null)"; then
  grep -q "date=\"$commit_date\"" "${metainfo[0]}" || {
    grep release "${metainfo[0]}"; echo "the release date is not the commit's ($commit_date)"; exit 1; }
fi

# App's library is installed stripped, its debug symbols apart and linked to it.
if readelf -S "$app_lib" | grep -q '\.debug_info'; then echo "libApp.so is installed with its debug symbols"; exit 1; fi
readelf -S "$app_lib" | grep -q '\.gnu_debuglink' || { echo "libApp.so names no debug file"; exit 1; }
debug_file="$(find "$prefix/lib/debug" -name libApp.so.debug)"
test -n "$debug_file" || { echo "the debug symbols of libApp.so are not installed"; exit 1; }
readelf -S "$debug_file" | grep -q '\.debug_info' || { echo "the debug file holds no debug symbols"; exit 1; }
readelf --string-dump=.gnu_debuglink "$app_lib" | grep -q 'libApp.so.debug'

# --version, --help and --help-all answer without any display at all; a mistyped option says so
# and fails, without aborting.
for flag in --version --help --help-all; do
  out="$(env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM "$prefix/bin/Lintra" "$flag" 2>&1)" || {
    echo "Lintra $flag failed without a display: $out"; exit 1; }
done
status=0
out="$(env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM "$prefix/bin/Lintra" --no-such-option 2>&1)" || status=$?
[ "$status" = 1 ] && [[ "$out" == *"Unknown option 'no-such-option'"* ]] || {
  echo "Lintra --no-such-option without a display: status $status: $out"; exit 1; }

export QT_QPA_PLATFORM=offscreen QT_QUICK_BACKEND=software
unset LINTRA_APP_LIBRARY LINTRA_SUPPORT_DIR LINTRA_DOCUMENTS_DIR DBUS_SESSION_BUS_ADDRESS
export HOME="$work/home" XDG_DATA_HOME="$work/home/data" XDG_CONFIG_HOME="$work/home/config" \
       XDG_CACHE_HOME="$work/home/cache" XDG_STATE_HOME="$work/home/state"
mkdir -p "$HOME"

version="$("$prefix/bin/Lintra" --version)"
[[ "$version" =~ ^Lintra\ [0-9]+\.[0-9]+\.[0-9]+ ]] || { echo "unexpected --version: $version"; exit 1; }

# Run from elsewhere, so nothing is found through the working folder.
(cd / && exec "$prefix/bin/Lintra") > "$work/run.log" 2>&1 &
pid=$!
for _ in $(seq 1 200); do
  if grep -qs 'Clock-Synced reason=boot' "$XDG_STATE_HOME"/Lintra/g3/logs/lintra-session_*.log; then break; fi
  kill -0 "$pid" 2>/dev/null || { cat "$work/run.log"; echo "the installed Lintra ended early"; exit 1; }
  sleep 0.1
done
grep -qs 'Clock-Synced reason=boot' "$XDG_STATE_HOME"/Lintra/g3/logs/lintra-session_*.log || {
  cat "$work/run.log"; echo "the installed Lintra did not boot"; exit 1; }
kill -TERM "$pid"
for _ in $(seq 1 40); do kill -0 "$pid" 2>/dev/null || break; sleep 0.1; done
if kill -0 "$pid" 2>/dev/null; then echo "the installed Lintra did not stop on SIGTERM"; exit 1; fi
wait "$pid" || true
pid=""
echo "installed tree ok: $version"
