#!/usr/bin/env bash
# Signs copies of the stand-in Easy Anti-Cheat setup for the signature tests, with
# throw-away self-signed certificates made here (never kept in the repository):
#   signed-epic.exe      organization "Epic Games, Inc."
#   signed-other.exe     organization "Quillfen Test Signer"
#   signed-tampered.exe  signed-epic.exe with one byte of its code changed
# and game folders whose setup is reached through host symbolic links, which Wine
# follows as it would follow a junction (Wine 8 itself cannot make a usable link):
#   links/game-out    EasyAntiCheat -> ../outside/EasyAntiCheat (out of the folder)
#   links/game-in     EasyAntiCheat -> Other/EasyAntiCheat (inside, another path)
#   links/game-file   EasyAntiCheat/EasyAntiCheat_EOS_Setup.exe -> the outside file
# and, for the tests that re-point a link above the game folder while its setup is
# checked, links/repoint-N with Games -> real-a and Spare -> real-b, each holding
# Game/ with its own setup (the files named in the last lines).
# Usage: make_signed_setups.sh SETUP_EXE OUTPUT_FOLDER
set -euo pipefail
setup=$1
out=$2
rm -rf "$out"
mkdir -p "$out"
cd "$out"

sign() {  # organization output
  openssl req -x509 -newkey rsa:2048 -nodes -days 2 -keyout "$2.key" -out "$2.crt" \
    -subj "/CN=Duskmere test signer/O=$1" 2>/dev/null
  osslsigncode sign -certs "$2.crt" -key "$2.key" -n "Easy Anti-Cheat stand-in" \
    -in "$setup" -out "$2" >/dev/null
}
sign "Epic Games, Inc." signed-epic.exe
sign "Quillfen Test Signer" signed-other.exe

# One byte inside the first section (well before the signature at the end).
cp signed-epic.exe signed-tampered.exe
printf '\x90' | dd of=signed-tampered.exe bs=1 seek=4096 conv=notrunc status=none
cp "$setup" unsigned.exe

settings='{"productid": "0123456789abcdef0123456789ABCDEF"}'
place_eac() {  # folder
  mkdir -p "$1"
  cp "$setup" "$1/EasyAntiCheat_EOS_Setup.exe"
  printf '%s' "$settings" >"$1/Settings.json"
}
mkdir -p links/game-out links/game-in links/game-file/EasyAntiCheat
place_eac links/outside/EasyAntiCheat
for game in game-out game-in game-file; do printf 'MZ' >links/$game/start_protected_game.exe; done
ln -s ../outside/EasyAntiCheat links/game-out/EasyAntiCheat
place_eac links/game-in/Other/EasyAntiCheat
ln -s Other/EasyAntiCheat links/game-in/EasyAntiCheat
printf '%s' "$settings" >links/game-file/EasyAntiCheat/Settings.json
ln -s ../../outside/EasyAntiCheat/EasyAntiCheat_EOS_Setup.exe \
  links/game-file/EasyAntiCheat/EasyAntiCheat_EOS_Setup.exe

repoint() {  # N setup-in-real-a setup-in-real-b
  local base=links/repoint-$1
  for real in real-a real-b; do
    mkdir -p $base/$real/Game/EasyAntiCheat
    printf 'MZ' >$base/$real/Game/start_protected_game.exe
    printf '%s' "$settings" >$base/$real/Game/EasyAntiCheat/Settings.json
  done
  cp "$2" $base/real-a/Game/EasyAntiCheat/EasyAntiCheat_EOS_Setup.exe
  cp "$3" $base/real-b/Game/EasyAntiCheat/EasyAntiCheat_EOS_Setup.exe
  ln -s real-a $base/Games
  ln -s real-b $base/Spare
}
repoint 1 unsigned.exe signed-other.exe
repoint 2 signed-tampered.exe signed-epic.exe
repoint 3 signed-other.exe signed-epic.exe
