# Fails the link of the exe when the linker dropped any code of the delay-import libraries: a
# late-loaded function whose loading stub is gone jumps to address 0 at its first call.
#   cmake -DMAP=linker-map -P check_delay_stubs.cmake
file(READ ${MAP} map)
string(FIND "${map}" "Discarded input sections" from)
string(FIND "${map}" "Memory Configuration" to)
if(from EQUAL -1 OR to LESS from)
    message(FATAL_ERROR "${MAP}: no list of discarded sections")
endif()
math(EXPR length "${to} - ${from}")
string(SUBSTRING "${map}" ${from} ${length} discarded)
string(REGEX MATCHALL "[^\n]*\n?[^\n]*-delay\\.a\\([^)]*\\)" dropped "${discarded}")
if(dropped)
    list(JOIN dropped "\n" dropped)
    message(FATAL_ERROR "The linker dropped late-loading stubs; their functions would jump to 0:\n${dropped}")
endif()
