# Every compiled-in setting of the application is one cache variable here.
# Override any of them at configure time (-DHARBIX_RELAY_SITE_URL=...), for
# example to point a test build at servers on 127.0.0.1.

set(HARBIX_NPM_REGISTRY_MIRROR "https://npm.mirrors.qelvo.com" CACHE STRING
    "Mirror of the npm package registry (root address, no trailing slash)")
set(HARBIX_NODE_DOWNLOAD_MIRROR "https://mirrors.qelvo.com/nodejs-release" CACHE STRING
    "Mirror of the Node.js release archives (official layout, no trailing slash)")
# The private Node.js the install plans put in place is engine's
# portable_node_version (24.22.3). Each archive is checked against its SHA-256
# here, as the release's SHASUMS256.txt lists it, before it is unpacked; a new
# version needs all five anew.
set(HARBIX_NODE_SHA256_DARWIN_ARM64 "ff6e17d4874b76d272212b908cc020d6e815fba5a6c7eaaa06add725840307fd" CACHE STRING
    "SHA-256 of node-v24.22.3-darwin-arm64.tar.gz")
set(HARBIX_NODE_SHA256_DARWIN_X64 "977614af0504c81045e7fd85596dbca0e5f951b96681516dadafedcca8c447f7" CACHE STRING
    "SHA-256 of node-v24.22.3-darwin-x64.tar.gz")
set(HARBIX_NODE_SHA256_LINUX_X64 "061ec3e3062115705b56b51fa9cc330ab50d34b6969387d4e4b1a50c6809acc2" CACHE STRING
    "SHA-256 of node-v24.22.3-linux-x64.tar.gz")
set(HARBIX_NODE_SHA256_LINUX_ARM64 "261af2af250dfd7e9f25cf151d1b2713a0adf8f10a9ad116c4947f68627affe8" CACHE STRING
    "SHA-256 of node-v24.22.3-linux-arm64.tar.gz")
set(HARBIX_NODE_SHA256_WIN_X64 "e612af99f626ab415ea225af6bce5c971feb448cb5cae250bb1c3fa50c5f7d9f" CACHE STRING
    "SHA-256 of node-v24.22.3-win-x64.zip")
# Macs older than 13.5 cannot run Node.js 24 (its programs are built for 13.5
# on): there the plans install Node.js 22 LTS, engine's
# legacy_mac_node_version (22.23.4), checked the same way.
set(HARBIX_NODE22_SHA256_DARWIN_ARM64 "c9e1dbc748b33ed2d14f42445191ecaf14c56259c7a9a26d0042c49ec2b66428" CACHE STRING
    "SHA-256 of node-v22.23.4-darwin-arm64.tar.gz")
set(HARBIX_NODE22_SHA256_DARWIN_X64 "efcc2b0db6f94bf53eddb038fe2b370277a042bd29e4f19b8f8e23598795b819" CACHE STRING
    "SHA-256 of node-v22.23.4-darwin-x64.tar.gz")
set(HARBIX_PYPI_INDEX_MIRROR "https://mirrors.qelvo.com/pypi/simple" CACHE STRING
    "Mirror of the Python package index, simple form")
set(HARBIX_GITHUB_PROXY_PREFIX "https://ghproxy.qelvo.com" CACHE STRING
    "GitHub download proxy (no trailing slash)")
set(HARBIX_GITHUB_BASE_URL "https://github.com/" CACHE STRING
    "Root address of GitHub, with trailing slash")
# Each kind of mirror is a list: the address above first, then these, in
# order (CMake lists, "a;b"). Before a step downloads, the file it needs is
# asked of each in turn, with HARBIX_MIRROR_CHECK_SECONDS to answer; a step
# that still fails on one (a missing tarball, other bytes than the pinned or
# published digest) runs again on the next. A signed release manifest may
# replace the lists (README, "Mirrors").
set(HARBIX_NPM_REGISTRY_FALLBACK_MIRRORS "" CACHE STRING
    "npm registry mirrors tried after HARBIX_NPM_REGISTRY_MIRROR, in order")
set(HARBIX_NODE_DOWNLOAD_FALLBACK_MIRRORS "" CACHE STRING
    "Node.js archive mirrors tried after HARBIX_NODE_DOWNLOAD_MIRROR, in order")
set(HARBIX_PYPI_INDEX_FALLBACK_MIRRORS "" CACHE STRING
    "Python package index mirrors tried after HARBIX_PYPI_INDEX_MIRROR, in order")
set(HARBIX_GITHUB_PROXY_FALLBACK_PREFIXES "" CACHE STRING
    "GitHub download proxies tried after HARBIX_GITHUB_PROXY_PREFIX, in order")
set(HARBIX_MIRROR_CHECK_SECONDS "5" CACHE STRING
    "How long a mirror may take to answer for the first byte of a file before the next is tried")
set(HARBIX_HERMES_SITE_URL "https://hermes-agent.nousresearch.com" CACHE STRING
    "Root of the Hermes agent's site (serves install.sh and install.ps1)")
set(HARBIX_OPENCLAW_SITE_URL "https://openclaw.ai" CACHE STRING
    "Root of OpenClaw's official site")
set(HARBIX_RELAY_SITE_URL "https://api.qelvo.com" CACHE STRING
    "The maker's model relay (https, no path)")
set(HARBIX_RELEASE_MANIFEST_URL "https://download.qelvo.com/harbix/latest.json" CACHE STRING
    "Release manifest (update members and the notice)")
set(HARBIX_UPDATE_PUBLIC_KEY "dW50cnVzdGVkIGNvbW1lbnQ6IG1pbmlzaWduIHB1YmxpYyBrZXk6IDE2MEE1Njk0MDcwRTgwM0UKUldRK2dBNEhsRllLRnBKd0JzSlcwd3VNMGVxaWVWZ0pYckJKdk9WTmczWndNZS9lbFRCZU91OGgK" CACHE STRING
    "Ed25519 update key: the signing tool's two-line public key, Base64 in one line")
set(HARBIX_UPDATE_CA_FILE "" CACHE STRING
    "Test builds only: a PEM file of certificate authorities the updater trusts instead of the system's; empty in releases")
set(HARBIX_CHAT_APP_SCHEMES "feishu;lark" CACHE STRING
    "The two URL schemes of the workplace chat application (lower-case words)")
set(HARBIX_GROUP_CHAT_URL "https://applink.feishu.cn/client/chat/chatter/add_by_link?link_token=6c9qelvo-harbix-users" CACHE STRING
    "Invitation link to the maker's user group chat")
set(HARBIX_CLAUDE_DOWNLOAD_URL "https://claude.ai/download" CACHE STRING
    "Official download page of the Claude desktop application")
set(HARBIX_CODEX_DOWNLOAD_URL "https://openai.com/codex/" CACHE STRING
    "Official Codex product page")
set(HARBIX_INSTALL_STALL_SECONDS "120" CACHE STRING
    "An install step with no output and no download progress for this many seconds is ended")
set(HARBIX_INSTALL_STEP_LIMIT_SECONDS "2400" CACHE STRING
    "An install step still running after this many seconds is ended")
set(HARBIX_TRY_TOOL_LIMIT_SECONDS "90" CACHE STRING
    "A tool's first message (try it) still unanswered after this many seconds is ended")
foreach(_harbix_limit HARBIX_INSTALL_STALL_SECONDS HARBIX_INSTALL_STEP_LIMIT_SECONDS HARBIX_TRY_TOOL_LIMIT_SECONDS
                      HARBIX_MIRROR_CHECK_SECONDS)
  if(NOT ${_harbix_limit} MATCHES "^[1-9][0-9]*$")
    message(FATAL_ERROR "${_harbix_limit} must be a whole number of seconds above 0")
  endif()
endforeach()
# Backups of the tools' configuration files: after each write Harbix keeps at
# most the newest KEEP_NEWEST of one file, and of those removes the ones older
# than KEEP_DAYS days, except the newest.
set(HARBIX_BACKUP_KEEP_NEWEST "20" CACHE STRING
    "Backups of one configuration file kept at most, newest first")
set(HARBIX_BACKUP_KEEP_DAYS "30" CACHE STRING
    "Backups of a configuration file older than this many days are removed (the newest stays)")
if(NOT HARBIX_BACKUP_KEEP_NEWEST MATCHES "^[0-9]+$" OR NOT HARBIX_BACKUP_KEEP_DAYS MATCHES "^[0-9]+$")
  message(FATAL_ERROR "HARBIX_BACKUP_KEEP_NEWEST and HARBIX_BACKUP_KEEP_DAYS must be whole numbers")
endif()

# The scripts take mirror addresses into shell text as they are: the same
# rule as a list from the release manifest (engine's mirror_address).
foreach(_harbix_list HARBIX_NPM_REGISTRY_FALLBACK_MIRRORS HARBIX_NODE_DOWNLOAD_FALLBACK_MIRRORS
                     HARBIX_PYPI_INDEX_FALLBACK_MIRRORS HARBIX_GITHUB_PROXY_FALLBACK_PREFIXES)
  list(LENGTH ${_harbix_list} _harbix_count)
  if(_harbix_count GREATER 7)
    message(FATAL_ERROR "${_harbix_list}: at most 7 fallbacks")
  endif()
  foreach(_harbix_mirror IN LISTS ${_harbix_list})
    if(NOT _harbix_mirror MATCHES "^https?://[A-Za-z0-9][-A-Za-z0-9._~:/%+,=]*$")
      message(FATAL_ERROR "${_harbix_list}: not an http(s) address of letters, digits and -._~:/%+,=: ${_harbix_mirror}")
    endif()
  endforeach()
endforeach()

list(LENGTH HARBIX_CHAT_APP_SCHEMES _harbix_scheme_count)
if(NOT _harbix_scheme_count EQUAL 2)
  message(FATAL_ERROR "HARBIX_CHAT_APP_SCHEMES must hold exactly two schemes")
endif()
list(GET HARBIX_CHAT_APP_SCHEMES 0 HARBIX_CHAT_APP_SCHEME_1)
list(GET HARBIX_CHAT_APP_SCHEMES 1 HARBIX_CHAT_APP_SCHEME_2)

set(HARBIX_GENERATED_DIR ${CMAKE_BINARY_DIR}/generated)
configure_file(${CMAKE_CURRENT_LIST_DIR}/build_settings.hpp.in
               ${HARBIX_GENERATED_DIR}/harbix/build_settings.hpp @ONLY)
# The same values as JSON, for the interface build, so core and page agree;
# with them the calls the page makes at start (`startupCalls`), which the
# shell begins early: the interface build passes the list on to the shell.
configure_file(${CMAKE_CURRENT_LIST_DIR}/ui_settings.json.in
               ${HARBIX_GENERATED_DIR}/ui_settings.json @ONLY)
