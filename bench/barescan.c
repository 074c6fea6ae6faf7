/* sklad-bare-scan: the physical anchors of the comparison, plain C readings of dBASE tables.
 *
 *   sklad-bare-scan scan <table> <field> <text>    records whose field contains text (UTF-8)
 *   sklad-bare-scan decode <table>                 every field of every record to UTF-8
 *   sklad-bare-scan join <waybills> <receipts>     the outstanding quantity of every waybill line:
 *                                                  what the waybill's lines of its product hand
 *                                                  over together less what was accepted of them
 *
 * Each streams its files through one reused page-aligned buffer (no copy of a whole file in
 * fresh memory, so no page faults beyond the buffer's own), and prints its results followed by
 * the seconds it measured itself, from the first open to the last record. Windows-1251 tables
 * only; no checks beyond what the walk needs, which is what makes it the floor the engine is
 * measured against.
 *
 * join prints the lines, the sum of their outstanding quantities and that sum weighted by the
 * line's place (1, 2, ...), the figures `sklad-work worksheet --check` prints for the program.
 * A receipt whose name or waybill number is blank, or whose number is not a whole number, is
 * never joined; the program also joins a line with a blank name to receipts with a blank name
 * (texts compare without their trailing blanks), which the generated tables never have. */
#define _GNU_SOURCE
#include <fcntl.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

/* clang-format off */
static const unsigned short cp1251High[128] = {
    0x0402, 0x0403, 0x201A, 0x0453, 0x201E, 0x2026, 0x2020, 0x2021,
    0x20AC, 0x2030, 0x0409, 0x2039, 0x040A, 0x040C, 0x040B, 0x040F,
    0x0452, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
    0xFFFD, 0x2122, 0x0459, 0x203A, 0x045A, 0x045C, 0x045B, 0x045F,
    0x00A0, 0x040E, 0x045E, 0x0408, 0x00A4, 0x0490, 0x00A6, 0x00A7,
    0x0401, 0x00A9, 0x0404, 0x00AB, 0x00AC, 0x00AD, 0x00AE, 0x0407,
    0x00B0, 0x00B1, 0x0406, 0x0456, 0x0491, 0x00B5, 0x00B6, 0x00B7,
    0x0451, 0x2116, 0x0454, 0x00BB, 0x0458, 0x0405, 0x0455, 0x0457,
    0x0410, 0x0411, 0x0412, 0x0413, 0x0414, 0x0415, 0x0416, 0x0417,
    0x0418, 0x0419, 0x041A, 0x041B, 0x041C, 0x041D, 0x041E, 0x041F,
    0x0420, 0x0421, 0x0422, 0x0423, 0x0424, 0x0425, 0x0426, 0x0427,
    0x0428, 0x0429, 0x042A, 0x042B, 0x042C, 0x042D, 0x042E, 0x042F,
    0x0430, 0x0431, 0x0432, 0x0433, 0x0434, 0x0435, 0x0436, 0x0437,
    0x0438, 0x0439, 0x043A, 0x043B, 0x043C, 0x043D, 0x043E, 0x043F,
    0x0440, 0x0441, 0x0442, 0x0443, 0x0444, 0x0445, 0x0446, 0x0447,
    0x0448, 0x0449, 0x044A, 0x044B, 0x044C, 0x044D, 0x044E, 0x044F,};
/* clang-format on */

static double now(void)
{
    struct timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    return (double)t.tv_sec + (double)t.tv_nsec / 1e9;
}

static size_t putUtf8(unsigned code, char* out)
{
    if (code < 0x80) {
        out[0] = (char)code;
        return 1;
    }
    if (code < 0x800) {
        out[0] = (char)(0xC0 | (code >> 6));
        out[1] = (char)(0x80 | (code & 0x3F));
        return 2;
    }
    out[0] = (char)(0xE0 | (code >> 12));
    out[1] = (char)(0x80 | ((code >> 6) & 0x3F));
    out[2] = (char)(0x80 | (code & 0x3F));
    return 3;
}

/* UTF-8 text to Windows-1251 bytes, by inverting the table. */
static size_t toCp1251(const char* utf8, char* out)
{
    size_t n = 0;
    const unsigned char* p = (const unsigned char*)utf8;
    while (*p) {
        unsigned code;
        if (*p < 0x80) {
            code = *p++;
        } else if ((*p & 0xE0) == 0xC0 && p[1]) {
            code = ((unsigned)(p[0] & 0x1F) << 6) | (p[1] & 0x3F);
            p += 2;
        } else if ((*p & 0xF0) == 0xE0 && p[1] && p[2]) {
            code = ((unsigned)(p[0] & 0x0F) << 12) | ((unsigned)(p[1] & 0x3F) << 6) | (p[2] & 0x3F);
            p += 3;
        } else {
            return (size_t)-1;
        }
        if (code < 0x80) {
            out[n++] = (char)code;
            continue;
        }
        int b;
        for (b = 0; b < 128 && cp1251High[b] != code; ++b)
            ;
        if (b == 128)
            return (size_t)-1;
        out[n++] = (char)(0x80 + b);
    }
    return n;
}

/* The one buffer every table is streamed through: about the size of a core's second-level
 * cache, so that the records are still there when the walk reaches them. */
enum
{
    bufferBytes = 256 * 1024
};
static char* buffer;
static size_t bufferSize;

struct Table
{
    int fd;
    const char* path;
    unsigned headerLength, recordLength;
    size_t records, nextRecord;
    int fields;
    char names[128][11];
    char types[128];
    unsigned offsets[128], widths[128];
};

static void openTable(const char* path, struct Table* t)
{
    t->path = path;
    t->fd = open(path, O_RDONLY);
    struct stat st;
    unsigned char h[32];
    if (t->fd < 0 || fstat(t->fd, &st) != 0 || pread(t->fd, h, 32, 0) != 32) {
        perror(path);
        exit(1);
    }
    t->headerLength = (unsigned)(h[8] | (h[9] << 8));
    t->recordLength = (unsigned)(h[10] | (h[11] << 8));
    const size_t counted =
        (size_t)h[4] | ((size_t)h[5] << 8) | ((size_t)h[6] << 16) | ((size_t)h[7] << 24);
    if (t->recordLength == 0 || t->headerLength < 33 || (size_t)st.st_size < t->headerLength) {
        fprintf(stderr, "%s: not a dBASE table\n", path);
        exit(1);
    }
    const size_t present = ((size_t)st.st_size - t->headerLength) / t->recordLength;
    t->records = counted < present ? counted : present;
    t->nextRecord = 0;
    if (bufferSize < t->headerLength || bufferSize < t->recordLength) {
        free(buffer);
        bufferSize = (t->headerLength > t->recordLength ? t->headerLength : t->recordLength);
        bufferSize = bufferSize > bufferBytes ? (bufferSize + 4095) / 4096 * 4096 : bufferBytes;
        if (posix_memalign((void**)&buffer, 4096, bufferSize) != 0)
            exit(1);
    }
    if (pread(t->fd, buffer, t->headerLength, 0) != (ssize_t)t->headerLength) {
        perror(path);
        exit(1);
    }
    const unsigned char* d = (const unsigned char*)buffer;
    t->fields = 0;
    unsigned offset = 1;
    for (unsigned pos = 32; pos + 32 <= t->headerLength && d[pos] != 0x0D && t->fields < 128;
         pos += 32) {
        memcpy(t->names[t->fields], d + pos, 10);
        t->names[t->fields][10] = 0;
        t->types[t->fields] = (char)d[pos + 11];
        t->widths[t->fields] = d[pos + 16];
        t->offsets[t->fields] = offset;
        offset += d[pos + 16];
        ++t->fields;
    }
}

static int fieldNumber(const struct Table* t, const char* name)
{
    for (int f = 0; f < t->fields; ++f)
        if (strcmp(t->names[f], name) == 0)
            return f;
    fprintf(stderr, "%s: no field %s\n", t->path, name);
    exit(2);
}

/* The next block of whole records into the buffer; their count, 0 at the end. */
static size_t nextBlock(struct Table* t)
{
    size_t n = bufferSize / t->recordLength;
    if (n > t->records - t->nextRecord)
        n = t->records - t->nextRecord;
    const size_t bytes = n * t->recordLength;
    const off_t at = (off_t)t->headerLength + (off_t)(t->nextRecord * t->recordLength);
    size_t got = 0;
    while (got < bytes) {
        const ssize_t r = pread(t->fd, buffer + got, bytes - got, at + (off_t)got);
        if (r <= 0) {
            perror(t->path);
            exit(1);
        }
        got += (size_t)r;
    }
    t->nextRecord += n;
    return n;
}

/* A field's bytes without trailing blanks and padding zeros. */
static size_t trimmedWidth(const char* field, size_t w)
{
    while (w > 0 && (field[w - 1] == ' ' || field[w - 1] == 0))
        --w;
    return w;
}

static int scan(const char* path, const char* fieldName, const char* text)
{
    const double start = now();
    char pattern[1024];
    const size_t n = strlen(text) < 256 ? toCp1251(text, pattern) : (size_t)-1;
    if (n == (size_t)-1) {
        fprintf(stderr, "text not in Windows-1251\n");
        return 2;
    }
    struct Table t;
    openTable(path, &t);
    const int f = fieldNumber(&t, fieldName);
    const unsigned offset = t.offsets[f], width = t.widths[f];
    size_t count = 0;
    for (size_t block; (block = nextBlock(&t)) > 0;) {
        const char* rec = buffer;
        for (size_t r = 0; r < block; ++r, rec += t.recordLength) {
            if (rec[0] == '*')
                continue;
            const size_t w = trimmedWidth(rec + offset, width);
            if (w > 0 && memmem(rec + offset, w, pattern, n))
                ++count;
        }
    }
    close(t.fd);
    printf("%zu %.6f\n", count, now() - start);
    return 0;
}

static int decode(const char* path)
{
    const double start = now();
    struct Table t;
    openTable(path, &t);
    /* Every text of a record into one line buffer, as a listing would build its cells. */
    char line[8192 * 3];
    size_t total = 0;
    for (size_t block; (block = nextBlock(&t)) > 0;) {
        const char* rec = buffer;
        for (size_t r = 0; r < block; ++r, rec += t.recordLength) {
            if (rec[0] == '*')
                continue;
            size_t out = 0;
            for (int f = 0; f < t.fields; ++f) {
                const char* p = rec + t.offsets[f];
                size_t b = 0;
                const size_t e = trimmedWidth(p, t.widths[f]);
                if (t.types[f] != 'C')
                    while (b < e && p[b] == ' ')
                        ++b;
                for (size_t i = b; i < e; ++i) {
                    const unsigned char c = (unsigned char)p[i];
                    out += putUtf8(c < 0x80 ? c : cp1251High[c - 0x80], line + out);
                }
                line[out++] = '\t';
            }
            total += out + (unsigned char)line[out / 2];
        }
    }
    close(t.fd);
    printf("%zu %.6f\n", total, now() - start);
    return 0;
}

/* A whole number from a field's text (blanks around it); 0 when there is none. */
static int wholeNumber(const char* p, size_t w, int64_t* value)
{
    size_t i = 0;
    while (i < w && p[i] == ' ')
        ++i;
    int negative = 0;
    if (i < w && (p[i] == '-' || p[i] == '+'))
        negative = p[i++] == '-';
    const size_t first = i;
    int64_t v = 0;
    while (i < w && p[i] >= '0' && p[i] <= '9')
        v = v * 10 + (p[i++] - '0');
    if (i < w && p[i] == '.') /* whole numbers only: a zero fraction is allowed */
        for (++i; i < w && p[i] == '0';)
            ++i;
    while (i < w && (p[i] == ' ' || p[i] == 0))
        ++i;
    if (i != w || i == first)
        return 0;
    *value = negative ? -v : v;
    return 1;
}

static uint64_t hashKey(const char* p, size_t n, int64_t number)
{
    uint64_t h = 0x9E3779B97F4A7C15ULL ^ (uint64_t)number * 0xC2B2AE3D27D4EB4FULL ^ n;
    for (; n >= 8; n -= 8, p += 8) {
        uint64_t w;
        memcpy(&w, p, 8);
        h = (h ^ w) * 0xBF58476D1CE4E5B9ULL;
        h ^= h >> 29;
    }
    if (n > 0) {
        uint64_t w = 0;
        memcpy(&w, p, n);
        h = (h ^ w) * 0xBF58476D1CE4E5B9ULL;
    }
    h = (h ^ (h >> 32)) * 0x94D049BB133111EBULL;
    return h ^ (h >> 29);
}

/* The receipts' sums and the lines' handed-over quantities by (name bytes, waybill number): open
 * addressing over a power of two. */
struct Sum
{
    uint64_t hash;
    int64_t number, sum, handedOver;
    uint32_t keyAt, keyLength; /* in keys; keyLength 0 marks a free slot, names are never empty */
};
static struct Sum* sums;
static size_t sumMask;
static char* keys;
static size_t keysUsed, keysSize;

static struct Sum* findSum(const char* name, size_t n, int64_t number, uint64_t h)
{
    for (size_t i = h & sumMask;; i = (i + 1) & sumMask) {
        struct Sum* s = &sums[i];
        if (s->keyLength == 0 || (s->hash == h && s->number == number && s->keyLength == n &&
                                  memcmp(keys + s->keyAt, name, n) == 0))
            return s;
    }
}

/* The slot of a name and waybill number, made when there is none. */
static struct Sum* slotOf(const char* name, size_t n, int64_t number)
{
    const uint64_t h = hashKey(name, n, number);
    struct Sum* s = findSum(name, n, number, h);
    if (s->keyLength == 0) {
        if (keysUsed + n > keysSize) {
            keysSize *= 2;
            if (!(keys = realloc(keys, keysSize)))
                exit(1);
        }
        memcpy(keys + keysUsed, name, n);
        *s = (struct Sum){h, number, 0, 0, (uint32_t)keysUsed, (uint32_t)n};
        keysUsed += n;
    }
    return s;
}

static int join(const char* waybillPath, const char* receiptPath)
{
    const double start = now();
    struct Table t;
    openTable(waybillPath, &t);
    const size_t waybillRecords = t.records;
    close(t.fd);
    openTable(receiptPath, &t);
    const int rName = fieldNumber(&t, "NCHTO"), rNumber = fieldNumber(&t, "NAKL"),
              rQuantity = fieldNumber(&t, "NKOL");
    size_t capacity = 16;
    while (capacity < 2 * (t.records + waybillRecords))
        capacity *= 2;
    sums = calloc(capacity, sizeof *sums);
    sumMask = capacity - 1;
    keysSize = 1 << 20;
    keys = malloc(keysSize);
    if (!sums || !keys)
        exit(1);
    for (size_t block; (block = nextBlock(&t)) > 0;) {
        const char* rec = buffer;
        for (size_t r = 0; r < block; ++r, rec += t.recordLength) {
            int64_t number, quantity = 0;
            if (rec[0] == '*' || !wholeNumber(rec + t.offsets[rNumber], t.widths[rNumber], &number))
                continue;
            const char* name = rec + t.offsets[rName];
            const size_t n = trimmedWidth(name, t.widths[rName]);
            if (n == 0)
                continue;
            wholeNumber(rec + t.offsets[rQuantity], t.widths[rQuantity], &quantity);
            struct Sum* s = slotOf(name, n, number);
            s->sum += quantity;
        }
    }
    close(t.fd);

    openTable(waybillPath, &t);
    const int wName = fieldNumber(&t, "NCHTO"), wNumber = fieldNumber(&t, "NAKL"),
              wQuantity = fieldNumber(&t, "KOL");
    /* Kept as a worksheet keeps its rows, then summed for the comparison. */
    int64_t* outstanding = malloc((t.records + 1) * sizeof *outstanding);
    struct Sum** slots = malloc((t.records + 1) * sizeof *slots);
    if (!outstanding || !slots)
        exit(1);
    size_t lines = 0;
    for (size_t block; (block = nextBlock(&t)) > 0;) {
        const char* rec = buffer;
        for (size_t r = 0; r < block; ++r, rec += t.recordLength) {
            if (rec[0] == '*')
                continue;
            int64_t number, quantity = 0;
            wholeNumber(rec + t.offsets[wQuantity], t.widths[wQuantity], &quantity);
            const char* name = rec + t.offsets[wName];
            const size_t n = trimmedWidth(name, t.widths[wName]);
            struct Sum* s = NULL;
            if (n > 0 && wholeNumber(rec + t.offsets[wNumber], t.widths[wNumber], &number)) {
                s = slotOf(name, n, number);
                s->handedOver += quantity;
            }
            slots[lines] = s;
            outstanding[lines++] = quantity;
        }
    }
    close(t.fd);
    for (size_t i = 0; i < lines; ++i)
        if (slots[i])
            outstanding[i] = slots[i]->handedOver - slots[i]->sum;
    int64_t total = 0;
    uint64_t weighted = 0;
    for (size_t i = 0; i < lines; ++i) {
        total += outstanding[i];
        weighted += (uint64_t)(i + 1) * (uint64_t)outstanding[i];
    }
    const double seconds = now() - start;
    printf("%zu %lld %llu %.6f\n", lines, (long long)total, (unsigned long long)weighted, seconds);
    return 0;
}

int main(int argc, char** argv)
{
    if (argc == 5 && strcmp(argv[1], "scan") == 0)
        return scan(argv[2], argv[3], argv[4]);
    if (argc == 3 && strcmp(argv[1], "decode") == 0)
        return decode(argv[2]);
    if (argc == 4 && strcmp(argv[1], "join") == 0)
        return join(argv[2], argv[3]);
    fprintf(stderr, "usage: sklad-bare-scan scan <table> <field> <text> | decode <table> |"
                    " join <waybills> <receipts>\n");
    return 2;
}
