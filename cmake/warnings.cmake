# Warnings on and treated as errors for our own code; sanitizers on request.
add_library(zelkor_options INTERFACE)
target_compile_options(zelkor_options INTERFACE -Wall -Wextra -Werror)
# GCC 12 reports -Wrestrict inside libstdc++'s std::string concatenation
# (GCC bug 105329) and -Wmaybe-uninitialized inside std::function moved
# through std::variant at -O2 and above: false positives in library code.
if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU" AND CMAKE_CXX_COMPILER_VERSION VERSION_LESS 13)
  target_compile_options(zelkor_options INTERFACE -Wno-restrict -Wno-maybe-uninitialized)
endif()
if(ZELKOR_SANITIZE)
  target_compile_options(zelkor_options INTERFACE
    -fsanitize=address,undefined -fno-sanitize-recover=undefined -fno-omit-frame-pointer)
  target_link_options(zelkor_options INTERFACE -fsanitize=address,undefined)
endif()
if(ZELKOR_FUZZ)
  target_compile_options(zelkor_options INTERFACE -fsanitize=fuzzer-no-link,address,undefined -fno-omit-frame-pointer)
  target_link_options(zelkor_options INTERFACE -fsanitize=address,undefined)
endif()
