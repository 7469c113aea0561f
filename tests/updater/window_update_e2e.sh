#!/usr/bin/env bash
# The self-update end to end in the real window, with releases the release
# script builds: an installed copy of 0.1.16 in a temporary folder updates
# itself to a signed 0.1.17 served over https on 127.0.0.1, and the 0.1.17
# window comes up while the 0.1.16 process is gone.
#
#   bash tests/updater/window_update_e2e.sh
#
# It builds Harbix twice in build/e2e-release (some ten minutes each on two
# cores), so it is not part of ctest; it needs the ci build's
# window_update_e2e_tests (cmake --build --preset ci --target window_update_e2e_tests).
# Both builds trust a certificate authority and a signing key made here, and
# read their manifest from https://127.0.0.1:PORT/latest.json. With
# HARBIX_E2E_WORK naming the folder of an earlier run, its releases are used
# again instead of being built, and the folder is kept.
set -euo pipefail
cd "$(dirname "$0")/../.."
repo=$(pwd -P)

driver="$repo/build/ci/tests/updater/window_update_e2e_tests"
run_driver() {
  [[ -x "$driver" ]] || { echo "build window_update_e2e_tests in the ci preset first" >&2; exit 1; }
  HARBIX_E2E_PORT=$(cat "$work/port") HARBIX_E2E_WORK="$work" \
    xvfb-run -a -s "-screen 0 1280x1024x24" "$driver"
}
if [[ -n "${HARBIX_E2E_WORK:-}" && -f "$HARBIX_E2E_WORK/dist/0.1.17/latest.json" ]]; then
  work=$HARBIX_E2E_WORK
  run_driver
  exit
fi
work=${HARBIX_E2E_WORK:-$(mktemp -d /tmp/harbix-update-e2e.XXXXXX)}
mkdir -p "$work"
[[ -n "${HARBIX_E2E_WORK:-}" ]] || trap 'rm -rf "$work"' EXIT

# A port nothing listens on now, for the manifest address compiled in.
for _ in $(seq 50); do
  port=$(shuf -i 20000-60000 -n 1)
  [[ -z "$(ss -ltnH "sport = :$port")" ]] && break
done
echo "$port" > "$work/port"

# The authority, the server's certificate for 127.0.0.1, the signing key.
printf 'subjectAltName=IP:127.0.0.1\n' > "$work/server.ext"
openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes -keyout "$work/ca.key" \
  -out "$work/ca.pem" -days 2 -subj "/CN=Harbix update e2e authority" 2>/dev/null
openssl req -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes -keyout "$work/server.key" \
  -out "$work/server.csr" -subj "/CN=127.0.0.1" 2>/dev/null
openssl x509 -req -in "$work/server.csr" -CA "$work/ca.pem" -CAkey "$work/ca.key" -CAcreateserial \
  -out "$work/server.pem" -days 2 -extfile "$work/server.ext" 2>/dev/null
minisign -G -W -q -p "$work/release.pub" -s "$work/release.key"
HARBIX_UPDATE_PUBLIC_KEY=$(base64 -w0 "$work/release.pub")
export HARBIX_UPDATE_PUBLIC_KEY

printf '更新条端到端测试' > "$work/notes.md"
release=(--build build/e2e-release --out "$work/dist" --key "$work/release.key"
         --base-url "https://127.0.0.1:$port" --notes-file "$work/notes.md"
         -- -DHARBIX_RELEASE_MANIFEST_URL="https://127.0.0.1:$port/latest.json"
            -DHARBIX_UPDATE_CA_FILE="$work/ca.pem")
command -v ccache >/dev/null && release+=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
bash packaging/release.sh --version 0.1.16 "${release[@]}"
bash packaging/release.sh --version 0.1.17 "${release[@]}"
run_driver
