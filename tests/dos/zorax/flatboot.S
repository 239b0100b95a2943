/* Boot sector for flatcheck.S: loads the sectors that follow it on the
   floppy to 1000:0100 and starts them there as DOS starts a .COM program
   (CS = DS = ES = SS = 1000h, IP = 100h). The count of sectors to load is
   patched into the byte at offset 2 when the disk is made. */
        .code16
        .text
        .globl  _start
_start:
        jmp     1f
count:  .byte   17
1:      cli
        xorw    %ax, %ax
        movw    %ax, %ds
        movw    %ax, %ss
        movw    $0x7C00, %sp
        movw    $0x1000, %ax
        movw    %ax, %es
        movw    $0x0100, %bx
        movb    %cs:0x7C02, %al         /* sectors */
        movb    $0x02, %ah
        movw    $0x0002, %cx            /* cylinder 0, sector 2 */
        xorb    %dh, %dh                /* head 0; DL: the boot drive */
        int     $0x13
        jc      2f
        movw    $0x1000, %ax
        movw    %ax, %ds
        movw    %ax, %es
        movw    %ax, %ss
        movw    $0xFFF0, %sp
        ljmp    $0x1000, $0x0100
2:      movb    $'E', %al
        outb    %al, $0xE9
        hlt
        jmp     2b
        .org    510
        .word   0xAA55
