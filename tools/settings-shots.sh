#!/bin/bash
# Renders the game settings dialog with the real launcher at 96 and 144 DPI, closed
# and with each list open (the last one is the launcher section's download limit),
# into build/win/settings-shots/. Uses the Windows build in
# build/win (build QuillfenLauncher first) and its Wine prefix; the prefix's DPI is
# put back to 96 afterwards.
#
#   tools/settings-shots.sh [settings file]   (default: a file shaped like the game's)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=$root/build/win
launcher=$build/app/QuillfenLauncher.exe
out=$build/settings-shots
[ -f "$launcher" ] || { echo "build QuillfenLauncher first" >&2; exit 1; }

source "$root/tools/wine-env.sh"
wine_env_start "$build"
install=$(mktemp -d)
trap 'wine_env_set_dpi 96; wine_env_stop; rm -rf "$install"' EXIT

wine_env_set_dpi() {
  "$WINE" reg add 'HKCU\Control Panel\Desktop' /v LogPixels /t REG_DWORD /d "$1" /f \
    >/dev/null 2>&1
}

# launcher.json needs a release key to load; a throw-away one serves.
key=$(openssl ecparam -name prime256v1 -genkey -noout | openssl ec -pubout 2>/dev/null)
python3 - "$install/launcher.json" "$key" <<'EOF'
import json, sys
json.dump({"releaseSource": "D:\\Releases", "trustedKeys": [sys.argv[2]],
           "userDataFolder": "Data"}, open(sys.argv[1], "w"))
EOF
settings=$install/Data/Saved/Config/Windows/GameUserSettings.ini
mkdir -p "$(dirname "$settings")"
if [ $# -ge 1 ]; then
  cp "$1" "$settings"
else
  printf '%s\r\n' '[/Script/DuskmereAuth.DuskmereGameUserSettings]' 'bUseVSync=False' \
    'ResolutionSizeX=2560' 'ResolutionSizeY=1440' 'FullscreenMode=1' 'Version=5' \
    'FrameRateLimit=144.000000' 'bFirstLaunchDetectionDone=True' 'Brightness=1.100000' \
    'MasterVolume=0.800000' '' '[ScalabilityGroups]' 'sg.ViewDistanceQuality=2' \
    'sg.AntiAliasingQuality=2' 'sg.PostProcessQuality=2' 'sg.ShadowQuality=2' \
    'sg.GlobalIlluminationQuality=2' 'sg.ReflectionQuality=2' 'sg.TextureQuality=2' \
    'sg.EffectsQuality=2' 'sg.FoliageQuality=2' 'sg.ShadingQuality=2' \
    'sg.LandscapeQuality=2' >"$settings"
fi

mkdir -p "$out"
names=(closed window-mode resolution quality frame-rate download-limit)
for dpi in 96 144; do
  # The DPI is read when a process starts.
  wine_env_set_dpi "$dpi"
  for combo in -1 0 1 2 3 4; do
    file="$out/dpi$dpi-${names[$((combo + 1))]}.png"
    "$WINE" "$launcher" --settings-screenshot "Z:${file//\//\\}" --settings-open-combo "$combo" \
      --folder "Z:${install//\//\\}" | cat
  done
done
