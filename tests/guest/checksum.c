/* A small guest program: an Adler-32 style checksum over a table in .data
 * and a buffer in .bss; main's result is the checksum. */
static const unsigned char kText[] = "orvanta guest fixture";
static unsigned char scratch[256];

unsigned main(void) {
    unsigned a = 1, b = 0;
    for (unsigned i = 0; i < sizeof scratch; ++i) {
        scratch[i] = (unsigned char)(kText[i % (sizeof kText - 1)] ^ i);
    }
    for (unsigned i = 0; i < sizeof scratch; ++i) {
        a = (a + scratch[i]) % 65521u;
        b = (b + a) % 65521u;
    }
    return (b << 16) | a;
}
