/* SHA-256 of two messages, written out word by word. */
static const unsigned sha_k[64] = {
    0x428a2f98, 0x71374491, 0xb5c0fbcf, 0xe9b5dba5, 0x3956c25b, 0x59f111f1, 0x923f82a4, 0xab1c5ed5,
    0xd807aa98, 0x12835b01, 0x243185be, 0x550c7dc3, 0x72be5d74, 0x80deb1fe, 0x9bdc06a7, 0xc19bf174,
    0xe49b69c1, 0xefbe4786, 0x0fc19dc6, 0x240ca1cc, 0x2de92c6f, 0x4a7484aa, 0x5cb0a9dc, 0x76f988da,
    0x983e5152, 0xa831c66d, 0xb00327c8, 0xbf597fc7, 0xc6e00bf3, 0xd5a79147, 0x06ca6351, 0x14292967,
    0x27b70a85, 0x2e1b2138, 0x4d2c6dfc, 0x53380d13, 0x650a7354, 0x766a0abb, 0x81c2c92e, 0x92722c85,
    0xa2bfe8a1, 0xa81a664b, 0xc24b8b70, 0xc76c51a3, 0xd192e819, 0xd6990624, 0xf40e3585, 0x106aa070,
    0x19a4c116, 0x1e376c08, 0x2748774c, 0x34b0bcb5, 0x391c0cb3, 0x4ed8aa4a, 0x5b9cca4f, 0x682e6ff3,
    0x748f82ee, 0x78a5636f, 0x84c87814, 0x8cc70208, 0x90befffa, 0xa4506ceb, 0xbef9a3f7, 0xc67178f2,
};

/* Callers pass n only from 2 to 25, never 0, so the left shift by 32 - n stays defined. */
static unsigned sha_rotr(unsigned x, unsigned n) { return (x >> n) | (x << (32 - n)); }

/* Compresses one 64-byte block into the eight hash words: the block is read as 16 big-endian
   words, expanded to 64, then mixed through 64 rounds. */
static void sha_block(unsigned* h, const unsigned char* p) {
    unsigned w[64];
    for (int i = 0; i < 16; ++i) {
        w[i] = (unsigned)p[4 * i] << 24 | (unsigned)p[4 * i + 1] << 16 | (unsigned)p[4 * i + 2] << 8 | p[4 * i + 3];
    }
    for (int i = 16; i < 64; ++i) {
        unsigned s0 = sha_rotr(w[i - 15], 7) ^ sha_rotr(w[i - 15], 18) ^ (w[i - 15] >> 3);
        unsigned s1 = sha_rotr(w[i - 2], 17) ^ sha_rotr(w[i - 2], 19) ^ (w[i - 2] >> 10);
        w[i] = w[i - 16] + s0 + w[i - 7] + s1;
    }
    /* Here k holds the eighth working variable, not a round constant; the constants come from
       sha_k. */
    unsigned a = h[0], b = h[1], c = h[2], d = h[3], e = h[4], f = h[5], g = h[6], k = h[7];
    for (int i = 0; i < 64; ++i) {
        unsigned t1 = k + (sha_rotr(e, 6) ^ sha_rotr(e, 11) ^ sha_rotr(e, 25)) + ((e & f) ^ (~e & g)) + sha_k[i] + w[i];
        unsigned t2 = (sha_rotr(a, 2) ^ sha_rotr(a, 13) ^ sha_rotr(a, 22)) + ((a & b) ^ (a & c) ^ (b & c));
        k = g;
        g = f;
        f = e;
        e = d + t1;
        d = c;
        c = b;
        b = a;
        a = t1 + t2;
    }
    /* Adding the working variables back into h chains this block onto the next. */
    h[0] += a;
    h[1] += b;
    h[2] += c;
    h[3] += d;
    h[4] += e;
    h[5] += f;
    h[6] += g;
    h[7] += k;
}

/* Hashes length bytes: full 64-byte blocks go straight to sha_block, then one or two padded final
   blocks follow. The bit count is written as 32 bits into bytes 60 to 63 while bytes 56 to 59 stay
   zero, so only lengths below 2^29 bytes are encoded correctly. */
static void sha256(const unsigned char* data, unsigned length, unsigned* h) {
    static const unsigned init[8] = {0x6a09e667, 0xbb67ae85, 0x3c6ef372, 0xa54ff53a,
                                     0x510e527f, 0x9b05688c, 0x1f83d9ab, 0x5be0cd19};
    unsigned char block[64];
    for (int i = 0; i < 8; ++i) {
        h[i] = init[i];
    }
    unsigned done = 0;
    /* done grows in steps of 64 only while at least 64 bytes remain, so the unsigned length - done
       never wraps. */
    while (length - done >= 64) {
        sha_block(h, data + done);
        done += 64;
    }
    unsigned rest = length - done;
    for (unsigned i = 0; i < 64; ++i) {
        block[i] = i < rest ? data[done + i] : 0;
    }
    /* rest is below 64 here, so the 0x80 marker always fits in this block. */
    block[rest] = 0x80;
    /* With 56 or more tail bytes the length field no longer fits behind the marker, so this block
       is flushed and a zeroed block carries the length. */
    if (rest >= 56) {
        sha_block(h, block);
        for (int i = 0; i < 64; ++i) {
            block[i] = 0;
        }
    }
    unsigned bits = length * 8;
    block[60] = (unsigned char)(bits >> 24);
    block[61] = (unsigned char)(bits >> 16);
    block[62] = (unsigned char)(bits >> 8);
    block[63] = (unsigned char)bits;
    sha_block(h, block);
}

static unsigned char sha_message[200];

static void sha256_core(unsigned* out) {
    for (unsigned i = 0; i < sizeof sha_message; ++i) {
        /* Repeats 'a' + i/3, 'b' + i/3, 'c' + i/3, so the first three bytes are "abc". */
        sha_message[i] = (unsigned char)("abc"[i % 3] + i / 3);
    }
    unsigned h[8];
    /* Three bytes: no full block, rest = 3, and a single final block. */
    sha256(sha_message, 3, h);
    out[0] = h[0];
    out[1] = h[7];
    /* 200 bytes: three full blocks, then rest = 8 in one final block. */
    sha256(sha_message, sizeof sha_message, h);
    for (int i = 0; i < 6; ++i) {
        out[2 + i] = h[i];
    }
}
