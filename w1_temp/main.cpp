// SPDX-License-Identifier: GPL-3.0-or-later
// w1_temp: prints the temperature of one DS18B20 from the report that the
// kernel's 1-Wire thermometer driver publishes for it, once.
#include <ctype.h>
#include <fcntl.h>
#include <stddef.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

int main(int argc, char* argv[])
{
    const char prefix[50] = "/sys/devices/w1_bus_master1/28-00000";
    const char suffix[10] = "/w1_slave";
    char path[100];
    char report[100];
    char token[12];
    int32_t temperature;
    int fd;

    if (argc < 2) {
        fprintf(stderr, "usage: w1_temp SERIAL_SUFFIX (reads %sSERIAL_SUFFIX%s)\n", prefix, suffix);
        return 2;
    }
    const size_t serial_max = sizeof path - 1 - strlen(prefix) - strlen(suffix);
    if (strlen(argv[1]) > serial_max) {
        fprintf(stderr, "w1_temp: serial suffix longer than %zu characters\n", serial_max);
        return 1;
    }
    // A '/' would let the argument reach files other than a sensor's report.
    if (strchr(argv[1], '/')) {
        fprintf(stderr, "w1_temp: serial suffix must not contain '/'\n");
        return 1;
    }
    strcpy(path, prefix);
    strcat(path, argv[1]);
    strcat(path, suffix);

    fd = open(path, O_RDONLY);
    if (fd < 0) {
        perror("open error");
        return 1;
    }
    // Each read makes the kernel run a fresh conversion, so the report is read once.
    ssize_t got = read(fd, report, sizeof report);
    if (got < 0) {
        perror("read error");
        return 1;
    }
    close(fd);
    const char* end = report + got;

    // The driver ends the first line with its CRC verdict, "crc=XX YES" or "crc=XX NO";
    // a failed check still carries a t= field, computed from the bad bytes.
    const char failed[] = " NO";
    const ptrdiff_t failed_len = sizeof failed - 1;
    const char* line_end = (const char*)memchr(report, '\n', got);
    if (!line_end)
        line_end = end;
    if (line_end - report >= failed_len && memcmp(line_end - failed_len, failed, failed_len) == 0) {
        fprintf(stderr, "w1_temp: the sensor's CRC check failed\n");
        return 1;
    }

    // The value follows the first letter t, which must open "t=", after any white space.
    const char* field = (const char*)memchr(report, 't', got);
    const char* start = field && end - field >= 2 && field[1] == '=' ? field + 2 : end;
    while (start < end && isspace((unsigned char)*start))
        start++;
    const char* stop = start;
    while (stop < end && !isspace((unsigned char)*stop))
        stop++;
    if (stop == start) {
        fprintf(stderr, "w1_temp: no temperature in the report\n");
        return 1;
    }
    if ((size_t)(stop - start) > sizeof token - 1) {
        fprintf(stderr, "w1_temp: temperature field longer than %zu characters\n", sizeof token - 1);
        return 1;
    }
    memcpy(token, start, stop - start);
    token[stop - start] = '\0';

    // Eleven characters cannot overflow a long long, so only the 32-bit range needs checking.
    long long value = strtoll(token, NULL, 10);
    if (value < INT32_MIN || value > INT32_MAX) {
        fprintf(stderr, "w1_temp: temperature outside the 32-bit range\n");
        return 1;
    }
    temperature = (int32_t)value;

    // The magnitude as unsigned, so that INT32_MIN has one too.
    uint32_t magnitude = temperature < 0 ? 0u - (uint32_t)temperature : (uint32_t)temperature;
    printf("temperature is %s%u.%03u\n", temperature < 0 ? "-" : "", (unsigned)(magnitude / 1000),
           (unsigned)(magnitude % 1000));
    return 0;
}
