#!/usr/bin/env bash
# Unpacks the display font Cinzel (SIL Open Font License 1.1) from the npm package
# @fontsource/cinzel into resources/fonts/: the Latin subset, weight 700, as TrueType
# (WOFF 1.0 tables are zlib streams, so woff_to_ttf.py needs nothing but Python),
# with the license text beside it.
#   bash tools/artwork/fetch_cinzel.sh [version]      (default 5.3.0)
set -euo pipefail
cd "$(dirname "$0")/../.."
version=${1:-5.3.0}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
(cd "$work" && npm pack --silent "@fontsource/cinzel@$version" >/dev/null && tar xzf ./*.tgz)
python3 tools/artwork/woff_to_ttf.py "$work/package/files/cinzel-latin-700-normal.woff" \
  resources/fonts/Cinzel-Bold.ttf
cp "$work/package/LICENSE" resources/fonts/OFL.txt
echo "resources/fonts/Cinzel-Bold.ttf from @fontsource/cinzel@$version"
