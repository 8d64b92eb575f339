/* BIOS calls of the HLE fixtures (stubs in kernel.S). */
#ifndef HLE_FIXTURE_KERNEL_H
#define HLE_FIXTURE_KERNEL_H

/* An interrupt chain element: link, handler, verifier, unused. */
struct irq_element {
    unsigned link;
    int (*handler)(int);
    int (*verifier)(void);
    unsigned unused;
};

/* ra, sp, fp, s0..s7, gp. */
struct jmp_buffer {
    unsigned words[12];
};

int load_exec(const char* name, unsigned stack_base, unsigned stack_offset);
void return_from_exception(void);
void set_custom_exit(struct jmp_buffer* buffer);
void sys_enq_int_rp(unsigned priority, struct irq_element* element);
int deliver_event(unsigned event_class, unsigned spec);
unsigned open_event(unsigned event_class, unsigned spec, unsigned mode, void (*handler)(void));
int enable_event(unsigned handle);

#endif
