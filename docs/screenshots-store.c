/* Writes the small event file that docs/screenshots.sh shows: a realistic month around one Tuesday.
 *
 *   screenshots-store PATH YEAR MONTH TUESDAY
 *
 * PATH is the Event.gdbm to create (replaced if it exists), TUESDAY the day of MONTH the
 * pictures are taken on; it must be the month's second Tuesday (days 8 to 14), since one
 * event recurs on the second Tuesday of every month. Records are in the program's stored form:
 * key the 4-byte little-endian id, value type (4 bytes), year (2), month, day, day_name,
 * week_num, hour, minute (1 each), the text's length with its zero byte (4), the text, the
 * zero byte, each notice in minutes (4) and the end marker -1 (4), all integers big-endian;
 * plus the bookkeeping records "FREE LIST" (empty) and "MAX  USED" (the highest id). */
#include <gdbm.h>

#include <errno.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

enum { Individual = 1, Weekday = 2, MonthDay = 3, MonthWkday = 4, Yearly = 5 };
enum { Sunday = 0, Monday = 1, Tuesday = 2, Wednesday = 3, Thursday = 4, Friday = 5, Saturday = 6 };

struct sample {
    int type;
    int dayOffset; /* Individual: days after the Tuesday (may be negative); Yearly, MonthDay: the day */
    int dayName;
    int weekNum;
    int hour;
    int minute;
    const char *comment;
    int notify[3]; /* advance notices in minutes, 0 ends the list */
};

/* None has a notice due in the minutes after 09:41 on the Tuesday, when the pictures are
 * taken: a modal "Reminder" box would cover them. */
static const struct sample samples[] = {
    {Individual, 0, 0, 0, 10, 15, "Dentist, Dr. Harlow (bring the X-rays)", {1440, 60, 0}},
    {Individual, 0, 0, 0, 12, 30, "Lunch with Ada at the corner cafe", {0}},
    {MonthWkday, 0, Tuesday, 2, 19, 0, "Book club: chapters 7 to 9", {120, 0}},
    {Weekday, 0, Tuesday, 0, 7, 0, "Swimming, 30 lengths", {0}},
    {Weekday, 0, Monday, 0, 9, 0, "Team meeting", {15, 0}},
    {Weekday, 0, Friday, 0, 18, 0, "Choir practice", {60, 0}},
    {MonthDay, 1, 0, 0, 8, 0, "Pay the rent", {1440, 0}},
    {MonthDay, 20, 0, 0, 17, 30, "Water meter reading", {0}},
    {Individual, 2, 0, 0, 15, 0, "Parents' evening at school", {1440, 0}},
    {Individual, -5, 0, 0, 8, 45, "Car to the garage", {0}},
    {Individual, 9, 0, 0, 20, 0, "Concert tickets", {10080, 0}},
    {Yearly, 0, 0, 0, 9, 0, "Mum's birthday", {10080, 1440, 0}},
};

static void putU32(unsigned char **at, unsigned long value)
{
    unsigned char *p = *at;
    p[0] = (unsigned char)(value >> 24);
    p[1] = (unsigned char)(value >> 16);
    p[2] = (unsigned char)(value >> 8);
    p[3] = (unsigned char)value;
    *at = p + 4;
}

static int put(GDBM_FILE file, const void *key, int keySize, const void *value, int valueSize)
{
    static char empty = 0;
    datum k, v;
    k.dptr = (char *)key;
    k.dsize = keySize;
    /* GDBM wants a data pointer even for an empty value. */
    v.dptr = valueSize ? (char *)value : &empty;
    v.dsize = valueSize;
    return gdbm_store(file, k, v, GDBM_REPLACE);
}

static int daysIn(int year, int month)
{
    static const int days[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    const int leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
    return days[month - 1] + (month == 2 && leap);
}

int main(int argc, char **argv)
{
    if (argc != 5) {
        fprintf(stderr, "usage: %s PATH YEAR MONTH TUESDAY\n", argv[0]);
        return 2;
    }
    const int year = atoi(argv[2]);
    const int month = atoi(argv[3]);
    const int tuesday = atoi(argv[4]);
    if (year < 1900 || year > 9999 || month < 1 || month > 12 || tuesday < 8 || tuesday > 14) {
        fprintf(stderr, "%s: YEAR, MONTH or TUESDAY out of range\n", argv[0]);
        return 2;
    }
    const int lastDay = daysIn(year, month);

    remove(argv[1]);
    GDBM_FILE file = gdbm_open(argv[1], 0, GDBM_NEWDB, 0600, NULL);
    if (!file) {
        fprintf(stderr, "%s: cannot create %s: %s, %s\n", argv[0], argv[1], gdbm_strerror(gdbm_errno),
                strerror(errno));
        return 1;
    }

    int id = 0;
    for (size_t i = 0; i < sizeof samples / sizeof samples[0]; ++i) {
        const struct sample *s = &samples[i];
        int day = 0, eventMonth = 0, eventYear = 0;
        if (s->type == Individual) {
            day = tuesday + s->dayOffset;
            if (day < 1 || day > lastDay)
                continue;
            eventMonth = month;
            eventYear = year;
        } else if (s->type == MonthDay) {
            day = s->dayOffset;
        } else if (s->type == Yearly) {
            /* Later in the week after the Tuesday, so that its notices lie ahead. */
            day = tuesday + 4;
            eventMonth = month;
        }

        unsigned char value[256];
        unsigned char *p = value;
        const size_t length = strlen(s->comment) + 1;
        putU32(&p, (unsigned long)s->type);
        *p++ = (unsigned char)(eventYear >> 8);
        *p++ = (unsigned char)eventYear;
        *p++ = (unsigned char)eventMonth;
        *p++ = (unsigned char)day;
        *p++ = (unsigned char)s->dayName;
        *p++ = (unsigned char)s->weekNum;
        *p++ = (unsigned char)s->hour;
        *p++ = (unsigned char)s->minute;
        putU32(&p, (unsigned long)length);
        memcpy(p, s->comment, length);
        p += length;
        for (int n = 0; n < 3 && s->notify[n]; ++n)
            putU32(&p, (unsigned long)s->notify[n]);
        putU32(&p, 0xffffffffUL);

        ++id;
        const unsigned char key[4] = {(unsigned char)id, (unsigned char)(id >> 8), (unsigned char)(id >> 16),
                                      (unsigned char)(id >> 24)};
        if (put(file, key, 4, value, (int)(p - value)) != 0)
            goto failed;
    }

    unsigned char maxUsed[4];
    unsigned char *p = maxUsed;
    putU32(&p, (unsigned long)id);
    if (put(file, "FREE LIST", 9, NULL, 0) != 0 || put(file, "MAX  USED", 9, maxUsed, 4) != 0)
        goto failed;
    if (gdbm_close(file) != 0) {
        fprintf(stderr, "%s: closing %s: %s\n", argv[0], argv[1], gdbm_strerror(gdbm_errno));
        return 1;
    }
    return 0;

failed:
    fprintf(stderr, "%s: writing %s: %s\n", argv[0], argv[1], gdbm_strerror(gdbm_errno));
    gdbm_close(file);
    return 1;
}
