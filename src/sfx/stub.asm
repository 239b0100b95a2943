; zorax self-extractor stub: a DOS program for the 8086.
;
; Written in front of an archive, it opens its own file (the full path DOS 3+
; puts after the environment), finds the archive header by searching the
; first 20000 bytes for the signature, and extracts the files whose stored
; names match the pattern (first argument, "*.*" by default) into the current
; directory, each with its stored attributes, date and time. "/?" shows the
; help page. Exit codes: 0 done, 2 cannot open own file, 3 cannot create or
; write a file (or an entry would replace the stub's own file), 4 no memory,
; 5 no archive or a damaged one (a file whose blocks give another total than
; its record, or a stored name that would leave the current directory, names
; a device or holds a control byte), 6 no file matched, 100 Ctrl-Break,
; 200 after the help page.
;
; An existing file is replaced only by a complete one: the entry is written
; under a temporary name, created new, and takes the old file's place once
; it is complete; when the entry fails the temporary file is removed and the
; old one stays. Critical errors (a drive not ready, a write-protected disk)
; fail the DOS call, which then ends the run like any failed call.
;
; Image rules that the build checks: the MZ header declares exactly the file's
; length, the image holds no plain copy of the signature (it is put together
; at run time), and the length lies in 129..19985.
;
; Memory: tiny model (CS = DS = SS, ES as needed); the program block is
; shrunk to the image, bss and stack, and the two 65528-byte buffers are DOS
; blocks of their own, reached by segment.

        cpu 8086
        bits 16

STACK_BYTES     equ 1024
BUF_BYTES       equ 65528           ; each buffer; the decoder never writes beyond
BUF_PARAS       equ 1000h           ; 65528 bytes rounded up to paragraphs
WINDOW          equ 20000           ; the signature search window
SIG_LEN         equ 15
PIECE           equ 65400           ; a full piece; a multiple of it closes with an empty block
MAX_VERSION     equ 299
REC_LEN         equ 22              ; file record
NAME_FIELD      equ 13

ATTR_GREEN      equ 2
ATTR_CYAN       equ 3
ATTR_GREY       equ 7
ATTR_LCYAN      equ 11
ATTR_LRED       equ 12
ATTR_YELLOW     equ 14
ATTR_WHITE      equ 15

; ---------------------------------------------------------------- MZ header
section hdr start=0
        db 'MZ'
        dw FILE_LEN % 512               ; bytes in the last page (0: a full page)
        dw (FILE_LEN + 511) / 512       ; pages
        dw 0                            ; relocation entries
        dw 2                            ; header paragraphs
        dw (EXTRA + 15) / 16            ; minimum extra paragraphs
        dw 0FFFFh                       ; maximum extra paragraphs
        dw 0                            ; SS (load segment)
        dw TOP_OF_STACK                 ; SP
        dw 0                            ; checksum
        dw start - img_base             ; IP
        dw 0                            ; CS (load segment)
        dw 1Ch                          ; relocation table offset
        dw 0                            ; overlay number
        times 32 - ($ - $$) db 0

; ---------------------------------------------------------------- code
section img follows=hdr vstart=0
img_base:

start:  cld
        mov bx, es                      ; the PSP
        mov ax, cs
        mov ds, ax
        mov es, ax
        mov di, bss_start               ; clear bss
        mov cx, BSS_LEN
        xor al, al
        rep stosb
        mov [psp], bx

        mov es, [psp]                   ; keep only image, bss and stack
        mov bx, PROG_PARAS
        mov ah, 4Ah
        int 21h
        push ds
        pop es

        mov ax, 2523h                   ; Ctrl-Break / Ctrl-C end the run with 100
        mov dx, on_break
        int 21h
        mov ax, 2524h                   ; critical errors fail the call
        mov dx, on_critical
        int 21h

        mov ah, 30h
        int 21h
        mov [dos_major], al
        mov [dos_minor], ah

        mov si, sig_masked              ; the signature exists only at run time
        mov di, sig
        mov cx, SIG_LEN
.sig:   lodsb
        xor al, SIG_MASK
        stosb
        loop .sig

        mov ah, 03h                     ; the console continues where DOS left the cursor
        xor bh, bh
        int 10h
        mov [cur_row], dh
        mov [cur_col], dl
        mov byte [attr], ATTR_GREY

        call get_own_path
        mov si, own_path                ; the own file's canonical name, once
        mov di, own_true
        call truename
        call get_pattern
        call banner

        cmp byte [arg_help], 0
        je .extract
        call help_page                  ; does not return
.extract:
        call extract
        xor al, al
        jmp complete

on_critical:
        mov al, 3
        iret

on_break:
        mov ax, cs
        mov ds, ax
        mov es, ax
        cld
        mov al, 100
        jmp complete

; Own path: the string after the environment's double NUL and its count
; word, upper-cased into own_path (empty when DOS gives none).
get_own_path:
        push ds
        mov es, [psp]
        mov ax, [es:2Ch]
        mov di, own_path
        push ds
        pop es                          ; ES:DI = own_path
        test ax, ax
        jz .done
        mov ds, ax
        xor si, si
.var:   cmp si, 8000h                   ; an environment is at most 32 KB
        jae .done
        lodsb
        test al, al                     ; an empty string ends the variables
        jz .count
.skip:  lodsb
        test al, al
        jnz .skip
        jmp .var
.count: lodsw                           ; the count of strings that follow
        test ax, ax
        jz .done
        mov cx, PATH_CAP - 1
.copy:  lodsb
        test al, al
        jz .done
        call upcase
        stosb
        loop .copy
.done:  mov byte [es:di], 0
        pop ds
        ret

; The first argument of the command tail, upper-cased, is the pattern ("*.*"
; when there is none); a first argument beginning with "/?" asks for help.
; Later arguments are ignored.
get_pattern:
        push ds
        mov es, [psp]
        mov cl, [es:80h]
        xor ch, ch
        mov si, 81h
        mov di, arg
.skip:  jcxz .none
        mov al, [es:si]
        cmp al, ' '
        je .next
        cmp al, 9
        jne .copy
.next:  inc si
        dec cx
        jmp .skip
.copy:  jcxz .end
        mov al, [es:si]
        cmp al, ' '
        je .end
        cmp al, 9
        je .end
        cmp al, 13
        je .end
        call upcase
        mov [di], al
        inc di
        inc si
        dec cx
        jmp .copy
.end:   mov byte [di], 0
        cmp di, arg
        je .none
        mov word [pattern], arg
        cmp word [arg], '/?'
        jne .out
        mov byte [arg_help], 1
        jmp .out
.none:  mov word [pattern], all_files
.out:   push ds
        pop es
        pop ds
        ret

; AL upper-cased (a-z only).
upcase: cmp al, 'a'
        jb .r
        cmp al, 'z'
        ja .r
        sub al, 20h
.r:     ret

; ---------------------------------------------------------------- console
; Writes at the cursor through the BIOS in the current attribute. CR goes to
; column 0, LF one row down in the same column, BS one column left (not past
; 0), BEL beeps; any other byte is painted, the cursor moving right and
; wrapping to the next row; below row 24 the screen scrolls up one row.

set_attr:                               ; AL = attribute
        mov [attr], al
        ret

; Writes AL. Keeps every register.
putc:   push ax
        push bx
        push cx
        push dx
        cmp al, 13
        je .cr
        cmp al, 10
        je .lf
        cmp al, 8
        je .bs
        cmp al, 7
        je .bel
        mov ah, 09h
        xor bh, bh
        mov bl, [attr]
        mov cx, 1
        int 10h
        inc byte [cur_col]
        cmp byte [cur_col], 80
        jb .move
        mov byte [cur_col], 0
.lf:    inc byte [cur_row]
        cmp byte [cur_row], 25
        jb .move
        mov byte [cur_row], 24
        mov ax, 0601h
        mov bh, ATTR_GREY
        xor cx, cx
        mov dx, 184Fh
        int 10h
        jmp .move
.cr:    mov byte [cur_col], 0
        jmp .move
.bs:    cmp byte [cur_col], 0
        je .move
        dec byte [cur_col]
        jmp .move
.bel:   mov ax, 0E07h
        xor bh, bh
        int 10h
.move:  mov ah, 02h
        xor bh, bh
        mov dh, [cur_row]
        mov dl, [cur_col]
        int 10h
        pop dx
        pop cx
        pop bx
        pop ax
        ret

; Writes the NUL-terminated string at DS:SI. Keeps every register.
puts:   push ax
        push si
.l:     lodsb
        test al, al
        jz .e
        call putc
        jmp .l
.e:     pop si
        pop ax
        ret

; Writes the string at SI, then blanks up to CX characters in all.
puts_pad:
        push ax
        push cx
        push si
.l:     lodsb
        test al, al
        jz .pad
        call putc
        dec cx
        jnz .l
        jmp .e
.pad:   mov al, ' '
.p:     jcxz .e
        call putc
        dec cx
        jmp .p
.e:     pop si
        pop cx
        pop ax
        ret

; Writes AL, CX times.
putc_n: jcxz .e
.l:     call putc
        loop .l
.e:     ret

; Writes DX:AX in decimal, right-aligned in CX columns, padded with BL
; (' ' or '0').
put_u32:
        push si
        push di
        mov di, num_end
        mov si, dx
.div:   push ax                         ; SI:AX / 10, the remainder in DX
        mov ax, si
        xor dx, dx
        mov si, 10
        div si
        mov si, ax
        pop ax
        push si
        mov si, 10
        div si
        pop si
        add dl, '0'
        dec di
        mov [di], dl
        mov dx, si
        or dx, ax
        jnz .div
        mov ax, num_end
        sub ax, di                      ; digits
        sub cx, ax
        jbe .digits
        mov al, bl
        call putc_n
.digits:
        mov si, di
.l:     cmp si, num_end
        je .e
        lodsb
        call putc
        jmp .l
.e:     pop di
        pop si
        ret

; Writes the unsigned 16-bit AX with no padding.
put_u16:
        push bx
        push cx
        push dx
        xor dx, dx
        xor cx, cx
        call put_u32
        pop dx
        pop cx
        pop bx
        ret

; ---------------------------------------------------------------- banner
banner: mov al, ATTR_CYAN
        call set_attr
        mov si, s_crlf
        call puts
        call rule78
        mov si, s_crlf
        call puts
        mov si, logo_rows               ; each row: logo and padding, text, CR LF
        mov bx, banner_texts
        mov dx, 5
.row:   mov al, ' '
        call putc
        mov cx, [bx]                    ; the column where the text begins, minus one
        call puts_pad
        add si, LOGO_ROW
        push si
        mov si, [bx + 2]
        call puts
        pop si
        cmp bx, banner_texts            ; row 1 ends with the maker's name
        jne .next
        mov al, ATTR_LCYAN
        call set_attr
        push si
        mov si, s_maker
        call puts
        mov si, s_crlf
        call puts
        pop si
        mov al, ATTR_CYAN
        call set_attr
.next:  add bx, 4
        dec dx
        jnz .row
        mov al, ATTR_CYAN
        call set_attr
        call rule78
        mov si, s_edition
        call puts

        mov al, ATTR_GREY               ; [DOS v%u.%02u; %uK/%uK]
        call set_attr
        mov si, s_dos
        call puts
        mov al, [dos_major]
        xor ah, ah
        call put_u16
        mov al, '.'
        call putc
        mov al, [dos_minor]
        xor ah, ah
        xor dx, dx
        mov cx, 2
        mov bl, '0'
        call put_u32
        mov si, s_semi
        call puts
        int 12h
        call put_u16
        mov si, s_kslash
        call puts
        mov ah, 48h                     ; ask for everything: BX = largest free block
        mov bx, 0FFFFh
        int 21h
        mov ax, bx
        mov cl, 6                       ; paragraphs * 16 / 1024
        shr ax, cl
        call put_u16
        mov si, s_kclose
        call puts

        mov al, ATTR_LCYAN              ; \r\nType %s /? if you need help.\r\n
        call set_attr
        mov si, s_type
        call puts
        call put_own_name
        mov si, s_typehelp
        call puts
        ret

rule78: mov al, 0CDh
        mov cx, 78
        jmp putc_n

; SI = the part of the path at SI after its last '\', '/' or ':' (the whole
; path when it has none). Changes AL and BX.
last_part:
        mov bx, si
.find:  lodsb
        test al, al
        jz .found
        cmp al, '\'
        je .sep
        cmp al, '/'
        je .sep
        cmp al, ':'
        jne .find
.sep:   mov bx, si
        jmp .find
.found: mov si, bx
        ret

; The file-name part of own_path: no drive, directory or extension.
put_own_name:
        mov si, own_path
        call last_part
.out:   lodsb
        test al, al
        jz .e
        cmp al, '.'
        je .e
        call putc
        jmp .out
.e:     ret

; ---------------------------------------------------------------- help page
help_page:
        mov al, ATTR_CYAN
        call set_attr
        call rule79
        mov si, s_crlf
        call puts
        mov si, zorax_rows
        mov bx, help_texts
        mov dx, 4
.row:   mov cx, [bx]
        call puts_pad
        add si, ZORAX_ROW
        push si
        mov si, [bx + 2]
        call puts
        mov si, s_crlf
        call puts
        pop si
        add bx, 4
        dec dx
        jnz .row
        call rule79
        mov si, s_crlf2
        call puts
        mov si, help_body
.part:  lodsb                           ; the body: attribute byte, text; 0 ends
        test al, al
        jz .done
        call set_attr
        call puts
.skip:  lodsb
        test al, al
        jnz .skip
        jmp .part
.done:  mov al, 200
        jmp complete

rule79: mov al, 0CDh
        mov cx, 79
        jmp putc_n

; ---------------------------------------------------------------- completion
; AL = status. Writes "\r\n\r\n" in the current attribute, the status
; message in its attribute (none for 200 or an unknown status), " \r\n" in
; light grey, and ends the process with the status as exit code.
complete:
        mov [status], al
        cmp byte [tmp_active], 0        ; an entry under its temporary name:
        je .msg                         ; removed, the old file stays
        mov byte [tmp_active], 0
        mov bx, [outh]
        mov ah, 3Eh
        int 21h
        mov dx, tmp_name
        mov ah, 41h
        int 21h
.msg:
        mov si, s_crlf2
        call puts
        mov bx, messages
.find:  mov al, [bx]
        cmp al, 0FFh
        je .tail
        cmp al, [status]
        je .show
        add bx, 4
        jmp .find
.show:  mov al, [bx + 1]
        call set_attr
        mov si, [bx + 2]
        call puts
.tail:  mov al, ATTR_GREY
        call set_attr
        mov si, s_tail
        call puts
        mov al, [status]
        mov ah, 4Ch
        int 21h

; ---------------------------------------------------------------- extraction
extract:
        mov al, ATTR_WHITE              ; \r\nUnpacking %s from %s\r\n\r\n
        call set_attr
        mov si, s_unpacking
        call puts
        mov si, [pattern]
        call puts
        mov si, s_from
        call puts
        mov si, own_path
        call puts
        mov si, s_crlf2
        call puts

        mov bx, BUF_PARAS               ; the two buffers
        mov ah, 48h
        int 21h
        jc .nomem
        mov [inseg], ax
        mov bx, BUF_PARAS
        mov ah, 48h
        int 21h
        jnc .mem
.nomem: mov al, 4
        jmp complete
.mem:   mov [outseg], ax

        mov ax, 3D00h                   ; the archive: our own file
        mov dx, own_path
        int 21h
        jnc .opened
        mov al, 2
        jmp complete
.opened:
        mov [arc], ax

        mov es, [inseg]                 ; zero the window, read the file's start into it
        xor di, di
        mov cx, WINDOW / 2
        xor ax, ax
        rep stosw
        push ds
        pop es
        mov bx, [arc]
        mov cx, WINDOW
        xor dx, dx
        push ds
        mov ds, [inseg]
        mov ah, 3Fh
        int 21h
        pop ds
        jc .damaged
        call find_signature             ; AX = offset, or 0FFFFh
        cmp ax, 0FFFFh
        je .damaged
        mov dx, ax
        xor cx, cx
        call seek_start                 ; CX:DX
        mov dx, arc_header
        mov cx, 18
        call read_arc
        cmp ax, 18
        jne .damaged
        cmp word [arc_header + 16], MAX_VERSION
        ja .damaged

        mov ax, 4202h                   ; the archive's length, then back to the first record
        mov bx, [arc]
        xor cx, cx
        xor dx, dx
        int 21h
        mov [arc_len], ax
        mov [arc_len + 2], dx
        mov dx, [arc_header_pos]
        add dx, 18
        xor cx, cx
        call seek_start

.walk:  call tell                       ; DX:AX
        cmp dx, [arc_len + 2]
        jne .cmp
        cmp ax, [arc_len]
.cmp:   jae .ended
        mov dx, record
        mov cx, REC_LEN
        call read_arc
        cmp ax, REC_LEN
        jne .damaged
        mov si, record                  ; the name, cut at the field's end
        mov di, name
        mov cx, NAME_FIELD
        rep movsb
        mov byte [di], 0
        call is_table
        jc .skip
        mov si, [pattern]
        mov di, name
        call match
        test al, al
        jz .skip
        inc word [matched]
        call extract_file
        jmp .walk
.skip:  call skip_file
        jmp .walk

.ended: mov bx, [arc]
        mov ah, 3Eh
        int 21h
        mov es, [outseg]
        mov ah, 49h
        int 21h
        mov es, [inseg]
        mov ah, 49h
        int 21h
        push ds
        pop es
        cmp word [matched], 0
        je .none
        ret
.none:  mov al, 6
        jmp complete
.damaged:
        mov al, 5
        jmp complete

; CF set when the record just read is a names table, which the hosted
; builds write after each add run's files: its name is ZRXNAMES and its first
; block is stored and its payload begins with the table's magic (the bytes
; after a shorter payload belong to the next block or record). A user's file
; of that name is a file. The archive's position stays where it was.
is_table:
        mov si, name
        mov di, table_name
        mov cx, 9
        repe cmpsb
        jne .no
        mov dx, peek
        mov cx, 7
        call read_arc
        push ax
        mov dx, ax                      ; back by what was read: CX:DX = -AX
        xor cx, cx
        neg dx
        sbb cx, 0
        mov ax, 4201h
        mov bx, [arc]
        int 21h
        pop ax
        cmp ax, 7
        jne .no
        cmp byte [peek], 0
        jne .no
        cmp word [peek + 1], 4
        jb .no
        mov si, peek + 3
        mov di, table_name              ; "ZRXN" begins the name too
        mov cx, 4
        repe cmpsb
        jne .no
        stc
        ret
.no:    clc
        ret

; Passes over the blocks of a file that is not extracted: 3-byte groups whose
; first byte is 0 or 1 are block headers and their payloads are seeked over;
; any other group begins the next record, so the position steps back to it.
skip_file:
.next:  call tell
        cmp dx, [arc_len + 2]
        jne .cmp
        cmp ax, [arc_len]
.cmp:   jae .done
        mov dx, block
        mov cx, 3
        call read_arc
        cmp ax, 3
        jne .done                       ; the file ends within the group: the walk ends too
        cmp byte [block], 1
        ja .back
        mov dx, [block + 1]
        xor cx, cx
        mov ax, 4201h
        mov bx, [arc]
        int 21h
        jmp .next
.back:  mov ax, 4201h
        mov bx, [arc]
        mov cx, 0FFFFh
        mov dx, -3
        int 21h
.done:  ret

; Extracts the file whose record is in `record` and whose name is in `name`.
; A name that could reach outside the current directory (a drive, a '/' or
; '\', "." or "..", an empty name, no NUL within the field) or that names a
; device is refused with status 5, one that names the stub's own file with
; status 3, before anything is created.
extract_file:
        call check_name
        jc .damaged
        call check_device
        jc .damaged
        call check_own
        jc .cannot
        mov ax, [record + 14]
        mov [size], ax
        mov ax, [record + 16]
        mov [size + 2], ax
        xor ax, ax
        mov [written], ax
        mov [written + 2], ax
        mov [packed], ax
        mov [packed + 2], ax
        call progress

        mov ax, 4300h                   ; is there an old file?
        mov dx, name
        int 21h
        jc .fresh
        test cl, 11h                    ; a folder or a read-only file is not replaced
        jnz .cannot
        call create_temp                ; the entry goes to a new temporary file
        jc .cannot
        jmp .created
.fresh: mov ah, 3Ch                     ; none: create, with the stored attributes
        mov cl, [record + 13]
        and cl, 27h                     ; read-only, hidden, system, archive: never a label or folder
        xor ch, ch
        mov dx, name
        int 21h
        jnc .created
.cannot:
        mov al, 3
        jmp complete
.created:
        mov [outh], ax

        ; A size that is a non-zero multiple of 65400 ends with one more, empty block.
        mov byte [closing], 0
        mov ax, [size]
        or ax, [size + 2]
        jz .block
        xor dx, dx
        mov ax, [size + 2]
        mov bx, PIECE
        div bx
        mov ax, [size]
        div bx
        test dx, dx
        jnz .block
        mov byte [closing], 1

.block: mov dx, block                   ; block header
        mov cx, 3
        call read_arc
        cmp ax, 3
        jne .short
        cmp byte [block], 1
        ja .short
        mov cx, [block + 1]             ; payload length
        cmp cx, BUF_BYTES
        ja .short
        mov bx, [arc]
        xor dx, dx
        push ds
        mov ds, [inseg]
        mov ah, 3Fh
        int 21h
        pop ds
        jc .short
        cmp ax, cx
        jne .short                      ; the archive ends inside the payload
        add [packed], ax
        adc word [packed + 2], 0
        cmp byte [block], 0
        jne .lze
        mov dx, [inseg]                 ; stored: the payload as it is
        jmp .write
.lze:   push ds
        mov es, [outseg]
        mov ds, [inseg]
        call lze_decode                 ; AX = bytes decoded
        pop ds
        push ds
        pop es
        mov cx, ax
        mov dx, [outseg]
.write: jcxz .wrote                     ; (a write of 0 bytes would truncate)
        mov bx, [outh]
        push ds
        mov ds, dx
        xor dx, dx
        mov ah, 40h
        int 21h
        pop ds
        jc .cannot
        cmp ax, cx
        jne .cannot                     ; a short write: the disk is full
.wrote: add [written], cx
        adc word [written + 2], 0
        call progress
        mov ax, [written + 2]           ; more while written < size
        cmp ax, [size + 2]
        jne .more
        mov ax, [written]
        cmp ax, [size]
.more:  jb .block
        cmp byte [closing], 0
        je .done
        mov byte [closing], 0
        jmp .block

.done:  mov ax, [written]               ; blocks that give more than the record says
        cmp ax, [size]                  ; are damage: such a file replaces none
        jne .short
        mov ax, [written + 2]
        cmp ax, [size + 2]
        jne .short
        mov ax, 5701h                   ; stored date and time, then close
        mov bx, [outh]
        mov cx, [record + 20]
        mov dx, [record + 18]
        int 21h
        mov ah, 3Eh
        int 21h
        cmp byte [tmp_active], 0
        je .closed
        ; The complete file takes the old one's place. DOS's rename does not
        ; replace, so the old file goes first; from then on the temporary
        ; file holds the only copy and is kept whatever happens.
        mov byte [tmp_active], 0
        mov dx, name
        mov ah, 41h
        int 21h
        jnc .rename
        mov dx, tmp_name                ; the old file stays: the new one goes
        mov ah, 41h
        int 21h
        jmp .cannot
.rename:
        mov dx, tmp_name
        mov di, name
        mov ah, 56h
        int 21h
        jc .cannot
        mov ax, 4301h                   ; the stored attributes
        mov cl, [record + 13]
        and cl, 27h
        xor ch, ch
        mov dx, name
        int 21h
.closed:

        mov al, ATTR_GREY               ; Decompressed  %-12s (%3u%%)\r\n
        call set_attr
        mov si, s_decompressed
        call puts
        mov si, name
        mov cx, 12
        call puts_pad
        mov al, ' '
        call putc
        mov al, ATTR_GREEN
        call set_attr
        mov ax, [packed]
        mov dx, [packed + 2]
        call percent_paren
        mov si, s_crlf
        call puts
        ret

.short: mov bx, [outh]                   ; damaged: keep what was written
        mov ah, 3Eh
        int 21h
.damaged:
        mov al, 5
        jmp complete

; "Decompressing %-12s (%3u%%)\r" in light grey for `written` of `size`.
progress:
        mov al, ATTR_GREY
        call set_attr
        mov si, s_decompressing
        call puts
        mov si, name
        mov cx, 12
        call puts_pad
        mov al, ' '
        call putc
        mov ax, [written]
        mov dx, [written + 2]
        call percent_paren
        mov al, 13
        jmp putc

; Writes "(%3u%)" for DX:AX * 100 / size (100 when size is 0), exact for
; every 32-bit value.
percent_paren:
        push ax
        mov al, '('
        call putc
        pop ax
        mov bx, [size]
        mov cx, [size + 2]
        call percent
        mov cx, 3
        mov bl, ' '
        call put_u32
        mov al, '%'
        call putc
        mov al, ')'
        jmp putc

; DX:AX = DX:AX * 100 / CX:BX, rounded down (the low 32 bits of the
; quotient); 100 when CX:BX is 0.
percent:
        push bp
        push si
        push di
        mov [div_lo], bx
        mov [div_hi], cx
        or bx, cx
        jnz .go
        mov ax, 100
        xor dx, dx
        jmp .e
.go:    mov si, dx                      ; the 48-bit product q2:q1:q0 = DX:AX * 100
        mov cx, 100
        mul cx
        mov di, ax                      ; q0
        mov bx, dx
        mov ax, si
        mul cx
        add ax, bx
        adc dx, 0
        mov si, ax                      ; q1
        mov bp, dx                      ; q2
        xor ax, ax                      ; remainder DX:AX
        xor dx, dx
        mov cx, 48
.bit:   shl di, 1
        rcl si, 1
        rcl bp, 1
        rcl ax, 1
        rcl dx, 1
        jc .sub                         ; a 33rd bit: certainly not below the divisor
        cmp dx, [div_hi]
        jb .next
        ja .sub
        cmp ax, [div_lo]
        jb .next
.sub:   sub ax, [div_lo]
        sbb dx, [div_hi]
        or di, 1
.next:  loop .bit
        mov ax, di
        mov dx, si
.e:     pop di
        pop si
        pop bp
        ret

; CF set when `name` must not be created: no NUL within the 13-byte field,
; empty, "." or "..", or holding '/', '\' or ':' or a control byte (1 to 31,
; 127).
check_name:
        mov si, name
        mov cx, NAME_FIELD
.scan:  lodsb
        test al, al
        jz .end
        cmp al, 20h
        jb .bad
        cmp al, 7Fh
        je .bad
        cmp al, '/'
        je .bad
        cmp al, '\'
        je .bad
        cmp al, ':'
        je .bad
        loop .scan
        jmp .bad                        ; no NUL in the field
.end:   mov ax, [name]
        test al, al
        jz .bad
        cmp ax, '.'                     ; "." and its NUL
        je .bad
        cmp ax, '..'
        jne .ok
        cmp byte [name + 2], 0
        je .bad
.ok:    clc
        ret
.bad:   stc
        ret

; CF set when `name` names a device: its name part (up to the first point
; or blank, so with any extension and with trailing points or blanks)
; without regard to case is one of the device names below.
check_device:
        mov si, devices
.dev:   cmp byte [si], 0
        je .none
        mov di, name
.ch:    lodsb
        test al, al
        jz .end                         ; the device name ended: so must the name part
        mov ah, al
        mov al, [di]
        inc di
        call upcase
        cmp al, ah
        je .ch
.skip:  lodsb                           ; the next device name
        test al, al
        jnz .skip
        jmp .dev
.end:   mov al, [di]
        test al, al
        jz .is
        cmp al, '.'
        je .is
        cmp al, ' '
        je .is
        jmp .dev                        ; SI is at the next device name already
.is:    stc
        ret
.none:  clc
        ret

; CF set when `name` is the stub's own file: the canonical names compared
; (or, where DOS gives none, the name and the own path's file-name part).
check_own:
        mov si, name
        mov di, ent_true
        call truename
        mov si, ent_true
        mov di, own_true
.cmp:   lodsb
        call upcase
        mov ah, al
        mov al, [di]
        inc di
        call upcase
        cmp al, ah
        jne .no
        test al, al
        jnz .cmp
        stc
        ret
.no:    clc
        ret

; The canonical name of the path at SI (INT 21h AH=60h, DOS 3 and later)
; into the 128-byte buffer at DI; where DOS gives none, the path's file-name
; part as it is.
truename:
        push si
        push di
        mov ah, 60h
        int 21h
        pop di
        pop si
        jnc .r
        call last_part
        mov cx, PATH_CAP - 1
.c:     lodsb
        test al, al
        jz .e
        stosb
        loop .c
.e:     mov byte [di], 0
.r:     ret

; Creates a new temporary file in the current directory (INT 21h AH=5Bh,
; which never opens an existing file), trying the names ZRX$00.TMP to
; ZRX$99.TMP; AX = handle and `tmp_active` set, or CF set.
create_temp:
        mov word [tmp_name + 4], '00'
.try:   mov ah, 5Bh
        xor cx, cx
        mov dx, tmp_name
        int 21h
        jnc .made
        cmp ax, 50h                     ; taken: the next name
        jne .fail
        inc byte [tmp_name + 5]
        cmp byte [tmp_name + 5], '9'
        jbe .try
        mov byte [tmp_name + 5], '0'
        inc byte [tmp_name + 4]
        cmp byte [tmp_name + 4], '9'
        jbe .try
.fail:  stc
        ret
.made:  mov byte [tmp_active], 1
        clc
        ret

; Reads CX bytes of the archive to DS:DX; AX = count read (0 on failure).
read_arc:
        mov bx, [arc]
        mov ah, 3Fh
        int 21h
        jnc .r
        xor ax, ax
.r:     ret

; Moves the archive to CX:DX from its start (remembered as the header's place).
seek_start:
        mov [arc_header_pos], dx
        mov ax, 4200h
        mov bx, [arc]
        int 21h
        ret

; DX:AX = the archive's position.
tell:   mov ax, 4201h
        mov bx, [arc]
        xor cx, cx
        xor dx, dx
        int 21h
        ret

; AX = offset of the first complete copy of the signature among the AX bytes
; read into the input buffer, or 0FFFFh.
find_signature:
        mov bx, ax
        sub bx, SIG_LEN - 1             ; start offsets 0 .. count - 15
        jbe .none
        mov es, [inseg]
        xor dx, dx
.at:    mov di, dx
        mov si, sig
        mov cx, SIG_LEN
        repe cmpsb                      ; DS:SI (signature) against ES:DI (buffer)
        je .found
        inc dx
        cmp dx, bx
        jb .at
.none:  mov ax, 0FFFFh
        jmp .e
.found: mov ax, dx
.e:     push ds
        pop es
        ret

; ---------------------------------------------------------------- matcher
; AL = 1 when the name at DI matches the pattern at SI, else 0; SI and DI
; are kept. The archiver's readers' rule: equal characters advance both
; (letters without regard to case; a '?' or '*' of the pattern is always a
; wildcard); a '.' of the pattern matches the end of a name that has no
; point; '?' takes one character, the point included, and nothing past the
; end; a '*' with no '.' after it matches the rest, else the pattern goes on
; from that '.' and the name from its first point (its end when it has
; none). Linear in both lengths; nothing past the name's NUL is read.
match:  push bx
        push cx
        push si
        push di
        mov bx, di                      ; BX = the name's first point, or its end
.fp:    mov al, [bx]
        test al, al
        jz .fpd
        cmp al, '.'
        je .fpd
        inc bx
        jmp .fp
.fpd:   mov cl, al                      ; CL = 0 for a name without a point
.lit:   mov al, [si]
        test al, al
        jz .pend
        cmp al, '*'
        je .star
        cmp al, '?'
        je .q
        mov ah, [di]
        test ah, ah
        jz .nend
        call upcase
        xchg al, ah
        call upcase
        cmp al, ah
        jne .no
        inc si
        inc di
        jmp .lit
.pend:  cmp byte [di], 0                ; the pattern has ended: so must the name
        je .yes
        jmp .no
.nend:  cmp al, '.'                     ; the name has ended, the pattern holds AL
        jne .no
        test cl, cl
        jnz .no
        inc si                          ; the empty extension of a name without a point
        jmp .lit
.q:     inc si
        cmp byte [di], 0
        je .lit                         ; past the end '?' takes nothing
        inc di
        jmp .lit
.star:  inc si                          ; on to the pattern's next point
        mov al, [si]
        test al, al
        jz .yes
        cmp al, '.'
        jne .star
        mov di, bx
        jmp .lit
.yes:   mov al, 1
        jmp .e
.no:    xor al, al
.e:     pop di
        pop si
        pop cx
        pop bx
        ret

; ---------------------------------------------------------------- decoder
; Decodes the CX-byte LZE payload at DS:0 to ES:0; AX = bytes written.
; Stops early, keeping what it wrote, rather than read past the payload,
; copy from before the output's start (or at distance 0), or write past
; BUF_BYTES.
lze_decode:
        push bx
        push cx
        push dx
        push si
        push di
        push bp
        mov dx, cx                      ; end of payload
        xor si, si
        xor di, di
        xor bp, bp                      ; flag bits left
.tok:   cmp si, dx
        jae .done
        test bp, bp
        jnz .have
        mov ax, dx
        sub ax, si
        cmp ax, 2
        jb .done
        lodsw
        mov bx, ax
        mov bp, 16
.have:  dec bp
        shr bx, 1
        jc .match
        cmp si, dx                      ; literal
        jae .done
        cmp di, BUF_BYTES
        jae .done
        movsb
        jmp .tok
.match: mov ax, dx
        sub ax, si
        cmp ax, 2
        jb .done
        lodsw                           ; AL = length - 1 and distance bits 8-11, AH = bits 0-7
        mov cl, 4
        mov ch, al
        xchg al, ah
        shr ah, cl                      ; AX = distance
        mov cl, ch
        and cx, 0Fh
        inc cx                          ; CX = length
        test ax, ax
        jz .done
        cmp ax, di
        ja .done
        push ax
        mov ax, BUF_BYTES
        sub ax, di
        cmp ax, cx
        pop ax
        jb .done
        push si
        push ds
        mov si, di
        sub si, ax
        push es
        pop ds
        rep movsb                       ; byte by byte, so a short distance repeats
        pop ds
        pop si
        jmp .tok
.done:  mov ax, di
        pop bp
        pop di
        pop si
        pop dx
        pop cx
        pop bx
        ret

; ---------------------------------------------------------------- data
SIG_MASK equ 5Ah
sig_masked:
%assign i 0
%strlen SIGLEN "Zorax by Q.W.S."
%rep SIGLEN
%substr sigc "Zorax by Q.W.S." i + 1
        db sigc ^ SIG_MASK
%assign i i + 1
%endrep

all_files:      db '*.*', 0
tmp_name:       db 'ZRX$00.TMP', 0
; The names DOS gives to devices, which extraction never writes to.
devices:        db 'CON', 0, 'NUL', 0, 'PRN', 0, 'AUX', 0, 'CLOCK$', 0
%assign i 1
%rep 9
                db 'COM', '0' + i, 0, 'LPT', '0' + i, 0
%assign i i + 1
%endrep
                db 0
s_crlf:         db 13, 10, 0
s_crlf2:        db 13, 10, 13, 10, 0
s_tail:         db ' ', 13, 10, 0
s_maker:        db 'Quill Wend Studio', 0
s_edition:      db 13, 10, 'Public Domain Version ', 0
s_dos:          db '[DOS v', 0
s_semi:         db '; ', 0
s_kslash:       db 'K/', 0
s_kclose:       db 'K]', 0
s_type:         db 13, 10, 'Type ', 0
s_typehelp:     db ' /? if you need help.', 13, 10, 0
s_unpacking:    db 13, 10, 'Unpacking ', 0
s_from:         db ' from ', 0
s_decompressing: db 'Decompressing ', 0
s_decompressed: db 'Decompressed  ', 0

; The maker's logo (Q.W.S.), the same glyphs as the archiver's banner, each
; row padded to LOGO_ROW bytes with NULs.
LOGO_ROW equ 29
logo_rows:
%macro logo 1
%%r:    db %1
        times LOGO_ROW - ($ - %%r) db 0
%endmacro
        logo ` \xB0\xDB\xDB\xDB     \xB0\xDB    \xB0\xDB    \xB0\xDB\xDB\xDB`
        logo `\xB0\xDB   \xB0\xDB   \xB0\xDB    \xB0\xDB   \xB0\xDB   `
        logo `\xB0\xDB   \xB0\xDB   \xB0\xDB \xB0\xDB \xB0\xDB    \xB0\xDB\xDB `
        logo `\xB0\xDB \xB0\xDB\xB0\xDB   \xB0\xDB\xB0\xDB\xB0\xDB\xB0\xDB      \xB0\xDB`
        logo ` \xB0\xDB\xDB\xDB\xDB\xDB\xDC   \xB0\xDB  \xB0\xDB \xDC  \xB0\xDB\xDB\xDB  \xDC`

; Per logo row: the column of its text minus the leading blank, the text.
banner_texts:
        dw 33 - 1, b_row1
        dw 44 - 1, b_row2
        dw 30 - 1, b_row3
        dw 44 - 1, b_row4
        dw 41 - 1, b_row5
b_row1: db '(C) Copyright 2026 ', 0
b_row2: db 'ZORAX Spec 2 Step 51', 13, 10, 0
b_row3: times 47 db 0C4h
        db 13, 10, 0
b_row4: db 'Fast file SFX extactor', 13, 10, 0
b_row5: db '(Intended to be the fastest)', 13, 10, 0

; ZORAX in large letters for the help page, four rows of 36 columns.
ZORAX_ROW equ 37
zorax_rows:
%macro zrow 1
%%r:    db %1
        times ZORAX_ROW - ($ - %%r) db 0
%endmacro
        zrow `\xDB\xDB\xDB\xDB\xDB\xDB \xDC\xDB\xDB\xDB\xDB\xDC \xDB\xDB\xDB\xDB\xDB\xDC \xDC\xDB\xDB\xDB\xDB\xDB\xDC \xDB\xDB\xDC \xDC\xDB\xDB`
        zrow `  \xDC\xDB\xDB\xDF \xDB\xDB  \xDB\xDB \xDB\xDB  \xDB\xDB \xDB\xDB\xDC\xDC\xDC\xDB\xDB  \xDF\xDB\xDB\xDB\xDF `
        zrow `\xDC\xDB\xDB\xDF   \xDB\xDB  \xDB\xDB \xDB\xDB\xDB\xDB\xDB\xDF \xDB\xDB\xDF\xDF\xDF\xDB\xDB  \xDC\xDB\xDB\xDB\xDC `
        zrow `\xDB\xDB\xDB\xDB\xDB\xDB \xDF\xDB\xDB\xDB\xDB\xDF \xDB\xDB \xDF\xDB\xDC \xDB\xDB   \xDB\xDB \xDB\xDB\xDF \xDF\xDB\xDB`

; Per row: the column where its text begins, the text.
help_texts:
        dw 57, h_row1
        dw 53, h_row2
        dw 64, h_row3
        dw 53, h_row4
h_row1: db 'Spec 2 Step 51', 0
h_row2: db '(C) Copyright 2026 ', 0
h_row3: db 'by', 0
h_row4: db 'Quill Wend Studio (QWS)', 0

; The help page's body: pieces of an attribute byte and a string; 0 ends.
help_body:
        db ATTR_GREY
        db '  This program is public domain: you may use, copy and distribute it', 13, 10
        db '  freely, provided that it is complete and not modified.', 13, 10, 13, 10
        db '  If you have questions, or suggestions, write to:', 13, 10, 13, 10, 0
        db ATTR_WHITE
        db '                       Quill Wend Studio (QWS)', 13, 10
        db '                       14 Lantern Row', 13, 10
        db '                       Millbrook Lane', 13, 10
        db '                       Fenwick FW3 9QZ', 13, 10, 13, 10, 0
        db ATTR_GREY, '  We are also available at this E-Mail adress:', 13, 10, 13, 10, 0
        db ATTR_YELLOW, '                         qws@quillwend.example', 13, 10, 13, 10, 0
        db ATTR_GREY
        db '  For more information, and the latest versions of our programs see our WEB at:'
        db 13, 10, 13, 10, 0
        db ATTR_YELLOW, '             http://www.quillwend.example/zorax', 13, 10, 0
        db 0

; Status, attribute, message; 0FFh ends (no message: 200 and unknown).
messages:
        db 0, ATTR_GREEN
        dw m0
        db 2, ATTR_LRED
        dw m2
        db 3, ATTR_LRED
        dw m3
        db 4, ATTR_LRED
        dw m4
        db 5, ATTR_LRED
        dw m5
        db 6, ATTR_LRED
        dw m6
        db 100, ATTR_LRED
        dw m100
        db 0FFh
table_name: db 'ZRXNAMES', 0
m0:     db 'Everything went O.k.', 13, 10, 0
m2:     db 'Error(02): Cannot open file.', 13, 10, 0
m3:     db 'Error(03): Cannot create file.', 13, 10, 0
m4:     db 'Error(04): Cannot allocate memory.', 13, 10, 0
m5:     db 'Error(05): Unknown format or damaged file.', 13, 10, 0
m6:     db 'Error(06): No files found.', 13, 10, 0
m100:   db 'Error(100): Program aborted by the user request.', 13, 10, 0

img_end:

; ---------------------------------------------------------------- bss
section bss nobits vfollows=img
bss_start:
PATH_CAP equ 128
psp:            resw 1
dos_major:      resb 1
dos_minor:      resb 1
attr:           resb 1
cur_row:        resb 1
cur_col:        resb 1
status:         resb 1
arg_help:       resb 1
closing:        resb 1
tmp_active:     resb 1
pattern:        resw 1
inseg:          resw 1
outseg:         resw 1
arc:            resw 1
outh:           resw 1
matched:        resw 1
arc_header_pos: resw 1
arc_len:        resd 1
size:           resd 1
written:        resd 1
packed:         resd 1
div_lo:         resw 1
div_hi:         resw 1
sig:            resb SIG_LEN
arc_header:     resb 18
record:         resb REC_LEN
block:          resb 3
peek:           resb 7                  ; a record's first block header and 4 bytes
name:           resb NAME_FIELD + 1
num:            resb 10
num_end:
arg:            resb 130
own_path:       resb PATH_CAP
own_true:       resb PATH_CAP
ent_true:       resb PATH_CAP
bss_end:

IMAGE_LEN       equ img_end - img_base
BSS_LEN         equ bss_end - bss_start
EXTRA           equ BSS_LEN + STACK_BYTES + 16     ; (room for the bss's alignment)
TOP_OF_STACK    equ (IMAGE_LEN + EXTRA) & 0FFFEh
FILE_LEN        equ 32 + IMAGE_LEN
PROG_PARAS      equ 10h + (TOP_OF_STACK + 15) / 16
