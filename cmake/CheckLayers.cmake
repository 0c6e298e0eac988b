# cmake -DRULES=velkaro_layers.cmake -DROOT=<project root> -DSTAMP=<file> -P CheckLayers.cmake
# See VelkaroLayers.cmake. Fails listing every include that crosses a layer; touches STAMP
# when there is none.
cmake_minimum_required(VERSION 3.16)
include("${RULES}")
set(violations "")
foreach(target IN LISTS velkaro_targets)
    foreach(source IN LISTS velkaro_sources_${target})
        file(STRINGS "${source}" lines REGEX "^[ \t]*#[ \t]*include[ \t]*\"")
        file(RELATIVE_PATH shown "${ROOT}" "${source}")
        foreach(line IN LISTS lines)
            string(REGEX REPLACE "^[ \t]*#[ \t]*include[ \t]*\"([^\"]*)\".*" "\\1" header "${line}")
            if(NOT header IN_LIST velkaro_allowed_${target})
                string(APPEND violations "  ${shown} (${target}) includes \"${header}\"\n")
            endif()
        endforeach()
    endforeach()
endforeach()
if(violations)
    message(FATAL_ERROR "Includes that are not headers of the file's own target or of a library "
                        "it links (name them from the project root, or link the library):\n${violations}")
endif()
file(TOUCH "${STAMP}")
