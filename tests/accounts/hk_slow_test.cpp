// The card replacement against a reader that loses the reply of the last OpenCard transaction:
// the card library waits the reply out, then the new card, written all the same, is cleared.
#include "replacement_fixture.h"

namespace {

class ReplacementSlowTest : public ReplacementTest {};

TEST_P(ReplacementSlowTest, ANewCardWrittenDespiteALostReplyIsCleared)
{
    replaceWithFailedLastReply(readersim::Fault::LoseReply, false);
}

TESSALY_DB_TEST_SUITE(ReplacementSlowTest);

}  // namespace
