#!/usr/bin/env bash
# Makes two game folders whose names differ only in letter case, "Duskmere Legends"
# and "DUSKMERE LEGENDS", side by side. Windows programs under Wine cannot make the
# second while the first exists (Wine finds the first when it looks for the second),
# yet they reach each one by its exact name, as on a case-sensitive folder of Windows.
# Usage: make_case_twins.sh OUTPUT_FOLDER
set -euo pipefail
out=$1
rm -rf "$out"
mkdir -p "$out/Duskmere Legends" "$out/DUSKMERE LEGENDS"
