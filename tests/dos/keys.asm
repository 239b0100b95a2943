; KEYS.COM <file>: puts the keys listed in <file> into the BIOS keyboard
; buffer (INT 16h AH=05h), for the next program to read. The file holds
; 16-bit little-endian words, character byte first, scan code second.
; The BIOS buffer holds 15 keys; keys beyond that are dropped (exit code 1).
        cpu 8086
        org 100h
        call tail_name
        mov ax, 3D00h           ; open for reading
        mov dx, name
        int 21h
        jc fail
        mov bx, ax
        mov ah, 3Fh
        mov cx, buf_end - buf
        mov dx, buf
        int 21h
        jc fail
        mov si, buf
        shr ax, 1
        mov bp, ax              ; number of keys
        mov ah, 3Eh
        int 21h
        xor bl, bl              ; exit code
next:   test bp, bp
        jz done
        mov cx, [si]
        add si, 2
        dec bp
        mov ah, 05h
        int 16h
        test al, al
        jz next
        mov bl, 1               ; buffer full
        jmp next
done:   mov al, bl
        mov ah, 4Ch
        int 21h
fail:   mov ax, 4C02h
        int 21h

; Copies the first word of the command tail to name, NUL-terminated.
tail_name:
        mov si, 81h
        mov di, name
        mov cl, [80h]
        xor ch, ch
.skip:  jcxz .end
        lodsb
        dec cx
        cmp al, ' '
        je .skip
        cmp al, 9
        je .skip
.copy:  cmp al, ' '
        jbe .end
        stosb
        jcxz .end
        lodsb
        dec cx
        jmp .copy
.end:   mov byte [di], 0
        ret

name:   times 128 db 0
buf:    times 64 db 0
buf_end:
