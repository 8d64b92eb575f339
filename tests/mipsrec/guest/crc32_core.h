/* CRC-32 (IEEE, reflected) over a generated buffer, table driven. */
static unsigned crc_table[256];
static unsigned char crc_buffer[3000];

static void crc32_core(unsigned* out) {
    /* Builds the reflected table: each entry is its index run through eight shift-and-xor steps of
       the polynomial. */
    for (unsigned n = 0; n < 256; ++n) {
        unsigned c = n;
        for (int k = 0; k < 8; ++k) {
            c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
        }
        crc_table[n] = c;
    }
    unsigned seed = 12345;
    for (unsigned i = 0; i < sizeof crc_buffer; ++i) {
        /* A linear congruential step; each byte is bits 16 to 23 of the new seed. */
        seed = seed * 1103515245u + 12345u;
        crc_buffer[i] = (unsigned char)(seed >> 16);
    }
    /* Starts at all ones and is inverted at the end, as in standard CRC-32. */
    unsigned crc = 0xFFFFFFFFu;
    for (unsigned i = 0; i < sizeof crc_buffer; ++i) {
        crc = crc_table[(crc ^ crc_buffer[i]) & 0xFF] ^ (crc >> 8);
    }
    out[0] = crc ^ 0xFFFFFFFFu;
    /* The table's last entry is reported as well, so the table build is checked apart from the
       checksum loop. */
    out[1] = crc_table[255];
}
