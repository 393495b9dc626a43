# Writes the page-side bridge script into a header as one raw string, at
# build time: cmake -DINPUT=bridge.js -DOUTPUT=bridge_script.h -P embed_script.cmake
file(READ "${INPUT}" script)
string(FIND "${script}" ")zelkorjs\"" clash)
if(NOT clash EQUAL -1)
  message(FATAL_ERROR "${INPUT} contains the raw-string delimiter )zelkorjs\"")
endif()
set(text "// Generated at build time from platform/gtk/bridge/bridge.js; edit that file.\n")
string(APPEND text "#pragma once\n\nnamespace platform::ipc::wire {\n\n")
string(APPEND text "inline constexpr char kBridgeScript[] = R\"zelkorjs(${script})zelkorjs\";\n\n")
string(APPEND text "}  // namespace platform::ipc::wire\n")
file(WRITE "${OUTPUT}.part" "${text}")
file(RENAME "${OUTPUT}.part" "${OUTPUT}")
