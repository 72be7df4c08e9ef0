# Compiler flags shared by every target.
#
# The order and rounding of every floating-point operation is part of the
# effect's result, so contraction into fused multiply-adds is off and no
# fast-math flag is ever allowed in.
option(AUTOCOLOR_WERROR "Treat warnings as errors" OFF)
option(AUTOCOLOR_SANITIZE "Build with AddressSanitizer and UndefinedBehaviorSanitizer" OFF)
option(AUTOCOLOR_TSAN "Build with ThreadSanitizer" OFF)
option(AUTOCOLOR_FUZZ "Build the libFuzzer targets (clang; everything gets coverage hooks)" OFF)

if(CMAKE_CXX_COMPILER_ID MATCHES "GNU|Clang")
  add_compile_options(-Wall -Wextra -ffp-contract=off -fno-fast-math)
  if(AUTOCOLOR_WERROR)
    add_compile_options(-Werror)
  endif()
  if(AUTOCOLOR_SANITIZE)
    # -O1: the sanitizers' checks are the point, and at -O0 the fault sweeps
    # take twice as long.  GCC's uninitialised-use warning is unreliable
    # with the sanitizers' instrumentation at -O1 (std::regex's internals),
    # so it is left to the other builds.  -g1: line tables are what the
    # sanitizers' reports need, and full debug information takes a third
    # of the build's time.
    add_compile_options(-fsanitize=address,undefined -fno-sanitize-recover=undefined
                        -fno-omit-frame-pointer -O1 -g1)
    if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
      add_compile_options(-Wno-maybe-uninitialized)
    endif()
    add_link_options(-fsanitize=address,undefined)
  endif()
  if(AUTOCOLOR_TSAN)
    add_compile_options(-fsanitize=thread -fno-omit-frame-pointer)
    add_link_options(-fsanitize=thread)
  endif()
  if(AUTOCOLOR_FUZZ)
    add_compile_options(-fsanitize=fuzzer-no-link)
  endif()
endif()
