# Static ICU and C++ runtime for the programs, so that a conversion does
# not spend its start-up loading and relocating shared libraries; and, where
# the system has a static C library, glibc too (-static-pie, still loaded
# at a random address). Sanitizer and fuzz builds link dynamically.
# Included after the targets exist.
#
# glibc: a process maps only the C library functions it links, not the
# shared library's windows of code around every function it calls (the
# kernel maps 64 KB around each page touched, and every window counts in
# the process's resident memory). With the layout of cmake/hot_code.ld,
# peak of morvane on an empty input 2.0 -> 1.4 MB, 0.6 to 0.7 MB less on
# each of the adversarial inputs (100,000 nested b 9.0 -> 8.3 MB);
# vantrelmorvane on the bench's 20 selections 1.07 -> 0.95 ms (/bin/true
# 0.77 ms), the batch of 530 pages unchanged.
# What it costs: the programs keep the glibc they were linked with until
# they are built again (a system's glibc update does not reach them), and
# dlopen in a static program needs that very glibc's shared objects, which
# only ICU's plug-in loader would call (no plug-ins are configured) and the
# C++ runtime's conversions between named locales (the programs use none).
# -DMORVANE_STATIC_GLIBC=OFF keeps glibc shared.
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

# With glibc shared, ICU's references to the math library go to forwarders
# that open it on first use (vantrelmorvane/lazy_libm.cpp; no conversion calls them), so that
# no process loads it at start. vantrelmorvane on a 7 KB selection: 35 system
# calls in place of 44, 102 page faults in place of 110, 0.968 M instructions
# in place of 0.993 M.
set(MORVANE_LAZY_LIBM pow log fmod modf expf tanhf)
include(CheckLinkerFlag)
if(MORVANE_STATIC_GLIBC)
  check_linker_flag(CXX "-static-pie" MORVANE_LINKER_HAS_STATIC_PIE)
endif()
foreach(program morvane_cli vantrelmorvane)
  if(MORVANE_STATIC_GLIBC AND MORVANE_LINKER_HAS_STATIC_PIE)
    # Everything static: the math library is linked like the rest.
    target_link_options(${program} PRIVATE -static-pie)
  else()
    target_link_options(${program} PRIVATE -static-libstdc++ -static-libgcc)
    target_sources(${program} PRIVATE ${PROJECT_SOURCE_DIR}/vantrelmorvane/lazy_libm.cpp)
    foreach(function IN LISTS MORVANE_LAZY_LIBM)
      target_link_options(${program} PRIVATE LINKER:--defsym=${function}=morvane_libm_${function})
    endforeach()
  endif()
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
