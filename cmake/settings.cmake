# Checks the two build settings and writes them into a generated header.
if(NOT ZELKOR_ORIGIN MATCHES "^https://[a-z0-9]([a-z0-9.-]*[a-z0-9])?$")
  message(FATAL_ERROR
    "ZELKOR_ORIGIN must be https:// followed by a lower-case host name, "
    "with no port, path or trailing slash; got '${ZELKOR_ORIGIN}'")
endif()
string(REGEX REPLACE "^https://" "" ZELKOR_HOST "${ZELKOR_ORIGIN}")

set(ZELKOR_UPDATER_PUBKEY_VALUE "${ZELKOR_UPDATER_PUBKEY}")
string(LENGTH "${ZELKOR_UPDATER_PUBKEY_VALUE}" pubkey_length)
# "dW50cnVzdGVkIGNvbW1lbnQ6IG" is the Base64 of "untrusted comment: ", the first line of every minisign key file.
if(NOT pubkey_length EQUAL 152 OR NOT ZELKOR_UPDATER_PUBKEY_VALUE MATCHES "^dW50cnVzdGVkIGNvbW1lbnQ6IG[A-Za-z0-9+/]+=*$")
  message(FATAL_ERROR
    "ZELKOR_UPDATER_PUBKEY must be the Base64 of a minisign public-key file (152 characters); "
    "got ${pubkey_length} characters")
endif()

configure_file(${CMAKE_CURRENT_SOURCE_DIR}/cmake/build_settings.h.in
               ${CMAKE_CURRENT_BINARY_DIR}/generated/build_settings.h @ONLY)
add_library(zelkor_build_settings INTERFACE)
target_include_directories(zelkor_build_settings INTERFACE ${CMAKE_CURRENT_BINARY_DIR}/generated)
if(ZELKOR_TEST_BUILD)
  target_compile_definitions(zelkor_build_settings INTERFACE ZELKOR_TEST_BUILD=1)
endif()
