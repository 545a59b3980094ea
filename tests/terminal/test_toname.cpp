// test_toname.cpp: name case.
#include <gtest/gtest.h>

#include <string>

#include "gatehouse.h"

namespace {

struct NameCase {
    const char *in;
    const char *out;
};

class ToName : public ::testing::TestWithParam<NameCase> {};

// toname() writes into its argument, so it gets a copy and not the literal. The result is compared
// as a C string because the std::string keeps its old length when a newline is cut off.
TEST_P(ToName, CapitalisesEachWord) {
    std::string buf = GetParam().in;
    toname(buf.data());
    EXPECT_STREQ(buf.c_str(), GetParam().out);
}

// A space starts a new word; an apostrophe, a hyphen and a newline inside the text do not, so
// "line\nfeed\n" gives "Line\nfeed". One newline at the end is removed, and a carriage return
// before it stays. Some literals are split so that a following E is not read as part of the hex
// escape.
INSTANTIATE_TEST_SUITE_P(
    Cases, ToName,
    ::testing::Values(NameCase{"JOHN SMITH\n", "John Smith"},
                      NameCase{"o'brien mc donald", "O'brien Mc Donald"}, NameCase{"", ""},
                      NameCase{"\n", ""}, NameCase{"a", "A"}, NameCase{"bob ", "Bob "},
                      NameCase{"  two  spaces", "  Two  Spaces"},
                      NameCase{"ann-marie\r\n", "Ann-marie\r"},
                      NameCase{"\x90MILE ZOLA", "\x90mile Zola"},
                      NameCase{"line\nfeed\n", "Line\nfeed"},
                      // Code page 437's accented letters change case too.
                      NameCase{"J\x9aRGEN M\x9aLLER", "J\x81rgen M\x81ller"},
                      NameCase{"\x81mit \x84rni \x94zil", "\x9amit \x8erni \x99zil"},
                      NameCase{"\x87" "ELINE \x82MILE", "\x80" "eline \x90mile"},
                      NameCase{"\x86SA \x91RIN \xA4U\xA5" "EZ", "\x8fsa \x92rin \xa5u\xa4" "ez"},
                      // Letters the code page has in one case only keep it.
                      NameCase{"\x85NGEL \xE1TRASSE \x98VES", "\x85ngel \xE1trasse \x98ves"}));

}  // namespace
