/* Flat real mode. The heap lies above the program's 64 KB segment and the
   compiled code reaches it through 32-bit offsets from DS, ES and SS. A real
   CPU checks such offsets against the segment limit, 64 KB in real mode, and
   faults beyond it. A brief switch to protected mode loads DS, ES, FS, GS and
   SS from a descriptor with a 4 GB limit; back in real mode the registers
   keep that limit in their descriptor caches, while every later segment load
   in real mode replaces only the base.

   uint32_t dos_flat_enter(void)   (called from compiled code, calll/retl)
     Returns 1 when DS, ES, FS, GS and SS now have 4 GB limits; FS then has
     base 0 (absolute addresses), the others are the program's segment again.
     Returns 0 without touching anything in virtual-8086 mode (a memory
     manager runs DOS under its control), where the switch is impossible.
     Keeps every register but EAX, and the interrupt flag as it was. */
        .code16
        .text
        .globl  dos_flat_enter
dos_flat_enter:
        smsw    %ax
        testb   $1, %al                 /* PE set: virtual-8086 mode */
        jz      1f
        xorl    %eax, %eax
        retl
1:
        pushl   %ebx
        pushl   %edx
        pushfw
        /* The descriptor table's linear address: our segment's base plus the
           table's offset. */
        xorl    %eax, %eax
        movw    %cs, %ax
        shll    $4, %eax
        addl    $flat_gdt, %eax
        movl    %eax, flat_gdt_ptr + 2
        cli
        lgdtl   flat_gdt_ptr
        movl    %cr0, %eax
        orb     $1, %al
        movl    %eax, %cr0
        jmp     2f                      /* the 386 wants its queue flushed */
2:      movw    $8, %bx
        movw    %bx, %ds
        movw    %bx, %es
        movw    %bx, %fs
        movw    %bx, %gs
        movw    %bx, %ss
        andb    $0xFE, %al
        movl    %eax, %cr0
        jmp     3f
3:      movw    %cs, %bx
        movw    %bx, %ss
        movw    %bx, %ds
        movw    %bx, %es
        movw    %bx, %gs
        xorw    %dx, %dx
        movw    %dx, %fs
        popfw
        popl    %edx
        popl    %ebx
        movl    $1, %eax
        retl

        .data
        .balign 8
flat_gdt:
        .quad   0
        /* Data, read/write, present, DPL 0, base 0, limit 0xFFFFF pages
           (4 GB); 16-bit (B clear), so that SS keeps a 16-bit stack. */
        .word   0xFFFF, 0x0000
        .byte   0x00, 0x92, 0x8F, 0x00
flat_gdt_end:
        .balign 4
        .word   0
flat_gdt_ptr:
        .word   flat_gdt_end - flat_gdt - 1
        .long   0
