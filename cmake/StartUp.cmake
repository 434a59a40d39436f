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
# Included after the targets exist.
include(CheckLinkerFlag)
check_linker_flag(CXX "LINKER:-z,pack-relative-relocs" MORVANE_LINKER_HAS_RELR)

foreach(program morvane_cli vantrelmorvane)
  target_link_options(${program} PRIVATE LINKER:--gc-sections LINKER:-O1 LINKER:--as-needed)
  if(MORVANE_LINKER_HAS_RELR)
    target_link_options(${program} PRIVATE LINKER:-z,pack-relative-relocs)
  endif()
endforeach()
