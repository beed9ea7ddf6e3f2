# Fails when a file includes a header of a folder it may not depend on. Run as a build step of
# every library (cmake -DSOURCE_DIR=... -DFILES=a|b|... -DSTAMP=... -P CheckIncludes.cmake), so
# that a wrong include breaks the build before anything is compiled.
#
# Each folder may include the folders listed after it (only those, not their subfolders); a
# single header may be named instead of a folder. The most specific entry for a file counts.
cmake_minimum_required(VERSION 3.25)

set(rules
  "common:common"
  "platform:platform common"
  "platform/posix:platform/posix platform common"
  "platform/linux:platform/linux platform common"
  "platform/qt:platform/qt platform common platform/desktop/DesktopModule.h"
  "platform/terminal:platform/terminal platform common"
  "platform/desktop:platform/desktop platform common"
  "texts:texts platform common"
  "inspect:inspect app platform texts common"
  "actions:actions app inspect platform texts common"
  "app:app inspect actions texts platform common"
  # The composition root: the one place that picks the real implementations.
  "app/main.cpp:app platform platform/posix platform/linux platform/qt platform/terminal common"
  # Everything that runs as root: itself and the plain pieces of common/, nothing else.
  "privileged:privileged common"
  "diskscan:diskscan common"
  "standins:standins privileged diskscan common"
  "toolsfolder:toolsfolder common"
)

string(REPLACE "|" ";" FILES "${FILES}")
set(failures "")
foreach(file IN LISTS FILES)
  file(RELATIVE_PATH relative "${SOURCE_DIR}" "${file}")
  # The most specific rule: the file itself, else its folder, else the folder above it, ...
  set(allowed "")
  set(found FALSE)
  set(key "${relative}")
  while(NOT found AND NOT key STREQUAL "")
    foreach(rule IN LISTS rules)
      string(FIND "${rule}" ":" colon)
      string(SUBSTRING "${rule}" 0 ${colon} folder)
      if(folder STREQUAL key)
        math(EXPR start "${colon} + 1")
        string(SUBSTRING "${rule}" ${start} -1 allowed)
        string(REPLACE " " ";" allowed "${allowed}")
        set(found TRUE)
        set(matched "${key}")
      endif()
    endforeach()
    get_filename_component(key "${key}" DIRECTORY)
  endwhile()
  if(NOT found)
    list(APPEND failures "${relative}: no include rule for its folder")
    continue()
  endif()
  file(STRINGS "${file}" includes REGEX "^[ \t]*#[ \t]*include[ \t]*\"")
  foreach(line IN LISTS includes)
    string(REGEX REPLACE "^[ \t]*#[ \t]*include[ \t]*\"([^\"]*)\".*" "\\1" header "${line}")
    get_filename_component(headerFolder "${header}" DIRECTORY)
    if(NOT headerFolder IN_LIST allowed AND NOT header IN_LIST allowed)
      list(APPEND failures "${relative} includes ${header}, but ${matched} may include only: ${allowed}")
    endif()
  endforeach()
endforeach()

if(failures)
  list(JOIN failures "\n  " message)
  message(FATAL_ERROR "Includes across the layout:\n  ${message}")
endif()
get_filename_component(stampFolder "${STAMP}" DIRECTORY)
file(MAKE_DIRECTORY "${stampFolder}")
file(TOUCH "${STAMP}")
