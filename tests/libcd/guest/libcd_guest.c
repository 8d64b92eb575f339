/* A title's use of the console SDK's CD library, in scenarios the tests pick
 * by writing `scenario` before main runs. Every result lands in a global of
 * its own, which the tests find by name. */
#include "libcd.h"

int scenario = -1;

/* The library's own state variables (its work area) and its ready callback. */
CdlLOC cd_position;
unsigned char cd_mode;
unsigned char cd_last_command;
CdReadyCallback cd_ready_callback;

/* Scenario 0: positions, reads and queries. */
CdlFILE file;
unsigned searched;
int setloc_result;
int read_result;
unsigned char read_buffer[2 * 2048];
int read_sync_result;
unsigned char read_sync_buffer[8];
int first_get_result;
int second_get_result;
unsigned char sector_buffer[(8 + 600) * 4];
int lead_in_setloc_result;
int lead_in_read_result;
int lead_in_get_result;
int track_count_result;
unsigned char track_count[8];
int sync_result;
unsigned char sync_buffer[8];

/* Scenarios 1-3: ready callbacks. */
unsigned ready_calls;
int ready_a0[4];
unsigned ready_a1[4];
unsigned char ready_data[4 * 2048];

void collect(int intr, unsigned char* result) {
    if (ready_calls < 4) {
        ready_a0[ready_calls] = intr;
        ready_a1[ready_calls] = (unsigned)result;
        CdGetSector(ready_data + ready_calls * 2048, 512);
    }
    ++ready_calls;
}

/* Takes three sectors, then pauses the drive. */
void take_three(int intr, unsigned char* result) {
    collect(intr, result);
    if (ready_calls == 3) {
        CdControl(CdlPause, 0, 0);
    }
}

/* Notes the stack and global pointers it runs with. */
unsigned callback_sp;
unsigned callback_gp;

void note_context(int intr, unsigned char* result) {
    unsigned sp;
    unsigned gp;
    (void)intr;
    (void)result;
    __asm__ volatile("move %0, $sp\n\tmove %1, $gp" : "=r"(sp), "=r"(gp));
    callback_sp = sp;
    callback_gp = gp;
}

/* Never pauses. */
void take_forever(int intr, unsigned char* result) {
    (void)intr;
    (void)result;
    ++ready_calls;
}

static int positions_reads_and_queries(void) {
    static const unsigned char lead_in[4] = {0x00, 0x01, 0x74, 0x00};
    searched = (unsigned)CdSearchFile(&file, "\\DATA\\LEVEL1.BIN;1");
    setloc_result = CdControl(CdlSetloc, &file.pos.minute, 0);
    read_result = CdRead(2, (unsigned*)read_buffer, 0x80);
    read_sync_result = CdReadSync(0, read_sync_buffer);
    CdControl(CdlSetloc, &file.pos.minute, 0);
    first_get_result = CdGetSector(sector_buffer, 8);
    second_get_result = CdGetSector(sector_buffer + 8 * 4, 600);
    lead_in_setloc_result = CdControl(CdlSetloc, lead_in, 0);
    lead_in_read_result = CdRead(1, (unsigned*)read_buffer, 0);
    lead_in_get_result = CdGetSector(sector_buffer, 1);
    track_count_result = CdCommand(CdlGetTN, 0, track_count);
    sync_result = CdSync(0, sync_buffer);
    return 0;
}

/* A read the ready callbacks carry to its end inside the ReadN. */
static int finite_read(CdReadyCallback callback) {
    cd_ready_callback = callback;
    CdSearchFile(&file, "\\DATA\\LEVEL1.BIN;1");
    CdControl(CdlReadN, &file.pos.minute, 0);
    return (int)ready_calls;
}

/* A read whose callbacks come from the CD interrupt while the guest waits. */
static int interrupt_read(void) {
    volatile unsigned* const interrupt_mask = (volatile unsigned*)0x1F801074;
    *interrupt_mask |= 1u << 2;
    cd_ready_callback = collect;
    CdSearchFile(&file, "\\DATA\\LEVEL1.BIN;1");
    CdControl(CdlReadN, &file.pos.minute, 0);
    while (*(volatile unsigned*)&ready_calls < 3) {
    }
    CdControl(CdlPause, 0, 0);
    return (int)ready_calls;
}

/* A stream read left running for the host to pace. */
static int stream_read(void) {
    cd_ready_callback = collect;
    CdSearchFile(&file, "\\DATA\\LEVEL1.BIN;1");
    return CdControl(CdlReadS, &file.pos.minute, 0);
}

int main(void) {
    switch (scenario) {
        case 0:
            return positions_reads_and_queries();
        case 1:
            return finite_read(take_three);
        case 2:
            return finite_read(take_forever);
        case 3:
            return interrupt_read();
        case 4:
            return stream_read();
        default:
            return -1;
    }
}
