# Copies of the engine's libraries built without the sanitizers and optimised as Release is, for the sanitizer
# build's long simulation suites (KORVANE_PLAIN_SUITE_FILES in CMakeLists.txt).

# Release's optimisation, so that a warning g++ gives only in an optimised build without the sanitizers
# (-Wrestrict, -Wstringop-overflow, -Wmaybe-uninitialized...) fails the sanitizer build too when warnings are
# errors. No debug information: these copies only run suites.
set(KORVANE_PLAIN_OPT -O3 -g0)

# korvane_unsanitize(<target>): drops the sanitizers' compile and link options the folder gave the target.
function(korvane_unsanitize target)
  foreach(property COMPILE_OPTIONS LINK_OPTIONS)
    get_target_property(options ${target} ${property})
    if(options)
      list(FILTER options EXCLUDE REGEX "^-f(no-)?sanitize|^-fno-omit-frame-pointer$")
      set_property(TARGET ${target} PROPERTY ${property} "${options}")
    endif()
  endforeach()
endfunction()

# korvane_plain_copy(<library>...): for each library, <library>_plain with its sources, include folders,
# definitions, precompiled headers and batches, compiled without the sanitizers with KORVANE_PLAIN_OPT, and
# linking the plain copy where it links one of the listed libraries. Called once the libraries are complete.
function(korvane_plain_copy)
  foreach(library ${ARGN})
    get_target_property(sources ${library} SOURCES)
    add_library(${library}_plain STATIC ${sources})
    foreach(property INCLUDE_DIRECTORIES INTERFACE_INCLUDE_DIRECTORIES COMPILE_DEFINITIONS
        INTERFACE_COMPILE_DEFINITIONS COMPILE_OPTIONS PRECOMPILE_HEADERS UNITY_BUILD UNITY_BUILD_BATCH_SIZE)
      get_target_property(value ${library} ${property})
      if(value)
        set_property(TARGET ${library}_plain PROPERTY ${property} "${value}")
      endif()
    endforeach()
    foreach(property LINK_LIBRARIES INTERFACE_LINK_LIBRARIES)
      get_target_property(links ${library} ${property})
      if(links)
        foreach(copied ${ARGN})
          list(TRANSFORM links REPLACE "^${copied}$" "${copied}_plain")
          list(TRANSFORM links REPLACE "^\\$<LINK_ONLY:${copied}>$" "$<LINK_ONLY:${copied}_plain>")
        endforeach()
        set_property(TARGET ${library}_plain PROPERTY ${property} "${links}")
      endif()
    endforeach()
    korvane_unsanitize(${library}_plain)
    target_compile_options(${library}_plain PRIVATE ${KORVANE_PLAIN_OPT})
  endforeach()
endfunction()
