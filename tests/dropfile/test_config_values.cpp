// test_config_values.cpp: the value forms of configuration lines: decimal numbers (16 and 32
// bits), hexadecimal, yes/no and times.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "dropfile/config_values.h"

namespace {

TEST(ConfigValues, Unsigned) {
    struct Case {
        const char *text;
        uint16_t expected;
    };
    const Case cases[] = {
        {"3", 3},
        {"  42  ", 42},
        {"-7", 7},             // characters before the digits, a sign among them, are skipped
        {"abc12def34", 12},    // the first run of digits only
        {"", 0},
        {"none", 0},
        {"65535", 65535},
        {"65536", 0},          // 16 bits, wrapping as the member does
        {"70000", 4464},
        {"007", 7},
    };
    for (const auto &k : cases) EXPECT_EQ(get_config_unsigned(k.text), k.expected) << k.text;
}

TEST(ConfigValues, UnsignedLong) {
    struct Case {
        const char *text;
        uint32_t expected;
    };
    const Case cases[] = {
        {"19200", 19200u},   {"115200", 115200u},        {"4294967295", 4294967295u},
        {"4294967296", 0u},  {"  speed 38400 bps", 38400u}, {"", 0u},
    };
    for (const auto &k : cases) EXPECT_EQ(get_config_ulong(k.text), k.expected) << k.text;
}

TEST(ConfigValues, Hexadecimal) {
    struct Case {
        const char *text;
        uint16_t expected;
    };
    const Case cases[] = {
        {"3E8", 0x3E8},
        {"2F8", 0x2F8},
        {"2f8", 0x2F8},
        {"E8", 0x8},          // a value must start with a decimal digit
        {"0x3F8", 0x0},       // 0, then x is not a hexadecimal digit
        {"h3F8", 0x3F8},
        {"FFFF", 0x0},        // no decimal digit at all
        {"1FFFF", 0xFFFF},    // 16 bits
        {"", 0x0},
    };
    for (const auto &k : cases) EXPECT_EQ(get_config_hex(k.text), k.expected) << k.text;
}

TEST(ConfigValues, YesNo) {
    struct Case {
        const char *text;
        uint8_t expected;
    };
    const Case cases[] = {
        {"Yes", 1}, {"yes", 1}, {"Y", 1},    {"True", 1},  {"t", 1},   {"1", 1},
        {"Go", 1},  {"g", 1},   {" \tY", 1}, {"No", 0},    {"0", 0},   {"", 0},
        {"  ", 0},  {"off", 0}, {"2", 0},    {"-Y", 0},    {"false", 0},
    };
    for (const auto &k : cases) EXPECT_EQ(is_true(k.text), k.expected) << "'" << k.text << "'";
}

TEST(ConfigValues, NullTextsReadAsNothing) {
    EXPECT_EQ(get_config_unsigned(nullptr), 0);
    EXPECT_EQ(get_config_ulong(nullptr), 0u);
    EXPECT_EQ(get_config_hex(nullptr), 0);
    EXPECT_EQ(is_true(nullptr), 0);
    get_next_time(nullptr);
    EXPECT_EQ(_gt_num_vals, 0);
}

TEST(ConfigValues, TimeGroups) {
    struct Case {
        const char *text;
        int count;
        uint16_t a, b, c;
        const char *rest;  // where the next group starts
    };
    const Case cases[] = {
        {"9:00 21:30", 2, 9, 0, 0, " 21:30"},
        {"  21:30", 2, 21, 30, 0, ""},
        {"9 17", 1, 9, 0, 0, " 17"},
        {"1:02:03", 3, 1, 2, 3, ""},
        {"1:02:03:04", 3, 1, 2, 3, "04"},   // three numbers at most
        {"8.30,9", 3, 8, 30, 9, ""},
        {"10;45", 2, 10, 45, 0, ""},
        {"9::30", 1, 9, 0, 0, ":30"},       // at most one separator after a number
        {"9-17", 1, 9, 0, 0, "-17"},
        {"x9", 0, 0, 0, 0, "x9"},
        {"", 0, 0, 0, 0, ""},
        {"12:", 1, 12, 0, 0, ""},
    };
    for (const auto &k : cases) {
        const char *p = k.text;
        get_next_time(&p);
        EXPECT_EQ(_gt_num_vals, k.count) << k.text;
        EXPECT_EQ(_gt_val[0], k.a) << k.text;
        EXPECT_EQ(_gt_val[1], k.b) << k.text;
        EXPECT_EQ(_gt_val[2], k.c) << k.text;
        EXPECT_STREQ(p, k.rest) << k.text;
    }
}

TEST(ConfigValues, TimeGroupsInSequenceClearEarlierValues) {
    const char *p = "1:2:3 4";
    get_next_time(&p);
    EXPECT_EQ(_gt_num_vals, 3);
    get_next_time(&p);
    EXPECT_EQ(_gt_num_vals, 1);
    EXPECT_EQ(_gt_val[0], 4);
    EXPECT_EQ(_gt_val[1], 0);
    EXPECT_EQ(_gt_val[2], 0);
    get_next_time(&p);  // nothing left
    EXPECT_EQ(_gt_num_vals, 0);
    EXPECT_EQ(_gt_val[0], 0);
}

}  // namespace
