/* sklad-bare-scan: the physical anchors of the comparison, a plain C reading of a dBASE table.
 *
 *   sklad-bare-scan scan <table> <field> <text>   records whose field contains text (UTF-8)
 *   sklad-bare-scan decode <table>                every field of every record to UTF-8
 *
 * Both read the whole file into a page-aligned buffer, walk the records and print the count and
 * the seconds taken (file read included). Windows-1251 tables only; no checks beyond what the
 * walk needs, which is what makes it the floor the engine is measured against. */
#define _GNU_SOURCE
#include <fcntl.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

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

struct Table {
    char* data;
    size_t size;
    unsigned headerLength, recordLength;
    size_t records;
    int fields;
    char names[128][11];
    char types[128];
    unsigned offsets[128], widths[128];
};

static void readTable(const char* path, struct Table* t)
{
    int fd = open(path, O_RDONLY);
    struct stat st;
    if (fd < 0 || fstat(fd, &st) != 0) {
        perror(path);
        exit(1);
    }
    t->size = (size_t)st.st_size;
    if (posix_memalign((void**)&t->data, 4096, t->size + 4096) != 0)
        exit(1);
    size_t got = 0;
    while (got < t->size) {
        ssize_t n = read(fd, t->data + got, t->size - got);
        if (n <= 0)
            break;
        got += (size_t)n;
    }
    close(fd);
    const unsigned char* h = (const unsigned char*)t->data;
    t->headerLength = (unsigned)(h[8] | (h[9] << 8));
    t->recordLength = (unsigned)(h[10] | (h[11] << 8));
    t->records = (t->size - t->headerLength) / t->recordLength;
    t->fields = 0;
    unsigned offset = 1;
    for (unsigned pos = 32; pos + 32 <= t->headerLength && h[pos] != 0x0D && t->fields < 128;
         pos += 32) {
        memcpy(t->names[t->fields], h + pos, 10);
        t->names[t->fields][10] = 0;
        t->types[t->fields] = (char)h[pos + 11];
        t->widths[t->fields] = h[pos + 16];
        t->offsets[t->fields] = offset;
        offset += h[pos + 16];
        ++t->fields;
    }
}

static int scan(const char* path, const char* fieldName, const char* text)
{
    const double start = now();
    struct Table t;
    readTable(path, &t);
    char pattern[1024];
    const size_t n = strlen(text) < 256 ? toCp1251(text, pattern) : (size_t)-1;
    if (n == (size_t)-1) {
        fprintf(stderr, "text not in Windows-1251\n");
        return 2;
    }
    int f;
    for (f = 0; f < t.fields && strcmp(t.names[f], fieldName) != 0; ++f)
        ;
    if (f == t.fields) {
        fprintf(stderr, "no field %s\n", fieldName);
        return 2;
    }
    size_t count = 0;
    const char* rec = t.data + t.headerLength;
    for (size_t r = 0; r < t.records; ++r, rec += t.recordLength) {
        if (rec[0] == '*')
            continue;
        const char* field = rec + t.offsets[f];
        size_t w = t.widths[f];
        while (w > 0 && (field[w - 1] == ' ' || field[w - 1] == 0))
            --w;
        if (w > 0 && memmem(field, w, pattern, n))
            ++count;
    }
    printf("%zu %.6f\n", count, now() - start);
    return 0;
}

static int decode(const char* path)
{
    const double start = now();
    struct Table t;
    readTable(path, &t);
    /* Every text of a record into one line buffer, as a listing would build its cells. */
    char line[8192];
    size_t total = 0;
    const char* rec = t.data + t.headerLength;
    for (size_t r = 0; r < t.records; ++r, rec += t.recordLength) {
        if (rec[0] == '*')
            continue;
        size_t out = 0;
        for (int f = 0; f < t.fields; ++f) {
            const char* p = rec + t.offsets[f];
            size_t b = 0, e = t.widths[f];
            while (e > 0 && (p[e - 1] == ' ' || p[e - 1] == 0))
                --e;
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
    printf("%zu %.6f\n", total, now() - start);
    return 0;
}

int main(int argc, char** argv)
{
    if (argc == 5 && strcmp(argv[1], "scan") == 0)
        return scan(argv[2], argv[3], argv[4]);
    if (argc == 3 && strcmp(argv[1], "decode") == 0)
        return decode(argv[2]);
    fprintf(stderr, "usage: sklad-bare-scan scan <table> <field> <text> | decode <table>\n");
    return 2;
}
