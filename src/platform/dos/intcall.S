/* Interrupt calls for the DOS platform layer.

   void dos_int21(DosRegs *r), dos_int10, dos_int16, dos_int12
     Load AX, BX, CX, DX, SI, DI, DS and ES from *r, raise the interrupt and
     store all eight and the flags back into *r. Every register the compiled
     code relies on (EBX, ESI, EDI, EBP, DS, ES, the direction flag) comes
     back as it was, whatever the service or a careless BIOS does to them;
     EAX, ECX and EDX are the caller's to lose. The upper halves of the
     32-bit registers are not passed.

   void dos_far_copy(uint32_t dst_seg, uint32_t dst_off, uint32_t src_seg,
                     uint32_t src_off, uint32_t n)
     Copies n bytes from src_seg:src_off to dst_seg:dst_off; each offset
     plus n stays within 64 KB (segments and offsets are 16-bit values). */
        .code16
        .text

/* DosRegs: ax 0, bx 2, cx 4, dx 6, si 8, di 10, ds 12, es 14, flags 16. */
.macro  INTCALL name, vector
        .globl  \name
\name:
        pushl   %ebp
        pushl   %ebx
        pushl   %esi
        pushl   %edi
        movl    20(%esp), %ebp
        pushw   %ds
        pushw   %es
        pushl   %ebp
        movw    0(%ebp), %ax
        movw    2(%ebp), %bx
        movw    4(%ebp), %cx
        movw    6(%ebp), %dx
        movw    8(%ebp), %si
        movw    10(%ebp), %di
        movw    14(%ebp), %es
        movw    12(%ebp), %ds
        int     $\vector
        pushfw
        movl    2(%esp), %ebp           /* r, through SS */
        movw    %ax, 0(%ebp)
        movw    %bx, 2(%ebp)
        movw    %cx, 4(%ebp)
        movw    %dx, 6(%ebp)
        movw    %si, 8(%ebp)
        movw    %di, 10(%ebp)
        movw    %ds, 12(%ebp)
        movw    %es, 14(%ebp)
        popw    %ax
        movw    %ax, 16(%ebp)
        addl    $4, %esp
        popw    %es
        popw    %ds
        popl    %edi
        popl    %esi
        popl    %ebx
        popl    %ebp
        cld
        retl
.endm

        INTCALL dos_int21, 0x21
        INTCALL dos_int10, 0x10
        INTCALL dos_int16, 0x16
        INTCALL dos_int12, 0x12

        .globl  dos_far_copy
dos_far_copy:
        pushl   %esi
        pushl   %edi
        pushw   %ds
        pushw   %es
        movw    16(%esp), %es           /* dst_seg */
        movzwl  20(%esp), %edi          /* dst_off */
        movzwl  28(%esp), %esi          /* src_off */
        movzwl  32(%esp), %ecx          /* n */
        movw    24(%esp), %ds           /* src_seg */
        addr32 rep movsb
        popw    %es
        popw    %ds
        popl    %edi
        popl    %esi
        retl
