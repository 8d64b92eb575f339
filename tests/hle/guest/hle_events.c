/* Opens two events of one class whose handlers run when the event is
   delivered; the first handler delivers the class again. main returns the
   address of the record of the handlers' calls. */
#include "kernel.h"

#define EVENT_CLASS 0xF0000011u
#define IO_END 0x0004u

struct record {
    unsigned count;
    unsigned calls[8];
};

static struct record record;

static void first_handler(void) {
    record.calls[record.count++ & 7] = 0xA;
    deliver_event(EVENT_CLASS, IO_END);
}

static void second_handler(void) { record.calls[record.count++ & 7] = 0xB; }

struct record* main(void) {
    enable_event(open_event(EVENT_CLASS, IO_END, 0x1000, first_handler));
    enable_event(open_event(EVENT_CLASS, IO_END, 0x1000, second_handler));
    return &record;
}
