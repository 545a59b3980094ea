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

TEST_P(ToName, CapitalisesEachWord) {
    std::string buf = GetParam().in;
    toname(buf.data());
    EXPECT_STREQ(buf.c_str(), GetParam().out);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ToName,
    ::testing::Values(NameCase{"JOHN SMITH\n", "John Smith"},
                      NameCase{"o'brien mc donald", "O'brien Mc Donald"}, NameCase{"", ""},
                      NameCase{"\n", ""}, NameCase{"a", "A"}, NameCase{"bob ", "Bob "},
                      NameCase{"  two  spaces", "  Two  Spaces"},
                      NameCase{"ann-marie\r\n", "Ann-marie\r"},
                      NameCase{"\x90MILE ZOLA", "\x90mile Zola"},
                      NameCase{"line\nfeed\n", "Line\nfeed"}));

}  // namespace
