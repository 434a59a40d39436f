# Static ICU and C++ runtime for the programs, so a
# conversion does not spend its start-up loading and relocating shared
# libraries; glibc stays shared. Sanitizer and fuzz builds link dynamically.
# Included after the targets exist.
#
# glibc too (-static-pie) was measured against this link with the options of
# cmake/StartUp.cmake: vantrelmorvane on a 7 KB selection, 400 runs of each
# interleaved with /bin/true, medians 1.16 ms against 1.26 ms (/bin/true
# 0.71 ms); 1.59 M against 1.71 M instructions, 109 against 143 page faults.
# 8 % is not worth its costs: ICU opens data and plug-ins with dlopen, which
# a static program can only do with the very glibc it was linked with, and a
# static glibc gets no security update with the system's.
if(NOT MORVANE_STATIC_RUNTIME)
  return()
endif()

function(morvane_use_archive target name)
  find_library(MORVANE_${name}_ARCHIVE NAMES lib${name}.a)
  if(NOT MORVANE_${name}_ARCHIVE)
    message(FATAL_ERROR "MORVANE_STATIC_RUNTIME needs lib${name}.a")
  endif()
  set_target_properties(${target} PROPERTIES
    IMPORTED_LOCATION "${MORVANE_${name}_ARCHIVE}"
    IMPORTED_LOCATION_RELEASE "${MORVANE_${name}_ARCHIVE}"
    IMPORTED_LOCATION_DEBUG "${MORVANE_${name}_ARCHIVE}")
endfunction()

find_package(Threads REQUIRED)
morvane_use_archive(ICU::uc icuuc)
morvane_use_archive(ICU::i18n icui18n)
find_library(MORVANE_icudata_ARCHIVE NAMES libicudata.a REQUIRED)
set_target_properties(ICU::i18n PROPERTIES INTERFACE_LINK_LIBRARIES ICU::uc)
set_target_properties(ICU::uc PROPERTIES INTERFACE_LINK_LIBRARIES
  "${MORVANE_icudata_ARCHIVE};${CMAKE_DL_LIBS};Threads::Threads")

# ICU's references to the math library go to forwarders that open it on
# first use (vantrelmorvane/lazy_libm.cpp; no conversion calls them), so that
# no process loads it at start. vantrelmorvane on a 7 KB selection: 35 system
# calls in place of 44, 102 page faults in place of 110, 0.968 M instructions
# in place of 0.993 M.
set(MORVANE_LAZY_LIBM pow log fmod modf expf tanhf)
foreach(program morvane_cli vantrelmorvane)
  target_link_options(${program} PRIVATE -static-libstdc++ -static-libgcc)
  target_sources(${program} PRIVATE ${PROJECT_SOURCE_DIR}/vantrelmorvane/lazy_libm.cpp)
  foreach(function IN LISTS MORVANE_LAZY_LIBM)
    target_link_options(${program} PRIVATE LINKER:--defsym=${function}=morvane_libm_${function})
  endforeach()
endforeach()

# Runtime parts no conversion reaches, which would be linked and relocated at
# every start, replaced for vantrelmorvane (vantrelmorvane/link_stand_ins.cpp):
# ICU's Windows locale id tables and the C++ runtime's demangler. 20
# selections: 75.3 -> 71.6 page faults, 0.777 M -> 0.767 M instructions for a
# 9 KB one (1.7 K fewer relative relocations for the loader to apply).
string(REGEX MATCH "^[0-9]+" MORVANE_ICU_MAJOR "${ICU_VERSION}")
target_sources(vantrelmorvane PRIVATE ${PROJECT_SOURCE_DIR}/vantrelmorvane/link_stand_ins.cpp)
foreach(pair uprv_convertToLCIDPlatform=morvane_no_lcid_platform
             uprv_convertToLCID=morvane_no_lcid uprv_convertToPosix=morvane_no_posix_id)
  string(REPLACE "=" "_${MORVANE_ICU_MAJOR}=" pair "${pair}")
  target_link_options(vantrelmorvane PRIVATE LINKER:--defsym=${pair})
endforeach()
