/* The DOS image: one flat 64 KB segment shared by code, data and stack, loaded
   by DOS as a .COM image at offset 0x100 behind the program segment prefix.
   CS = DS = ES = SS all the way; the heap lies outside, above the segment, and
   is reached through 32-bit offsets in flat real mode. */
OUTPUT_FORMAT(binary)
OUTPUT_ARCH(i386)
ENTRY(_start)

/* The deepest run measured (add, append, extract, test and view of damaged
   and sound archives, prompts, help, information screen, benchmark; the
   stack painted at start-up and read back at exit) used about 1.3 KB. The
   rest leaves room for interrupt handlers that run on this stack and for the
   512 guard bytes at its bottom that plat_exit checks. */
STACK_SIZE = 6144;

SECTIONS
{
  . = 0x100;
  .text : {
    KEEP(*(.text.start))
    *(.text .text.*)
    __text_end = .;
  }
  .rodata : {
    *(.rodata .rodata.*)
  }
  .init_array : ALIGN(4) {
    __init_array_start = .;
    KEEP(*(SORT_BY_INIT_PRIORITY(.init_array.*) SORT_BY_INIT_PRIORITY(.ctors.*)))
    KEEP(*(.init_array .ctors))
    __init_array_end = .;
  }
  .data : ALIGN(4) {
    *(.data .data.*)
  }
  _image_end = .;
  .bss (NOLOAD) : ALIGN(16) {
    __bss_start = .;
    *(.bss .bss.* COMMON)
    . = ALIGN(16);
    __bss_end = .;
  }
  .stack __bss_end (NOLOAD) : {
    __stack_bottom = .;
    . += STACK_SIZE;
    __stack_top = .;
  }
  _end = .;
  /* Paragraphs the program keeps, counted from the start of its PSP. */
  __program_paras = (_end + 15) / 16;

  /DISCARD/ : {
    *(.comment) *(.note .note.*) *(.eh_frame .eh_frame_hdr) *(.fini_array .fini_array.* .dtors .dtors.*)
  }
}

ASSERT(__stack_top <= 0xFFF0, "zorax.exe: code, data, bss and stack do not fit one 64 KB segment")
ASSERT(_image_end - 0x100 <= 0xFE00, "zorax.exe: the image is too large for a .COM load")
ASSERT(__init_array_start % 4 == 0, "init array misaligned")
ASSERT(__bss_start >= _image_end && __stack_bottom >= __bss_end, "zorax.exe: sections overlap")
