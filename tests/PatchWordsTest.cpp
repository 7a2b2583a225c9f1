/*
 * Runs patch texts of the form <transmitter>=<inputs> through ParsePatch and compares the outcome
 * with tables of expected strings. Texts that parse are checked in both of their written forms and
 * then parsed again from the patch's own text. Texts that must fail are checked for the exact
 * message left in the string passed along. Rows don't depend on each other, so a new case is just
 * a new row.
 */
#include <gtest/gtest.h>

#include <string>

#include "node/Patch.h"

namespace {

struct Taken {
  const char* text;
  const char* inputs;  // as the patch writes them back
  const char* words;   // as lines say them
};

// The dotted Art-Net form counts 256 per net and 16 per sub-net, so 0.1.2 is 16 + 2 = 18. With
// @257 and no range, 512 - 257 + 1 = 256 channels are left, hence 1-256.
TEST(PatchWords, TakesUniversesWholeOrInParts) {
  const Taken cases[] = {
      {"1-1=sacn:1,artnet:0", "sacn:1,artnet:0", "sACN 1, Art-Net 0 (0.0.0)"},
      {"1-1=artnet:0.1.2", "artnet:18", "Art-Net 18 (0.1.2)"},
      {"1-1=sacn:1/1-256,sacn:2/1-256@257", "sacn:1/1-256,sacn:2/1-256@257",
       "sACN 1: 1-256, sACN 2: 1-256 at 257"},
      {"1-1=SACN:2@257", "sacn:2/1-256@257", "sACN 2: 1-256 at 257"},  // as much as fits
      {"1-1=sacn:3/7", "sacn:3/7", "sACN 3: 7"},
      {"1-1=sacn:3/512@1,sacn:4/1@512", "sacn:3/512@1,sacn:4/1@512",
       "sACN 3: 512 at 1, sACN 4: 1 at 512"},
      {"1-1=sacn:1/1-512@1", "sacn:1", "sACN 1"},
      // One protocol's inputs side by side, the other's over them: they merge.
      {"1-1=sacn:1/1-10,sacn:2/1-10@11,artnet:0/1-20", "sacn:1/1-10,sacn:2/1-10@11,artnet:0/1-20",
       "sACN 1: 1-10, sACN 2: 1-10 at 11, Art-Net 0 (0.0.0): 1-20"},
      {"usb-1.2=x=artnet:1", "artnet:1", "Art-Net 1 (0.0.1)"},  // the last "=" divides
      // As the page writes them, in any case.
      {"1-1=sACN 2, Art-Net 17 (0.1.1)", "sacn:2,artnet:17", "sACN 2, Art-Net 17 (0.1.1)"},
      {"1-1=ART-NET 0.1.1", "artnet:17", "Art-Net 17 (0.1.1)"},
      {"1-1= sacn:1/1-10 , sacn 2/1-10@11", "sacn:1/1-10,sacn:2/1-10@11",
       "sACN 1: 1-10, sACN 2: 1-10 at 11"},
  };
  for (const Taken& c : cases) {
    std::string why;
    const auto patch = ParsePatch(c.text, why);
    // An assertion rather than an expectation, since the patch is dereferenced below; a failure
    // here also skips the remaining rows.
    ASSERT_TRUE(patch) << c.text << ": " << why;
    EXPECT_EQ(patch->Inputs(), c.inputs) << c.text;
    EXPECT_EQ(patch->Listening(), c.words) << c.text;
    const auto again = ParsePatch(patch->Text());
    ASSERT_TRUE(again) << patch->Text();
    // Compares the parsed inputs, not their text, so a detail that Text() dropped would show up
    // here.
    EXPECT_EQ(again->Takes, patch->Takes) << c.text;
  }
}

struct Refused {
  const char* text;
  const char* why;
};

// Without @, a range lands on its own channel numbers: 200-300 meets 1-256 in 200-256. With @300,
// 1-256 would end at 300 + 256 - 1 = 555.
TEST(PatchWords, NamesEachMistake) {
  const Refused cases[] = {
      {"1-1=sacn:0", "\"sacn:0\": an sACN universe is 1 to 63999."},
      {"1-1=e131:2",
       "\"e131:2\": an input is sacn:<universe> or artnet:<port-address>, not "
       "\"e131\"."},
      {"1-1=artnet:32768",
       "\"artnet:32768\": an Art-Net Port-Address is 0 to 32767, or "
       "Net.Sub-Net.Universe as 0.0.1."},
      {"1-1=sacn:1/0-10", "\"sacn:1/0-10\": a universe's channels are 1 to 512, as /1-256."},
      {"1-1=sacn:1/1-513", "\"sacn:1/1-513\": a universe's channels are 1 to 512, as /1-256."},
      {"1-1=sacn:1/20-10",
       "\"sacn:1/20-10\": a range goes from its first channel to its last, "
       "as /10-20."},
      {"1-1=sacn:1@0", "\"sacn:1@0\": a transmitter's channels are 1 to 512, as @257."},
      {"1-1=sacn:2/1-256@300",
       "\"sacn:2/1-256@300\" runs past the transmitter's channel 512 (to "
       "555)."},
      {"1-1=sacn:1/1-256,sacn:2/200-300",
       "\"sacn:1/1-256\" and \"sacn:2/200-300\" both take channels 200-256."},
      {"1-1=artnet:0/1-10,artnet:1/10@10",
       "\"artnet:0/1-10\" and \"artnet:1/10@10\" both take channel 10."},
      {"1-1=sacn:1,sacn:2", "\"sacn:1\" and \"sacn:2\" both take channels 1-512."},
      {"1-1=sacn:1,", "an input is missing between commas."},
      {"1-1=", "a patch names its inputs, as sacn:1."},
      {"=sacn:1", "a patch is <transmitter>=<inputs>."},
      {"1-1=sacn:1/1,sacn:1/2,sacn:1/3,sacn:1/4,sacn:1/5,sacn:1/6,sacn:1/7,sacn:1/8,sacn:1/9",
       "a transmitter takes at most 8 inputs."},
  };
  for (const Refused& c : cases) {
    std::string why;
    EXPECT_FALSE(ParsePatch(c.text, why)) << c.text;
    // The whole message must match, so rewording one in the parser means changing its row too.
    EXPECT_EQ(why, c.why) << c.text;
  }
  // The same text is refused in the table above, where the flag is not passed.
  EXPECT_TRUE(ParsePatch("1-1=", true));  // taken away, where that is asked
}

}  // namespace
