/* Recursive quicksort of a pseudo-random array, then a checksum. */
static int qs_data[600];

/* Partitions around the middle element, recurses into the smaller side and loops on the larger, so
   the recursion depth stays near log2 of the range length. */
static void qs_sort(int* a, int lo, int hi) {
    while (lo < hi) {
        int pivot = a[(lo + hi) / 2], i = lo, j = hi;
        /* On exit i > j, everything in [lo, j] is <= pivot and everything in [i, hi] is >= pivot. */
        while (i <= j) {
            while (a[i] < pivot) {
                ++i;
            }
            while (a[j] > pivot) {
                --j;
            }
            if (i <= j) {
                int t = a[i];
                a[i] = a[j];
                a[j] = t;
                ++i;
                --j;
            }
        }
        if (j - lo < hi - i) {
            qs_sort(a, lo, j);
            lo = i;
        } else {
            qs_sort(a, i, hi);
            hi = j;
        }
    }
}

static void quicksort_core(unsigned* out) {
    unsigned seed = 99;
    for (int i = 0; i < 600; ++i) {
        seed = seed * 1664525u + 1013904223u;
        /* seed >> 8 is below 2^24, so the values fall in [-2^23, 2^23). */
        qs_data[i] = (int)(seed >> 8) - (1 << 23);
    }
    qs_sort(qs_data, 0, 599);
    unsigned sum = 0, sorted = 1;
    for (int i = 0; i < 600; ++i) {
        sum = sum * 33 + (unsigned)qs_data[i];
        /* sorted stays 1 only if no neighbouring pair is out of order. */
        if (i && qs_data[i - 1] > qs_data[i]) {
            sorted = 0;
        }
    }
    out[0] = sum;
    out[1] = sorted;
    out[2] = (unsigned)qs_data[0];
    out[3] = (unsigned)qs_data[599];
}
