# cmake -DFILE=<name> -DPOOL_PATH=<path in the archive> -DEXPECTED_SHA256=<hex> [-DARCHIVE_URI=<uri>]
#       -DDOWNLOADS=<folder> -DOUTPUT=<folder> -P fetch.cmake
#
# Gets a source tarball of Debian's own source package from the Debian
# archive that apt on this machine uses (the first source of the system's
# release suite, such as bookworm, in /etc/apt/sources.list and
# sources.list.d, unless ARCHIVE_URI names one),
# refuses it unless its SHA-256 is the expected one, and unpacks it into
# OUTPUT.
foreach(variable FILE POOL_PATH EXPECTED_SHA256 DOWNLOADS OUTPUT)
  if(NOT DEFINED ${variable})
    message(FATAL_ERROR "${variable} is not given")
  endif()
endforeach()

# The URI of the first source in apt's configuration that carries the
# system's release suite itself (bookworm), not only its updates or security
# suites (bookworm-security) or another vendor's.
function(debian_archive_uri out)
  set(${out} "" PARENT_SCOPE)
  file(STRINGS /etc/os-release codename_line REGEX "^VERSION_CODENAME=")
  string(REGEX REPLACE "^VERSION_CODENAME=\"?([^\"]*)\"?$" "\\1" codename "${codename_line}")
  if(NOT codename)
    return()
  endif()
  file(GLOB deb822_files /etc/apt/sources.list.d/*.sources)
  foreach(sources_file IN LISTS deb822_files)
    file(READ ${sources_file} text)
    string(REGEX REPLACE "\n[ \t]*\n" ";" stanzas "${text}")
    foreach(stanza IN LISTS stanzas)
      if(stanza MATCHES "(^|\n)Types:[^\n]*deb( |\n|$)" AND
         stanza MATCHES "(^|\n)Suites:[^\n]*[ \t]${codename}( |\n|$)" AND
         stanza MATCHES "(^|\n)URIs:[ \t]*([^ \t\n]+)" AND
         NOT stanza MATCHES "(^|\n)Enabled:[ \t]*no")
        string(REGEX MATCH "(^|\n)URIs:[ \t]*([^ \t\n]+)" found "${stanza}")
        set(${out} ${CMAKE_MATCH_2} PARENT_SCOPE)
        return()
      endif()
    endforeach()
  endforeach()
  file(GLOB one_line_files /etc/apt/sources.list /etc/apt/sources.list.d/*.list)
  foreach(sources_file IN LISTS one_line_files)
    file(STRINGS ${sources_file} lines REGEX "^deb[ \t]")
    foreach(line IN LISTS lines)
      string(REGEX REPLACE "\\[[^]]*\\]" "" line "${line}")
      if(line MATCHES "^deb[ \t]+([^ \t]+)[ \t]+${codename}[ \t]")
        set(${out} ${CMAKE_MATCH_1} PARENT_SCOPE)
        return()
      endif()
    endforeach()
  endforeach()
endfunction()

set(tarball ${DOWNLOADS}/${FILE})
file(MAKE_DIRECTORY ${DOWNLOADS})
if(EXISTS ${tarball})
  file(SHA256 ${tarball} actual)
  if(NOT actual STREQUAL EXPECTED_SHA256)
    file(REMOVE ${tarball})
  endif()
endif()
if(NOT EXISTS ${tarball})
  if(NOT ARCHIVE_URI)
    debian_archive_uri(ARCHIVE_URI)
  endif()
  if(NOT ARCHIVE_URI)
    message(FATAL_ERROR "No Debian archive in apt's sources: give one with KESTRIN_DEBIAN_ARCHIVE")
  endif()
  string(REGEX REPLACE "/+$" "" ARCHIVE_URI "${ARCHIVE_URI}")
  set(url ${ARCHIVE_URI}/${POOL_PATH}/${FILE})
  message(STATUS "Fetching ${url}")
  file(DOWNLOAD ${url} ${tarball}.part STATUS status TIMEOUT 600 INACTIVITY_TIMEOUT 60)
  list(GET status 0 code)
  if(NOT code EQUAL 0)
    file(REMOVE ${tarball}.part)
    message(FATAL_ERROR "Could not fetch ${url}: ${status}")
  endif()
  file(RENAME ${tarball}.part ${tarball})
endif()

file(SHA256 ${tarball} actual)
if(NOT actual STREQUAL EXPECTED_SHA256)
  file(REMOVE ${tarball})
  message(FATAL_ERROR "${FILE} has SHA-256 ${actual}, expected ${EXPECTED_SHA256}")
endif()

file(REMOVE_RECURSE ${OUTPUT})
file(MAKE_DIRECTORY ${OUTPUT})
execute_process(COMMAND ${CMAKE_COMMAND} -E tar xf ${tarball} WORKING_DIRECTORY ${OUTPUT} RESULT_VARIABLE extracted)
if(NOT extracted EQUAL 0)
  message(FATAL_ERROR "${FILE} could not be unpacked")
endif()
