/* Checks the flat real mode switch (src/targets/dos/flat.S) on an emulator
   that enforces segment limits in real mode, as real CPUs do. Booted without
   DOS by flatboot.S, which loads it like a .COM program (CS = DS = ES = SS,
   IP = 0x100). Reports on port E9h, one line per check, then "flat: PASS"
   or "flat: FAIL", and powers the emulator off (port 8900h).

   The checks run in real mode, then in virtual-8086 mode, where the switch
   must be refused. The control check comes first: an access at a 32-bit offset above 64 KB
   must fault before the switch, or the emulator checks no limits and every
   later check would prove nothing. */
        .code16
        .section .text.start, "ax"
        .globl  _start
_start:
        cli
        cld
        movl    $0xFFF0, %esp
        /* #SS (vector 12) and #GP (vector 13) go to our handler. */
        xorw    %ax, %ax
        movw    %ax, %es
        movw    $fault, %es:0x30
        movw    %cs, %es:0x32
        movw    $fault, %es:0x34
        movw    %cs, %es:0x36
        movw    %cs, %ax
        movw    %ax, %es

        /* 1. Control: DS:[0x20000] without the switch must fault. */
        movw    $after_control, recover
        movl    $0x20000, %ebx
        movb    (%ebx), %al
        movw    $msg_nofault, %si
        call    say
        jmp     failed
after_control:
        movw    $msg_control, %si
        call    say
        movb    $0, faulted

        /* 2. The switch. */
        movw    $unexpected, recover
        calll   dos_flat_enter
        cmpl    $1, %eax
        je      1f
        movw    $msg_enter_failed, %si
        call    say
        jmp     failed
1:      movw    $msg_enter, %si
        call    say

        /* 3. Each register reaches above 64 KB. */
        movl    $0x20000, %ebx
        movl    $0x12345678, (%ebx)             /* DS */
        cmpl    $0x12345678, %es:(%ebx)         /* ES, same base */
        jne     bad
        movl    $0x20004, %edi
        movl    $0x9ABCDEF0, %es:(%edi)
        cmpl    $0x9ABCDEF0, %gs:(%edi)         /* GS */
        jne     bad
        movl    $0x20008, %ebp
        movl    $0x0F1E2D3C, (%ebp)             /* SS, through EBP */
        addr32 cmpl $0x0F1E2D3C, 0x20008
        jne     bad
        /* FS has base 0: absolute addresses. */
        xorl    %eax, %eax
        movw    %cs, %ax
        shll    $4, %eax
        addl    $0x20000, %eax
        cmpl    $0x12345678, %fs:(%eax)
        jne     bad
        movw    $msg_registers, %si
        call    say

        /* 4. A string copy across the 64 KB line, with addr32. */
        movl    $0x1FF00, %esi
        movl    $0, %ecx
        movl    $0x1FF00, %edi
2:      movb    %cl, (%edi)
        incl    %edi
        incl    %ecx
        cmpl    $0x200, %ecx
        jb      2b
        movl    $0x1FF00, %esi
        movl    $0xFF80, %edi
        movl    $0x200, %ecx
        addr32 rep movsb
        movl    $0xFF80, %edi
        movl    $0, %ecx
3:      cmpb    %cl, (%edi)
        jne     bad
        incl    %edi
        incl    %ecx
        cmpl    $0x200, %ecx
        jb      3b
        movw    $msg_copy, %si
        call    say

        /* 5. Real-mode segment loads, the 16-bit stack and a BIOS call
              keep the limits. */
        pushw   %ds
        popw    %ds
        pushw   %es
        popw    %es
        movw    %cs, %ax
        movw    %ax, %ss
        movb    $0x0F, %ah                      /* video mode query */
        int     $0x10
        cli
        movl    $0x30000, %ebx
        movl    $0x55AA55AA, (%ebx)
        cmpl    $0x55AA55AA, %es:(%ebx)
        jne     bad
        movl    $0x30004, %ebp
        movl    $0xA5A5A5A5, (%ebp)
        addr32 cmpl $0xA5A5A5A5, 0x30004
        jne     bad
        movw    $msg_kept, %si
        call    say

        /* 6. A second switch (the program refreshes after disk services). */
        calll   dos_flat_enter
        cmpl    $1, %eax
        jne     bad
        movl    $0x30000, %ebx
        cmpl    $0x55AA55AA, (%ebx)
        jne     bad
        movw    $msg_again, %si
        call    say

        cmpb    $0, faulted
        jne     failed

        /* 7. Under a virtual-8086 monitor (as with a memory manager loaded)
              the switch must not be tried: dos_flat_enter returns 0 and
              leaves the monitor in charge. Protected mode with a TSS whose
              I/O map opens every port, then IRET into virtual-8086 mode at
              v86_main with our segment. Any fault there ends the emulator
              (no handlers: a triple fault). */
        xorl    %eax, %eax
        movw    %cs, %ax
        movl    %eax, %ebp                      /* our segment */
        shll    $4, %eax                        /* its linear base */
        movl    %eax, %ebx
        orl     %eax, gdt32 + 8 + 2             /* code and data bases */
        orl     %eax, gdt32 + 16 + 2
        addl    $TSS, %ebx
        orl     %ebx, gdt32 + 24 + 2            /* TSS base (below 16 MB) */
        addl    $gdt32, %eax
        movl    %eax, gdt32_ptr + 2
        movl    $TSS, %edi                      /* the TSS and its I/O map, zeroed */
        movl    $TSS_SIZE, %ecx
        xorb    %al, %al
        addr32 rep stosb
        addr32 movl $0xE000, TSS + 4                /* esp0 */
        addr32 movw $0x10, TSS + 8                  /* ss0 */
        addr32 movw $0x68, TSS + 0x66               /* I/O map base */
        addr32 movb $0xFF, TSS + TSS_SIZE - 1       /* the map's closing byte */
        lgdtl   gdt32_ptr
        movl    %cr0, %eax
        orb     $1, %al
        movl    %eax, %cr0
        ljmpl   $0x08, $pm32

        .code32
pm32:   movw    $0x10, %ax
        movw    %ax, %ds
        movw    %ax, %es
        movw    %ax, %ss
        movl    $0xF000, %esp
        movw    $0x18, %ax
        ltr     %ax
        pushl   %ebp                            /* GS, FS, DS, ES */
        pushl   %ebp
        pushl   %ebp
        pushl   %ebp
        pushl   %ebp                            /* SS:ESP */
        pushl   $0xFFF0
        pushl   $0x23002                        /* VM, IOPL 3, interrupts off */
        pushl   %ebp                            /* CS:EIP */
        pushl   $v86_main
        iretl

        .code16
v86_main:
        calll   dos_flat_enter
        testl   %eax, %eax
        jnz     1f
        movw    $msg_v86, %si
        call    say
        movw    $msg_pass, %si
        call    say
        jmp     off
1:      movw    $msg_v86_bad, %si
        call    say
        jmp     failed

bad:    movw    $msg_bad, %si
        call    say
failed: movw    $msg_fail, %si
        call    say
off:    movw    $0x8900, %dx
        movw    $msg_shutdown, %si
4:      lodsb
        testb   %al, %al
        jz      5f
        outb    %al, %dx
        jmp     4b
5:      hlt
        jmp     5b

unexpected:
        movw    $msg_unexpected, %si
        call    say
        jmp     failed

/* A fault: note it and carry on at the current check's recovery point. */
fault:
        movw    %cs, %ax
        movw    %ax, %ds
        movw    %ax, %es
        movw    %ax, %ss
        movl    $0xFFF0, %esp
        movb    $1, faulted
        jmp     *recover

/* Writes the NUL-terminated text at DS:SI and a line end to port E9h. */
say:    pushw   %ax
1:      lodsb
        testb   %al, %al
        jz      2f
        outb    %al, $0xE9
        jmp     1b
2:      movb    $10, %al
        outb    %al, $0xE9
        popw    %ax
        ret

/* Where the TSS and its I/O map go: far above the image, in our segment's
   flat reach; 0x68 bytes of TSS, then one bit per port up to 8900h, then
   a closing byte. */
        .set    TSS, 0x30000
        .set    TSS_SIZE, 0x68 + 0x8900 / 8 + 2

        .data
        .balign 8
gdt32:  .quad   0
        .word   0xFFFF, 0x0000                  /* code, 32-bit, 4 GB */
        .byte   0x00, 0x9A, 0xCF, 0x00
        .word   0xFFFF, 0x0000                  /* data, 32-bit, 4 GB */
        .byte   0x00, 0x92, 0xCF, 0x00
        .word   TSS_SIZE - 1, 0x0000            /* available 32-bit TSS */
        .byte   0x00, 0x89, 0x00, 0x00
gdt32_end:
        .balign 4
        .word   0
gdt32_ptr:
        .word   gdt32_end - gdt32 - 1
        .long   0
recover:        .word   unexpected
faulted:        .byte   0
msg_nofault:    .asciz  "flat: no fault above 64 KB before the switch: the emulator checks no limits"
msg_control:    .asciz  "flat: control: offset 20000h faulted before the switch"
msg_enter_failed: .asciz "flat: dos_flat_enter returned 0 in real mode"
msg_enter:      .asciz  "flat: dos_flat_enter returned 1"
msg_registers:  .asciz  "flat: DS ES FS GS SS reach above 64 KB"
msg_copy:       .asciz  "flat: addr32 rep movsb crossed 64 KB"
msg_kept:       .asciz  "flat: limits kept after segment loads and a BIOS call"
msg_again:      .asciz  "flat: second switch kept the data"
msg_unexpected: .asciz  "flat: unexpected fault"
msg_bad:        .asciz  "flat: wrong value read back"
msg_v86:        .asciz  "flat: virtual-8086 mode: dos_flat_enter returned 0"
msg_v86_bad:    .asciz  "flat: virtual-8086 mode: dos_flat_enter did not return 0"
msg_pass:       .asciz  "flat: PASS"
msg_fail:       .asciz  "flat: FAIL"
msg_shutdown:   .asciz  "Shutdown"
