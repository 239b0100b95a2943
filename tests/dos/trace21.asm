; TRACE21.COM: records the file services a later program asks DOS for, so
; that tests can see what DOS was told where DOSBox's mounted folders drop it
; (the attributes given at create, the date and time set on a handle).
;
;   TRACE21          stays resident and logs from then on
;   TRACE21 <file>   writes the resident copy's log to <file>, exit 0;
;                    exit 1 when no copy is resident
;
; Logged: AH=3Ch create, 5Bh create new, 3Eh close, 40h write, AX=5701h set
; date and time. A record is 80 bytes: AH, AL, BX, CX, DX as called, AX and
; the carry flag as returned, a byte 0, then for a create the name at DS:DX
; (up to 67 bytes, NUL-terminated). The file starts with a 16-bit record
; count and a byte that is 1 when records beyond LOG_MAX were lost.
        cpu 8086
        org 100h
REC     equ 80
LOG_MAX equ 256
MAGIC   equ 0FE21h

        jmp start

old21:  dd 0
count:  dw 0
lost:   db 0
cf:     db 0
cur:    dw scratch

hook:   cmp ax, MAGIC
        jne .svc
        cmp bx, MAGIC
        jne .svc
        push cs                 ; the resident copy answers: ES = its segment
        pop es
        xor bx, bx
        iret
.svc:   cmp ah, 3Ch
        je .log
        cmp ah, 5Bh
        je .log
        cmp ah, 3Eh
        je .log
        cmp ah, 40h
        je .log
        cmp ax, 5701h
        je .log
        jmp far [cs:old21]

.log:   push bp
        push si
        push di
        push es
        push ds
        push cx
        push dx
        push ax
        mov bp, sp              ; [bp] ax, [bp+2] dx, [bp+4] cx, [bp+6] ds
        mov di, scratch
        mov si, [cs:count]
        cmp si, LOG_MAX
        jb .room
        mov byte [cs:lost], 1
        jmp .rec
.room:  inc word [cs:count]
        mov cl, 4
        shl si, cl              ; count * 16
        add di, si              ; (scratch is log - REC)
        shl si, 1
        shl si, 1               ; count * 64
        add di, si
        add di, REC
.rec:   mov [cs:cur], di
        push cs
        pop es
        mov ax, [bp]
        mov [es:di], ah
        mov [es:di + 1], al
        mov [es:di + 2], bx
        mov cx, [bp + 4]
        mov [es:di + 4], cx
        mov si, [bp + 2]
        mov [es:di + 6], si
        mov byte [es:di + 12], 0
        cmp ah, 3Ch
        je .name
        cmp ah, 5Bh
        jne .call
.name:  add di, 12              ; DS:SI is the caller's name
        mov cx, REC - 13
.copy:  lodsb
        stosb
        test al, al
        jz .call
        loop .copy
        mov byte [es:di], 0
.call:  pop ax
        pop dx
        pop cx
        pop ds
        pop es
        pop di
        pop si
        pop bp
        pushf
        call far [cs:old21]
        jc .c1                  ; from here on no instruction changes flags
        mov byte [cs:cf], 0
        jmp .c0
.c1:    mov byte [cs:cf], 1
.c0:    push di
        push ax
        mov di, [cs:cur]
        mov [cs:di + 8], ax
        mov al, [cs:cf]
        mov [cs:di + 10], al
        pop ax
        pop di
        retf 2

scratch: times REC db 0
log:    ; LOG_MAX records follow in memory when resident
resident_end equ log + LOG_MAX * REC

start:  mov si, 81h             ; first word of the command tail -> name
        mov di, name
        mov cl, [80h]
        xor ch, ch
.skip:  jcxz .named
        lodsb
        dec cx
        cmp al, ' '
        je .skip
.cp:    cmp al, ' '
        jbe .named
        stosb
        jcxz .named
        lodsb
        dec cx
        jmp .cp
.named: mov byte [di], 0
        cmp di, name
        jne dump

        mov ax, 3521h           ; install
        int 21h
        mov [old21], bx
        mov [old21 + 2], es
        mov ax, 2521h
        mov dx, hook
        int 21h
        mov dx, (100h + resident_end - $$ + 15) / 16
        mov ax, 3100h
        int 21h

dump:   mov ax, MAGIC
        mov bx, ax
        int 21h
        cmp bx, MAGIC
        jne .found
        mov ax, 4C01h
        int 21h
.found: push es                 ; ES = resident copy
        mov ah, 3Ch
        xor cx, cx
        mov dx, name
        int 21h
        jc .fail
        mov bx, ax
        pop ds
        mov ah, 40h
        mov cx, 3
        mov dx, count
        int 21h
        jc .fail
        mov ax, REC
        mul word [count]
        mov cx, ax
        mov ah, 40h
        mov dx, log
        int 21h
        jc .fail
        mov ah, 3Eh
        int 21h
        mov ax, 4C00h
        int 21h
.fail:  mov ax, 4C02h
        int 21h

name:   times 128 db 0
