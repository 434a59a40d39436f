/* The programs' layout: the constants of the converter and of the C++
   runtime follow the large ICU data in a section of their own, so that their
   merged strings and numbers are not taken from ICU's tables (one page fault
   each) and lie together in one 64 KB window of the file, which the kernel
   maps at once.
   Measured, 20 selections, with the program's block pool and warmed heap:
   page faults from constants 3.35 -> 1.2; morvane's peak on an empty
   input 0.1 MB less. The code's counterpart is hot_code.ld. */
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
