# The ship build (tools/ship.sh): the programs a publisher hands to players are
# optimised and stripped, and their debug information is kept in NAME.debug beside
# them, tied to the program by a debug link (name and CRC), so a crash dump or a
# debugger can still read them. The test build keeps its debug information inside.
option(DL_SHIP "Strip the shipped programs; keep their debug information in NAME.debug" OFF)

function(dl_ship_program target)
  if(NOT DL_SHIP)
    return()
  endif()
  if(NOT CMAKE_OBJCOPY)
    message(FATAL_ERROR "DL_SHIP needs objcopy (binutils)")
  endif()
  set(program $<TARGET_FILE:${target}>)
  add_custom_command(
    TARGET ${target} POST_BUILD
    COMMAND ${CMAKE_OBJCOPY} --only-keep-debug ${program} ${program}.debug
    COMMAND ${CMAKE_OBJCOPY} --strip-all ${program}
    COMMAND ${CMAKE_OBJCOPY} --add-gnu-debuglink=${program}.debug ${program}
    WORKING_DIRECTORY $<TARGET_FILE_DIR:${target}>
    COMMENT "Splitting the debug information of ${target} into ${target}.debug"
    VERBATIM)
endfunction()
