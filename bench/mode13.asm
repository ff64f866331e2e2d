; The peer for the window's measurement: a DOS program's own mode-13h loop, as the game's arena
; runs it on the machine, each VGA refresh a whole 320 x 200 picture put on the screen.
; Built with nasm into a .COM (bench/measure_peer.sh); a key ends it.
        org 100h
        mov ax, 0013h           ; 320 x 200, 256 colours
        int 10h
        mov ax, 0A000h
        mov es, ax
        xor bx, bx              ; the frame's number, its colours
frame:  mov dx, 03DAh           ; wait for the next vertical retrace to begin
.out:   in al, dx
        test al, 8
        jnz .out
.in:    in al, dx
        test al, 8
        jz .in
        inc bx
        xor di, di              ; the picture: 200 rows, each of its own colour this frame
        mov dx, 200
.row:   mov al, bl
        add al, dl
        mov ah, al
        mov cx, 160
        rep stosw
        dec dx
        jnz .row
        mov ah, 01h             ; a key waiting?
        int 16h
        jz frame
        xor ah, ah
        int 16h
        mov ax, 0003h
        int 10h
        ret
