# Link options of the programs for a short start-up and a small footprint.
# vantrelmorvane runs once per selection, so its process start and the
# dynamic loader's work weigh as much as the conversion itself; and every
# 64 KB window of code a run touches is mapped whole and counts in its
# resident memory.
#   --gc-sections         drops unreached code and data (with the compile
#                         options -ffunction-sections -fdata-sections)
#   -z pack-relative-relocs
#                         the position-independent program's relocations as
#                         a compact bitmap table (DT_RELR, glibc 2.36) in
#                         place of 24 bytes each; where the linker has it
#   -O1, --as-needed      a tidier dynamic symbol table; no unused libraries
#   -T cmake/constants.ld (with the static runtime) the constants of the
#                         converter and the C++ runtime together, apart
#                         from ICU's data; see its comment
#   -T cmake/hot_code.ld  (with the static runtime) the functions that the
#                         programs' runs execute, side by side at the front
#                         of the code, made by tools/code_layout.py:
#                         an empty input's peak 2.6 -> 2.0 MB, nested b and
#                         the table of cells 0.5 MB less, same instructions.
#                         A list that lags the code costs only the memory
#                         of the functions it misses
# Measured and left out, vantrelmorvane on the bench's 20 selections, runs
# of each interleaved with /bin/true (about 1.25 ms), medians:
#   -no-pie               7 page faults and 45 K instructions fewer (no
#                         relative relocations to apply), yet 2.00 against
#                         1.94 ms over 800 runs each; and the program would
#                         lose the randomisation of its address. Measured
#                         again with the program's block pool: 46 K
#                         instructions and 12 faults fewer, 1.08 -> 0.98 ms
#                         wall; still left out, as the program reads
#                         untrusted HTML and keeps its randomisation
#   -z now                10 page faults and 35 K instructions more than
#                         binding on first call: 2.12 against 1.88 ms
#   -z noseparate-code    7 page faults more: 2.22 against 2.03 ms
#   lld 14 with a symbol ordering file (the functions a conversion runs,
#                         side by side): 8 page faults fewer for the code,
#                         but its relative relocations are 24-byte entries
#                         (its DT_RELR lacks the version glibc asks for), so
#                         1 more in all and 34 K instructions more
#   -z max-page-size=0x10000
#                         (vantrelmorvane with constants.ld and warmed
#                         heap): segments on 64 KB, so that the code's
#                         windows of fault-around do not move with the load
#                         address: 71.8 against 70.1 page faults
#   the selections' functions alone at the front of the code: 1.2 page
#                         faults fewer, about 2 us (the list above serves
#                         both programs, for memory)
# Included after the targets exist.
include(CheckLinkerFlag)
check_linker_flag(CXX "LINKER:-z,pack-relative-relocs" MORVANE_LINKER_HAS_RELR)

foreach(program morvane_cli vantrelmorvane)
  target_link_options(${program} PRIVATE LINKER:--gc-sections LINKER:-O1 LINKER:--as-needed)
  if(MORVANE_LINKER_HAS_RELR)
    target_link_options(${program} PRIVATE LINKER:-z,pack-relative-relocs)
  endif()
endforeach()

set(MORVANE_CONSTANTS ${PROJECT_SOURCE_DIR}/cmake/constants.ld)
set(MORVANE_HOT_CODE ${PROJECT_SOURCE_DIR}/cmake/hot_code.ld)
check_linker_flag(CXX "LINKER:-T,${MORVANE_CONSTANTS}" MORVANE_LINKER_HAS_INSERT)
if(MORVANE_STATIC_RUNTIME AND MORVANE_LINKER_HAS_INSERT)
  foreach(program morvane_cli vantrelmorvane)
    # The link map is what tools/code_layout.py reads.
    target_link_options(${program} PRIVATE LINKER:-T,${MORVANE_CONSTANTS}
                        LINKER:-T,${MORVANE_HOT_CODE} LINKER:-Map=$<TARGET_FILE:${program}>.map)
    set_property(TARGET ${program} APPEND PROPERTY LINK_DEPENDS ${MORVANE_CONSTANTS}
                                                                ${MORVANE_HOT_CODE})
  endforeach()
endif()
