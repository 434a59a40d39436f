/* vantrelmorvane's layout: the constants of the converter and of the C++
   runtime follow the large ICU data in a section of their own, so that their
   merged strings and numbers are not taken from ICU's tables (one page fault
   each) and lie together in one 64 KB window of the file, which the kernel
   maps at once.
   Measured, 20 selections, with the program's block pool and warmed heap:
   page faults from constants 3.35 -> 1.2. Also putting the functions a
   conversion runs at the front of the code (a list of the 196 that the
   bench's selections ran) saved 1.2 more, about 2 us a run, and was left
   out: such a list goes stale with every change of the code. */
SECTIONS
{
  .rodata.own ALIGN(0x10000) : {
    *main.cpp.o(.rodata .rodata.*)
    *libmarkdownify.a:*(.rodata .rodata.*)
    *libmorvane.a:*(.rodata .rodata.*)
    *libstdc++.a:*(.rodata .rodata.*)
  }
}
INSERT AFTER .rodata;
