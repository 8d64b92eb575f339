/* Registers three interrupt elements (priority 1, 0, 1) and a custom
   exception exit, and records in `results` the order in which the interrupt
   path calls them. main returns the address of `results`. */
#include "kernel.h"

struct results {
    unsigned count;
    unsigned order[15];
    unsigned handler_argument;
    unsigned exits;
    void (*returning_exit)(void);
    struct jmp_buffer buffer;
};

static struct results results;
static unsigned exit_stack[64];

static void note(unsigned tag) { results.order[results.count++ & 15] = tag; }

static int verify_first(void) {
    note(0xA);
    return 0;
}
static int verify_urgent(void) {
    note(0xC);
    return 0;
}
static int verify_second(void) {
    note(0xB);
    return 0x5B;
}
static int handle(int argument) {
    note(0x1B);
    results.handler_argument = (unsigned)argument;
    return 0;
}

static void exit_through_rfe(void) {
    ++results.exits;
    return_from_exception();
}

static void exit_returning(void) { ++results.exits; }

static struct irq_element first = {0, handle, verify_first, 0};
static struct irq_element urgent = {0, handle, verify_urgent, 0};
static struct irq_element second = {0, handle, verify_second, 0};

struct results* main(void) {
    sys_enq_int_rp(1, &first);
    sys_enq_int_rp(0, &urgent);
    sys_enq_int_rp(1, &second);
    results.returning_exit = exit_returning;
    results.buffer.words[0] = (unsigned)exit_through_rfe;
    results.buffer.words[1] = (unsigned)&exit_stack[60];
    set_custom_exit(&results.buffer);
    return &results;
}
