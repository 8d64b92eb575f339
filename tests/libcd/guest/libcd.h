/* The console SDK's CD library as a title declares it. */
#ifndef ORVANTA_TEST_LIBCD_H
#define ORVANTA_TEST_LIBCD_H

/* A disc position; the fixture passes &pos.minute as the Setloc parameters, so these fields lie in
   the order the command reads them. */
typedef struct {
    unsigned char minute;
    unsigned char second;
    unsigned char sector;
    unsigned char track;
} CdlLOC;

/* What CdSearchFile fills in: position, size in bytes and name. */
typedef struct {
    CdlLOC pos;
    unsigned size;
    char name[16];
} CdlFILE;

/* Ready callback; the fixture's callbacks read each sector with CdGetSector. */
typedef void (*CdReadyCallback)(int intr, unsigned char* result);

enum {
    CdlSetloc = 0x02,
    CdlReadN = 0x06,
    CdlPause = 0x09,
    CdlGetTN = 0x13,
    CdlReadS = 0x1B,
};

int CdRead(int sectors, unsigned* buffer, int mode);
int CdReadSync(int mode, unsigned char* result);
int CdCommand(unsigned char command, const unsigned char* parameters, unsigned char* result);
int CdControl(unsigned char command, const unsigned char* parameters, unsigned char* result);
int CdControlB(unsigned char command, const unsigned char* parameters, unsigned char* result);
int CdControlF(unsigned char command, const unsigned char* parameters);
int CdSync(int mode, unsigned char* result);
CdlFILE* CdSearchFile(CdlFILE* file, const char* name);
/* Counts in 32-bit words: 512 words fill one 2,048-byte sector. */
int CdGetSector(void* destination, int words);

#endif
