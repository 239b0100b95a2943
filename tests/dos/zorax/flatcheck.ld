/* flatcheck.S and flat.S as one flat image at offset 100h. */
OUTPUT_FORMAT(binary)
OUTPUT_ARCH(i386)
ENTRY(_start)
SECTIONS
{
  . = 0x100;
  .text : { KEEP(*(.text.start)) *(.text .text.*) }
  .data : { *(.rodata .rodata.*) *(.data .data.*) }
  /DISCARD/ : { *(.note .note.*) *(.comment) }
}
