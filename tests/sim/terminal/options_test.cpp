// The terminal simulator program's options: a value it cannot use is refused at the start,
// naming the option, instead of being read as far as it looks like a number.
#include "../refused_options.h"

namespace {

TEST(TermSimProgram, RefusesOptionValuesItCannotUse)
{
    sim_test::ExpectOptionsRefused(
        TESSALY_TERMSIM,
        {
            {"--serial 3:1 --records -5", "tessaly-termsim: --records must be a number from 0 to 1000000: -5"},
            {"--serial 3:1 --records 3x", "tessaly-termsim: --records must be a number from 0 to 1000000: 3x"},
            {"--serial 3:1 --records abc", "tessaly-termsim: --records must be a number from 0 to 1000000: abc"},
            {"--serial 3:1 --batch 0", "tessaly-termsim: --batch must be a number from 1 to 23: 0"},
            {"--tcp 127.0.0.1:0:5 --pace --baud fast",
             "tessaly-termsim: --baud must be a number from 1 to 10000000: fast"},
            {"--serial 3:1,x", "tessaly-termsim: a terminal number must be a number from 0 to 255: x"},
            {"--serial 3:256", "tessaly-termsim: a terminal number must be a number from 0 to 255: 256"},
            {"--serial 3:", "tessaly-termsim: no terminal number in "},
        });
}

}  // namespace
