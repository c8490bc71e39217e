# Build-time settings of the launcher. They are checked here, once, and reach the code through
# the generated header nb_build_settings.hpp; nothing else in the tree repeats their values.
# Included before project(), so that a wrong setting is refused before the compilers are probed;
# nb_write_build_settings() writes the header once project() has set the version.

set(NB_PLACEHOLDER_SERVICE_ADDRESS "https://api.nimbara.invalid")
set(NB_PLACEHOLDER_UPDATE_HOST "https://updates.nimbara.invalid")
# A well-formed minisign public key whose secret half was thrown away: it verifies nothing.
set(NB_PLACEHOLDER_UPDATE_PUBLIC_KEY "dW50cnVzdGVkIGNvbW1lbnQ6IG1pbmlzaWduIHB1YmxpYyBrZXkgRjA3M0I5RTM4NDZFQ0IzNwpSV1EzeTI2RTQ3bHo4R1cxVnFFd1I3Q0pRUCtvcXR1aGpGWS9USlphbm12R0dOYUk4NkZMdnM4OAo=")
set(NB_PLACEHOLDER_SWITCH_IMAGE_SHA256 "0000000000000000000000000000000000000000000000000000000000000000")
# The arm64 Codex image has no default location: a release must name it.
set(NB_PLACEHOLDER_CODEX_IMAGE_URL_ARM64 "https://codex.nimbara.invalid/codex-app-prod/Codex-arm64.dmg")

set(NB_SERVICE_ADDRESS "${NB_PLACEHOLDER_SERVICE_ADDRESS}" CACHE STRING
    "HTTPS origin of the Nimbara service, without path or trailing slash")
set(NB_UPDATE_HOST "${NB_PLACEHOLDER_UPDATE_HOST}" CACHE STRING
    "HTTPS origin that serves the update feed")
set(NB_UPDATE_PUBLIC_KEY "${NB_PLACEHOLDER_UPDATE_PUBLIC_KEY}" CACHE STRING
    "base64 of the minisign public-key file that update archives are signed with")
set(NB_UPDATE_PUBLIC_KEY_FILE "" CACHE FILEPATH
    "A minisign .pub file; when set it replaces NB_UPDATE_PUBLIC_KEY (development keys)")
set(NB_CODEX_IMAGE_URL "https://persistent.oaistatic.com/codex-app-prod/Codex-latest-x64.dmg"
    CACHE STRING "Download location of the Codex disk image for Intel Macs (x86_64)")
set(NB_CODEX_IMAGE_URL_ARM64 "${NB_PLACEHOLDER_CODEX_IMAGE_URL_ARM64}" CACHE STRING
    "Download location of the Codex disk image for Apple Silicon Macs (arm64 or universal)")
set(NB_SWITCH_IMAGE_URL
    "https://github.com/farion1231/cc-switch/releases/download/v3.20.4/CC-Switch-v3.20.4-macOS.dmg"
    CACHE STRING "Download location of the CC Switch disk image")
set(NB_SWITCH_IMAGE_SHA256 "${NB_PLACEHOLDER_SWITCH_IMAGE_SHA256}" CACHE STRING
    "Pinned SHA-256 of the CC Switch disk image, 64 lower-case hex digits")
option(NB_DEV_BUILD "Development build: may trust the local service's certificate authority" OFF)
set(NB_DEV_CA_FILE "" CACHE FILEPATH "Extra CA bundle trusted by a development build only")
set(NB_DEV_SERVER_URL "" CACHE STRING "Load the page from this loopback dev server (development only)")
option(NB_AUTOMATION "Allow WebDriver automation of the window (test builds only)" OFF)
option(NB_RELEASE "Release build: refuses placeholders and development switches" OFF)

function(nb_require_origin name value)
    if(NOT value MATCHES "^https://[A-Za-z0-9.-]+(:[0-9]+)?$")
        message(FATAL_ERROR "${name} must be an HTTPS origin without path or trailing slash, got '${value}'")
    endif()
endfunction()

function(nb_require_https_url name value)
    if(NOT value MATCHES "^https://[A-Za-z0-9.-]+(:[0-9]+)?/[^ \"\\\\]*$")
        message(FATAL_ERROR "${name} must be an https:// URL with a path, got '${value}'")
    endif()
endfunction()

if(NB_UPDATE_PUBLIC_KEY_FILE)
    # Plain base64 with the line breaks taken out: GNU's -w0 and macOS's -b differ.
    execute_process(COMMAND sh -c "base64 < \"$0\" | tr -d '\\n'" "${NB_UPDATE_PUBLIC_KEY_FILE}"
                    OUTPUT_VARIABLE key_b64 RESULT_VARIABLE rc)
    if(NOT rc EQUAL 0)
        # The presets point at the development key, which a fresh clone does not have yet.
        message(FATAL_ERROR "cannot read NB_UPDATE_PUBLIC_KEY_FILE '${NB_UPDATE_PUBLIC_KEY_FILE}' "
                            "(for the development key, run scripts/dev-keys.sh)")
    endif()
    set(NB_EFFECTIVE_UPDATE_PUBLIC_KEY "${key_b64}")
else()
    set(NB_EFFECTIVE_UPDATE_PUBLIC_KEY "${NB_UPDATE_PUBLIC_KEY}")
endif()

nb_require_origin(NB_SERVICE_ADDRESS "${NB_SERVICE_ADDRESS}")
nb_require_origin(NB_UPDATE_HOST "${NB_UPDATE_HOST}")
nb_require_https_url(NB_CODEX_IMAGE_URL "${NB_CODEX_IMAGE_URL}")
nb_require_https_url(NB_CODEX_IMAGE_URL_ARM64 "${NB_CODEX_IMAGE_URL_ARM64}")
nb_require_https_url(NB_SWITCH_IMAGE_URL "${NB_SWITCH_IMAGE_URL}")
if(NOT NB_SWITCH_IMAGE_SHA256 MATCHES "^[0-9a-f]+$")
    message(FATAL_ERROR "NB_SWITCH_IMAGE_SHA256 must be 64 lower-case hex digits")
endif()
string(LENGTH "${NB_SWITCH_IMAGE_SHA256}" digest_len)
if(NOT digest_len EQUAL 64)
    message(FATAL_ERROR "NB_SWITCH_IMAGE_SHA256 must be 64 lower-case hex digits")
endif()

# The public key: 152 characters of base64 holding "untrusted comment: ..." and a key line
# that decodes to 42 bytes beginning with the Ed25519 algorithm tag "Ed".
string(LENGTH "${NB_EFFECTIVE_UPDATE_PUBLIC_KEY}" key_len)
if(NOT key_len EQUAL 152 OR NOT NB_EFFECTIVE_UPDATE_PUBLIC_KEY MATCHES "^[A-Za-z0-9+/]+=*$")
    message(FATAL_ERROR "the update public key must be 152 characters of base64")
endif()
execute_process(COMMAND sh -c "printf '%s' \"$0\" | base64 --decode" "${NB_EFFECTIVE_UPDATE_PUBLIC_KEY}"
                OUTPUT_VARIABLE key_text RESULT_VARIABLE rc)
string(REPLACE "\n" ";" key_lines "${key_text}")
list(LENGTH key_lines key_line_count)
if(NOT rc EQUAL 0 OR key_line_count LESS 2)
    message(FATAL_ERROR "the update public key does not decode to a minisign public-key file")
endif()
list(GET key_lines 0 key_comment)
list(GET key_lines 1 key_line)
execute_process(COMMAND sh -c "printf '%s' \"$0\" | base64 --decode | od -An -c | tr -d ' \\n' | cut -c1-2" "${key_line}"
                OUTPUT_VARIABLE key_tag OUTPUT_STRIP_TRAILING_WHITESPACE)
execute_process(COMMAND sh -c "printf '%s' \"$0\" | base64 --decode | wc -c" "${key_line}"
                OUTPUT_VARIABLE key_bytes)
string(STRIP "${key_bytes}" key_bytes)
if(NOT key_comment MATCHES "^untrusted comment: " OR NOT key_tag STREQUAL "Ed" OR NOT key_bytes EQUAL 42)
    message(FATAL_ERROR "the update public key does not decode to a minisign public-key file")
endif()

if(NB_RELEASE)
    foreach(pair "NB_SERVICE_ADDRESS;NB_PLACEHOLDER_SERVICE_ADDRESS"
                 "NB_UPDATE_HOST;NB_PLACEHOLDER_UPDATE_HOST"
                 "NB_EFFECTIVE_UPDATE_PUBLIC_KEY;NB_PLACEHOLDER_UPDATE_PUBLIC_KEY"
                 "NB_SWITCH_IMAGE_SHA256;NB_PLACEHOLDER_SWITCH_IMAGE_SHA256"
                 "NB_CODEX_IMAGE_URL_ARM64;NB_PLACEHOLDER_CODEX_IMAGE_URL_ARM64")
        list(GET pair 0 var)
        list(GET pair 1 placeholder)
        if("${${var}}" STREQUAL "${${placeholder}}")
            message(FATAL_ERROR "release builds need a real value for ${var}; the placeholder is refused")
        endif()
    endforeach()
    if(NB_DEV_BUILD OR NB_DEV_CA_FILE OR NB_DEV_SERVER_URL OR NB_AUTOMATION)
        message(FATAL_ERROR "release builds refuse NB_DEV_BUILD, NB_DEV_CA_FILE, NB_DEV_SERVER_URL and NB_AUTOMATION")
    endif()
    # Exactly both slices: a release is one executable for every Mac.
    if(NOT CMAKE_OSX_DEPLOYMENT_TARGET STREQUAL "11.0" OR NOT CMAKE_OSX_ARCHITECTURES STREQUAL "x86_64;arm64")
        message(FATAL_ERROR "release builds are for macOS 11.0, universal (CMAKE_OSX_DEPLOYMENT_TARGET=11.0, CMAKE_OSX_ARCHITECTURES=x86_64;arm64)")
    endif()
    if(NB_SERVICE_ADDRESS MATCHES "localhost|127\\.0\\.0\\.1")
        message(FATAL_ERROR "release builds refuse a loopback service address")
    endif()
endif()
if(NB_DEV_CA_FILE AND NOT NB_DEV_BUILD)
    message(FATAL_ERROR "NB_DEV_CA_FILE is only accepted by a development build (NB_DEV_BUILD=ON)")
endif()
if(NB_DEV_SERVER_URL AND NOT NB_DEV_SERVER_URL MATCHES "^http://(127\\.0\\.0\\.1|localhost):1420/?$")
    message(FATAL_ERROR "NB_DEV_SERVER_URL must be the loopback dev server on port 1420")
endif()

if(NB_DEV_BUILD)
    set(NB_DEV_BUILD_CXX true)
else()
    set(NB_DEV_BUILD_CXX false)
endif()
if(NB_AUTOMATION)
    set(NB_AUTOMATION_CXX true)
else()
    set(NB_AUTOMATION_CXX false)
endif()

macro(nb_write_build_settings)
    set(NB_GENERATED_DIR ${PROJECT_BINARY_DIR}/generated)
    configure_file(${PROJECT_SOURCE_DIR}/cmake/nb_build_settings.hpp.in
                   ${NB_GENERATED_DIR}/nb_build_settings.hpp @ONLY)
endmacro()
