# The layers as the build sees them. Every library's headers are named from the project
# root ("platform/PathRules.h"), so the compiler alone would let any file include any
# header; this check holds each file to what its own target links. A file of a target may
# include its own target's headers and those of the libraries the target links, directly
# or through them, and nothing else of the project. The check runs as part of every build.
#
# velkaro_layers(TARGET ...): checks the sources of these targets. A header-only INTERFACE
# library names its headers in the property VELKARO_HEADERS.

# The target's own files (headers and sources) as absolute paths.
function(velkaro_layer_files target out)
    get_target_property(type ${target} TYPE)
    if(type STREQUAL "INTERFACE_LIBRARY")
        get_target_property(files ${target} VELKARO_HEADERS)
    else()
        get_target_property(files ${target} SOURCES)
    endif()
    get_target_property(dir ${target} SOURCE_DIR)
    set(absolute "")
    foreach(file IN LISTS files)
        if(file MATCHES "\\.(h|cpp)$")
            get_filename_component(file "${file}" ABSOLUTE BASE_DIR "${dir}")
            list(APPEND absolute "${file}")
        endif()
    endforeach()
    set(${out} "${absolute}" PARENT_SCOPE)
endfunction()

# The target's headers as they are included: "platform/PathRules.h".
function(velkaro_layer_headers target out)
    velkaro_layer_files(${target} files)
    set(headers "")
    foreach(file IN LISTS files)
        if(file MATCHES "\\.h$")
            file(RELATIVE_PATH file "${PROJECT_SOURCE_DIR}" "${file}")
            list(APPEND headers "${file}")
        endif()
    endforeach()
    set(${out} "${headers}" PARENT_SCOPE)
endfunction()

# The project's libraries whose headers target may use: those it links itself, and those
# that these pass on to their users (PUBLIC or INTERFACE), as with include directories.
# A library that another links PRIVATE stays that library's own affair.
function(velkaro_layer_closure target known out)
    get_target_property(type ${target} TYPE)
    if(type STREQUAL "INTERFACE_LIBRARY")
        get_target_property(pending ${target} INTERFACE_LINK_LIBRARIES)
    else()
        get_target_property(pending ${target} LINK_LIBRARIES)
    endif()
    set(found "")
    while(NOT "${pending}" STREQUAL "")
        list(POP_FRONT pending current)
        if(NOT current IN_LIST known OR current IN_LIST found OR current STREQUAL target)
            continue()
        endif()
        list(APPEND found ${current})
        get_target_property(passed_on ${current} INTERFACE_LINK_LIBRARIES)
        foreach(link IN LISTS passed_on)
            if(NOT link MATCHES "^\\$<LINK_ONLY:")
                list(APPEND pending ${link})
            endif()
        endforeach()
    endwhile()
    set(${out} "${found}" PARENT_SCOPE)
endfunction()

function(velkaro_layers)
    set(known ${ARGN})
    set(rules "")
    set(all_sources "")
    foreach(target IN LISTS known)
        velkaro_layer_closure(${target} "${known}" linked)
        velkaro_layer_headers(${target} allowed)
        foreach(dependency IN LISTS linked)
            velkaro_layer_headers(${dependency} headers)
            list(APPEND allowed ${headers})
        endforeach()
        velkaro_layer_files(${target} sources)
        list(APPEND all_sources ${sources})
        string(APPEND rules "list(APPEND velkaro_targets ${target})\n"
                            "set(velkaro_sources_${target} \"${sources}\")\n"
                            "set(velkaro_allowed_${target} \"${allowed}\")\n")
    endforeach()
    set(rules_file "${CMAKE_BINARY_DIR}/velkaro_layers.cmake")
    file(GENERATE OUTPUT "${rules_file}" CONTENT "${rules}")
    set(stamp "${CMAKE_BINARY_DIR}/velkaro_layers.stamp")
    add_custom_command(
        OUTPUT "${stamp}"
        COMMAND "${CMAKE_COMMAND}" -DRULES=${rules_file} -DROOT=${PROJECT_SOURCE_DIR} -DSTAMP=${stamp}
                -P "${PROJECT_SOURCE_DIR}/cmake/CheckLayers.cmake"
        DEPENDS ${all_sources} "${rules_file}" "${PROJECT_SOURCE_DIR}/cmake/CheckLayers.cmake"
        COMMENT "Checking that every file includes only headers of the libraries its target links"
        VERBATIM)
    add_custom_target(velkaro_layers ALL DEPENDS "${stamp}")
endfunction()
