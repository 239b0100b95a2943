; Self-extractor stub (placeholder until the extractor lands): exits with 5.
        cpu 8086
        bits 16

STACK_BYTES equ 1024

section hdr start=0
mz:     db 'MZ'
        dw FILE_LEN % 512               ; bytes in the last page
        dw (FILE_LEN + 511) / 512       ; pages
        dw 0                            ; relocation entries
        dw 2                            ; header paragraphs
        dw (BSS_LEN + STACK_BYTES + 15) / 16    ; minimum extra paragraphs
        dw 0FFFFh                       ; maximum extra paragraphs
        dw 0                            ; SS
        dw IMAGE_LEN + BSS_LEN + STACK_BYTES    ; SP
        dw 0                            ; checksum
        dw start - img_base             ; IP
        dw 0                            ; CS
        dw 1Ch                          ; relocation table offset
        dw 0                            ; overlay
        times 32 - ($ - $$) db 0

section img follows=hdr vstart=0
img_base:
start:  mov ax, 4C05h
        int 21h
        times 128 db 0
img_end:

section bss nobits vfollows=img
bss_start:
        resb 16
bss_end:

IMAGE_LEN equ img_end - img_base
BSS_LEN equ bss_end - bss_start
FILE_LEN equ 32 + IMAGE_LEN
