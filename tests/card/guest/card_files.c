/* Saves made, written, read back, listed and deleted through the BIOS card
 * calls, as a title's save screen does. main returns 0 when every step
 * behaved, else the number of the first step that did not. */
#include "bios.h"

int open_event(unsigned cls, unsigned spec, unsigned mode, void (*handler)(void));
int test_event(int event);
int enable_event(int event);
int card_open(const char* name, unsigned mode);
int card_lseek(int fd, int offset, int whence);
int card_read(int fd, void* buffer, unsigned length);
int card_write(int fd, const void* buffer, unsigned length);
int card_close(int fd);
struct DirEntry* card_first(const char* pattern, struct DirEntry* entry);
struct DirEntry* card_next(struct DirEntry* entry);
int card_erase(const char* name);

/* A 40-byte entry: the name fills bytes 0 to 19, so size lands at offset 24 and block at offset
   32. These are the words memcard_test.cpp reads from its own directory entry. */
struct DirEntry {
    char name[20];
    unsigned attributes;
    unsigned size;
    unsigned next;
    unsigned block;
    unsigned reserved;
};

#define CARD_CLASS 0xF4000001u
#define SOFT_CARD_CLASS 0xF0000011u
#define IO_END 0x0004u
#define IO_ERROR 0x8000u
/* End events are opened with HANDLER_MODE and a function that logs the arrival. Error events use
   MARK_MODE with no function and are polled with test_event. */
#define HANDLER_MODE 0x1000u
#define MARK_MODE 0x2000u
/* CREATE is ORed with a block count shifted left by 16, as in CREATE | (2u << 16) below for a
   two-block save. */
#define CREATE 0x200u

/* The order in which the two completion events reached their handlers. */
static char arrivals[64];
static unsigned arrivalCount;
static unsigned char written[256];
static unsigned char readBack[256];
static struct DirEntry entry;

static void cardEnded(void) {
    /* The bound drops arrivals past 64 instead of writing beyond the array. */
    if (arrivalCount < sizeof arrivals) {
        arrivals[arrivalCount++] = 'C';
    }
}

static void softCardEnded(void) {
    if (arrivalCount < sizeof arrivals) {
        arrivals[arrivalCount++] = 'S';
    }
}

static int sameText(const char* a, const char* b) {
    /* Walks to the first difference or to the end of a; the strings match only if both end at the
       same place. */
    while (*a != 0 && *a == *b) {
        ++a;
        ++b;
    }
    return *a == *b;
}

/* The handlers ran once each since the last check, the card's first. */
static int endedInOrder(void) {
    int ok = arrivalCount == 2 && arrivals[0] == 'C' && arrivals[1] == 'S';
    /* The count is reset whether or not the check passed, so each step judges only its own call. */
    arrivalCount = 0;
    return ok;
}

static unsigned listed(const char* pattern) {
    unsigned count = 0;
    struct DirEntry* found = card_first(pattern, &entry);
    /* card_first and card_next return the entry they filled on a match, so any other value ends
       the loop. */
    while (found == &entry) {
        ++count;
        found = card_next(&entry);
    }
    return count;
}

int main(void) {
    unsigned i;
    int fd, fds[9], errorCard, errorSoft;

    for (i = 0; i < sizeof written; ++i) {
        written[i] = (unsigned char)(i * 3 + 1);
    }
    enable_event(open_event(CARD_CLASS, IO_END, HANDLER_MODE, cardEnded));
    enable_event(open_event(SOFT_CARD_CLASS, IO_END, HANDLER_MODE, softCardEnded));
    errorCard = open_event(CARD_CLASS, IO_ERROR, MARK_MODE, 0);
    errorSoft = open_event(SOFT_CARD_CLASS, IO_ERROR, MARK_MODE, 0);
    enable_event(errorCard);
    enable_event(errorSoft);

    /* The first descriptor the card hands out is 3. */
    fd = card_open("bu00:BAORVANTA-01", CREATE | (1u << 16));
    if (fd != 3) {
        return 1;
    }
    if (card_write(fd, written, sizeof written) != 0 || !endedInOrder()) {
        return 2;
    }
    if (card_close(fd) != fd) {
        return 3;
    }

    fd = card_open("bu00:BAORVANTA-01", 1);
    if (card_read(fd, readBack, sizeof readBack) != 0 || !endedInOrder()) {
        return 4;
    }
    for (i = 0; i < sizeof readBack; ++i) {
        if (readBack[i] != written[i]) {
            return 5;
        }
    }
    card_close(fd);

    fd = card_open("bu00:BAORVANTA-02", CREATE | (2u << 16));
    card_close(fd);
    /* One block is 8192 bytes, and the first save takes block 1. The scan itself also fires both
       end handlers, the card's first. */
    if (card_first("bu00:BAORVANTA-01", &entry) != &entry || !sameText(entry.name, "BAORVANTA-01") ||
        entry.size != 8192 || entry.block != 1 || !endedInOrder()) {
        return 6;
    }
    if (listed("bu00:BAORV*") != 2 || listed("bu00:BAORVANTA-0?") != 2 || listed("bu00:BAORV?") != 0) {
        return 7;
    }
    /* The scans in listed fired end handlers too; clearing them lets the later check demand that
       no handler ran. */
    arrivalCount = 0;

    for (i = 0; i < 9; ++i) {
        fds[i] = card_open("bu00:BAORVANTA-02", 1);
    }
    for (i = 0; i < 8; ++i) {
        if (fds[i] != (int)(3 + i)) {
            return 8;
        }
    }
    if (fds[8] != -1) {
        return 9;
    }

    if (test_event(errorCard) || test_event(errorSoft)) {
        return 10;
    }
    /* BAORVANTA-02 holds two blocks, 16384 bytes, so offset 16385 is one past the end. The seek is
       refused with -1, marks both error events and calls no end handler. */
    if (card_lseek(fds[0], 2 * 8192 + 1, 0) != -1) {
        return 11;
    }
    if (!test_event(errorCard) || !test_event(errorSoft) || arrivalCount != 0) {
        return 12;
    }
    for (i = 0; i < 8; ++i) {
        card_close(fds[i]);
    }

    if (card_erase("bu00:BAORVANTA-01") != 1 || card_first("bu00:BAORVANTA-01", &entry) != 0) {
        return 13;
    }
    /* Only BAORVANTA-02 is left after the erase. */
    if (listed("bu00:*") != 1) {
        return 14;
    }
    bios_printf("card fixture done\n");
    return 0;
}
