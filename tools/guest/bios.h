/* BIOS calls of the console for test guest programs (stubs in bios.S). */
#ifndef ORVANTA_GUEST_BIOS_H
#define ORVANTA_GUEST_BIOS_H

int bios_printf(const char* format, ...);
void bios_puts(const char* text);

#endif
