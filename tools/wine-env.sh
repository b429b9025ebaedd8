# Sourced by the scripts that run Windows programs: a private Wine prefix inside the
# build folder, a persistent wineserver (each process then starts in about 0.1 s
# instead of 3 s) and Xvfb when no display is set (Direct2D needs one).
WINE=/usr/lib/wine/wine64
WINESERVER=/usr/lib/wine/wineserver
_dl_xvfb_pid=""

wine_env_start() {
  local build=$1
  export WINEPREFIX="$build/wineprefix"
  export WINEDEBUG=-all
  export WINEDLLOVERRIDES="mscoree,mshtml="
  if [ -z "${DISPLAY:-}" ]; then
    # Several test runs may share the machine: take the first display number whose
    # Xvfb really starts, and only use it once its socket is there.
    local n tries
    for n in $(seq 99 199); do
      [ -e "/tmp/.X$n-lock" ] && continue
      Xvfb ":$n" -screen 0 "${DL_XVFB_SCREEN:-1280x1024x24}" -nolisten tcp >/dev/null 2>&1 &
      _dl_xvfb_pid=$!
      for tries in $(seq 50); do
        [ -S "/tmp/.X11-unix/X$n" ] && break
        kill -0 "$_dl_xvfb_pid" 2>/dev/null || break
        sleep 0.1
      done
      if kill -0 "$_dl_xvfb_pid" 2>/dev/null && [ -S "/tmp/.X11-unix/X$n" ]; then
        export DISPLAY=":$n"
        break
      fi
      _dl_xvfb_pid=""
    done
    if [ -z "${DISPLAY:-}" ]; then
      echo "wine-env: no display could be started (Xvfb)" >&2
      return 1
    fi
  fi
  if [ ! -f "$WINEPREFIX/system.reg" ]; then
    echo "creating Wine prefix $WINEPREFIX"
    "$WINE" wineboot -i >/dev/null 2>&1 || true
  fi
  wine_env_map_fonts
  wine_env_unmanaged_windows
  "$WINESERVER" -p 2>/dev/null || true  # already running for this prefix is fine
  # Warm the server so the first test does not pay for the start.
  "$WINE" cmd /c exit >/dev/null 2>&1 || true
}

# The launcher asks for "Segoe UI" and "Segoe UI Emoji", which Wine does not have:
# text in a missing family draws nothing. The prefix maps them to open families from
# Debian (fonts-open-sans, fonts-symbola; tools/install-deps.sh). Done once per prefix;
# the server is restarted so that new processes see the mapping.
wine_env_map_fonts() {
  local marker="$WINEPREFIX/.dl-font-replacements-v1"
  [ -f "$marker" ] && return 0
  local key='HKCU\Software\Wine\Fonts\Replacements'
  "$WINE" reg add "$key" /v "Segoe UI" /t REG_SZ /d "Open Sans" /f >/dev/null 2>&1 &&
    "$WINE" reg add "$key" /v "Segoe UI Semibold" /t REG_SZ /d "Open Sans Semibold" /f >/dev/null 2>&1 &&
    "$WINE" reg add "$key" /v "Segoe UI Emoji" /t REG_SZ /d "Symbola" /f >/dev/null 2>&1 &&
    "$WINESERVER" -k >/dev/null 2>&1
  "$WINESERVER" -w 2>/dev/null || true
  touch "$marker"
}

# Xvfb runs no window manager, yet Wine hands windows with a system menu or caption
# to one and then waits up to 2 s for it each time such a window is hidden or
# destroyed (measured: 4 of the 5.6 s of one settings dialog test). Unmanaged, Wine
# places and activates every window itself. Done once per prefix.
wine_env_unmanaged_windows() {
  local marker="$WINEPREFIX/.dl-unmanaged-windows-v1"
  [ -f "$marker" ] && return 0
  "$WINE" reg add 'HKCU\Software\Wine\X11 Driver' /v Managed /t REG_SZ /d N /f >/dev/null 2>&1 &&
    "$WINESERVER" -k >/dev/null 2>&1
  "$WINESERVER" -w 2>/dev/null || true
  touch "$marker"
}

wine_env_stop() {
  "$WINESERVER" -k >/dev/null 2>&1 || true
  if [ -n "$_dl_xvfb_pid" ]; then kill "$_dl_xvfb_pid" 2>/dev/null || true; fi
}
