/* Strict number tokens, as asgbench and the instance reader read them. */
#include "readnum.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>

namespace {

// Verdicts are tabulated per input text: each row goes through both the integer and the real
// reader, each time from a fresh in-memory stream. The value field counts only where as_int is
// NUM_OK; the rows that fail just carry 0 there.
struct token_case {
    std::string input;
    numstatus as_int;
    int value;
    numstatus as_real;
};

const token_case token_cases[] = {
    {"42", NUM_OK, 42, NUM_OK},
    {"+007", NUM_OK, 7, NUM_OK},
    {"-0", NUM_OK, 0, NUM_OK},
    {"-2147483648", NUM_OK, -2147483647 - 1, NUM_OK},
    {"2147483647", NUM_OK, 2147483647, NUM_OK},
    {"2147483648", NUM_RANGE, 0, NUM_OK},
    {"-99999999999", NUM_RANGE, 0, NUM_OK},
    {"3.5", NUM_BAD, 0, NUM_OK},    /* not read as 3 */
    {"12abc", NUM_BAD, 0, NUM_BAD}, /* not read as 12 */
    {"1e5", NUM_BAD, 0, NUM_OK},
    {".5", NUM_BAD, 0, NUM_OK},
    {"-", NUM_BAD, 0, NUM_BAD},
    {"0x10", NUM_BAD, 0, NUM_BAD}, /* strtod would take hexadecimal */
    {"inf", NUM_BAD, 0, NUM_NONFINITE},
    {"-Infinity", NUM_BAD, 0, NUM_NONFINITE},
    {"nan", NUM_BAD, 0, NUM_NONFINITE},
    {"1e999", NUM_BAD, 0, NUM_NONFINITE}, /* overflows to infinity */
    {std::string("12\0"
                 "34",
                 5),
     NUM_BAD, 0, NUM_BAD}, /* a NUL byte inside */
    {std::string(300, '0') + "7", NUM_LONG, 0, NUM_LONG},
    {"", NUM_EOF, 0, NUM_EOF},
    {" \n\t ", NUM_EOF, 0, NUM_EOF},
};

numstatus read_from(const std::string &text, bool integer, int *iv, double *dv)
{
    // The added space also means that a token here is always followed by white space, never
    // directly by the end of the stream. The stream reads from buf itself, so buf has to outlive
    // it.
    std::string buf = text + " "; /* fmemopen refuses an empty buffer */
    FILE *in = fmemopen(&buf[0], buf.size(), "r");
    char tok[TOKEN_MAX + 1];
    numstatus s = integer ? read_int(in, iv, tok) : read_real(in, dv, tok);
    fclose(in);
    return s;
}

TEST(Readnum, TokenVerdicts)
{
    for (const token_case &c : token_cases) {
        SCOPED_TRACE("token '" + c.input.substr(0, 20) + "'");
        // No row expects -1 from either reader, so a reader that reports NUM_OK without storing a
        // number is caught.
        int iv = -1;
        double dv = -1;
        EXPECT_EQ(read_from(c.input, true, &iv, &dv), c.as_int);
        if (c.as_int == NUM_OK) {
            EXPECT_EQ(iv, c.value);
        }
        EXPECT_EQ(read_from(c.input, false, &iv, &dv), c.as_real);
        if (c.as_real == NUM_OK) {
            EXPECT_EQ(dv, strtod(c.input.c_str(), nullptr));
        }
    }
}

TEST(Readnum, TokensSplitAnyWay)
{
    // No space is added here, so the 5 ends at the end of the stream itself. The sum is 1 - 2 + 3
    // + 4 + 5 = 11.
    std::string text = "  1\t-2\n\n+3   4\r\n5";
    std::string buf = text;
    FILE *in = fmemopen(&buf[0], buf.size(), "r");
    char tok[TOKEN_MAX + 1];
    int v, sum = 0, count = 0;
    while (read_int(in, &v, tok) == NUM_OK) {
        sum += v;
        count++;
    }
    fclose(in);
    // The loop stops at any status but NUM_OK, so the count shows whether a token was refused
    // early.
    EXPECT_EQ(count, 5);
    EXPECT_EQ(sum, 11);
}

TEST(Readnum, TokenWithoutEndIsCutAndTheRestLeftUnread)
{
    /* Bytes without white space (a stream like /dev/zero never ends): the
       reader must stop after TOKEN_MAX + 1 of them, not read on. */
    std::string buf(100000, '\0');
    FILE *in = fmemopen(&buf[0], buf.size(), "r");
    char tok[TOKEN_MAX + 1];
    int flags = 0;
    ASSERT_EQ(read_token(in, tok, &flags), 1);
    EXPECT_TRUE(flags & TOKEN_LONG);
    EXPECT_TRUE(flags & TOKEN_NUL);
    // The input holds nothing but NUL bytes, so strlen can reach TOKEN_MAX only if the reader
    // stores some other character in their place.
    EXPECT_EQ(strlen(tok), (size_t)TOKEN_MAX);
    // ftell gives the position of the reads, not how far stdio has buffered ahead.
    EXPECT_LE(ftell(in), (long)TOKEN_MAX + 1);
    fclose(in);
}

} // namespace
