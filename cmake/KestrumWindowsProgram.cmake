# What a Windows program of Kestrum's carries: the icon, a manifest, version information in
# Japanese and English, no debug information, and Windows 10 as the least system it runs on, so
# that an older Windows refuses it with its own message.
function(kestrum_windows_program target)
  cmake_parse_arguments(PARSE_ARGV 1 ARG "" "MANIFEST;DESCRIPTION_JA;DESCRIPTION_EN" "")
  set(KESTRUM_PROGRAM ${target})
  set(KESTRUM_DESCRIPTION_JA ${ARG_DESCRIPTION_JA})
  set(KESTRUM_DESCRIPTION_EN ${ARG_DESCRIPTION_EN})
  set(KESTRUM_VERSION_TEXT ${PROJECT_VERSION}.0)
  set(KESTRUM_ICON ${PROJECT_SOURCE_DIR}/data/icons/kestrum.ico)
  set(resources ${CMAKE_CURRENT_BINARY_DIR}/${target}_resources)
  set(KESTRUM_MANIFEST ${resources}.manifest)
  configure_file(${ARG_MANIFEST} ${KESTRUM_MANIFEST} @ONLY)
  configure_file(${PROJECT_SOURCE_DIR}/data/windows/program.rc.in ${resources}.rc @ONLY)
  target_sources(${target} PRIVATE ${resources}.rc)
  set_property(SOURCE ${resources}.rc APPEND PROPERTY OBJECT_DEPENDS
               ${KESTRUM_ICON} ${KESTRUM_MANIFEST} ${PROJECT_BINARY_DIR}/generated/kestrum_version.h)
  target_link_libraries(${target} PRIVATE kestrum_version)
  target_link_options(${target} PRIVATE -s
                      -Wl,--major-subsystem-version,10,--minor-subsystem-version,0
                      -Wl,--major-os-version,10,--minor-os-version,0)
endfunction()
