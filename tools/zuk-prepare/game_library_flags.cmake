# How rc_game.dll is compiled and linked. zuk-prepare passes these flags to
# the compiler and linker, and the test build makes its test game libraries
# with the same ones, so no test runs code that setup would never produce.
#
# The library exports only what the runtime source marks for export; the
# generated functions stay inside it and bind to each other directly. The
# runtime's math functions live in libm on this host; lld takes the library
# wherever it stands among the inputs. Only functions declared inline are
# inlined: the guest-memory base of rc_cpu.h counts as storage of the function
# that takes it, so translated functions must stay apart.
set(ZUK_GAME_COMPILE_FLAGS -O2 -w -ffp-contract=off -finline-hint-functions -fPIC -fvisibility=hidden -DRC_NATIVE
    -DRC_DLL)
# The same for the build's own C compiler, which makes the test game
# libraries: gcc has no -finline-hint-functions, and rc_cpu.h keeps the
# accessors over the Cpu's base under gcc.
set(ZUK_GAME_COMPILE_FLAGS_OWN_CC ${ZUK_GAME_COMPILE_FLAGS})
if(NOT CMAKE_C_COMPILER_ID MATCHES "Clang")
  list(REMOVE_ITEM ZUK_GAME_COMPILE_FLAGS_OWN_CC -finline-hint-functions)
endif()
set(ZUK_GAME_LINK_FLAGS -shared -fuse-ld=lld -Wl,-Bsymbolic -s -lm)

# The same lists for C++: "flag", "flag", ...
function(zuk_flags_as_cxx out)
  set(text "")
  foreach(flag ${ARGN})
    string(APPEND text "\"${flag}\", ")
  endforeach()
  set(${out} "${text}" PARENT_SCOPE)
endfunction()
zuk_flags_as_cxx(ZUK_GAME_COMPILE_FLAGS_CXX ${ZUK_GAME_COMPILE_FLAGS})
zuk_flags_as_cxx(ZUK_GAME_LINK_FLAGS_CXX ${ZUK_GAME_LINK_FLAGS})
configure_file(${CMAKE_CURRENT_LIST_DIR}/src/game_library_flags.h.in
               ${PROJECT_BINARY_DIR}/generated/game_library_flags.h @ONLY)
# And for scripts: shell assignments of both lists.
string(REPLACE ";" " " ZUK_GAME_COMPILE_FLAGS_SH "${ZUK_GAME_COMPILE_FLAGS}")
string(REPLACE ";" " " ZUK_GAME_LINK_FLAGS_SH "${ZUK_GAME_LINK_FLAGS}")
file(WRITE ${PROJECT_BINARY_DIR}/generated/game_library_flags.sh
     "game_compile_flags=(${ZUK_GAME_COMPILE_FLAGS_SH})\ngame_link_flags=(${ZUK_GAME_LINK_FLAGS_SH})\n")
add_library(zuk_game_library_flags INTERFACE)
target_include_directories(zuk_game_library_flags INTERFACE ${PROJECT_BINARY_DIR}/generated)
