# Link options of the programs for a short start-up. vantrelmorvane runs
# once per selection, so its process start and the dynamic loader's work
# weigh as much as the conversion itself.
#   --gc-sections         drops unreached code and data (with the compile
#                         options -ffunction-sections -fdata-sections)
#   -z pack-relative-relocs
#                         the position-independent program's relocations as
#                         a compact bitmap table (DT_RELR, glibc 2.36) in
#                         place of 24 bytes each; where the linker has it
#   -O1, --as-needed      a tidier dynamic symbol table; no unused libraries
#   -T vantrelmorvane/layout.ld
#                         (vantrelmorvane, with the static runtime) the
#                         constants of the converter and the C++ runtime
#                         together, apart from ICU's data; see its comment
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
#                         (vantrelmorvane with its layout.ld and warmed
#                         heap): segments on 64 KB, so that the code's
#                         windows of fault-around do not move with the load
#                         address: 71.8 against 70.1 page faults
#   layout.ld with the functions the 20 selections run at the front of the
#                         code: 1.2 page faults fewer, about 2 us, for a list
#                         of 196 names that goes stale with every change
#                         (sorted by how many selections run each: 70.3
#                         against 70.1 page faults)
# Included after the targets exist.
include(CheckLinkerFlag)
check_linker_flag(CXX "LINKER:-z,pack-relative-relocs" MORVANE_LINKER_HAS_RELR)

foreach(program morvane_cli vantrelmorvane)
  target_link_options(${program} PRIVATE LINKER:--gc-sections LINKER:-O1 LINKER:--as-needed)
  if(MORVANE_LINKER_HAS_RELR)
    target_link_options(${program} PRIVATE LINKER:-z,pack-relative-relocs)
  endif()
endforeach()

set(MORVANE_LAYOUT ${PROJECT_SOURCE_DIR}/vantrelmorvane/layout.ld)
check_linker_flag(CXX "LINKER:-T,${MORVANE_LAYOUT}" MORVANE_LINKER_HAS_INSERT)
if(MORVANE_STATIC_RUNTIME AND MORVANE_LINKER_HAS_INSERT)
  target_link_options(vantrelmorvane PRIVATE LINKER:-T,${MORVANE_LAYOUT})
  set_property(TARGET vantrelmorvane APPEND PROPERTY LINK_DEPENDS ${MORVANE_LAYOUT})
endif()
