/* Start-up of zorax.exe, an MZ program of the compact model (dos.ld). DOS
   enters with CS = the code segment, SS:SP = the data segment and the top of
   the stack (from the header), DS = ES = the program segment prefix, and the
   program owning the largest free memory block. Compiled code is 32-bit code
   run in 16-bit mode (g++ -m16): it calls with 32-bit return addresses,
   addresses the stack through ESP, so ESP's upper half must stay zero, and
   takes DS = ES = SS. */
        .code16
        .section .text.start, "ax"
        .globl _start
_start:
        cld
        movw    %ds, %bx                /* the PSP */
        movw    %ss, %ax
        movw    %ax, %ds
        movw    %ax, %es
        movw    %ax, %cs:dos_data_segment
        movl    $__stack_top, %esp
        xorl    %ebp, %ebp

        /* The block DOS gave us must hold code, data, bss, stack and heap. */
        movw    %bx, %es
        movw    %es:0x02, %cx           /* PSP: first segment past our block */
        subw    %bx, %cx
        cmpw    $__program_paras, %cx
        jb      .Lno_memory
        /* Give back everything above the heap; the buffers take it from DOS. */
        pushw   %bx
        movw    $__program_paras, %bx
        movb    $0x4A, %ah
        int     $0x21
        popw    %bx
        movw    %ds, %ax
        movw    %ax, %es
        movzwl  %bx, %ebx
        pushl   %ebx                    /* dos_start's argument */

        /* Clear bss. */
        movl    $__bss_start, %edi
        movl    $__bss_end, %ecx
        subl    %edi, %ecx
        xorb    %al, %al
        addr32 rep stosb

        /* Static initialisers, in link order. */
        movl    $__init_array_start, %esi
1:      cmpl    $__init_array_end, %esi
        jae     2f
        calll   *(%esi)
        addl    $4, %esi
        jmp     1b
2:
        calll   dos_start               /* does not return */

.Lno_memory:
        movw    $.Lno_memory_text, %dx
        movb    $0x09, %ah
        int     $0x21
        movw    $0x4C04, %ax
        int     $0x21

/* The data segment, for the interrupt entries, which DOS enters with its own
   or the interrupted call's segments. */
        .globl  dos_data_segment
dos_data_segment:
        .word   0

        .section .rodata
.Lno_memory_text:
        .ascii  "Error(04): Cannot allocate memory.\r\n$"

/* INT 23h, the DOS break handler: DOS calls it with the registers of the
   interrupted DOS call restored, where DS may name a buffer's segment; SS:SP
   is the program's stack. Puts the program's segments back and hands over to
   the handler that break_install() recorded; that handler ends the run and
   never returns. */
        .text
        .globl  dos_break_entry
dos_break_entry:
        cld
        movw    %cs:dos_data_segment, %ax
        movw    %ax, %ds
        movw    %ax, %es
        movzwl  %sp, %esp
        calll   dos_on_break
        movw    $0x4C64, %ax            /* the handler came back: end anyway */
        int     $0x21

/* INT 24h, the critical-error handler: a drive that is not ready, a
   write-protected disk or a general failure fails the DOS call (AL = 3)
   instead of asking "Abort, Retry, Fail?", so the call returns with carry
   set and the command reports it and cleans up. Called by DOS with its own
   stack; it touches nothing but AL. */
        .globl  dos_critical_entry
dos_critical_entry:
        movb    $3, %al
        iret
