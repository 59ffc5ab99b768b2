# Writes a Debian package's changelog from the project's CHANGELOG.md:
#   cmake -DCHANGELOG=CHANGELOG.md -DOUTPUT=changelog -DPACKAGE=name
#         -DVERSION=x.y.z -DMAINTAINER="name <address>" -P changelog.cmake
# One entry, for the version being packaged, whose text is CHANGELOG.md from
# its first version section on: "## V" lines become "Version V", "### Group"
# lines "Group:", "- item" lines "* item", all indented as Debian's format
# wants. The entry's date is that of the first section ("## 3.1.0 — DATE"),
# so that the same source gives the same package; an undated section (work
# not yet released) takes the time of the build.
foreach(var IN ITEMS CHANGELOG OUTPUT PACKAGE VERSION MAINTAINER)
  if(NOT DEFINED ${var})
    message(FATAL_ERROR "changelog.cmake: ${var} is not set")
  endif()
endforeach()

file(STRINGS ${CHANGELOG} lines ENCODING UTF-8)
set(body "")
set(started FALSE)
set(date "")
foreach(line IN LISTS lines)
  if(line MATCHES "^## (.*)$")
    set(heading "${CMAKE_MATCH_1}")
    if(NOT started AND heading MATCHES "([0-9][0-9][0-9][0-9])-([0-9][0-9])-([0-9][0-9])$")
      set(date ${CMAKE_MATCH_1} ${CMAKE_MATCH_2} ${CMAKE_MATCH_3})
    endif()
    set(started TRUE)
    string(APPEND body "\n  Version ${heading}\n")
  elseif(NOT started)
    continue()
  elseif(line MATCHES "^### (.*)$")
    string(APPEND body "\n  ${CMAKE_MATCH_1}:\n")
  elseif(line MATCHES "^- (.*)$")
    string(APPEND body "  * ${CMAKE_MATCH_1}\n")
  elseif(line MATCHES "^[ \t]*$")
    # Blank lines only between groups, where the headings put them.
  else()
    string(STRIP "${line}" text)
    string(APPEND body "    ${text}\n")
  endif()
endforeach()
if(NOT started)
  message(FATAL_ERROR "changelog.cmake: ${CHANGELOG} has no \"## VERSION\" section")
endif()

# The date in Debian's form (RFC 5322), through string(TIMESTAMP), which
# takes the time from SOURCE_DATE_EPOCH: days since 1970 of the civil date.
if(date)
  list(GET date 0 y)
  list(GET date 1 m)
  list(GET date 2 d)
  math(EXPR y "${y}")
  math(EXPR m "${m}")
  math(EXPR d "${d}")
  if(m LESS_EQUAL 2)
    math(EXPR y "${y} - 1")
  endif()
  math(EXPR era "${y} / 400")
  math(EXPR yoe "${y} - ${era} * 400")
  if(m GREATER 2)
    math(EXPR mp "${m} - 3")
  else()
    math(EXPR mp "${m} + 9")
  endif()
  math(EXPR doy "(153 * ${mp} + 2) / 5 + ${d} - 1")
  math(EXPR doe "${yoe} * 365 + ${yoe} / 4 - ${yoe} / 100 + ${doy}")
  math(EXPR days "${era} * 146097 + ${doe} - 719468")
  math(EXPR epoch "${days} * 86400")
  set(saved "$ENV{SOURCE_DATE_EPOCH}")
  set(ENV{SOURCE_DATE_EPOCH} ${epoch})
  string(TIMESTAMP stamp "%a, %d %b %Y %H:%M:%S +0000" UTC)
  set(ENV{SOURCE_DATE_EPOCH} "${saved}")
else()
  string(TIMESTAMP stamp "%a, %d %b %Y %H:%M:%S +0000" UTC)
endif()

file(WRITE ${OUTPUT}
     "${PACKAGE} (${VERSION}) unstable; urgency=medium\n\n"
     "  * Release ${VERSION} of ek and wendle; the changes of every version follow.\n"
     "${body}\n"
     " -- ${MAINTAINER}  ${stamp}\n")
