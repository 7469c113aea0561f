#!/usr/bin/env bash
# Signs a macOS application bundle for release, nested code first and then
# the bundle, and checks the result; packaging/package.sh runs it.
#
#   packaging/macos/sign.sh BUNDLE ENTITLEMENTS WORK-FOLDER
#
# With HARBIX_MACOS_SIGN_IDENTITY (a "Developer ID Application: ..." identity
# in the keychain) it signs with that identity, the hardened runtime, the
# entitlements and a secure timestamp. With notary credentials as well it
# notarizes the bundle and staples the ticket to it:
#   HARBIX_NOTARY_PROFILE   a keychain profile saved once by
#                           `xcrun notarytool store-credentials` (it asks for
#                           the password itself), or
#   HARBIX_NOTARY_KEY_FILE, HARBIX_NOTARY_KEY_ID, HARBIX_NOTARY_ISSUER
#                           an App Store Connect API key (.p8 file), for CI.
# No secret is ever given on a command line, where other processes see it.
# Without an identity the bundle is signed ad hoc: it runs on the Mac that
# built it, and elsewhere only once the user allows it; each line saying what
# was skipped goes to standard error.
set -euo pipefail

bundle=$1 entitlements=$2 work=$3
identity=${HARBIX_MACOS_SIGN_IDENTITY:-}
say() { echo "sign.sh: $*" >&2; }

if [[ -n "$identity" ]]; then
  sign=(codesign --force --timestamp --options runtime --entitlements "$entitlements" --sign "$identity")
else
  say "no HARBIX_MACOS_SIGN_IDENTITY: signing ad hoc, without the hardened runtime or notarization"
  sign=(codesign --force --entitlements "$entitlements" --sign -)
fi

# Inside out: every Mach-O file but the program, then the bundle, which seals
# the program, its resources and what it holds.
program="$bundle/Contents/MacOS/$(/usr/libexec/PlistBuddy -c 'Print :CFBundleExecutable' "$bundle/Contents/Info.plist")"
while IFS= read -r -d '' file; do
  [[ "$file" == "$program" ]] && continue
  file -b "$file" | grep -q 'Mach-O' || continue
  "${sign[@]}" "$file"
done < <(find "$bundle/Contents" -type f -print0)
"${sign[@]}" "$bundle"
codesign --verify --deep --strict --verbose=2 "$bundle"

[[ -n "$identity" ]] || exit 0
notary=()
if [[ -n "${HARBIX_NOTARY_PROFILE:-}" ]]; then
  notary=(--keychain-profile "$HARBIX_NOTARY_PROFILE")
elif [[ -n "${HARBIX_NOTARY_KEY_FILE:-}" && -n "${HARBIX_NOTARY_KEY_ID:-}" && -n "${HARBIX_NOTARY_ISSUER:-}" ]]; then
  notary=(--key "$HARBIX_NOTARY_KEY_FILE" --key-id "$HARBIX_NOTARY_KEY_ID" --issuer "$HARBIX_NOTARY_ISSUER")
else
  say "no notary credentials (HARBIX_NOTARY_PROFILE, or HARBIX_NOTARY_KEY_FILE/KEY_ID/ISSUER): not notarized"
  exit 0
fi
ditto -c -k --norsrc --noextattr --keepParent "$bundle" "$work/notarize.zip"
xcrun notarytool submit "$work/notarize.zip" "${notary[@]}" --wait --output-format json > "$work/notary.json"
if ! grep -Eq '"status" *: *"Accepted"' "$work/notary.json"; then
  cat "$work/notary.json" >&2
  say "notarization was not accepted"
  exit 1
fi
xcrun stapler staple "$bundle"
xcrun stapler validate "$bundle"
spctl --assess --type execute --verbose=2 "$bundle"
