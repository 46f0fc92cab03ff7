/* The port-handler program's bytes, for the plug-ins. */
    .section .rodata
    .balign 16
    .global dulox_embedded_port_handler_begin
    .hidden dulox_embedded_port_handler_begin
dulox_embedded_port_handler_begin:
    .incbin DULOX_EMBEDDED_FILE
    .global dulox_embedded_port_handler_end
    .hidden dulox_embedded_port_handler_end
dulox_embedded_port_handler_end:
    .section .note.GNU-stack,"",@progbits
