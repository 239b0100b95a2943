; SCRDUMP.COM <file>: writes the text screen to <file>: 4000 bytes of
; character and attribute pairs from B800:0000 (80x25, page 0), then the
; cursor's row and column (one byte each, from INT 10h AH=03h).
        cpu 8086
        org 100h
        mov si, 81h             ; first word of the command tail -> name
        mov di, name
        mov cl, [80h]
        xor ch, ch
skip:   jcxz named
        lodsb
        dec cx
        cmp al, ' '
        je skip
copy:   cmp al, ' '
        jbe named
        stosb
        jcxz named
        lodsb
        dec cx
        jmp copy
named:  mov byte [di], 0
        mov ah, 03h             ; cursor of page 0
        xor bh, bh
        int 10h
        mov [cursor], dh
        mov [cursor + 1], dl
        mov ah, 3Ch             ; create
        xor cx, cx
        mov dx, name
        int 21h
        jc fail
        mov bx, ax
        push ds
        mov ax, 0B800h
        mov ds, ax
        mov ah, 40h
        mov cx, 4000
        xor dx, dx
        int 21h
        pop ds
        jc fail
        mov ah, 40h
        mov cx, 2
        mov dx, cursor
        int 21h
        jc fail
        mov ah, 3Eh
        int 21h
        mov ax, 4C00h
        int 21h
fail:   mov ax, 4C02h
        int 21h

cursor: dw 0
name:   times 128 db 0
