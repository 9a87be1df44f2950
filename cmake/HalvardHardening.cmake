# Hardening flags of dpkg-buildflags (all of its hardening features), without
# its optimisation, debug and file-prefix options, which belong to the build
# type and the build folder. _FORTIFY_SOURCE needs optimisation, so a Debug
# build does without it.
function(halvard_buildflags variable out)
  execute_process(COMMAND ${CMAKE_COMMAND} -E env DEB_BUILD_MAINT_OPTIONS=hardening=+all
                          ${HALVARD_DPKG_BUILDFLAGS} --get ${variable}
                  OUTPUT_VARIABLE flags OUTPUT_STRIP_TRAILING_WHITESPACE RESULT_VARIABLE failed)
  if(failed)
    set(flags "")
  endif()
  separate_arguments(flags UNIX_COMMAND "${flags}")
  list(FILTER flags EXCLUDE REGEX "^(-g.*|-O.*|-ffile-prefix-map=.*|-fdebug-prefix-map=.*)$")
  set(${out} ${flags} PARENT_SCOPE)
endfunction()

halvard_buildflags(CXXFLAGS harden_cxx)
halvard_buildflags(CFLAGS harden_c)
halvard_buildflags(CPPFLAGS harden_cpp)
halvard_buildflags(LDFLAGS harden_ld)
foreach(flag IN LISTS harden_cpp)
  if(flag MATCHES "^-D_FORTIFY_SOURCE")
    add_compile_options($<$<NOT:$<CONFIG:Debug>>:${flag}>)
  else()
    add_compile_options(${flag})
  endif()
endforeach()
foreach(flag IN LISTS harden_cxx)
  add_compile_options($<$<COMPILE_LANGUAGE:CXX>:${flag}>)
endforeach()
foreach(flag IN LISTS harden_c)
  add_compile_options($<$<COMPILE_LANGUAGE:C>:${flag}>)
endforeach()
add_link_options(${harden_ld})
message(STATUS "Hardening flags: ${harden_cpp} ${harden_cxx}; linker: ${harden_ld}")
