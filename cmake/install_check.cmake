# cmake -DHOST_JOX=FILE -DWINDOWS_TREE=DIR -DWORK=DIR -P install_check.cmake
#
# What cmake --install gives a user: the host tree of HOST_JOX installed
# into a scratch prefix puts jox and the installer module side by side, and
# that jox makes an installer with neither --module nor JOX_SFX_MODULE, and
# with the shipped English translation taken by its name; the
# Windows tree installed puts jox.exe and quillo-sfx.exe side by side too.
# Prints "install-check: skipped" when the host tree is not built.
if(NOT EXISTS "${HOST_JOX}")
  message("install-check: skipped: no host jox at ${HOST_JOX}")
  return()
endif()
get_filename_component(host_tree "${HOST_JOX}" DIRECTORY)
get_filename_component(host_tree "${host_tree}" DIRECTORY)

function(run what)
  execute_process(COMMAND ${ARGN} RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE out)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "install-check: ${what} failed (${rc}):\n${out}")
  endif()
endfunction()

function(expect_files prefix)
  foreach(file ${ARGN})
    if(NOT EXISTS "${prefix}/${file}")
      message(FATAL_ERROR "install-check: cmake --install put no ${file} under ${prefix}")
    endif()
  endforeach()
endfunction()

file(REMOVE_RECURSE "${WORK}")
file(WRITE "${WORK}/payload/a.txt" "installed\n")

run("installing the host tree" ${CMAKE_COMMAND} --install "${host_tree}" --prefix "${WORK}/host")
expect_files("${WORK}/host" bin/jox bin/quillo-sfx.exe share/quillo-sfx/messages/en.txt)
run("jox sfx of the installed jox" ${CMAKE_COMMAND} -E env --unset=JOX_SFX_MODULE
    "${WORK}/host/bin/jox" sfx -o "${WORK}/setup.exe" -m0 "${WORK}/payload")
# The installer starts with the installed module, byte for byte.
file(SIZE "${WORK}/host/bin/quillo-sfx.exe" module_size)
file(READ "${WORK}/host/bin/quillo-sfx.exe" module HEX)
file(READ "${WORK}/setup.exe" front HEX LIMIT ${module_size})
if(NOT front STREQUAL module)
  message(FATAL_ERROR "install-check: the installer does not start with the installed module")
endif()
run("jox test of the installer" "${WORK}/host/bin/jox" test "${WORK}/setup.exe")
# The installed English, marked so that no other copy could pass for it:
# the installed jox takes it from the share folder of its prefix.
file(APPEND "${WORK}/host/share/quillo-sfx/messages/en.txt" "[keys]\n0badc0de = \"installed\"\n")
run("jox sfx --messages en of the installed jox" "${WORK}/host/bin/jox" sfx -o "${WORK}/english.exe" -m0
    --messages en "${WORK}/payload")
execute_process(COMMAND "${WORK}/host/bin/jox" messages dump "${WORK}/english.exe" OUTPUT_VARIABLE shown RESULT_VARIABLE rc)
if(NOT rc EQUAL 0 OR NOT shown MATCHES "0badc0de = \"installed\"")
  message(FATAL_ERROR "install-check: the installer does not carry the installed English (${rc}):\n${shown}")
endif()

run("installing the Windows tree" ${CMAKE_COMMAND} --install "${WINDOWS_TREE}" --prefix "${WORK}/windows")
expect_files("${WORK}/windows" bin/jox.exe bin/quillo-sfx.exe share/quillo-sfx/messages/en.txt)
message("install-check: jox and the module installed side by side, and jox sfx found it there")
