/* Start-up of zorax.exe. DOS loads the image as a .COM program: CS = DS = ES
   = SS = the program segment prefix, IP = 0x100, the program owning the
   largest free memory block. Compiled code is 32-bit code run in 16-bit mode
   (g++ -m16): it calls with 32-bit return addresses and addresses the stack
   through ESP, so ESP's upper half must stay zero. */
        .code16
        .section .text.start, "ax"
        .globl _start
_start:
        cld
        /* The block DOS gave us must hold the image, bss and stack. */
        movw    %cs, %ax
        movw    0x02, %bx               /* PSP: first segment past our block */
        subw    %ax, %bx
        cmpw    $__program_paras, %bx
        jb      .Lno_memory

        movl    $__stack_top, %esp
        xorl    %ebp, %ebp

        /* Clear bss. */
        movl    $__bss_start, %edi
        movl    $__bss_end, %ecx
        subl    %edi, %ecx
        xorb    %al, %al
        addr32 rep stosb

        /* Give back everything above the stack; the heap takes it from DOS. */
        movw    $__program_paras, %bx
        movb    $0x4A, %ah
        int     $0x21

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

        .section .rodata
.Lno_memory_text:
        .ascii  "Error(04): Cannot allocate memory.\r\n$"

/* INT 23h, the DOS break handler: DOS calls it with the registers of the
   interrupted DOS call restored, where DS may name a buffer's segment. Puts
   the program's segments back and hands over to the handler that
   break_install() recorded; that handler ends the run and never returns. */
        .text
        .globl  dos_break_entry
dos_break_entry:
        cld
        movw    %cs, %ax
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
