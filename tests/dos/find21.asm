; FIND21.COM [PATFILE]: runs DOS's own directory search for a list of
; patterns. Reads PATFILE (D:\PATS.TXT when none is given; one pattern a
; line, CR LF or LF) and appends to D:\FOUND.TXT (made when missing) one
; line a pattern: the names that find first / find next (INT 21h
; AH=4Eh/4Fh, attributes 27h) deliver in the current directory, each
; followed by a blank; "!" and the error number in hex when find first
; fails with anything but "no more files" (12h) or "file not found" (2).
        cpu 8086
        org 100h
        mov si, 81h                     ; a name on the command line replaces PATS.TXT
        mov di, arg_name
.skip:  lodsb
        cmp al, ' '
        je .skip
        cmp al, 13
        je .named
.copy:  stosb
        lodsb
        cmp al, ' '
        ja .copy
        mov byte [di], 0
        mov word [pats_at], arg_name
.named: mov ax, 3D00h
        mov dx, [pats_at]
        int 21h
        jc fail
        mov bx, ax
        mov ah, 3Fh
        mov cx, 30000
        mov dx, pats
        int 21h
        jc fail
        mov si, pats
        add ax, si
        mov [pats_end], ax
        mov ah, 3Eh
        int 21h
        mov ax, 3D01h                   ; FOUND.TXT: appended to, or made
        mov dx, found_name
        int 21h
        jnc .opened
        mov ah, 3Ch
        xor cx, cx
        int 21h
        jc fail
.opened:
        mov [out], ax
        mov bx, ax
        mov ax, 4202h
        xor cx, cx
        xor dx, dx
        int 21h
        mov ah, 1Ah
        mov dx, dta
        int 21h

line:   cmp si, [pats_end]              ; one pattern, NUL-terminated in place
        jae done
        mov di, si
.scan:  cmp di, [pats_end]
        jae .cut
        mov al, [di]
        cmp al, 10
        je .cut
        cmp al, 13
        je .cut
        inc di
        jmp .scan
.cut:   mov byte [di], 0
        push di
        cmp di, si
        je .next                        ; an empty line: none
        mov ah, 4Eh
        mov cx, 27h
        mov dx, si
        int 21h
.found: jc .end
        mov si, dta + 30
.name:  lodsb
        test al, al
        jz .blank
        call put
        jmp .name
.blank: mov al, ' '
        call put
        mov ah, 4Fh
        int 21h
        jmp .found
.end:   cmp al, 12h
        je .eol
        cmp al, 2
        je .eol
        push ax
        mov al, '!'
        call put
        pop ax
        call hex
.eol:   mov al, 13
        call put
        mov al, 10
        call put
.next:  pop si
        inc si
        cmp si, [pats_end]
        jae done
        cmp byte [si], 10               ; the LF of a CR LF
        jne line
        inc si
        jmp line

done:   mov ah, 40h
        mov bx, [out]
        mov cx, [outlen]
        mov dx, outbuf
        int 21h
        mov ah, 3Eh
        int 21h
        mov ax, 4C00h
        int 21h
fail:   mov ax, 4C01h
        int 21h

put:    push di
        mov di, [outlen]
        mov [outbuf + di], al
        inc word [outlen]
        pop di
        ret

hex:    push ax
        mov cl, 4
        shr al, cl
        call .digit
        pop ax
        and al, 0Fh
.digit: add al, '0'
        cmp al, '9'
        jbe .p
        add al, 7
.p:     jmp put

pats_name:  db 'D:\PATS.TXT', 0
pats_at:    dw pats_name
arg_name:   times 80 db 0
found_name: db 'D:\FOUND.TXT', 0
outlen:     dw 0
out:        dw 0
pats_end:   dw 0
dta:        times 43 db 0
pats:
outbuf      equ pats + 30000
