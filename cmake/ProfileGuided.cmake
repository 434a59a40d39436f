# Profile-guided builds. A release build with GCC compiles the library and
# the programs twice: first instrumented, in a build of its own under pgo/,
# whose programs then convert the tree's own test inputs
# (cmake/ProfileTraining.cmake); then with the counts that run leaves, so
# that the compiler places branches and inlines by what conversions do.
# The counts are named by the objects' paths inside their build, so the two
# builds' objects find each other's.
#
# The counts are made again at every build; an object compiles against
# them only when its source changes, which keeps them valid for it.
option(MORVANE_PGO "Release builds with GCC: compile with a profile of the programs' own runs" ON)
set(MORVANE_PGO_STAGE "" CACHE STRING "Internal: 'generate' in the instrumented build")
mark_as_advanced(MORVANE_PGO_STAGE)

set(MORVANE_PROFILE_TARGET "")
if(MORVANE_PGO_STAGE STREQUAL "generate")
  add_compile_options(-fprofile-generate=${MORVANE_PROFILE_DIR}
                      -fprofile-prefix-path=${CMAKE_BINARY_DIR} -fprofile-update=single)
  add_link_options(-fprofile-generate)
elseif(MORVANE_PGO AND CMAKE_BUILD_TYPE STREQUAL "Release" AND CMAKE_CXX_COMPILER_ID STREQUAL "GNU"
       AND NOT MORVANE_SANITIZE AND NOT MORVANE_FUZZ)
  include(ExternalProject)
  set(pgo ${CMAKE_BINARY_DIR}/pgo)
  ExternalProject_Add(morvane_profile
    SOURCE_DIR ${CMAKE_SOURCE_DIR}
    BINARY_DIR ${pgo}/build
    PREFIX ${pgo}
    CMAKE_ARGS -DCMAKE_BUILD_TYPE=Release -DMORVANE_TESTS=OFF -DMORVANE_BENCH=OFF
               -DMORVANE_PGO_STAGE=generate -DMORVANE_PROFILE_DIR=${pgo}/counts
               -DCMAKE_CXX_COMPILER=${CMAKE_CXX_COMPILER}
               -DMORVANE_STATIC_RUNTIME=${MORVANE_STATIC_RUNTIME}
               -DMORVANE_STATIC_GLIBC=${MORVANE_STATIC_GLIBC}
    BUILD_COMMAND ${CMAKE_COMMAND} --build <BINARY_DIR> --target morvane_cli vantrelmorvane
    BUILD_ALWAYS ON
    INSTALL_COMMAND ${CMAKE_COMMAND} -DBUILD=${pgo}/build -DCOUNTS=${pgo}/counts
                    -DSOURCE=${CMAKE_SOURCE_DIR} -P ${CMAKE_SOURCE_DIR}/cmake/ProfileTraining.cmake)
  add_compile_options(-fprofile-use=${pgo}/counts -fprofile-prefix-path=${CMAKE_BINARY_DIR}
                      -fprofile-partial-training -Wno-missing-profile)
  set(MORVANE_PROFILE_TARGET morvane_profile)
endif()

# Targets whose objects the profile is for compile after it is made.
function(morvane_after_profile)
  if(MORVANE_PROFILE_TARGET)
    foreach(target ${ARGN})
      add_dependencies(${target} ${MORVANE_PROFILE_TARGET})
    endforeach()
  endif()
endfunction()
