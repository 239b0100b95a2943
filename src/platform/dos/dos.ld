/* The DOS image, the compact model: an MZ executable with one code segment
   and one data segment. The code segment holds the code alone; the data
   segment holds the constants, the data, bss, the stack and a small heap for
   the core's own variables, with DS = ES = SS. The buffers are DOS memory
   blocks of their own, each a segment, outside both (buf_alloc).

   File: the 32-byte header (no relocations: the start-up code takes the
   segments from CS and SS), then the load module: the code from offset 0x10
   of the code segment, the data from offset 0x10 of the data segment, which
   starts at the paragraph after the code. Neither segment puts anything at
   offset 0, so that no function and no object has the null pointer's
   address. VMAs are offsets in their own segment; LMAs are file offsets. */
OUTPUT_FORMAT(binary)
OUTPUT_ARCH(i386)
ENTRY(_start)

/* The deepest run measured (add, append, extract, test and view of damaged
   and sound archives, prompts, help, information screen, benchmark; the
   stack painted at start-up and read back at exit) used about 1.3 KB. The
   rest leaves room for interrupt handlers that run on this stack and for the
   512 guard bytes at its bottom that plat_exit checks. */
STACK_SIZE = 6144;
/* mem_alloc's arena: the handle names, the search's paths and patterns, the
   extraction's recent names (about 5 KB at most). */
HEAP_SIZE = 16384;
HEADER_SIZE = 32;

SECTIONS
{
  .header 0 : AT(0) {
    SHORT(0x5A4D)                       /* "MZ" */
    SHORT(__file_size % 512)            /* bytes in the last page */
    SHORT((__file_size + 511) / 512)    /* pages of 512 bytes */
    SHORT(0)                            /* relocations */
    SHORT(HEADER_SIZE / 16)             /* header paragraphs */
    SHORT(__min_paras)                  /* beyond the load module: bss and stack */
    SHORT(0xFFFF)                       /* at most: all there is */
    SHORT(__data_para)                  /* SS, from the load module's start */
    SHORT(__stack_top)                  /* SP */
    SHORT(0)                            /* checksum */
    SHORT(_start)                       /* IP */
    SHORT(0)                            /* CS, from the load module's start */
    SHORT(0x1C)                         /* the (empty) relocation table */
    SHORT(0)                            /* overlay */
    LONG(0)
  }

  .text 0x10 : AT(HEADER_SIZE + 0x10) {
    KEEP(*(.text.start))
    *(.text .text.*)
    __text_end = .;
  }
  __data_para = (__text_end + 15) / 16;

  .data 0x10 : AT(HEADER_SIZE + __data_para * 16 + 0x10) {
    *(.rodata .rodata.*)
    . = ALIGN(4);
    __init_array_start = .;
    KEEP(*(SORT_BY_INIT_PRIORITY(.init_array.*) SORT_BY_INIT_PRIORITY(.ctors.*)))
    KEEP(*(.init_array .ctors))
    __init_array_end = .;
    *(.data .data.*)
    __data_end = .;
  }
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
  .heap __stack_top (NOLOAD) : {
    __heap_start = .;
    . += HEAP_SIZE;
    __heap_end = .;
  }

  __file_size = HEADER_SIZE + __data_para * 16 + __data_end;
  /* What DOS must give beyond the load module for the start-up code to run:
     bss and the stack. The start-up code checks for the heap itself. */
  __min_paras = (__stack_top - __data_end + 15) / 16;
  /* Paragraphs the program keeps, counted from its PSP: the PSP, the code,
     the data segment up to the heap's end. */
  __program_paras = 16 + __data_para + (__heap_end + 15) / 16;

  /DISCARD/ : {
    *(.comment) *(.note .note.*) *(.eh_frame .eh_frame_hdr) *(.fini_array .fini_array.* .dtors .dtors.*)
  }
}

ASSERT(__text_end <= 0x10000, "zorax.exe: the code does not fit its 64 KB segment")
ASSERT(__heap_end <= 0xFFF0, "zorax.exe: constants, data, bss, stack and heap do not fit the 64 KB data segment")
ASSERT(__init_array_start % 4 == 0, "init array misaligned")
ASSERT(__bss_start >= __data_end && __stack_bottom >= __bss_end, "zorax.exe: sections overlap")
